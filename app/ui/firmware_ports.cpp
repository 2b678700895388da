/*
 * The firmware steps' ports are implemented on the main window by forwarding each call to the
 * CProgrammerDialog held by reference, so the object must not outlive that dialog. Texts go into
 * the dialog's members and reach the controls through UpdateData(false). The two bars are bound at
 * construction to the dialog's load and download controls.
 */
#include "ui/firmware_ports.h"

#include "ui/select_bank.h"

namespace pw {

FirmwareWindowPorts::FirmwareWindowPorts(CProgrammerDialog& dialog)
    : dialog_(dialog), loadBar_(dialog.loadProgress()), downloadBar_(dialog.downloadProgress()) {}

void FirmwareWindowPorts::Show(std::string_view text) { dialog_.MessageBox(text); }

bool FirmwareWindowPorts::Ask(std::string_view text) {
    return dialog_.MessageBox(text, {}, ui::MessageButtons::YesNo) == ui::kAnswerYes;
}

// With no current operator, no file dialog can be shown, and the result is nothing, as if
// cancelled. A null initialName becomes an empty name.
std::optional<std::string> FirmwareWindowPorts::OpenFile(const FileDialogSettings& settings) {
    ui::Operator* person = ui::CurrentOperator();
    if (person == nullptr) {
        return std::nullopt;
    }
    ui::FileDialogRequest request;
    request.defaultExtension = settings.defaultExtension;
    request.initialName = settings.initialName != nullptr ? settings.initialName : "";
    request.flags = settings.flags;
    request.filter = settings.filter;
    return person->OpenFile(&dialog_, request);
}

// The bank dialog opens on LISTINDEX. Anything but OK gives nothing; otherwise the choice is the
// selection and bank text the dialog left.
std::optional<BankChoice> FirmwareWindowPorts::ConfirmBank(int listIndex) {
    CSelectBank bank(&dialog_);
    bank.selection = listIndex;
    if (bank.DoModal() != ui::kIdOk) {
        return std::nullopt;
    }
    return BankChoice{bank.selection, bank.bankText};
}

void FirmwareWindowPorts::ShowFilePath(const std::string& path) {
    dialog_.filePathText = path;
    dialog_.UpdateData(false);
}

void FirmwareWindowPorts::ShowBank(const std::string& text) {
    dialog_.bankText = text;
    dialog_.UpdateData(false);
}

void FirmwareWindowPorts::EnableDownload(bool enable) { dialog_.Item(kIdDownload).Enable(enable); }

bool FirmwareWindowPorts::IdentifyDevice() { return dialog_.IdentifyDevice(); }

} // namespace pw
