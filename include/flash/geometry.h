// Flash geometry of the targets: 128 pages of 1 KB, programmed in two halves of
// 512 bytes each. Pages 0..8 (below kApplicationStart) hold the resident
// bootloader and are never written by the programmer. The programmer's
// protocol and firmware code, and the simulated target, all share these
// numbers.
#pragma once

#include <cstdint>
#include <span>

namespace pw {

constexpr uint32_t kPageSize = 1024;
constexpr uint32_t kHalfPageSize = 512;
constexpr uint32_t kPageCount = 128;
constexpr uint32_t kFlashImageSize = kPageSize * kPageCount;

// The first page and address the bootloader leaves to the application.
constexpr uint32_t kFirstApplicationPage = 9;
constexpr uint32_t kApplicationStart = kFirstApplicationPage * kPageSize; // 0x2400

// The whole linear flash image, 0x00000..0x1FFFF (a C array or std::array of
// that size converts to it implicitly).
using FlashImageView = std::span<const uint8_t, kFlashImageSize>;

// The device codes of the target models the programmer knows (0x81..0x85).
constexpr uint8_t kFirstDeviceCode = 0x81;
constexpr uint8_t kLastDeviceCode = 0x85;
constexpr bool IsKnownDeviceCode(uint8_t code) {
    return code >= kFirstDeviceCode && code <= kLastDeviceCode;
}

// The last application page of a known model, which also holds the validation
// signature (0x81, 0x82: 29; 0x83: 62; 0x84: 124; 0x85: 126); 0 for another code.
// The one table of it: the programmer, the simulated target, fwcrypt and the
// help texts take it from here.
constexpr uint8_t LastPageOf(uint8_t deviceCode) {
    constexpr uint8_t kLastPages[] = {29, 29, 62, 124, 126};
    return IsKnownDeviceCode(deviceCode) ? kLastPages[deviceCode - kFirstDeviceCode] : 0;
}

} // namespace pw
