// One page of an image written to the bootloader over a link and verified by
// the CRC the target sends back, between an unlock and a lock of the flash
// keys: the short exchange the serial tests make, on Linux over a pty and
// under Wine over a COM port. Both sides of every 514-byte frame must arrive
// unchanged, or the CRC differs.
#pragma once

#include "flash/geometry.h"
#include "lk/lk.h"
#include "protocol/crc16.h"
#include "protocol/protocol.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace testutil {

using FlashArray = std::array<uint8_t, pw::kFlashImageSize>;

// Fills PAGE of IMAGE with a pattern of its own (no two pages alike).
inline void FillPage(FlashArray& image, uint8_t page) {
    for (uint32_t i = 0; i < pw::kPageSize; ++i) {
        image[page * pw::kPageSize + i] = static_cast<uint8_t>(i * 31 + page);
    }
}

// Unlocks the flash keys, writes PAGE of IMAGE, expects the target's CRC to
// match the page's, and locks the keys again.
inline void WritePageVerified(LK_HANDLE handle, const FlashArray& image, uint8_t page) {
    ASSERT_TRUE(pw::SetFlashKeys(handle, pw::kFlashUnlockKey0, pw::kFlashUnlockKey1));
    int32_t deviceCrc = pw::kCrcNotReceived;
    ASSERT_TRUE(pw::WritePage(handle, image, page, deviceCrc));
    EXPECT_TRUE(pw::CrcMatches(deviceCrc, pw::PageCrc(image, page)))
        << std::hex << deviceCrc << " vs " << pw::PageCrc(image, page);
    ASSERT_TRUE(pw::SetFlashKeys(handle, pw::kFlashLockKey0, pw::kFlashLockKey1));
}

} // namespace testutil
