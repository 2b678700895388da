// The flash image that a firmware file decodes into, and the firmware's
// identity block inside it.
//
// `flashImage` holds the 128 KB of linear flash addresses 0x00000..0x1FFFF,
// 0xFF (erased flash) wherever the file put nothing; `pagePresent` holds one
// flag per 1 KB page (page = address >> 10): 1 when at least one byte of the
// page came from the file. After a successful decode no page of the resident
// bootloader (0..8) is flagged, and a byte that no record named is 0xFF.
#pragma once

#include "flash/geometry.h"

#include <array>
#include <cstdint>

namespace pw {

constexpr uint32_t kLastImageAddress = kFlashImageSize - 1; // 0x1FFFF
constexpr uint8_t kErasedByte = 0xFF;

struct FlashImage {
    std::array<uint8_t, kFlashImageSize> flashImage;
    std::array<uint8_t, kPageCount> pagePresent;

    FlashImage() { Clear(); }
    // Every byte erased (0xFF), no page flagged: the state before a decode.
    void Clear();
    // The number of flagged pages.
    uint32_t PresentPageCount() const;
    // Stores BYTE at ADDRESS (at most kLastImageAddress) and flags its page.
    void Store(uint32_t address, uint8_t byte) {
        flashImage[address] = byte;
        pagePresent[address >> 10] = 1;
    }
};

// The firmware's identity block, inside the first application page.
constexpr uint32_t kDeviceCodeAddress = 0x24AB;
constexpr uint32_t kFirmwareMajorAddress = 0x24AC;
constexpr uint32_t kFirmwareMinorAddress = 0x24AD;

// A version of 0xFF.0xFF: the file carries no valid version number.
constexpr uint8_t kNoVersion = 0xFF;

} // namespace pw
