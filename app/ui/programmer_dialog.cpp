// The main window's frame: templates, data exchange, start-up, commands and the
// window menu. The device connection is in device_connection.cpp, the
// bootload-mode trigger in bootload_trigger.cpp.
#include "ui/programmer_dialog.h"

#include "firmware/download.h"
#include "link/locked_link.h"
#include "protocol/crc16.h"
#include "ui/about_box.h"
#include "ui/firmware_ports.h"
#include "ui/templates.h"

namespace pw {

int fileKind = kFileKindNone;
int awaitingB02 = 0;

CProgrammerDialog::CProgrammerDialog(const Ipv4Address& fixedLinkAddress)
    : ui::Dialog(ProgrammerDialogTemplate()), fixedLinkAddress_(fixedLinkAddress) {
    // The program icon is the view's: it shows it as the window's large and
    // small icon, and in the About box.
}

void CProgrammerDialog::DoDataExchange(ui::DataExchange& dx) {
    ui::Dialog::DoDataExchange(dx);
    ui::DDX_Text(dx, kIdFilePath, filePathText);
    ui::DDX_Text(dx, kIdDeviceCount, deviceCountText);
    ui::DDX_Text(dx, kIdBankText, bankText);
}

bool CProgrammerDialog::OnInitDialog() {
    // 1. The framework's initialisation, with the first exchange into the controls.
    ui::Dialog::OnInitDialog();
    // 2. The bootloader's address, which the operator cannot change.
    fixedLinkAddressField().SetAddress(fixedLinkAddress_[0], fixedLinkAddress_[1],
                                       fixedLinkAddress_[2], fixedLinkAddress_[3]);
    // 3. The About entry in the window menu.
    if (HasSystemMenu()) {
        SystemMenu().AppendSeparator();
        SystemMenu().Append(kIdmAboutBox, "&About Quillet...");
    }
    // 4. The link library and the device list.
    InitConnection();
    // 5. Let the framework set the focus.
    return true;
}

void CProgrammerDialog::OnOK() { OnExit(); }

bool CProgrammerDialog::OnCommand(int id) {
    switch (id) {
    case kIdSet:
        bootloadTrigger();
        return true;
    case kIdOpenClose:
        OnOpenClose();
        return true;
    case kIdBrowse:
        OnBrowse();
        return true;
    case kIdDownload:
        OnDownload();
        return true;
    case kIdResetDevice:
        OnResetDevice();
        return true;
    default:
        return ui::Dialog::OnCommand(id);
    }
}

bool CProgrammerDialog::OnSysCommand(int command) {
    if ((command & kSysCommandMask) == kIdmAboutBox) {
        CAboutBox about(this);
        about.DoModal();
        return true;
    }
    return ui::Dialog::OnSysCommand(command);
}

void CProgrammerDialog::OnDestroy() {
    ui::Dialog::OnDestroy();
    DestroyLinkLock();
}

void CProgrammerDialog::OnBrowse() {
    FirmwareWindowPorts ports(*this);
    ChooseFirmwareFile(firmware, DeviceInfo, TwoPartState{fileKind, awaitingB02}, ports.Ports());
}

void CProgrammerDialog::OnDownload() {
    // 1. The controls' values into the dialog; the rest is the firmware core's.
    UpdateData(true);
    FirmwareWindowPorts ports(*this);
    DownloadFirmware(firmware, ports.Target(), TwoPartState{fileKind, awaitingB02}, ports.Ports());
}

bool CProgrammerDialog::DecodeHexFile(int bank) {
    FirmwareWindowPorts ports(*this);
    return pw::DecodeHexFile(filePathText, bank, firmware.image, ports.Ports().loadBar);
}

bool CProgrammerDialog::DownloadImage() {
    FirmwareWindowPorts ports(*this);
    return pw::DownloadImage(firmware.image, ports.Target(), ports, ports.Ports().downloadBar);
}

uint16_t CProgrammerDialog::PageCrc(uint8_t page) const {
    return pw::PageCrc(firmware.image.flashImage, page);
}

void CProgrammerDialog::RefreshFields() {
    UpdateData(true);
    UpdateData(false);
}

void CProgrammerDialog::ResetProgressBars() {
    downloadProgress().SetPos(0);
    loadProgress().SetPos(0);
}

} // namespace pw
