// basUnsignedWord: unsigned 32-bit word operations of the cipher engine.
// Every addition is taken modulo 2^32; bytes are packed big-endian.
#pragma once

#include <cstdint>

namespace velora {

// The word b0*2^24 + b1*2^16 + b2*2^8 + b3.
constexpr uint32_t packWord(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) noexcept {
    return (uint32_t{b0} << 24) | (uint32_t{b1} << 16) | (uint32_t{b2} << 8) | uint32_t{b3};
}

// Writes the four bytes of w, most significant first, to out[0..3].
constexpr void unpackWord(uint32_t w, uint8_t* out) noexcept {
    out[0] = static_cast<uint8_t>(w >> 24);
    out[1] = static_cast<uint8_t>(w >> 16);
    out[2] = static_cast<uint8_t>(w >> 8);
    out[3] = static_cast<uint8_t>(w);
}

// (w * 256) mod 2^32: the top byte is discarded.
constexpr uint32_t shiftLeft8(uint32_t w) noexcept { return w << 8; }

// (a + b) mod 2^32.
constexpr uint32_t addWords(uint32_t a, uint32_t b) noexcept { return a + b; }

} // namespace velora
