#include "basBlowfish.h"

#include "basBlfArrays.h"
#include "basUnsignedWord.h"

namespace velora {
namespace {

constexpr std::size_t kMaxKeyBytes = 56;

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
    BlowfishState& s = blowfishState();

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
}

bool setKey(const ByteArray& key) noexcept {
    if (!key || key->empty() || key->size() > kMaxKeyBytes) {
        return false;
    }
    expandKey(key->data(), key->size());
    return true;
}

void encipherBlock(uint8_t* block) noexcept {
    uint32_t l = packWord(block[0], block[1], block[2], block[3]);
    uint32_t r = packWord(block[4], block[5], block[6], block[7]);
    encipherWith(blowfishState(), l, r);
    unpackWord(l, block);
    unpackWord(r, block + 4);
}

void decipherBlock(uint8_t* block) noexcept {
    uint32_t l = packWord(block[0], block[1], block[2], block[3]);
    uint32_t r = packWord(block[4], block[5], block[6], block[7]);
    decipherWith(blowfishState(), l, r);
    unpackWord(l, block);
    unpackWord(r, block + 4);
}

} // namespace velora
