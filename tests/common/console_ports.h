// The firmware steps without a person (the tests and the download benchmark;
// pagewright-flash has its own console): the path and the bank are given
// instead of chosen, messages
// and questions go to a stream, and questions get a fixed answer. The bars
// show nothing (QuietBar).
//
// The bank dialog is answered with the bank given, when it is the one the
// file's name selects (the window lets the operator only confirm or cancel
// it); with another bank it is cancelled. Without a given bank it is confirmed.
#pragma once

#include "firmware/ports.h"
#include "lk/lk.h"
#include "protocol/protocol.h"

#include <cstdio>
#include <optional>
#include <string>

namespace pw {

class ConsolePorts : public Messages, public FileChooser, public FirmwareControls {
  public:
    // PATH is the file to choose; BANK the bank to confirm (-1 "None",
    // 0..3 "B00".."B03"), nothing to take the file's own. Messages and
    // questions are written to OUT; every question is answered ANSWERYES.
    ConsolePorts(std::string path, std::optional<int> bank, FILE* out, bool answerYes);

    void Show(std::string_view text) override;
    bool Ask(std::string_view text) override;
    std::optional<std::string> OpenFile(const FileDialogSettings& settings) override;
    std::optional<BankChoice> ConfirmBank(int listIndex) override;
    void ShowFilePath(const std::string&) override {}
    void ShowBank(const std::string&) override {}
    void EnableDownload(bool) override {}

    FirmwarePorts Ports() { return {*this, *this, *this, loadBar_, downloadBar_}; }

  private:
    std::string path_;
    std::optional<int> bank_;
    FILE* out_;
    bool answerYes_;
    QuietBar loadBar_;
    QuietBar downloadBar_;
};

// The identification on a command line: the device information read into
// DEVICEINFO and lastPage from its device code; silent, true when the target
// answered with a known code.
class LinkIdentifier : public DeviceIdentifier {
  public:
    LinkIdentifier(const LK_HANDLE& linkHandle, DeviceInfo& deviceInfo, uint8_t& lastPage)
        : linkHandle_(linkHandle), deviceInfo_(deviceInfo), lastPage_(lastPage) {}
    bool IdentifyDevice() override;

  private:
    const LK_HANDLE& linkHandle_;
    DeviceInfo& deviceInfo_;
    uint8_t& lastPage_;
};

} // namespace pw
