#include "flash_job.h"

#include "connection/connection.h"
#include "console.h"
#include "exit_status.h"
#include "firmware/download.h"
#include "firmware/selection.h"
#include "link/locked_link.h"
#include "link/runtime_link.h"
#include "named_ports.h"
#include "platform/kernel.h"
#include "progress.h"
#include "report.h"
#include "serial_port.h"
#include "tool_system.h"
#include "trigger/trigger.h"
#include "two_part_record.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The two-part record's name for a link: one file name, whatever the port.
std::string RecordKeyOf(const FlashOptions& options) {
    if (options.serialPort.empty()) {
        return "udp-" + options.address;
    }
    std::string node;
    std::string error;
    std::string name = PortNameOf(options.serialPort, node, error);
    if (name.empty()) {
        name = options.serialPort;
    }
    for (char& c : name) {
        c = c == '/' || c == '\\' ? '_' : c;
    }
    return "serial-" + name;
}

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
    // DECODEBAR is finished at 100 % when the bank is shown: the file was
    // decoded whole by then.
    CommandLineControls(Console& console, int bankChoice, ProgressLine& decodeBar)
        : console_(console), bankChoice_(bankChoice), decodeBar_(decodeBar) {}
    void ShowFilePath(const std::string& path) override { console_.Detail("File: " + path); }
    void ShowBank(const std::string& text) override {
        bank_ = text;
        if (!quiet_) {
            decodeBar_.Finish(true);
            console_.Note(
                "Bank: " + text +
                (bankChoice_ >= 0 ? " (--bank)" : " (by the tag in the file's own name)"));
        }
    }
    void EnableDownload(bool) override {}
    // The bank text last shown.
    const std::string& Bank() const { return bank_; }
    // Nothing shown (the checks before the bootload-mode request).
    void SetQuiet(bool quiet) { quiet_ = quiet; }

  private:
    Console& console_;
    int bankChoice_;
    ProgressLine& decodeBar_;
    std::string bank_;
    bool quiet_ = false;
};

// The boxes of a check that must stay silent unless it refuses: kept, and
// shown on the console only when asked.
class HeldMessages : public Messages {
  public:
    void Show(std::string_view text) override { held_.emplace_back(text); }
    bool Ask(std::string_view) override { return false; }
    void ShowOn(Messages& messages) const {
        for (const std::string& text : held_) {
            messages.Show(text);
        }
    }

  private:
    std::vector<std::string> held_;
};

class FlashRun : public DeviceIdentifier {
  public:
    FlashRun(const FlashOptions& options, StopSignal& stop)
        : options_(options), stop_(stop), console_(options.verbosity, options.yes),
          chooser_(options.bankChoice), controls_(console_, options.bankChoice, loadBar_),
          loadBar_(console_, ProgressLine::Kind::kDecode),
          downloadBar_(console_, ProgressLine::Kind::kPages), record_(RecordKeyOf(options)) {
        console_.StopWaitingOn(stop_.StopRequested());
    }

    int Run();

    // The connection's identification, for the download's read-back.
    bool IdentifyDevice() override {
        return pw::IdentifyDevice(linkHandle_, deviceInfo_, lastPage_, console_);
    }

  private:
    int CheckFiles();
    int CheckBeforeTrigger();
    int Connect();
    int NameSerialPath();
    int SelectSerialPort();
    std::string TargetName() const;
    void AwaitBootloader();
    void IdentificationHint();
    int Update(const std::string& file);
    DownloadResult DownloadAttempts(const std::string& file, const TwoPartState& state);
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
    Clock::time_point runStart_ = Clock::now();

    // What the window's dialog holds for the whole run.
    LK_HANDLE linkHandle_ = LK_INVALID_HANDLE;
    DeviceInfo deviceInfo_;
    uint8_t lastPage_ = kFirstApplicationPage;
    std::string productString_;
    // The serial port: its name in the link library's list, and the node a
    // --serial path leads to (empty for a name).
    std::string serialPortName_;
    std::string serialNode_;
    std::unique_ptr<LoadedFirmware> firmware_ = std::make_unique<LoadedFirmware>();
    int fileKind_ = kFileKindNone;
    int awaitingB02_ = 0;
};

int FlashRun::Run() {
    report_.started = UtcNow();
    report_.files = options_.files;
    report_.retries = options_.retries;
    TargetDescription target;
    target.link = options_.serialPort.empty() ? "udp" : "serial";
    if (options_.serialPort.empty()) {
        target.address = options_.address;
    } else {
        target.port = options_.serialPort;
        target.baud = options_.baudRate;
    }
    target.trigger = options_.triggerAddress;
    report_.target = target;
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
    report_.seconds = SecondsSince(runStart_);
    report_.ended = UtcNow();
    if (!Summarise() && status == kExitSuccess) {
        status = kExitIncomplete;
    }
    return status;
}

// Two files are the two parts of a banked firmware, in their order.
int FlashRun::CheckFiles() {
    if (options_.files.size() == 2 && (FileKindOf(options_.files[0]) != kFileKindB01 ||
                                       FileKindOf(options_.files[1]) != kFileKindB02)) {
        report_.error = "two files are a \"B01\" file and then a \"B02\" file, by their names";
        console_.Problem("pagewright-flash: " + report_.error);
        return kExitUsage;
    }
    return kExitSuccess;
}

int FlashRun::Connect() {
    // 1. The link library of this run.
    const LinkKind kind = options_.serialPort.empty() ? LinkKind::kUdp : LinkKind::kSerial;
    const LinkKindRow& link = LinkKindOf(kind);
    if (!link.hasAddressStep) {
        if (int status = NameSerialPath(); status != kExitSuccess) {
            return status;
        }
    }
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
    // 2. A running firmware sent into its bootloader, with the window's texts;
    // the files first, so that a file refused leaves the target running.
    if (!options_.triggerAddress.empty()) {
        if (int status = CheckBeforeTrigger(); status != kExitSuccess) {
            return status;
        }
        console_.Note("Sending the bootload-mode request to " + options_.triggerAddress +
                      " (TCP 5001)");
        const Clock::time_point start = Clock::now();
        const TriggerOutcome outcome = RequestBootloadMode(options_.triggerAddress);
        report_.phases.trigger = SecondsSince(start);
        if (const std::string_view text = TriggerOutcomeText(outcome); !text.empty()) {
            console_.Show(text);
        }
        if (outcome == TriggerOutcome::NotOk) {
            console_.Note("No \"OK\" from " + options_.triggerAddress +
                          "; looking for the bootloader all the same");
        } else if (outcome == TriggerOutcome::CannotConnect) {
            console_.Problem("Nothing accepted the bootload-mode request at " +
                             options_.triggerAddress +
                             " (TCP 5001): check that address and the network; a target "
                             "already in its bootloader needs no --trigger.");
            return kExitConnectionFailed;
        } else if (outcome != TriggerOutcome::Ok) {
            return kExitConnectionFailed;
        }
    }
    // 3. The link library prepared as the window prepares it.
    const Clock::time_point connectStart = Clock::now();
    PrepareLinkLibrary(console_);
    if (link.hasAddressStep) {
        // The device count first, as the window's device list asks for it:
        // the network library starts its socket library there (Winsock).
        if (uint32_t count = 0; LockedGetNumDevices(&count) != LK_OK || count == 0) {
            console_.Problem("pagewright-flash: the network link library has no device: its "
                             "socket library did not start");
            return kExitConnectionFailed;
        }
    } else if (int status = SelectSerialPort(); status != kExitSuccess) {
        return status;
    }
    // 4. Open, as the window's Open does.
    console_.Note("Connecting to " + TargetName());
    const std::string address = link.hasAddressStep ? options_.address : std::string();
    if (OpenLink(address, linkHandle_, productString_, console_) != OpenOutcome::Opened) {
        report_.phases.connect = SecondsSince(connectStart);
        return kExitConnectionFailed;
    }
    double connectSeconds = SecondsSince(connectStart);
    if (!options_.triggerAddress.empty()) {
        const Clock::time_point waitStart = Clock::now();
        AwaitBootloader();
        report_.phases.wait = SecondsSince(waitStart);
    }
    const Clock::time_point identifyStart = Clock::now();
    const bool identified = IdentifyDevice();
    report_.phases.connect = connectSeconds + SecondsSince(identifyStart);
    if (!identified) {
        console_.Show("Failed to read device info!");
        IdentificationHint();
        return kExitConnectionFailed;
    }
    report_.deviceBefore = deviceInfo_;
    char identity[160];
    std::snprintf(identity, sizeof identity, "Target: device code 0x%02X, %s, last page %d",
                  deviceInfo_.deviceCode, FirmwareText(deviceInfo_).c_str(), lastPage_);
    console_.Note(identity);
    return kExitSuccess;
}

// Where the bootloader is looked for, as the lines name it.
std::string FlashRun::TargetName() const {
    if (options_.serialPort.empty()) {
        return options_.address + " (UDP 1024)";
    }
    return options_.serialPort + " at " + std::to_string(options_.baudRate) + " baud";
}

// What to try when no bootloader answered, after the window's boxes.
void FlashRun::IdentificationHint() {
    std::string hint = "No bootloader answered at " + TargetName() + ". ";
    if (!options_.triggerAddress.empty()) {
        hint += "The bootload-mode request went to " + options_.triggerAddress +
                "; check that --address is the bootloader's address (the target's own "
                "fixed address, 192.168.1.250 by default) and that this PC reaches it.";
    } else if (options_.serialPort.empty()) {
        hint += "If the target still runs its firmware, send it into its bootloader first: "
                "--trigger ADDRESS (the running firmware's address). Otherwise check the "
                "network: this PC needs an address in the bootloader's network "
                "(192.168.1.0/24 for 192.168.1.250) and the cable.";
    } else {
        hint += "If the target still runs its firmware, send it into its bootloader first "
                "(--trigger ADDRESS). Otherwise check the cable and the line speed (--baud).";
    }
    console_.Problem(hint);
}

// The files read, decoded and checked as far as they can be without a
// target, before the bootload-mode request: a file refused here leaves the
// target running its firmware. The refusal's boxes are the window's; an
// accepted file shows nothing here (it is chosen again once the target is
// known).
int FlashRun::CheckBeforeTrigger() {
    const Clock::time_point start = Clock::now();
    int fileKind = fileKind_;
    int awaitingB02 = awaitingB02_;
    int status = kExitSuccess;
    for (const std::string& file : options_.files) {
        HeldMessages held;
        QuietBar loadBar;
        QuietBar downloadBar;
        const FirmwarePorts ports{chooser_, held, controls_, loadBar, downloadBar, nullptr};
        LoadedFirmware scratch;
        chooser_.SetFile(file);
        controls_.SetQuiet(true);
        const BrowseResult result =
            CheckFirmwareFile(scratch, TwoPartState{fileKind, awaitingB02}, ports);
        controls_.SetQuiet(false);
        if (result == BrowseResult::Accepted) {
            // The second of two parts follows the first.
            awaitingB02 = fileKind == kFileKindB01 ? kAwaitingB02 : awaitingB02;
            continue;
        }
        held.ShowOn(console_);
        if (result == BrowseResult::DecodeFailed) {
            firmware_->decodeFailure = scratch.decodeFailure;
            status = DecodeFailed(file);
        } else {
            status = kExitFileRefused;
        }
        console_.Note("Nothing was sent: the target keeps running its firmware.");
        break;
    }
    report_.phases.decode = SecondsSince(start);
    return status;
}

// The port of --serial, resolved before the serial link library is loaded.
// The library's scan lists the ports with a device behind them; a pty (from
// socat, ser2net, a simulator) has none, so a path is named to the library in
// COMLANE_PORTS, after the ports the operator named there.
int FlashRun::NameSerialPath() {
    std::string error;
    serialPortName_ = PortNameOf(options_.serialPort, serialNode_, error);
    if (serialPortName_.empty()) {
        console_.Problem("pagewright-flash: " + error);
        return kExitConnectionFailed;
    }
    if (!serialNode_.empty()) {
        NamePortForLibrary(serialNode_);
    }
    return kExitSuccess;
}

// The serial port named on the command line becomes the family's device 0,
// at the speed asked for.
int FlashRun::SelectSerialPort() {
    uint32_t count = 0;
    if (LockedGetNumDevices(&count) == LK_OK) {
        for (uint32_t index = 0; index < ListedPortCount(count); ++index) {
            std::array<char, kSerialStringSize> name{};
            if (LockedGetProductString(static_cast<int32_t>(index), name.data(), 0) == LK_OK &&
                std::string(name.data(), strnlen(name.data(), name.size())) ==
                    serialPortName_ + kSerialStringEnd) {
                SelectLinkDevice(static_cast<int32_t>(index));
                LockedSetBaudRate(0, BaudIndex(options_.baudRate));
                return kExitSuccess;
            }
        }
    }
    const std::string port =
        options_.serialPort + (!serialNode_.empty() && serialNode_ != options_.serialPort
                                   ? " (" + serialNode_ + ")"
                                   : "");
    // A path the library left out: say why when the system can.
    if (std::string reason;
        !serialNode_.empty() && !comlane::OpensAsTerminal(serialNode_, reason)) {
        console_.Problem("pagewright-flash: " + port + " " + reason);
        return kExitConnectionFailed;
    }
    console_.Problem("pagewright-flash: no serial port " + port +
                     " (--list-ports shows the ports the serial link library finds: those "
                     "with a device behind them and those named in " +
                     comlane::kNamedPortsVariable + ")");
    return kExitConnectionFailed;
}

// After the bootload-mode request the bootloader may take a moment: ask for
// its identity, silently, until it answers or the wait is over.
void FlashRun::AwaitBootloader() {
    const std::string waiting = "Waiting for the bootloader at " + TargetName() + " (up to " +
                                std::to_string(kBootloaderWaitMs / 1000) + " s)";
    if (console_.Terminal()) {
        console_.Live(waiting);
    } else {
        console_.Note(waiting);
    }
    const uint32_t start = GetTickCount();
    DeviceInfo probe;
    bool answered = false;
    uint32_t secondShown = 0;
    while (!(answered = GetDeviceInfo(linkHandle_, probe)) &&
           GetTickCount() - start < kBootloaderWaitMs) {
        Sleep(kBootloaderRetryPauseMs);
        const uint32_t second = (GetTickCount() - start) / 1000;
        if (console_.Terminal() && second != secondShown) {
            secondShown = second;
            console_.Live(waiting + ": " + std::to_string(second) + " s");
        }
    }
    console_.EndLive();
    char line[96];
    std::snprintf(line, sizeof line, "%s after %.1f s",
                  answered ? "The bootloader answered" : "No answer",
                  (GetTickCount() - start) / 1000.0);
    console_.Note(line);
}

int FlashRun::Update(const std::string& file) {
    guard_ = DownloadGuard{};
    guard_.stopRequested = &stop_.StopRequested();
    guard_.lockKeysOnFailure = true;
    const FirmwarePorts ports{chooser_, console_, controls_, loadBar_, downloadBar_, &guard_};
    const TwoPartState state{fileKind_, awaitingB02_};
    // 1. Browse...: the order of the parts, the bank, the decode, the device code.
    chooser_.SetFile(file);
    const Clock::time_point decodeStart = Clock::now();
    const BrowseResult chosen = ChooseFirmwareFile(*firmware_, deviceInfo_, state, ports);
    loadBar_.Finish();
    report_.phases.decode = report_.phases.decode.value_or(0) + SecondsSince(decodeStart);
    if (chosen == BrowseResult::DecodeFailed) {
        return DecodeFailed(file);
    }
    if (chosen != BrowseResult::Accepted) {
        return kExitFileRefused;
    }
    // 2. Download: the questions, the pages, the signature; again from the
    // start after a failure, as often as --retries allows.
    const Clock::time_point downloadStart = Clock::now();
    const DownloadResult result = DownloadAttempts(file, state);
    report_.phases.download = report_.phases.download.value_or(0) + SecondsSince(downloadStart);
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
    if (result == DownloadResult::Failed) {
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

// The download of the chosen image, attempt after attempt: a failed one (a
// lost or late reply, a CRC mismatch) runs the whole sequence again from the
// flash unlock, at most --retries times; a stop, a refused question or a
// success ends it. Each attempt is reported with its cause.
DownloadResult FlashRun::DownloadAttempts(const std::string& file, const TwoPartState& state) {
    const FirmwarePorts ports{chooser_, console_, controls_, loadBar_, downloadBar_, &guard_};
    const TargetLink target{linkHandle_, deviceInfo_, lastPage_, *this};
    const int attempts = options_.retries + 1;
    for (int number = 1;; ++number) {
        guard_ = DownloadGuard{};
        guard_.stopRequested = &stop_.StopRequested();
        guard_.lockKeysOnFailure = true;
        const size_t boxesBefore = console_.Boxes().size();
        const Clock::time_point start = Clock::now();
        stop_.DownloadStarts();
        const DownloadResult result = DownloadFirmware(*firmware_, target, state, ports);
        stop_.DownloadEnds();
        downloadBar_.Finish();
        if (result == DownloadResult::Declined || result == DownloadResult::NothingLoaded) {
            return result;
        }
        Attempt attempt;
        attempt.file = file;
        attempt.bank = controls_.Bank();
        attempt.number = number;
        attempt.success = result == DownloadResult::Complete || result == DownloadResult::FirstPart;
        attempt.interrupted = result == DownloadResult::Stopped || guard_.stopped;
        attempt.pagesWritten = downloadBar_.PagesDone();
        attempt.seconds = SecondsSince(start);
        if (result == DownloadResult::Failed) {
            // The step's message: the last box of the attempt before the
            // closing "Failed to Load Image Properly".
            const std::vector<ShownBox>& boxes = console_.Boxes();
            for (size_t i = boxes.size(); i > boxesBefore; --i) {
                const ShownBox& box = boxes[i - 1];
                if (box.answer.empty() &&
                    std::string_view(MessageCode(box.text)) != "download_failed") {
                    attempt.cause = box.text;
                    break;
                }
            }
            IdentifyAfterFailure();
        }
        report_.attempts.push_back(attempt);
        if (result != DownloadResult::Failed || guard_.stopped || number >= attempts) {
            if (result == DownloadResult::Failed && attempts > 1 && !guard_.stopped) {
                console_.Problem("Attempt " + std::to_string(number) + " of " +
                                 std::to_string(attempts) + " failed (" + attempt.cause +
                                 "): no attempt left.");
            }
            return result;
        }
        console_.Note("Attempt " + std::to_string(number) + " of " + std::to_string(attempts) +
                      " failed (" + attempt.cause + "); downloading again from the start.");
    }
}

// The window's one box said it; the command line adds the path and the
// reason. A cipher component that cannot be created is the installation's
// fault, not the file's.
int FlashRun::DecodeFailed(const std::string& file) {
    const DecodeFailure& failure = firmware_->decodeFailure;
    if (failure.fault == DecodeFault::ComponentMissing) {
        console_.Problem("pagewright-flash: " + failure.reason +
                         ": the installation is incomplete (" +
                         pwtools::tool_system::ComponentRegistrationQuestion() + ")");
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

// " (connect 0.02 s, decode 0.05 s, download 13.90 s)": the phases the run
// came to.
std::string PhasesText(const Phases& phases) {
    const std::pair<const char*, const std::optional<double>*> rows[] = {
        {"trigger", &phases.trigger}, {"wait", &phases.wait},         {"connect", &phases.connect},
        {"decode", &phases.decode},   {"download", &phases.download},
    };
    std::string text;
    for (const auto& [name, seconds] : rows) {
        if (*seconds) {
            char part[48];
            std::snprintf(part, sizeof part, "%s%s %.2f s", text.empty() ? " (" : ", ", name,
                          **seconds);
            text += part;
        }
    }
    return text.empty() ? text : text + ")";
}

// False when the summary could not be written (a full disk, a closed pipe).
bool FlashRun::Summarise() {
    std::string summary;
    if (options_.json) {
        summary = ToJson(report_, console_.Boxes());
    } else if (options_.verbosity != Verbosity::kQuiet) {
        char line[256];
        std::snprintf(line, sizeof line, "%s: %d pages (%u bytes) written and verified in %.2f s",
                      report_.interrupted ? "interrupted" : ResultName(report_.status),
                      report_.pagesWritten, report_.pagesWritten * kPageSize, report_.seconds);
        summary = line + PhasesText(report_.phases);
        if (report_.deviceAfter) {
            const DeviceInfo& after = *report_.deviceAfter;
            if (HoldsValidFirmware(after)) {
                std::snprintf(line, sizeof line, "; target firmware %d.%d, signature 0x%04X",
                              after.firmwareMajor, after.firmwareMinor, after.validationSignature);
            } else {
                std::snprintf(line, sizeof line, "; target holds %s", FirmwareText(after).c_str());
            }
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
