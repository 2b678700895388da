// basBlowfishByteFns: byte sequences through the cipher in electronic-codebook
// mode, with PKCS #5 padding.
#pragma once

#include "Encryption.h"

#include <cstddef>
#include <cstdint>

namespace velora {

// Runs every whole 8-byte block of DATA through the cipher (ENCIPHER true:
// encipher, false: decipher); a tail of fewer than 8 bytes is dropped. DATA
// absent or shorter than one block: AutomationError 9.
ByteArray cryptBlocks(const ByteArray& data, bool encipher);

// DATA followed by n bytes of value n, n = 8 - (length mod 8). Absent stays absent.
ByteArray addPadding(const ByteArray& data);

// DATA without the number of trailing bytes its last byte gives (1..8); a last
// byte of 0 or above 8 removes nothing. Only the last byte is examined. Absent
// when nothing is left.
ByteArray removePadding(const ByteArray& data);

// How many of the N bytes at DATA removePadding keeps (0: none, and then it
// gives an absent sequence).
std::size_t unpaddedLength(const uint8_t* data, std::size_t n) noexcept;

// addPadding, then cryptBlocks enciphering.
ByteArray encryptBytes(const ByteArray& plain);

// cryptBlocks deciphering, then removePadding.
ByteArray decryptBytes(const ByteArray& cipher);

} // namespace velora
