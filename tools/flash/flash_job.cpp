#include "flash_job.h"

#include "connection/connection.h"
#include "console.h"
#include "exit_status.h"
#include "firmware/download.h"
#include "firmware/selection.h"
#include "link/locked_link.h"
#include "link/runtime_link.h"
#include "platform/kernel.h"
#include "progress.h"
#include "report.h"
#include "trigger/trigger.h"
#include "two_part_record.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace pw::flash {
namespace {

// How long the bootloader may take to answer after the bootload-mode request,
// and the pause between two attempts.
constexpr uint32_t kBootloaderWaitMs = 10000;
constexpr uint32_t kBootloaderRetryPauseMs = 100;
constexpr size_t kSerialStringSize = 256;
constexpr char kSerialStringEnd = '~';

// The operator's answers of a command line: the file it names; --bank gives
// the file's kind in place of the tag in its name, and the bank dialog is
// confirmed as it is preselected.
class CommandLineChooser : public FileChooser {
  public:
    explicit CommandLineChooser(int bankChoice) : bankChoice_(bankChoice) {}
    void SetFile(const std::string& path) { path_ = path; }

    std::optional<std::string> OpenFile(const FileDialogSettings&) override { return path_; }
    std::optional<BankChoice> ConfirmBank(int listIndex) override {
        return BankChoice{listIndex - 1, kBankNames[listIndex]};
    }
    std::optional<int> GivenKind() const override {
        return bankChoice_ >= 0 ? std::optional<int>(bankChoice_) : std::nullopt;
    }

  private:
    int bankChoice_;
    std::string path_;
};

// The window's file path field (a --verbose line) and bank text (always
// shown: the bank decides where the data goes).
class CommandLineControls : public FirmwareControls {
  public:
    CommandLineControls(Console& console, int bankChoice)
        : console_(console), bankChoice_(bankChoice) {}
    void ShowFilePath(const std::string& path) override { console_.Detail("File: " + path); }
    void ShowBank(const std::string& text) override {
        console_.Note("Bank: " + text +
                      (bankChoice_ >= 0 ? " (--bank)" : " (by the tag in the file's own name)"));
    }
    void EnableDownload(bool) override {}

  private:
    Console& console_;
    int bankChoice_;
};

class FlashRun : public DeviceIdentifier {
  public:
    FlashRun(const FlashOptions& options, StopSignal& stop)
        : options_(options), stop_(stop), console_(options.verbosity, options.yes),
          chooser_(options.bankChoice), controls_(console_, options.bankChoice),
          loadBar_(console_, ProgressLine::Kind::kDecode),
          downloadBar_(console_, ProgressLine::Kind::kPages),
          record_(options.serialPort.empty() ? "udp-" + options.address
                                             : "serial-" + options.serialPort) {
        console_.StopWaitingOn(stop_.StopRequested());
    }

    int Run();

    // The connection's identification, for the download's read-back.
    bool IdentifyDevice() override {
        return pw::IdentifyDevice(linkHandle_, deviceInfo_, lastPage_, console_);
    }

  private:
    int CheckFiles();
    int Connect();
    int SelectSerialPort();
    void AwaitBootloader();
    int Update(const std::string& file);
    int DecodeFailed(const std::string& file);
    void IdentifyAfterFailure();
    int Interrupted();
    int Reset();
    bool Summarise();

    const FlashOptions& options_;
    StopSignal& stop_;
    Console console_;
    CommandLineChooser chooser_;
    CommandLineControls controls_;
    ProgressLine loadBar_;
    ProgressLine downloadBar_;
    TwoPartRecord record_;
    RunReport report_;
    DownloadGuard guard_;

    // What the window's dialog holds for the whole run.
    LK_HANDLE linkHandle_ = LK_INVALID_HANDLE;
    DeviceInfo deviceInfo_;
    uint8_t lastPage_ = kFirstApplicationPage;
    std::string productString_;
    std::unique_ptr<LoadedFirmware> firmware_ = std::make_unique<LoadedFirmware>();
    int fileKind_ = kFileKindNone;
    int awaitingB02_ = 0;
};

int FlashRun::Run() {
    report_.files = options_.files;
    int status = CheckFiles();
    // 1. The target: link, bootload mode, identity.
    if (status == kExitSuccess) {
        status = Connect();
    }
    // 2. Each file chosen and downloaded, as Browse... and Download do.
    for (size_t i = 0; status == kExitSuccess && i < options_.files.size(); ++i) {
        status = Update(options_.files[i]);
    }
    // 3. The new firmware started.
    if (status == kExitSuccess && options_.reset) {
        status = Reset();
    }
    // 4. The link closed.
    CloseLink(linkHandle_, console_);
    report_.status = status;
    if (!Summarise() && status == kExitSuccess) {
        status = kExitIncomplete;
    }
    return status;
}

// Two files are the two parts of a banked firmware, in their order.
int FlashRun::CheckFiles() {
    if (options_.files.size() == 2 && (FileKindOf(options_.files[0]) != kFileKindB01 ||
                                       FileKindOf(options_.files[1]) != kFileKindB02)) {
        console_.Problem("pagewright-flash: two files are a \"B01\" file and then a \"B02\" "
                         "file, by their names");
        return kExitUsage;
    }
    return kExitSuccess;
}

int FlashRun::Connect() {
    // 1. The link library of this run.
    const LinkKind kind = options_.serialPort.empty() ? LinkKind::kUdp : LinkKind::kSerial;
    const LinkKindRow& link = LinkKindOf(kind);
    std::string error;
    if (!BindLinkLibrary(ProgramLinkLibraryPath(kind), error)) {
        console_.Problem("pagewright-flash: " + error);
        return kExitConnectionFailed;
    }
    if (std::string unsafe; !record_.Load(awaitingB02_, unsafe)) {
        console_.Problem("pagewright-flash: the two-part record: " + unsafe);
        return kExitSetup;
    }
    if (awaitingB02_ != 0) {
        console_.Note("The B02 part is due for this target (" + record_.path() + ")");
    }
    // 2. A running firmware sent into its bootloader, with the window's texts.
    if (!options_.triggerAddress.empty()) {
        const TriggerOutcome outcome = RequestBootloadMode(options_.triggerAddress);
        if (const std::string_view text = TriggerOutcomeText(outcome); !text.empty()) {
            console_.Show(text);
        }
        if (outcome == TriggerOutcome::NotOk) {
            console_.Note("No \"OK\" from " + options_.triggerAddress +
                          "; looking for the bootloader all the same");
        } else if (outcome != TriggerOutcome::Ok) {
            return kExitConnectionFailed;
        }
    }
    // 3. The link library prepared as the window prepares it.
    PrepareLinkLibrary(console_);
    if (!link.hasAddressStep) {
        if (int status = SelectSerialPort(); status != kExitSuccess) {
            return status;
        }
    }
    // 4. Open, as the window's Open does.
    const std::string address = link.hasAddressStep ? options_.address : std::string();
    if (OpenLink(address, linkHandle_, productString_, console_) != OpenOutcome::Opened) {
        return kExitConnectionFailed;
    }
    if (!options_.triggerAddress.empty()) {
        AwaitBootloader();
    }
    if (!IdentifyDevice()) {
        console_.Show("Failed to read device info!");
        return kExitConnectionFailed;
    }
    report_.deviceBefore = deviceInfo_;
    char identity[160];
    std::snprintf(identity, sizeof identity,
                  "Target: device code 0x%02X, firmware %d.%d, signature 0x%04X, last page %d",
                  deviceInfo_.deviceCode, deviceInfo_.firmwareMajor, deviceInfo_.firmwareMinor,
                  deviceInfo_.validationSignature, lastPage_);
    console_.Note(identity);
    return kExitSuccess;
}

// The serial port named on the command line becomes the family's device 0,
// at the speed asked for.
int FlashRun::SelectSerialPort() {
    uint32_t count = 0;
    if (LockedGetNumDevices(&count) == LK_OK) {
        for (uint32_t index = 0; index < count; ++index) {
            std::array<char, kSerialStringSize> name{};
            if (LockedGetProductString(static_cast<int32_t>(index), name.data(), 0) == LK_OK &&
                std::string(name.data(), strnlen(name.data(), name.size())) ==
                    options_.serialPort + kSerialStringEnd) {
                SelectLinkDevice(static_cast<int32_t>(index));
                LockedSetBaudRate(0, BaudIndex(options_.baudRate));
                return kExitSuccess;
            }
        }
    }
    console_.Problem("pagewright-flash: no serial port " + options_.serialPort +
                     " (--list-ports shows the ports found)");
    return kExitConnectionFailed;
}

// After the bootload-mode request the bootloader may take a moment: ask for
// its identity, silently, until it answers or the wait is over.
void FlashRun::AwaitBootloader() {
    const uint32_t start = GetTickCount();
    DeviceInfo probe;
    while (!GetDeviceInfo(linkHandle_, probe) && GetTickCount() - start < kBootloaderWaitMs) {
        Sleep(kBootloaderRetryPauseMs);
    }
}

int FlashRun::Update(const std::string& file) {
    guard_ = DownloadGuard{};
    guard_.stopRequested = &stop_.StopRequested();
    guard_.lockKeysOnFailure = true;
    const FirmwarePorts ports{chooser_, console_, controls_, loadBar_, downloadBar_, &guard_};
    const TwoPartState state{fileKind_, awaitingB02_};
    // 1. Browse...: the order of the parts, the bank, the decode, the device code.
    chooser_.SetFile(file);
    const BrowseResult chosen = ChooseFirmwareFile(*firmware_, deviceInfo_, state, ports);
    loadBar_.Finish();
    if (chosen == BrowseResult::DecodeFailed) {
        return DecodeFailed(file);
    }
    if (chosen != BrowseResult::Accepted) {
        return kExitFileRefused;
    }
    // 2. Download: the questions, the pages, the signature.
    const TargetLink target{linkHandle_, deviceInfo_, lastPage_, *this};
    stop_.DownloadStarts();
    const DownloadResult result = DownloadFirmware(*firmware_, target, state, ports);
    stop_.DownloadEnds();
    downloadBar_.Finish();
    // A question left unanswered by a signal (the terminal closed) is an
    // interruption, not a refusal; either way nothing was sent.
    if (result == DownloadResult::Stopped ||
        (result == DownloadResult::Declined && stop_.StopRequested().load())) {
        return Interrupted();
    }
    if (result == DownloadResult::Declined || result == DownloadResult::NothingLoaded) {
        return result == DownloadResult::Declined ? kExitQuestionRefused : kExitDownloadFailed;
    }
    report_.pagesWritten += downloadBar_.PagesDone();
    report_.seconds += downloadBar_.Seconds();
    if (result == DownloadResult::Failed) {
        IdentifyAfterFailure();
        return guard_.stopped ? Interrupted() : kExitDownloadFailed;
    }
    // The identity the signature was read back with.
    report_.deviceAfter = deviceInfo_;
    // 3. The two parts' order, kept for the next run.
    std::string error;
    if (!record_.Save(awaitingB02_, error)) {
        console_.Problem("pagewright-flash: the due B02 part cannot be kept: " + error);
        return kExitIncomplete;
    }
    return kExitSuccess;
}

// The window's one box said it; the command line adds the path and the
// reason. A cipher component that cannot be created is the installation's
// fault, not the file's.
int FlashRun::DecodeFailed(const std::string& file) {
    const DecodeFailure& failure = firmware_->decodeFailure;
    if (failure.fault == DecodeFault::ComponentMissing) {
        console_.Problem("pagewright-flash: " + failure.reason +
                         ": the installation is incomplete (is libVeloraUtilities.so "
                         "registered in share/pagewright/components?)");
        return kExitSetup;
    }
    console_.Problem("pagewright-flash: " + file + ": " + failure.reason);
    return kExitFileRefused;
}

// After a failed download the identity from before says nothing: read it
// again, or report it unknown when the target does not answer.
void FlashRun::IdentifyAfterFailure() {
    DiscardReplies(linkHandle_);
    DeviceInfo after;
    if (GetDeviceInfo(linkHandle_, after)) {
        report_.deviceAfter = after;
    } else {
        report_.deviceAfter.reset();
    }
}

// Stopped by a signal: the flash locked again when it was unlocked, and the
// operator told what the target holds.
int FlashRun::Interrupted() {
    report_.interrupted = true;
    if (!guard_.unlockSent) {
        console_.Problem("Interrupted before the download began: nothing was sent, the target "
                         "keeps what it holds.");
        return kExitDownloadFailed;
    }
    const std::string keys = guard_.keysLocked ? "the flash keys are locked again (00 00)"
                                               : "the flash keys could not be locked again";
    const std::string signature = guard_.signatureErased
                                      ? "the target holds no valid signature until a download "
                                        "completes."
                                      : "the target keeps its signature (nothing was erased).";
    console_.Problem("Interrupted: " + keys + "; " + signature);
    return kExitDownloadFailed;
}

// Reset Device, with the window's guard between the two parts.
int FlashRun::Reset() {
    if (awaitingB02_ != 0) {
        console_.Show("Download B02 firmware before resetting!");
        return kExitIncomplete;
    }
    if (!ResetDevice(linkHandle_)) {
        console_.Show("Error Resetting Firmware");
        return kExitConnectionFailed;
    }
    console_.Note("Target reset");
    return kExitSuccess;
}

// False when the summary could not be written (a full disk, a closed pipe).
bool FlashRun::Summarise() {
    std::string summary;
    if (options_.json) {
        summary = ToJson(report_, console_.Boxes());
    } else if (options_.verbosity != Verbosity::kQuiet) {
        char line[256];
        std::snprintf(line, sizeof line, "%s: %d pages (%u bytes) written and verified in %.2f s",
                      ResultName(report_.status), report_.pagesWritten,
                      report_.pagesWritten * kPageSize, report_.seconds);
        summary = line;
        if (report_.deviceAfter) {
            std::snprintf(line, sizeof line, "; target firmware %d.%d, signature 0x%04X",
                          report_.deviceAfter->firmwareMajor, report_.deviceAfter->firmwareMinor,
                          report_.deviceAfter->validationSignature);
            summary += line;
        } else if (report_.status == kExitDownloadFailed) {
            summary += "; target unknown (it did not answer after the failure)";
        }
    } else {
        return true;
    }
    summary += "\n";
    const bool written = std::fwrite(summary.data(), 1, summary.size(), stdout) == summary.size();
    if (!(std::fflush(stdout) == 0 && written && !std::ferror(stdout))) {
        console_.Problem(std::string("pagewright-flash: the ") +
                         (options_.json ? "JSON report" : "summary") +
                         " cannot be written to standard output: " + std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

int RunFlash(const FlashOptions& options, StopSignal& stop) {
    FlashRun run(options, stop);
    return run.Run();
}

} // namespace pw::flash
