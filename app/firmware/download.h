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

// The messages of the download, spelling included (the two spaces too).
inline constexpr char kKeysNotSet[] = "Error setting Flash key codes";
inline constexpr char kSignaturePageNotErased[] = "Error erasing Validation Signature page";
inline constexpr char kSignatureNotErased[] = "Error erasing Validation Signature bytes";
inline constexpr char kPageNotWritten[] = "Error Writing Page ";
inline constexpr char kCrcMismatch[] = "CRC Mismatch on Page ";
inline constexpr char kSignatureNotWritten[] = "Error writing Validation Signature";
inline constexpr char kSignatureMismatch[] = "Validation Signature Mismatch";
inline constexpr char kKeysNotCleared[] = "Error clearing Flash key codes";

inline constexpr char kNoVersionQuestion[] =
    "It appears that the hex file you are trying to download does not have a valid version "
    "number.\nAre you sure you want to proceed?";
inline constexpr char kOlderVersionQuestion[] =
    "It appears that you are trying to update a newer version of the firmware with an older "
    "version.\nAre you sure you want to replace device firmware version %d.%d with %d.%d?";

inline constexpr char kDownloadFailed[] =
    "Failed to Load Image Properly\nPlease Check Settings and Try Again";
inline constexpr char kFirstPartDone[] =
    "Successfully downloaded B01 firmware.  Download B02 firmware now!";
inline constexpr char kDownloadComplete[] = "Firmware Update Complete!";

// The page sequence. Every step that fails shows its message and returns false
// at once:
// 0. DiscardReplies: whatever an earlier download or identification left on
//    the link (a late or repeated reply, a stranger's datagram) is dropped, so
//    that a download after a failed one reads the replies to its own requests.
// 1. SetFlashKeys A5 F1 — kKeysNotSet.
// 2. ErasePage lastPage — kSignaturePageNotErased.
// 3. EraseSignature — kSignatureNotErased.
// 4. For each page 9..lastPage flagged in the image: WritePage (the received
//    CRC preset to kCrcNotReceived) — kPageNotWritten and N; its CRC against
//    PageCrc of the image — kCrcMismatch and N; the download bar one on.
// 5. Pause 5 ms; WriteSignature — kSignatureNotWritten.
// 6. Pause 5 ms; the identification again; unless it read the target's
//    identity and the signature reads 0x3DC2 — kSignatureMismatch.
// 7. Pause 5 ms; SetFlashKeys 00 00 — kKeysNotCleared.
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
// - a file version of 0xFF.0xFF asks kNoVersionQuestion;
// - otherwise a file older than the device (whose version is not 0xFF.0xFF)
//   asks kOlderVersionQuestion (device major, minor, file major, minor).
bool ConfirmVersion(const LoadedFirmware& firmware, const DeviceInfo& deviceInfo,
                    Messages& messages);

enum class DownloadResult {
    NothingLoaded, // no accepted image: nothing done
    Declined,      // a version question answered No: nothing sent
    Stopped,       // the guard's stop request came before anything was sent
    Failed,        // kDownloadFailed
    FirstPart,     // a "B01" image: kFirstPartDone
    Complete,      // kDownloadComplete
};

// The "Download" steps:
// 1. The download bar at 0; the version questions.
// 2. The bar's range 0..p + 2 (p flagged pages), its position 1.
// 3. DownloadImage (with the ports' guard). Failed: kDownloadFailed;
//    Download stays enabled.
//    A stop before anything was sent (a stop requested while a question was
//    asked): Stopped, without a message; a stop after that: Failed, without
//    the message (it was no fault of the settings; the caller reports it).
// 4. Done: the bar one on, Download disabled; a "B01" image sets awaitingB02
//    and says so (kFirstPartDone), any other says kDownloadComplete and a "B02"
//    image clears awaitingB02.
DownloadResult DownloadFirmware(const LoadedFirmware& firmware, const TargetLink& target,
                                TwoPartState state, const FirmwarePorts& ports);

} // namespace pw
