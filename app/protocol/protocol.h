// The bootloader command protocol, the programmer's side of it. Every request
// is one LK_Write of the frame; every reply unit (a 1-byte acknowledgement, a
// 2-byte page CRC, the 9-byte device information) is awaited by polling
// LK_CheckRXQueue for up to kReplyWaitMs and then fetched whole with one
// LK_Read. All link calls go through the Locked* wrappers.
//
// Every operation takes a reference to the link handle (LK_INVALID_HANDLE, -1,
// while no link is open) and reads it when called; with -1 it sends nothing
// and returns false. Operations return true when the bootloader did what was
// asked. A few failures show their own text in an ownerless OK box captioned
// "Error" (named below); all others are silent, for the caller to report.
#pragma once

#include "lk/lk.h"
#include "protocol/crc16.h"

#include <cstdint>

namespace pw {

// The target's identity, as the 9-byte reply to GetDeviceInfo lays it out.
struct DeviceInfo {
    uint8_t reserved[4] = {0, 0, 0, 0}; // reply bytes 0..3, kept as received
    uint8_t firmwareMajor = 0;          // byte 4
    uint8_t firmwareMinor = 0;          // byte 5
    uint32_t validationSignature = 0;   // byte 6 * 256 + byte 7
    uint8_t deviceCode = 0;             // byte 8
};

// Command codes (0x04 is not used). The simulated target keeps its own copy
// (tools/sim/core/target.cpp) on purpose: a target written independently of
// these constants catches a wrong one here. Change both only together with
// the target's documentation, never one from the other.
enum Command : uint8_t {
    kCmdGetDeviceInfo = 0x00,
    kCmdSetPage = 0x01,
    kCmdErasePage = 0x02,
    kCmdWriteHalfPage = 0x03,
    kCmdResetDevice = 0x05,
    kCmdSetFlashKeys = 0x06,
    kCmdWriteSignature = 0x07,
    kCmdEraseSignature = 0x08,
};

constexpr uint8_t kAckDone = 0x00;
constexpr uint32_t kReplyWaitMs = 1000;
constexpr uint32_t kCommandPauseMs = 5;
constexpr uint32_t kDeviceInfoSize = 9;
constexpr uint32_t kPageCrcSize = 2;
constexpr uint32_t kHalfPageFrameSize = 2 + kHalfPageSize;

// Flash key pairs: the first unlocks erasing and writing, the second locks again.
constexpr uint8_t kFlashUnlockKey0 = 0xA5;
constexpr uint8_t kFlashUnlockKey1 = 0xF1;
constexpr uint8_t kFlashLockKey0 = 0x00;
constexpr uint8_t kFlashLockKey1 = 0x00;

// The validation signature: sent as these two bytes, read back as this value.
constexpr uint8_t kSignatureByte0 = 0xC2;
constexpr uint8_t kSignatureByte1 = 0x3D;
constexpr uint32_t kValidationSignature = 0x3DC2;

// The value to preset a received page CRC to before WritePage. WritePage
// leaves its CRC out value untouched when the CRC never arrives; no CRC can be
// negative, so a missing CRC always compares unequal to the image's CRC, even
// for a page whose own CRC is 0.
constexpr int32_t kCrcNotReceived = -1;

// True when the CRC that WritePage delivered equals the page CRC of the image.
constexpr bool CrcMatches(int32_t receivedCrc, uint16_t imageCrc) {
    return receivedCrc == static_cast<int32_t>(imageCrc);
}

// Request 00; fills INFO from the 9-byte reply. A failed call leaves INFO as
// it was. Shows no message.
bool GetDeviceInfo(const LK_HANDLE& linkHandle, DeviceInfo& info);

// Request 01 pp: selects the page that ErasePage and the half-page writes act
// on. No acknowledgement: "Timeout setting page".
bool SetPage(const LK_HANDLE& linkHandle, uint8_t page);

// Pause, SetPage, pause, request 02 (erases the selected page).
bool ErasePage(const LK_HANDLE& linkHandle, uint8_t page);

// ErasePage, then both 512-byte halves of PAGE from the image (frames 03 00 and
// 03 01), then the device's page CRC into DEVICECRC (first byte * 256 +
// second). Texts: "Device failed to send ACK to page write" (no first
// acknowledgement of a half), "Device Failed to Init Data For Page" (first
// one refused), "Device Failed to send second Ack for Write command" (no
// second one); a refused second acknowledgement is silent. A CRC that does not arrive within the
// wait leaves DEVICECRC as it was and the result true: preset it to kCrcNotReceived. PAGE must be
// below kPageCount; a larger one fails with nothing sent.
bool WritePage(const LK_HANDLE& linkHandle, FlashImageView flashImage, uint8_t page,
               int32_t& deviceCrc);

// Discards whatever waits on the link (LockedFlushBuffers(handle, 0, 1); its
// status is not examined): a reply that came after its wait ended, one the
// network repeated, a datagram of another sender. Nothing is sent. The
// protocol has no sequence numbers, so such a leftover would be taken for
// the reply to the next request, and every exchange after it would read the
// reply of the one before. A download discards before its first request;
// within it the exchanges do not, so that a reply too many shows: the replies
// then slip by one, and the next page CRC finds an acknowledgement where the
// CRC should be. With -1, nothing happens.
void DiscardReplies(const LK_HANDLE& linkHandle);

// Request 05; true exactly when the frame was sent. Waits for nothing.
bool ResetDevice(const LK_HANDLE& linkHandle);

// Request 06 k0 k1.
bool SetFlashKeys(const LK_HANDLE& linkHandle, uint8_t key0, uint8_t key1);

// Request 07 C2 3D.
bool WriteSignature(const LK_HANDLE& linkHandle);

// Request 08. No acknowledgement: "Timeout erasing signature".
bool EraseSignature(const LK_HANDLE& linkHandle);

} // namespace pw
