// CRC-16/KERMIT, the checksum the bootloader reports for every programmed page:
// polynomial 0x1021 in its reflected form 0x8408, initial value 0, input and
// output reflected, no final XOR. Computed bit by bit, no table.
#pragma once

#include "flash/geometry.h"

#include <cstdint>
#include <span>

namespace pw {

// One byte of CRC-16/KERMIT: XOR the byte into the low 8 bits, then eight
// times shift right by one, XORing 0x8408 when the bit shifted out was 1.
constexpr uint16_t Crc16Update(uint16_t crc, uint8_t byte) {
    crc = static_cast<uint16_t>(crc ^ byte);
    for (int bit = 0; bit < 8; ++bit) {
        crc = (crc & 1U) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408U)
                         : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

// CRC-16/KERMIT of a run of bytes, starting from 0.
uint16_t Crc16(std::span<const uint8_t> bytes);

// CRC-16/KERMIT over the 1024 bytes of PAGE of the image, in address order.
// PAGE must be below kPageCount; for a larger number nothing outside the image
// is read and the result is 0.
uint16_t PageCrc(FlashImageView image, uint8_t page);

} // namespace pw
