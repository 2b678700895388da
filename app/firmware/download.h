// Downloading an accepted firmware image into the connected target: the
// version questions, the page sequence with its CRC checks, the validation
// signature and its read-back, and the two-part bookkeeping. The window's
// "Download" handler and a command line run the same DownloadFirmware.
//
// All bootloader traffic goes through app/protocol on the caller's link
// handle. Besides the messages named here, the protocol's operations may show
// their own ownerless "Error" boxes first (e.g. "Timeout setting page").
#pragma once

#include "firmware/ports.h"
#include "firmware/selection.h"
#include "lk/lk.h"
#include "protocol/protocol.h"

#include <cstdint>

namespace pw {

// The connected target as the download sees it: the link, the identity last
// read, the last application page (also the signature page), and the
// identification that refreshes both.
struct TargetLink {
    const LK_HANDLE& linkHandle;
    const DeviceInfo& deviceInfo;
    const uint8_t& lastPage;
    DeviceIdentifier& identifier;
};

// The page sequence. Every step that fails shows its message and returns false
// at once:
// 0. DiscardReplies: whatever an earlier download or identification left on
//    the link (a late or repeated reply, a stranger's datagram) is dropped, so
//    that a download after a failed one reads the replies to its own requests.
// 1. SetFlashKeys A5 F1 — "Error setting Flash key codes".
// 2. ErasePage lastPage — "Error erasing Validation Signature page".
// 3. EraseSignature — "Error erasing Validation Signature bytes".
// 4. For each page 9..lastPage flagged in the image: WritePage (the received
//    CRC preset to kCrcNotReceived) — "Error Writing Page N"; its CRC against
//    PageCrc of the image — "CRC Mismatch on Page N"; the download bar one on.
// 5. Pause 5 ms; WriteSignature — "Error writing Validation Signature".
// 6. Pause 5 ms; the identification again; unless it read the target's
//    identity and the signature reads 0x3DC2 — "Validation Signature Mismatch".
// 7. Pause 5 ms; SetFlashKeys 00 00 — "Error clearing Flash key codes".
// Pages 0..8 and pages above lastPage are never written.
// GUARD, when given: its stop request, once set, ends the sequence before
// the next of steps 1, 2, 3, each page of step 4 and step 5, with false and
// no message of its own (before step 1 nothing at all is sent); with
// lockKeysOnFailure every way out after step 1 was sent ends with
// SetFlashKeys 00 00. It is told what was done. Without it the flash keys
// stay set after a failure.
bool DownloadImage(const FlashImage& image, const TargetLink& target, Messages& messages,
                   ProgressBar& downloadBar, DownloadGuard* guard = nullptr);

// The version questions before a download. True to go on:
// - a file version of 0xFF.0xFF asks "It appears that the hex file you are
//   trying to download does not have a valid version number.\nAre you sure
//   you want to proceed?";
// - otherwise a file older than the device (whose version is not 0xFF.0xFF)
//   asks "It appears that you are trying to update a newer version of the
//   firmware with an older version.\nAre you sure you want to replace device
//   firmware version %d.%d with %d.%d?" (device major, minor, file major, minor).
bool ConfirmVersion(const LoadedFirmware& firmware, const DeviceInfo& deviceInfo,
                    Messages& messages);

enum class DownloadResult {
    NothingLoaded, // no accepted image: nothing done
    Declined,      // a version question answered No: nothing sent
    Stopped,       // the guard's stop request came before anything was sent
    Failed,        // "Failed to Load Image Properly\nPlease Check Settings and Try Again"
    FirstPart, // a "B01" image: "Successfully downloaded B01 firmware.  Download B02 firmware now!"
    Complete,  // "Firmware Update Complete!"
};

// The "Download" steps:
// 1. The download bar at 0; the version questions.
// 2. The bar's range 0..p + 2 (p flagged pages), its position 1.
// 3. DownloadImage (with the ports' guard). Failed: "Failed to Load Image
//    Properly\nPlease Check Settings and Try Again"; Download stays enabled.
//    A stop before anything was sent (a stop requested while a question was
//    asked): Stopped, without a message.
// 4. Done: the bar one on, Download disabled; a "B01" image sets awaitingB02
//    and says so, any other says "Firmware Update Complete!" and a "B02"
//    image clears awaitingB02.
DownloadResult DownloadFirmware(const LoadedFirmware& firmware, const TargetLink& target,
                                TwoPartState state, const FirmwarePorts& ports);

} // namespace pw
