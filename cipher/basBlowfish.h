// basBlowfish: the Blowfish block cipher (64-bit block, 16 rounds) over the
// calling thread's tables.
#pragma once

#include "Encryption.h"

#include <cstddef>
#include <cstdint>

namespace velora {

// F(x) = ((S0[a] + S1[b]) XOR S2[c]) + S3[d], a..d the bytes of x, a the highest.
uint32_t roundFunction(uint32_t x) noexcept;

// Enciphers / deciphers the word pair (left, right) in place.
void encipherWords(uint32_t& left, uint32_t& right) noexcept;
void decipherWords(uint32_t& left, uint32_t& right) noexcept;

// Rebuilds the whole state from KEY[0..n-1]; with no bytes (n = 0) it does
// nothing. Key bytes are used cyclically, big-endian into the P-array words.
void expandKey(const uint8_t* key, std::size_t n) noexcept;

// True if the thread's tables now hold KEY's schedule. A key that is absent or
// longer than 56 bytes is refused, and the tables stay as they were. When the
// tables hold KEY's schedule already (the thread's last key setup was this
// key), they are kept as they are: expanding it again would give the same.
bool setKey(const ByteArray& key) noexcept;

// The same for the N key bytes at KEY (N = 0: no key bytes, refused).
bool setKey(const uint8_t* key, std::size_t n) noexcept;

// Enciphers / deciphers the 8 bytes at BLOCK in place; the words are big-endian.
void encipherBlock(uint8_t* block) noexcept;
void decipherBlock(uint8_t* block) noexcept;

// Enciphers / deciphers COUNT consecutive blocks at DATA in place, each on its
// own (electronic codebook): the same as encipherBlock / decipherBlock on each.
void encipherBlocks(uint8_t* data, std::size_t count) noexcept;
void decipherBlocks(uint8_t* data, std::size_t count) noexcept;

} // namespace velora
