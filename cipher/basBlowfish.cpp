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

// Sixteen rounds, two per step so the halves need no swapping: after an even
// number of rounds the halves are back in place, and the closing swap of the
// round scheme is folded into the final whitening.
inline void encipherWith(const BlowfishState& s, uint32_t& left, uint32_t& right) noexcept {
    const uint32_t* p = s.pArray;
    uint32_t l = left;
    uint32_t r = right;
    for (int i = 0; i < 16; i += 2) {
        l ^= p[i];
        r ^= feistel(s, l);
        r ^= p[i + 1];
        l ^= feistel(s, r);
    }
    left = r ^ p[17];
    right = l ^ p[16];
}

inline void decipherWith(const BlowfishState& s, uint32_t& left, uint32_t& right) noexcept {
    const uint32_t* p = s.pArray;
    uint32_t l = left;
    uint32_t r = right;
    for (int i = 17; i > 1; i -= 2) {
        l ^= p[i];
        r ^= feistel(s, l);
        r ^= p[i - 1];
        l ^= feistel(s, r);
    }
    left = r ^ p[0];
    right = l ^ p[1];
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
