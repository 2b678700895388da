#include "basBlowfish.h"

#include "basBlfArrays.h"
#include "basUnsignedWord.h"

#include <utility>

namespace velora {
namespace {

inline uint32_t feistel(const BlowfishState& s, uint32_t x) noexcept {
    const uint32_t mixed = addWords(s.sBoxes[0][x >> 24], s.sBoxes[1][(x >> 16) & 0xFF]);
    return addWords(mixed ^ s.sBoxes[2][(x >> 8) & 0xFF], s.sBoxes[3][x & 0xFF]);
}

// Returns V unchanged, as a value the compiler must have in a register. It keeps
// the P-word XOR from being reassociated onto the round's dependency chain
// (the round function's lookups are the long pole; the XOR can happen beside
// them).
inline uint32_t settled(uint32_t v) noexcept {
#if defined(__GNUC__)
    asm("" : "+r"(v));
#endif
    return v;
}

// Two rounds: the half LEFT is fed to F and mixed into RIGHT together with
// the P word A, then the other way round with the P word B. Each P word is
// mixed into the half that is not being fed to F, beside the lookups.
inline void roundPair(const BlowfishState& s, uint32_t a, uint32_t b, uint32_t& left,
                      uint32_t& right) noexcept {
    right = settled(right ^ a) ^ feistel(s, left);
    left = settled(left ^ b) ^ feistel(s, right);
}

// Sixteen rounds, two at a time so the halves need no swapping: after an even
// number of rounds they are back in place, and the closing swap of the round
// scheme is folded into the final whitening. Written out in full: the P words
// then sit at fixed offsets and no loop counter runs beside the rounds.
inline void encipherWith(const BlowfishState& s, uint32_t& left, uint32_t& right) noexcept {
    const uint32_t* p = s.pArray;
    uint32_t l = left ^ p[0];
    uint32_t r = right;
    roundPair(s, p[1], p[2], l, r);
    roundPair(s, p[3], p[4], l, r);
    roundPair(s, p[5], p[6], l, r);
    roundPair(s, p[7], p[8], l, r);
    roundPair(s, p[9], p[10], l, r);
    roundPair(s, p[11], p[12], l, r);
    roundPair(s, p[13], p[14], l, r);
    roundPair(s, p[15], p[16], l, r);
    left = r ^ p[17];
    right = l;
}

// The same with the P-array walked backwards.
inline void decipherWith(const BlowfishState& s, uint32_t& left, uint32_t& right) noexcept {
    const uint32_t* p = s.pArray;
    uint32_t l = left ^ p[17];
    uint32_t r = right;
    roundPair(s, p[16], p[15], l, r);
    roundPair(s, p[14], p[13], l, r);
    roundPair(s, p[12], p[11], l, r);
    roundPair(s, p[10], p[9], l, r);
    roundPair(s, p[8], p[7], l, r);
    roundPair(s, p[6], p[5], l, r);
    roundPair(s, p[4], p[3], l, r);
    roundPair(s, p[2], p[1], l, r);
    left = r ^ p[0];
    right = l;
}

// The P word that round step I (0..17) of a direction takes: enciphering walks
// the P-array forwards, deciphering backwards.
template <bool encipher> constexpr uint32_t pWord(const uint32_t* p, int i) noexcept {
    return encipher ? p[i] : p[17 - i];
}

// Blocks J... of DATA through the cipher side by side. Each block's rounds
// form one chain of dependent table lookups; with independent chains
// interleaved the processor works on one while the others wait for theirs.
// The words are packed big-endian; the closing swap of the round scheme is
// folded into where the halves are written back.
template <bool encipher, std::size_t... j>
inline void cryptLanesWith(const BlowfishState& s, uint8_t* data,
                           std::index_sequence<j...>) noexcept {
    const uint32_t* p = s.pArray;
    uint32_t l[] = {(packWord(data[8 * j], data[8 * j + 1], data[8 * j + 2], data[8 * j + 3]) ^
                     pWord<encipher>(p, 0))...};
    uint32_t r[] = {
        packWord(data[8 * j + 4], data[8 * j + 5], data[8 * j + 6], data[8 * j + 7])...};
    for (int i = 1; i < 17; i += 2) {
        const uint32_t a = pWord<encipher>(p, i);
        const uint32_t b = pWord<encipher>(p, i + 1);
        ((r[j] = settled(r[j] ^ a) ^ feistel(s, l[j])), ...);
        ((l[j] = settled(l[j] ^ b) ^ feistel(s, r[j])), ...);
    }
    (unpackWord(r[j] ^ pWord<encipher>(p, 17), data + 8 * j), ...);
    (unpackWord(l[j], data + 8 * j + 4), ...);
}

// LANES consecutive blocks at DATA side by side.
template <bool encipher, std::size_t lanes>
inline void cryptLanesWith(const BlowfishState& s, uint8_t* data) noexcept {
    cryptLanesWith<encipher>(s, data, std::make_index_sequence<lanes>());
}

// The widest group: a firmware line is six blocks, and measured, six chains
// go faster than four, four than three, three than two.
constexpr std::size_t kLanes = 6;

// COUNT consecutive blocks at DATA, kLanes side by side, then what is left,
// all of it side by side.
template <bool encipher>
inline void cryptBlocksWith(const BlowfishState& s, uint8_t* data, std::size_t count) noexcept {
    for (; count >= kLanes; count -= kLanes, data += 8 * kLanes) {
        cryptLanesWith<encipher, kLanes>(s, data);
    }
    using Group = void (*)(const BlowfishState&, uint8_t*) noexcept;
    constexpr Group kRest[kLanes] = {
        nullptr,
        cryptLanesWith<encipher, 1>,
        cryptLanesWith<encipher, 2>,
        cryptLanesWith<encipher, 3>,
        cryptLanesWith<encipher, 4>,
        cryptLanesWith<encipher, 5>,
    };
    if (count != 0) {
        kRest[count](s, data);
    }
}

} // namespace

uint32_t roundFunction(uint32_t x) noexcept { return feistel(blowfishState(), x); }

void encipherWords(uint32_t& left, uint32_t& right) noexcept {
    encipherWith(blowfishState(), left, right);
}

void decipherWords(uint32_t& left, uint32_t& right) noexcept {
    decipherWith(blowfishState(), left, right);
}

void expandKey(const uint8_t* key, std::size_t n) noexcept {
    if (key == nullptr || n == 0) {
        return; // no key bytes to mix in: the tables stay as they are
    }
    loadInitialTables();
    BlowfishState& s = scheduleTables();

    // Byte k of the 72 key bytes the P-array takes is key[k mod n].
    std::size_t j = 0;
    for (uint32_t& word : s.pArray) {
        uint32_t w = 0;
        for (int b = 0; b < 4; ++b) {
            w = shiftLeft8(w) | key[j];
            if (++j >= n) {
                j = 0;
            }
        }
        word ^= w;
    }

    // The running pair replaces the tables two words at a time; each
    // encipherment uses the tables as far as they have been replaced.
    uint32_t l = 0;
    uint32_t r = 0;
    for (int i = 0; i < 18; i += 2) {
        encipherWith(s, l, r);
        s.pArray[i] = l;
        s.pArray[i + 1] = r;
    }
    for (auto& box : s.sBoxes) {
        for (int e = 0; e < 256; e += 2) {
            encipherWith(s, l, r);
            box[e] = l;
            box[e + 1] = r;
        }
    }
    noteScheduledKey(key, n);
}

bool setKey(const uint8_t* key, std::size_t n) noexcept {
    if (key == nullptr || n == 0 || n > kMaxKeyBytes) {
        return false;
    }
    // The schedule depends on the key alone: tables that hold this key's
    // schedule already are what expanding it again would give.
    if (!holdsScheduleOf(key, n)) {
        expandKey(key, n);
    }
    return true;
}

bool setKey(const ByteArray& key) noexcept {
    return key ? setKey(key->data(), key->size()) : false;
}

void encipherBlock(uint8_t* block) noexcept { cryptLanesWith<true, 1>(blowfishState(), block); }

void decipherBlock(uint8_t* block) noexcept { cryptLanesWith<false, 1>(blowfishState(), block); }

void encipherBlocks(uint8_t* data, std::size_t count) noexcept {
    cryptBlocksWith<true>(blowfishState(), data, count);
}

void decipherBlocks(uint8_t* data, std::size_t count) noexcept {
    cryptBlocksWith<false>(blowfishState(), data, count);
}

} // namespace velora
