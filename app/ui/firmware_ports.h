// How the main window answers the firmware steps (app/firmware): its own
// message boxes, the open-file dialog through the operator, the bank dialog
// CSelectBank, the file-path and bank texts, the "Download" button, the two
// progress bars (1028 file loading, 1026 download) and the connection's
// identification. One is made for each handler that runs a step.
#pragma once

#include "firmware/download.h"
#include "firmware/ports.h"
#include "ui/programmer_dialog.h"

namespace pw {

// A progress bar control driven as the bar messages drive it.
class ControlProgressBar : public ProgressBar {
  public:
    explicit ControlProgressBar(ui::Control& control) : control_(control) {}
    void SetRange(int low, int high) override { control_.SetRange(low, high); }
    void SetPos(int pos) override { control_.SetPos(pos); }
    int GetPos() const override { return control_.Pos(); }

  private:
    ui::Control& control_;
};

class FirmwareWindowPorts : public Messages,
                            public FileChooser,
                            public FirmwareControls,
                            public DeviceIdentifier {
  public:
    explicit FirmwareWindowPorts(CProgrammerDialog& dialog);

    // Boxes owned by the main window, captioned with the program's name.
    void Show(std::string_view text) override;
    bool Ask(std::string_view text) override;
    std::optional<std::string> OpenFile(const FileDialogSettings& settings) override;
    // CSelectBank, its list preselected at LISTINDEX.
    std::optional<BankChoice> ConfirmBank(int listIndex) override;
    // The text goes into the dialog's member and out to the controls.
    void ShowFilePath(const std::string& path) override;
    void ShowBank(const std::string& text) override;
    void EnableDownload(bool enable) override;
    // The connection's IdentifyDevice.
    bool IdentifyDevice() override;

    FirmwarePorts Ports() { return {*this, *this, *this, loadBar_, downloadBar_}; }
    TargetLink Target() {
        return {dialog_.linkHandle, dialog_.DeviceInfo, dialog_.lastPage, *this};
    }

  private:
    CProgrammerDialog& dialog_;
    ControlProgressBar loadBar_;
    ControlProgressBar downloadBar_;
};

} // namespace pw
