#include "firmware/download.h"

#include "platform/kernel.h"
#include "protocol/crc16.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace pw {
namespace {

constexpr char kKeysNotSet[] = "Error setting Flash key codes";
constexpr char kSignaturePageNotErased[] = "Error erasing Validation Signature page";
constexpr char kSignatureNotErased[] = "Error erasing Validation Signature bytes";
constexpr char kPageNotWritten[] = "Error Writing Page ";
constexpr char kCrcMismatch[] = "CRC Mismatch on Page ";
constexpr char kSignatureNotWritten[] = "Error writing Validation Signature";
constexpr char kSignatureMismatch[] = "Validation Signature Mismatch";
constexpr char kKeysNotCleared[] = "Error clearing Flash key codes";

constexpr char kNoVersionQuestion[] =
    "It appears that the hex file you are trying to download does not have a valid version "
    "number.\nAre you sure you want to proceed?";
constexpr char kOlderVersionQuestion[] =
    "It appears that you are trying to update a newer version of the firmware with an older "
    "version.\nAre you sure you want to replace device firmware version %d.%d with %d.%d?";

constexpr char kDownloadFailed[] =
    "Failed to Load Image Properly\nPlease Check Settings and Try Again";
constexpr char kFirstPartDone[] =
    "Successfully downloaded B01 firmware.  Download B02 firmware now!";
constexpr char kDownloadComplete[] = "Firmware Update Complete!";

// A version as one number, major * 256 + minor.
constexpr uint32_t Version(uint8_t major, uint8_t minor) { return uint32_t{major} * 256 + minor; }
constexpr uint32_t kUnknownVersion = Version(kNoVersion, kNoVersion);

bool Fail(Messages& messages, const std::string& text) {
    messages.Show(text);
    return false;
}

} // namespace

bool DownloadImage(const FlashImage& image, const TargetLink& target, Messages& messages,
                   ProgressBar& downloadBar, const std::atomic<bool>* stopRequested) {
    const LK_HANDLE& link = target.linkHandle;
    const uint8_t lastPage = target.lastPage;
    // The pauses between requests last what they say, not a whole system tick.
    const FineTimerResolution fineTimer;

    // 0. Nothing left on the link from before answers this download.
    DiscardReplies(link);
    // 1..3: unlock, and no valid signature until the image is complete.
    if (!SetFlashKeys(link, kFlashUnlockKey0, kFlashUnlockKey1)) {
        return Fail(messages, kKeysNotSet);
    }
    if (!ErasePage(link, lastPage)) {
        return Fail(messages, kSignaturePageNotErased);
    }
    if (!EraseSignature(link)) {
        return Fail(messages, kSignatureNotErased);
    }

    // 4. Every flagged application page up to the last, written and verified.
    const uint32_t lastWritable = std::min<uint32_t>(lastPage, kPageCount - 1);
    for (uint32_t number = kFirstApplicationPage; number <= lastWritable; ++number) {
        const auto page = static_cast<uint8_t>(number);
        int32_t deviceCrc = kCrcNotReceived;
        if (image.pagePresent[page] == 0) {
            continue;
        }
        if (stopRequested != nullptr && stopRequested->load()) {
            return false;
        }
        if (!WritePage(link, image.flashImage, page, deviceCrc)) {
            return Fail(messages, kPageNotWritten + std::to_string(number));
        }
        if (!CrcMatches(deviceCrc, PageCrc(image.flashImage, page))) {
            return Fail(messages, kCrcMismatch + std::to_string(number));
        }
        StepProgress(downloadBar);
    }

    // 5..7: the signature written and read back, then lock.
    Sleep(kCommandPauseMs);
    if (!WriteSignature(link)) {
        return Fail(messages, kSignatureNotWritten);
    }
    Sleep(kCommandPauseMs);
    // Only an identity read now counts: a failed read leaves the DeviceInfo
    // of an earlier identification, which says nothing about this signature.
    const bool identified = target.identifier.IdentifyDevice();
    if (!identified || target.deviceInfo.validationSignature != kValidationSignature) {
        return Fail(messages, kSignatureMismatch);
    }
    Sleep(kCommandPauseMs);
    if (!SetFlashKeys(link, kFlashLockKey0, kFlashLockKey1)) {
        return Fail(messages, kKeysNotCleared);
    }
    return true;
}

bool ConfirmVersion(const LoadedFirmware& firmware, const DeviceInfo& deviceInfo,
                    Messages& messages) {
    const uint32_t file = Version(firmware.fileFirmwareMajor, firmware.fileFirmwareMinor);
    if (file == kUnknownVersion) {
        return messages.Ask(kNoVersionQuestion);
    }
    const uint32_t device = Version(deviceInfo.firmwareMajor, deviceInfo.firmwareMinor);
    if (file < device && device != kUnknownVersion) {
        char question[sizeof kOlderVersionQuestion + 16];
        std::snprintf(question, sizeof question, kOlderVersionQuestion, deviceInfo.firmwareMajor,
                      deviceInfo.firmwareMinor, firmware.fileFirmwareMajor,
                      firmware.fileFirmwareMinor);
        return messages.Ask(question);
    }
    return true;
}

DownloadResult DownloadFirmware(const LoadedFirmware& firmware, const TargetLink& target,
                                TwoPartState state, const FirmwarePorts& ports) {
    if (!firmware.acceptedKind) {
        return DownloadResult::NothingLoaded;
    }
    // 1. The bar at 0; the version questions.
    ports.downloadBar.SetPos(0);
    if (!ConfirmVersion(firmware, target.deviceInfo, ports.messages)) {
        return DownloadResult::Declined;
    }
    // 2. One step per flagged page, one at the start and one at the end.
    const auto pages = static_cast<int>(firmware.image.PresentPageCount());
    ports.downloadBar.SetRange(0, pages + 2);
    ports.downloadBar.SetPos(1);
    // 3. The image.
    if (!DownloadImage(firmware.image, target, ports.messages, ports.downloadBar,
                       ports.stopRequested)) {
        ports.messages.Show(kDownloadFailed);
        return DownloadResult::Failed;
    }
    // 4. Done, and the two-part bookkeeping by the kind of the image sent.
    StepProgress(ports.downloadBar);
    ports.controls.EnableDownload(false);
    const int kind = *firmware.acceptedKind;
    if (kind == kFileKindB01) {
        ports.messages.Show(kFirstPartDone);
        state.awaitingB02 = kAwaitingB02;
        return DownloadResult::FirstPart;
    }
    ports.messages.Show(kDownloadComplete);
    if (kind == kFileKindB02) {
        state.awaitingB02 = 0;
    }
    return DownloadResult::Complete;
}

} // namespace pw
