// The simulated target's flash model and bootloader command handling.
//
// Behaviour where the bootloader's replies leave room for choice:
// - No page selected yet (after start, a reset or the trigger): erase and
//   half-page writes are refused with ack 0x01.
// - Pages 0..8 may be selected (ack 0x00) but never erased or written.
// - WriteSignature programs its two parameter bytes as given: the first at the
//   lower signature address, the second at the upper one.
// - A device code outside the table gets the last page 127.
// - A reset or the trigger restarts the bootloader: keys disarmed, no page
//   selected.
// - A forced acknowledgement replaces the command's whole reply by that single
//   byte; the command itself is not carried out.
// - Requests after the silence limit are neither answered nor carried out.
// - Every frame handed in goes to the transcript sink, whatever the mode; the
//   target itself keeps no lines.
#include "target.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace pwsim {

namespace {

// The bootloader's command codes, as the target knows them, written here
// independently of the programmer's (app/protocol/protocol.h) on purpose: the
// simulator must not share a constant with the code it tests, or a wrong code
// would pass.
constexpr uint8_t kCommandGetDeviceInfo = 0x00;
constexpr uint8_t kCommandSetPage = 0x01;
constexpr uint8_t kCommandErasePage = 0x02;
constexpr uint8_t kCommandWriteHalfPage = 0x03;
constexpr uint8_t kCommandResetDevice = 0x05;
constexpr uint8_t kCommandSetFlashKeys = 0x06;
constexpr uint8_t kCommandWriteSignature = 0x07;
constexpr uint8_t kCommandEraseSignature = 0x08;

constexpr uint8_t kAckDone = 0x00;
constexpr uint8_t kAckRefused = 0x01;
constexpr uint8_t kFirstWritablePage = 9;
constexpr uint8_t kHighestPage = 127;
constexpr uint32_t kHalfSize = pw::kHalfPageSize;
constexpr uint32_t kVersionMajorAddress = 0x24AC;
constexpr uint32_t kVersionMinorAddress = 0x24AD;
constexpr uint8_t kKeyArm0 = 0xA5;
constexpr uint8_t kKeyArm1 = 0xF1;
constexpr uint8_t kSignatureLower = 0xC2;
constexpr uint8_t kSignatureUpper = 0x3D;

// splitmix64: a small generator whose sequence is the same everywhere.
uint64_t NextRandom(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double NextUnit(uint64_t& state) {
    return static_cast<double>(NextRandom(state) >> 11) * (1.0 / 9007199254740992.0);
}

} // namespace

struct Target::State {
    Options options;
    std::vector<uint8_t> flash;
    Mode mode = Mode::Bootloader;
    bool armed = false;
    std::optional<uint8_t> selectedPage;
    TranscriptSink transcript;
    uint32_t requests = 0;
    uint32_t flashOps = 0;
    bool poweredOff = false;
    uint64_t lossState = 0;
    uint8_t lastPage = 127;
    std::vector<uint8_t> replayFrame; // the request to deliver again, once seen

    uint32_t SignatureLowerAddress() const { return lastPage * kPageSize + kPageSize - 2; }
    uint32_t SignatureUpperAddress() const { return SignatureLowerAddress() + 1; }

    bool SignatureValid() const {
        return flash[SignatureUpperAddress()] == kSignatureUpper &&
               flash[SignatureLowerAddress()] == kSignatureLower;
    }

    void RestartBootloader() {
        armed = false;
        selectedPage.reset();
    }

    // Counts a flash operation; true when the power is cut by it.
    bool CountFlashOp() {
        ++flashOps;
        const auto& cut = options.faults.powerCutAfterFlashOp;
        return cut && flashOps == *cut;
    }

    uint16_t PageCrc(uint8_t page) const {
        uint16_t crc = Target::Crc16Kermit(
            std::span<const uint8_t>(flash.data() + page * kPageSize, kPageSize));
        if (options.faults.corruptCrcOfPage && *options.faults.corruptCrcOfPage == page) {
            crc ^= 0xFFFF;
        }
        return crc;
    }

    // The reply units of one request, before faults that act on delivery.
    std::vector<std::vector<uint8_t>> Execute(std::span<const uint8_t> frame);
    std::vector<std::vector<uint8_t>> WriteHalf(std::span<const uint8_t> frame);
    // One frame as it reaches the bootloader: recorded, carried out, answered
    // with the faults of the plan. A late copy (COUNTED false) is not counted
    // as a request and is carried out and answered plainly.
    std::vector<Reply> Deliver(std::span<const uint8_t> frame, bool counted);
};

std::vector<std::vector<uint8_t>> Target::State::Execute(std::span<const uint8_t> frame) {
    const std::vector<std::vector<uint8_t>> refused{{kAckRefused}};
    const std::vector<std::vector<uint8_t>> done{{kAckDone}};
    if (frame.empty()) {
        return refused;
    }
    const uint8_t command = frame[0];
    const size_t expected = Target::FrameLength(command);
    if (expected == 0 || frame.size() != expected) {
        return refused;
    }
    const auto& faults = options.faults;
    if (faults.forcedAckCommand && *faults.forcedAckCommand == command) {
        return {{faults.forcedAckValue}};
    }
    switch (command) {
    case kCommandGetDeviceInfo: {
        const auto& r = options.reserved;
        return {{r[0], r[1], r[2], r[3], flash[kVersionMajorAddress], flash[kVersionMinorAddress],
                 flash[SignatureUpperAddress()], flash[SignatureLowerAddress()],
                 options.deviceCode}};
    }
    case kCommandSetPage:
        if (frame[1] > kHighestPage) {
            return refused;
        }
        selectedPage = frame[1];
        return done;
    case kCommandErasePage: {
        if (!armed || !selectedPage || *selectedPage < kFirstWritablePage) {
            return refused;
        }
        auto begin = flash.begin() + *selectedPage * kPageSize;
        std::fill(begin, begin + kPageSize, 0xFF);
        if (CountFlashOp()) {
            poweredOff = true;
            return {};
        }
        return done;
    }
    case kCommandWriteHalfPage:
        return WriteHalf(frame);
    case kCommandResetDevice:
        RestartBootloader();
        if (SignatureValid()) {
            mode = Mode::Firmware;
        }
        return {};
    case kCommandSetFlashKeys:
        armed = frame[1] == kKeyArm0 && frame[2] == kKeyArm1;
        return done;
    case kCommandWriteSignature:
        if (!armed) {
            return refused;
        }
        flash[SignatureLowerAddress()] &= frame[1];
        flash[SignatureUpperAddress()] &= frame[2];
        if (CountFlashOp()) {
            poweredOff = true;
            return {};
        }
        return done;
    case kCommandEraseSignature:
        if (!armed) {
            return refused;
        }
        flash[SignatureLowerAddress()] = 0xFF;
        flash[SignatureUpperAddress()] = 0xFF;
        if (CountFlashOp()) {
            poweredOff = true;
            return {};
        }
        return done;
    default:
        return refused;
    }
}

std::vector<std::vector<uint8_t>> Target::State::WriteHalf(std::span<const uint8_t> frame) {
    const uint8_t half = frame[1];
    if (!armed || half > 1 || !selectedPage || *selectedPage < kFirstWritablePage) {
        return {{kAckRefused}};
    }
    // The frame is taken in: first acknowledgement. Then the flash is programmed.
    std::vector<std::vector<uint8_t>> units{{kAckDone}};
    const uint32_t base = *selectedPage * kPageSize + half * kHalfSize;
    const bool cut = CountFlashOp();
    const uint32_t count = cut && options.faults.powerCutHalfway ? kHalfSize / 2 : kHalfSize;
    for (uint32_t i = 0; i < count; ++i) {
        flash[base + i] &= frame[2 + i];
    }
    if (cut) {
        poweredOff = true;
        return units;
    }
    units.push_back({kAckDone});
    if (half == 1) {
        const uint16_t crc = PageCrc(*selectedPage);
        units.push_back({static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc & 0xFF)});
    }
    return units;
}

Target::Target(Options options, std::vector<uint8_t> flash) : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.options = std::move(options);
    s.flash = std::move(flash);
    s.flash.resize(kFlashSize, 0xFF);
    s.lastPage = LastPageFor(s.options.deviceCode);
    s.lossState = s.options.faults.lossSeed;
    s.mode = s.options.startMode.value_or(s.SignatureValid() ? Mode::Firmware : Mode::Bootloader);
}

Mode Target::mode() const { return state_->mode; }

std::vector<Reply> Target::HandleRequest(std::span<const uint8_t> frame) {
    State& s = *state_;
    std::vector<Reply> replies;
    // A late copy of an earlier request gets in first.
    const FaultPlan& f = s.options.faults;
    if (f.replayBefore && *f.replayBefore == s.requests + 1 && !s.replayFrame.empty()) {
        const std::vector<uint8_t> copy = std::exchange(s.replayFrame, {});
        for (Reply& reply : s.Deliver(copy, false)) {
            replies.push_back(std::move(reply));
        }
    }
    for (Reply& reply : s.Deliver(frame, true)) {
        replies.push_back(std::move(reply));
    }
    return replies;
}

std::vector<Reply> Target::State::Deliver(std::span<const uint8_t> frame, bool counted) {
    if (transcript) {
        transcript(TranscriptLine(frame));
    }
    if (poweredOff || mode != Mode::Bootloader) {
        return {};
    }
    const FaultPlan& f = options.faults;
    if (!counted) {
        // The copy: carried out and answered, untouched by the reply faults.
        std::vector<Reply> replies;
        for (auto& unit : Execute(frame)) {
            replies.push_back(Reply{std::move(unit), 0});
        }
        return replies;
    }
    const uint32_t number = ++requests;
    if (f.silentAfter && number > *f.silentAfter) {
        return {};
    }
    if (f.replayRequest && *f.replayRequest == number) {
        replayFrame.assign(frame.begin(), frame.end());
    }
    std::vector<std::vector<uint8_t>> units = Execute(frame);
    if (f.dropReplyTo && *f.dropReplyTo == number) {
        return {};
    }
    const uint32_t delayMs =
        f.lateReplyTo && *f.lateReplyTo == number ? f.lateReplyMs : f.replyDelayMs;
    std::vector<Reply> replies;
    for (auto& unit : units) {
        if (f.truncateReplyTo && *f.truncateReplyTo == number && !unit.empty()) {
            unit.pop_back();
        }
        if (f.oversizeReplyTo && *f.oversizeReplyTo == number) {
            unit.push_back(kOversizeFill);
        }
        if (f.lossRate > 0.0 && NextUnit(lossState) < f.lossRate) {
            continue;
        }
        const int copies = f.duplicateReplyTo && *f.duplicateReplyTo == number ? 2 : 1;
        for (int i = 0; i < copies; ++i) {
            replies.push_back(Reply{unit, delayMs});
        }
    }
    return replies;
}

std::optional<std::string> Target::HandleTrigger(std::span<const uint8_t> request) {
    State& s = *state_;
    static constexpr uint8_t kTrigger[] = {'#', 'B', 'L', 'D'};
    if (s.poweredOff || s.mode != Mode::Firmware ||
        !std::equal(request.begin(), request.end(), std::begin(kTrigger), std::end(kTrigger))) {
        return std::nullopt;
    }
    s.mode = Mode::Bootloader;
    s.RestartBootloader();
    return std::string("OK");
}

void Target::SetFaults(const FaultPlan& faults) {
    state_->options.faults = faults;
    state_->lossState = faults.lossSeed;
    state_->replayFrame.clear();
}

const std::vector<uint8_t>& Target::Flash() const { return state_->flash; }

void Target::SetTranscriptSink(TranscriptSink sink) { state_->transcript = std::move(sink); }

bool Target::PoweredOff() const { return state_->poweredOff; }

size_t Target::FrameLength(uint8_t command) {
    switch (command) {
    case kCommandGetDeviceInfo:
    case kCommandErasePage:
    case kCommandResetDevice:
    case kCommandEraseSignature:
        return 1;
    case kCommandSetPage:
        return 2;
    case kCommandWriteHalfPage:
        return 2 + kHalfSize;
    case kCommandSetFlashKeys:
    case kCommandWriteSignature:
        return 3;
    default:
        return 0;
    }
}

uint8_t Target::LastPage() const { return state_->lastPage; }

bool Target::SignatureValid() const { return state_->SignatureValid(); }

bool Target::KeysArmed() const { return state_->armed; }

std::optional<uint8_t> Target::SelectedPage() const { return state_->selectedPage; }

uint32_t Target::RequestCount() const { return state_->requests; }

uint32_t Target::FlashOperationCount() const { return state_->flashOps; }

uint8_t Target::LastPageFor(uint8_t deviceCode) {
    return pw::IsKnownDeviceCode(deviceCode) ? pw::LastPageOf(deviceCode) : kUnknownDeviceLastPage;
}

uint16_t Target::Crc16Kermit(std::span<const uint8_t> bytes) {
    uint16_t crc = 0;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408)
                            : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

std::string Target::TranscriptLine(std::span<const uint8_t> frame) {
    std::string line;
    const bool halfPage = frame.size() > 2 && frame[0] == kCommandWriteHalfPage;
    const size_t shown = halfPage ? 2 : std::min(frame.size(), kTranscriptShownBytes);
    char hex[4];
    for (size_t i = 0; i < shown; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", frame[i]);
        if (i != 0) {
            line += ' ';
        }
        line += hex;
    }
    if (shown < frame.size()) {
        line += " +" + std::to_string(frame.size() - shown);
    }
    return line;
}

TranscriptLog::TranscriptLog(Target& target, size_t limit) : target_(target), limit_(limit) {
    target_.SetTranscriptSink([this](const std::string& line) {
        ++count_;
        if (limit_ == 0) {
            return;
        }
        if (lines_.size() == limit_) {
            lines_.pop_front();
        }
        lines_.push_back(line);
    });
}

TranscriptLog::~TranscriptLog() { target_.SetTranscriptSink(nullptr); }

} // namespace pwsim
