// The device connection's steps that need no window: the link library
// prepared, the link to device 0 opened at an address, the target identified
// by its device code, the link closed. The main dialog's Open/Close handlers
// and pagewright-flash run these same steps; each failure is shown through the
// Messages port (firmware/ports.h) with the connection's own texts:
// - PrepareLinkLibrary: LockedSetTimeouts(500, 500), then both version
//   queries; "Unable to set Read/Write Timeouts!", "Error reading Kestrel DLL
//   version", "Error reading Kestrel Driver version". Nothing stops.
// - OpenLink (link address text, device 0): LockedSetIpAddress (status not
//   examined); the product string with option 2 into a 500-character buffer
//   ("Unable to retrive product string!"); a link still recorded from an
//   unidentified opening is closed first; LockedOpen ("Unable to open handle
//   to device!"); LockedFlushBuffers(1, 1) ("Unable to flush device bufers!").
//   After a failed open or flush the handle the library gave stays recorded
//   for CloseLink to close.
// - IdentifyDevice: with no link, false and nothing sent; GetDeviceInfo
//   ("Error reading device bootloader version"); a device code 0x81..0x85
//   sets lastPage (LastPageOf, flash/geometry.h); another shows "This
//   device has a version of the bootloader firmware that is incompatible with
//   this bootloader software" and leaves lastPage as it was.
// - CloseLink: LockedClose of a recorded link ("Unable to close device
//   handle!"); the handle is -1 afterwards whatever the status.
#pragma once

#include "firmware/ports.h"
#include "flash/geometry.h"
#include "lk/lk.h"
#include "protocol/protocol.h"

#include <cstdint>
#include <string>

namespace pw {

constexpr uint32_t kLinkReadTimeoutMs = 500;
constexpr uint32_t kLinkWriteTimeoutMs = 500;

void PrepareLinkLibrary(Messages& messages);

enum class OpenOutcome { Opened, ProductStringFailed, OpenFailed, FlushFailed };

OpenOutcome OpenLink(const std::string& addressText, LK_HANDLE& linkHandle,
                     std::string& productString, Messages& messages);

bool IdentifyDevice(const LK_HANDLE& linkHandle, DeviceInfo& deviceInfo, uint8_t& lastPage,
                    Messages& messages);

void CloseLink(LK_HANDLE& linkHandle, Messages& messages);

} // namespace pw
