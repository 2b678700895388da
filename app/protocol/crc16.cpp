/*
 * Runs the bytewise KERMIT update over a span, and over one page of a flash image.
 */
#include "protocol/crc16.h"

namespace pw {

uint16_t Crc16(std::span<const uint8_t> bytes) {
    uint16_t crc = 0;
    for (uint8_t byte : bytes) {
        crc = Crc16Update(crc, byte);
    }
    return crc;
}

uint16_t PageCrc(FlashImageView image, uint8_t page) {
    if (page >= kPageCount) {
        return 0;
    }
    // With 1024-byte pages, page 2 covers image bytes 2048 to 3071.
    return Crc16(image.subspan(size_t{page} * kPageSize, kPageSize));
}

} // namespace pw
