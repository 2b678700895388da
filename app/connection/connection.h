// The device connection's steps that need no window: the link library
// prepared, the link to device 0 opened at an address, the target identified
// by its device code, the link closed. The main dialog's Open/Close handlers
// and pagewright-flash run these same steps; each failure is shown through the
// Messages port (messages/messages.h) with the connection's own texts (the
// kMsg constants below):
// - SetLinkTimeouts: LockedSetTimeouts(500, 500); kMsgTimeoutsNotSet.
//   ReadLinkVersions: both version queries; kMsgLibraryVersionUnread,
//   kMsgDriverVersionUnread. PrepareLinkLibrary runs both. Nothing stops.
// - OpenLink (link address text, device 0): LockedSetIpAddress (status not
//   examined); the product string with option 2 into a 500-character buffer
//   (kMsgNoProductString); a link still recorded from an unidentified opening
//   is closed first; LockedOpen (kMsgOpenFailed); LockedFlushBuffers(1, 1)
//   (kMsgFlushFailed). After a failed open or flush the handle the library
//   gave stays recorded for CloseLink to close.
// - IdentifyDevice: with no link, false and nothing sent; GetDeviceInfo
//   (kMsgBootloaderVersionUnread); a device code 0x81..0x85 sets lastPage
//   (LastPageOf, flash/geometry.h); another shows kMsgIncompatibleBootloader
//   and leaves lastPage as it was.
// - CloseLink: LockedClose of a recorded link (kMsgCloseFailed); the handle is
//   -1 afterwards whatever the status.
#pragma once

#include "flash/geometry.h"
#include "lk/lk.h"
#include "messages/messages.h"
#include "protocol/protocol.h"

#include <array>
#include <cstdint>
#include <string>

namespace pw {

using Ipv4Address = std::array<uint8_t, 4>;

// The bootloader's fixed address: where the window's Open and pagewright-flash
// connect unless they are given another.
constexpr Ipv4Address kFixedLinkAddress{192, 168, 1, 250};

// ADDRESS as dotted text, "192.168.1.250".
std::string DottedAddress(const Ipv4Address& address);

// The connection's messages, spelling included (operators and scripts know
// them word for word).
inline constexpr char kMsgTimeoutsNotSet[] = "Unable to set Read/Write Timeouts!";
inline constexpr char kMsgLibraryVersionUnread[] = "Error reading Kestrel DLL version";
inline constexpr char kMsgDriverVersionUnread[] = "Error reading Kestrel Driver version";
inline constexpr char kMsgNoProductString[] = "Unable to retrive product string!";
inline constexpr char kMsgOpenFailed[] = "Unable to open handle to device!";
inline constexpr char kMsgFlushFailed[] = "Unable to flush device bufers!";
inline constexpr char kMsgBootloaderVersionUnread[] = "Error reading device bootloader version";
inline constexpr char kMsgIncompatibleBootloader[] =
    "This device has a version of the bootloader firmware that is incompatible with this "
    "bootloader software";
inline constexpr char kMsgCloseFailed[] = "Unable to close device handle!";

constexpr uint32_t kLinkReadTimeoutMs = 500;
constexpr uint32_t kLinkWriteTimeoutMs = 500;

void SetLinkTimeouts(Messages& messages);
void ReadLinkVersions(Messages& messages);
void PrepareLinkLibrary(Messages& messages);

enum class OpenOutcome { Opened, ProductStringFailed, OpenFailed, FlushFailed };

OpenOutcome OpenLink(const std::string& addressText, LK_HANDLE& linkHandle,
                     std::string& productString, Messages& messages);

bool IdentifyDevice(const LK_HANDLE& linkHandle, DeviceInfo& deviceInfo, uint8_t& lastPage,
                    Messages& messages);

void CloseLink(LK_HANDLE& linkHandle, Messages& messages);

} // namespace pw
