#include "firmware/download.h"

#include "platform/kernel.h"
#include "protocol/crc16.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace pw {
namespace {

// A version as one number, major * 256 + minor.
constexpr uint32_t Version(uint8_t major, uint8_t minor) { return uint32_t{major} * 256 + minor; }
constexpr uint32_t kUnknownVersion = Version(kNoVersion, kNoVersion);

// The stop request, the key lock and what was done, for one run of the sequence.
class Guarded {
  public:
    Guarded(const LK_HANDLE& link, Messages& messages, DownloadGuard* guard)
        : link_(link), messages_(messages), guard_(guard != nullptr ? *guard : none_) {}

    // True when the stop request is set (and says so in the guard).
    bool StopNow() {
        if (guard_.stopRequested != nullptr && guard_.stopRequested->load()) {
            guard_.stopped = true;
            return true;
        }
        return false;
    }
    // A way out without a message: the keys locked when asked.
    bool Stop() {
        LockAfterFailure();
        return false;
    }
    // TEXT shown, then the keys locked when asked.
    bool Fail(const std::string& text) {
        messages_.Show(text);
        return Stop();
    }
    DownloadGuard& guard() { return guard_; }

  private:
    void LockAfterFailure() {
        if (guard_.lockKeysOnFailure && guard_.unlockSent) {
            // Whatever came late from the failed step answers nothing here.
            DiscardReplies(link_);
            guard_.keysLocked = SetFlashKeys(link_, kFlashLockKey0, kFlashLockKey1);
        }
    }

    const LK_HANDLE& link_;
    Messages& messages_;
    DownloadGuard none_;
    DownloadGuard& guard_;
};

} // namespace

bool DownloadImage(const FlashImage& image, const TargetLink& target, Messages& messages,
                   ProgressBar& downloadBar, DownloadGuard* guard) {
    const LK_HANDLE& link = target.linkHandle;
    const uint8_t lastPage = target.lastPage;
    // The pauses between requests last what they say, not a whole system tick.
    const FineTimerResolution fineTimer;
    Guarded run(link, messages, guard);

    // Nothing sent when the stop came first (a stop during a question).
    if (run.StopNow()) {
        return false;
    }
    // 0. Nothing left on the link from before answers this download.
    DiscardReplies(link);
    // 1..3: unlock, and no valid signature until the image is complete.
    run.guard().unlockSent = true;
    if (!SetFlashKeys(link, kFlashUnlockKey0, kFlashUnlockKey1)) {
        return run.Fail(kKeysNotSet);
    }
    if (run.StopNow()) {
        return run.Stop();
    }
    if (!ErasePage(link, lastPage)) {
        return run.Fail(kSignaturePageNotErased);
    }
    if (run.StopNow()) {
        return run.Stop();
    }
    run.guard().signatureErased = true;
    if (!EraseSignature(link)) {
        return run.Fail(kSignatureNotErased);
    }

    // 4. Every flagged application page up to the last, written and verified.
    const uint32_t lastWritable = std::min<uint32_t>(lastPage, kPageCount - 1);
    for (uint32_t number = kFirstApplicationPage; number <= lastWritable; ++number) {
        const auto page = static_cast<uint8_t>(number);
        int32_t deviceCrc = kCrcNotReceived;
        if (image.pagePresent[page] == 0) {
            continue;
        }
        if (run.StopNow()) {
            return run.Stop();
        }
        if (!WritePage(link, image.flashImage, page, deviceCrc)) {
            return run.Fail(kPageNotWritten + std::to_string(number));
        }
        if (!CrcMatches(deviceCrc, PageCrc(image.flashImage, page))) {
            return run.Fail(kCrcMismatch + std::to_string(number));
        }
        StepProgress(downloadBar);
    }

    // 5..7: the signature written and read back, then lock.
    if (run.StopNow()) {
        return run.Stop();
    }
    Sleep(kCommandPauseMs);
    if (!WriteSignature(link)) {
        return run.Fail(kSignatureNotWritten);
    }
    Sleep(kCommandPauseMs);
    // Only an identity read now counts: a failed read leaves the DeviceInfo
    // of an earlier identification, which says nothing about this signature.
    const bool identified = target.identifier.IdentifyDevice();
    if (!identified || target.deviceInfo.validationSignature != kValidationSignature) {
        return run.Fail(kSignatureMismatch);
    }
    Sleep(kCommandPauseMs);
    if (!SetFlashKeys(link, kFlashLockKey0, kFlashLockKey1)) {
        return run.Fail(kKeysNotCleared);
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
    if (!DownloadImage(firmware.image, target, ports.messages, ports.downloadBar, ports.guard)) {
        if (ports.guard != nullptr && ports.guard->stopped) {
            // A stop is no failure of the settings: the caller says what it did.
            return ports.guard->unlockSent ? DownloadResult::Failed : DownloadResult::Stopped;
        }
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
