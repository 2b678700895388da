// What the firmware tests share: a screen that records everything the
// firmware steps show and answers what they ask, progress bars that behave
// like the window's, enciphered test files in a temporary folder, and a
// simulated target behind the fake link in virtual time.
#pragma once

#include "Encryption.h"
#include "console_ports.h"
#include "firmware/download.h"
#include "firmware/hex_record.h"
#include "firmware/selection.h"
#include "platform/kernel.h"
#include "platform/messagebox.h"
#include "samples.h"
#include "sim_backend.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace firmware_test {

namespace fs = std::filesystem;

// A progress bar as the window's: its position stays within its range.
class Bar : public pw::ProgressBar {
  public:
    void SetRange(int low, int high) override {
        low_ = low;
        high_ = high;
        pos_ = std::clamp(pos_, low_, high_);
        if (onSetRange) {
            onSetRange();
        }
    }
    void SetPos(int pos) override { pos_ = std::clamp(pos, low_, high_); }
    int GetPos() const override { return pos_; }

    int Low() const { return low_; }
    int High() const { return high_; }

    std::function<void()> onSetRange;

  private:
    int low_ = 0;
    int high_ = 100;
    int pos_ = 0;
};

// The bank dialog's list entries, by index.
inline const std::array<std::string, 5> kBankTexts{"None", "B00", "B01", "B02", "B03"};

// Records, in order, the boxes and questions of the firmware steps ("box: ",
// "ask: "), the ownerless boxes of the layers below ("<caption>: "), the file
// and bank dialogs and what the controls were told. Answers come from the
// members a test sets.
class Screen : public pw::Messages, public pw::FileChooser, public pw::FirmwareControls {
  public:
    Screen() = default;
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void Show(std::string_view text) override { events.push_back("box: " + std::string(text)); }
    bool Ask(std::string_view text) override {
        events.push_back("ask: " + std::string(text));
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text;
            return false;
        }
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    std::optional<std::string> OpenFile(const pw::FileDialogSettings& settings) override {
        events.push_back("file dialog");
        lastSettings = settings;
        return std::exchange(file, std::nullopt);
    }
    std::optional<pw::BankChoice> ConfirmBank(int listIndex) override {
        events.push_back("bank dialog " + std::to_string(listIndex));
        if (!confirmBank) {
            return std::nullopt;
        }
        return pw::BankChoice{listIndex - 1, kBankTexts.at(static_cast<size_t>(listIndex))};
    }
    void ShowFilePath(const std::string& path) override {
        filePath = path;
        events.push_back("path: " + path);
    }
    void ShowBank(const std::string& text) override {
        bankText = text;
        events.push_back("bank: " + text);
    }
    void EnableDownload(bool enable) override {
        downloadEnabled = enable;
        events.push_back(enable ? "download enabled" : "download disabled");
    }

    pw::FirmwarePorts Ports() { return {*this, *this, *this, loadBar, downloadBar}; }

    // The messages only: boxes, questions and the boxes of the layers below.
    std::vector<std::string> Messages() const {
        std::vector<std::string> messages;
        for (const std::string& event : events) {
            if (event.rfind("box: ", 0) == 0 || event.rfind("ask: ", 0) == 0 ||
                event.rfind("Error: ", 0) == 0 || event.rfind("VeloraUtilities: ", 0) == 0) {
                messages.push_back(event);
            }
        }
        return messages;
    }

    std::vector<std::string> events;
    std::deque<bool> answers;
    std::optional<std::string> file;
    bool confirmBank = true;
    std::optional<pw::FileDialogSettings> lastSettings;
    std::string filePath;
    std::string bankText;
    std::optional<bool> downloadEnabled; // nothing until the steps set it
    Bar loadBar;
    Bar downloadBar;

  private:
    static int Present(void* context, void* owner, const char* text, const char* caption,
                       uint32_t) {
        auto* screen = static_cast<Screen*>(context);
        EXPECT_EQ(owner, nullptr) << text;
        screen->events.push_back(std::string(caption) + ": " + text);
        return IDOK;
    }
    // The ownerless boxes of the layers below go into the same events, in
    // their order among the steps' own.
    pw::ScopedMessageBoxPresenter boxes_{&Screen::Present, this};
};

using testutil::TempDir;

// One line of a test file: a plain record to encipher, or text written as it stands.
struct Line {
    std::string text;
    bool enciphered = true;
};
inline Line Raw(std::string text) { return Line{std::move(text), false}; }

// A correct record (checksum included).
inline std::string Record(uint32_t address, uint8_t type, const std::vector<uint8_t>& data) {
    return samples::Record(address, type, data);
}
inline std::string DataRecord(uint32_t address, const std::vector<uint8_t>& data) {
    return Record(address, pw::kRecordData, data);
}
inline const std::string kEndRecord = ":00000001FF";

// N bytes starting at FIRST, counting up.
inline std::vector<uint8_t> Bytes(uint8_t first, size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

// The cipher line of PLAIN under the programmer's key.
inline std::string Encipher(const std::string& plain) {
    velora::Encryption cipher;
    std::u16string out;
    cipher.encrypt(u"tarnlow", std::u16string(plain.begin(), plain.end()), out);
    return std::string(out.begin(), out.end());
}

// The file's bytes: each line enciphered (or raw), ended by EOL; the last
// line without one when FINALEOL is false.
inline std::string CipherFile(const std::vector<Line>& lines, const std::string& eol = "\r\n",
                              bool finalEol = true) {
    std::string data;
    for (size_t i = 0; i < lines.size(); ++i) {
        data += lines[i].enciphered ? Encipher(lines[i].text) : lines[i].text;
        if (finalEol || i + 1 < lines.size()) {
            data += eol;
        }
    }
    return data;
}

// A file whose identity block names DEVICECODE and version MAJOR.MINOR, with
// 16 more bytes at each of EXTRA, then the end record.
inline std::string FirmwareFile(uint8_t deviceCode, uint8_t major, uint8_t minor,
                                const std::vector<uint32_t>& extra = {}) {
    std::vector<Line> lines{{DataRecord(pw::kDeviceCodeAddress, {deviceCode, major, minor})}};
    for (uint32_t address : extra) {
        lines.push_back({DataRecord(address, Bytes(static_cast<uint8_t>(address >> 8), 16))});
    }
    lines.push_back({kEndRecord});
    return CipherFile(lines);
}

// The command line's identification, counted.
class Identifier : public pw::LinkIdentifier {
  public:
    using LinkIdentifier::LinkIdentifier;
    bool IdentifyDevice() override {
        ++calls;
        return LinkIdentifier::IdentifyDevice();
    }
    int calls = 0;
};

// A target in its bootloader behind the fake link, in virtual time, already
// identified (as Open leaves it; that was request 1 for the target's fault
// plan), with the screen and the two-part integers beside it. FLASH is what
// the target holds at the start (empty: erased).
class Session {
  public:
    explicit Session(uint8_t deviceCode = 0x81, pwsim::FaultPlan faults = {},
                     std::vector<uint8_t> flash = {})
        : target(fakelink::Bootloader(deviceCode, faults), std::move(flash)), link(target, clock) {
        EXPECT_TRUE(identifier.IdentifyDevice());
        identifier.calls = 0;
        requestsBefore = transcript.Lines().size();
        link.ClearCalls();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    pw::TargetLink Target() { return {linkHandle, deviceInfo, lastPage, identifier}; }
    pw::TwoPartState TwoPart() { return {fileKind, awaitingB02}; }

    // The requests since the identification at the start.
    std::vector<std::string> Requests() const {
        const auto all = transcript.Lines();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(requestsBefore),
                                        all.end());
    }

    // Browse... with PATH chosen (nothing: the file dialog cancelled); the
    // bank dialog answers as screen.confirmBank says.
    pw::BrowseResult Browse(std::optional<std::string> path) {
        screen.file = path;
        return pw::ChooseFirmwareFile(firmware, deviceInfo, TwoPart(), screen.Ports());
    }
    pw::DownloadResult Download() {
        return pw::DownloadFirmware(firmware, Target(), TwoPart(), screen.Ports());
    }

    // From now on the OCCURRENCEth request of a kind (as the transcript writes
    // it) is handled by the target, but the link delivers REPLACE's reply
    // units instead of the target's.
    void Tamper(std::map<std::string, std::vector<fakelink::Datagram>> replace,
                int occurrence = 1) {
        auto seen = std::make_shared<std::map<std::string, int>>();
        link.SetResponder([this, replace, occurrence, seen](std::span<const uint8_t> frame) {
            std::vector<fakelink::Datagram> datagrams;
            for (pwsim::Reply& reply : target.HandleRequest(frame)) {
                datagrams.push_back({std::move(reply.bytes), reply.delayMs});
            }
            const std::string kind = pwsim::Target::TranscriptLine(frame);
            if (auto it = replace.find(kind);
                it != replace.end() && ++(*seen)[kind] == occurrence) {
                return it->second;
            }
            return datagrams;
        });
    }

    pw::VirtualClock clock{100000};
    pw::ScopedClock useClock{clock};
    pwsim::Target target;
    pwsim::TranscriptLog transcript{target};
    fakelink::SimBackend link;
    fakelink::ScopedBackend useLink{link};
    LK_HANDLE linkHandle = fakelink::DatagramBackend::kHandle;
    pw::DeviceInfo deviceInfo;
    uint8_t lastPage = 9;
    Identifier identifier{linkHandle, deviceInfo, lastPage};
    Screen screen;
    pw::LoadedFirmware firmware;
    int fileKind = 0;
    int awaitingB02 = 0;
    size_t requestsBefore = 0;
};

} // namespace firmware_test
