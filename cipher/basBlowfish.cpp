#include "basBlowfish.h"

#include "basBlfArrays.h"
#include "basUnsignedWord.h"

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

// Two blocks' rounds side by side. Each block's rounds form one chain of
// dependent table lookups; with two independent chains interleaved the
// processor works on one while the other waits for its lookups.
template <bool encipher>
inline void cryptTwoWith(const BlowfishState& s, uint32_t& left0, uint32_t& right0, uint32_t& left1,
                         uint32_t& right1) noexcept {
    const uint32_t* p = s.pArray;
    uint32_t l0 = left0 ^ pWord<encipher>(p, 0);
    uint32_t r0 = right0;
    uint32_t l1 = left1 ^ pWord<encipher>(p, 0);
    uint32_t r1 = right1;
    for (int i = 1; i < 17; i += 2) {
        const uint32_t a = pWord<encipher>(p, i);
        const uint32_t b = pWord<encipher>(p, i + 1);
        r0 = settled(r0 ^ a) ^ feistel(s, l0);
        r1 = settled(r1 ^ a) ^ feistel(s, l1);
        l0 = settled(l0 ^ b) ^ feistel(s, r0);
        l1 = settled(l1 ^ b) ^ feistel(s, r1);
    }
    left0 = r0 ^ pWord<encipher>(p, 17);
    right0 = l0;
    left1 = r1 ^ pWord<encipher>(p, 17);
    right1 = l1;
}

// One block's words, packed big-endian, through the cipher and back in place.
template <bool encipher> inline void cryptBlockWith(const BlowfishState& s, uint8_t* block) {
    uint32_t l = packWord(block[0], block[1], block[2], block[3]);
    uint32_t r = packWord(block[4], block[5], block[6], block[7]);
    if constexpr (encipher) {
        encipherWith(s, l, r);
    } else {
        decipherWith(s, l, r);
    }
    unpackWord(l, block);
    unpackWord(r, block + 4);
}

// COUNT consecutive blocks at DATA, two at a time, then the odd one.
template <bool encipher>
inline void cryptBlocksWith(const BlowfishState& s, uint8_t* data, std::size_t count) {
    for (; count >= 2; count -= 2, data += 16) {
        uint32_t l0 = packWord(data[0], data[1], data[2], data[3]);
        uint32_t r0 = packWord(data[4], data[5], data[6], data[7]);
        uint32_t l1 = packWord(data[8], data[9], data[10], data[11]);
        uint32_t r1 = packWord(data[12], data[13], data[14], data[15]);
        cryptTwoWith<encipher>(s, l0, r0, l1, r1);
        unpackWord(l0, data);
        unpackWord(r0, data + 4);
        unpackWord(l1, data + 8);
        unpackWord(r1, data + 12);
    }
    if (count == 1) {
        cryptBlockWith<encipher>(s, data);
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

void encipherBlock(uint8_t* block) noexcept { cryptBlockWith<true>(blowfishState(), block); }

void decipherBlock(uint8_t* block) noexcept { cryptBlockWith<false>(blowfishState(), block); }

void encipherBlocks(uint8_t* data, std::size_t count) noexcept {
    cryptBlocksWith<true>(blowfishState(), data, count);
}

void decipherBlocks(uint8_t* data, std::size_t count) noexcept {
    cryptBlocksWith<false>(blowfishState(), data, count);
}

} // namespace velora
