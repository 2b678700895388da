/*
 * Console answers to the programmer's interaction hooks: messages are printed to out_, every
 * question is printed with the fixed answer and gets that answer, the file dialog yields the given
 * path, and a bank is confirmed only when it matches the bank given. LinkIdentifier reads the
 * device's identity over the link.
 */
#include "console_ports.h"

#include "flash/banks.h"

namespace pw {

ConsolePorts::ConsolePorts(std::string path, std::optional<int> bank, FILE* out, bool answerYes)
    : path_(std::move(path)), bank_(bank), out_(out), answerYes_(answerYes) {}

void ConsolePorts::Show(std::string_view text) {
    std::fprintf(out_, "%.*s\n", static_cast<int>(text.size()), text.data());
}

bool ConsolePorts::Ask(std::string_view text) {
    std::fprintf(out_, "%.*s [%s]\n", static_cast<int>(text.size()), text.data(),
                 answerYes_ ? "Yes" : "No");
    return answerYes_;
}

std::optional<std::string> ConsolePorts::OpenFile(const FileDialogSettings&) { return path_; }

std::optional<BankChoice> ConsolePorts::ConfirmBank(int listIndex) {
    if (listIndex < 0 || listIndex >= static_cast<int>(kBankNames.size())) {
        return std::nullopt;
    }
    // List entries are shifted by one bank: listIndex 0 gives bank -1, and listIndex 2 gives bank
    // 1.
    const int fileBank = listIndex - 1;
    // With no bank given, any bank the file names is accepted.
    if (bank_ && *bank_ != fileBank) {
        std::fprintf(out_, "The file's name selects bank %s, not the bank given.\n",
                     kBankNames[static_cast<size_t>(listIndex)]);
        return std::nullopt;
    }
    return BankChoice{fileBank, kBankNames[static_cast<size_t>(listIndex)]};
}

bool LinkIdentifier::IdentifyDevice() {
    if (!GetDeviceInfo(linkHandle_, deviceInfo_) || !IsKnownDeviceCode(deviceInfo_.deviceCode)) {
        return false;
    }
    // lastPage_ changes only when the device code is known.
    lastPage_ = LastPageOf(deviceInfo_.deviceCode);
    return true;
}

} // namespace pw
