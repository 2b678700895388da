// CProgrammerDialog: the programmer's main window and the owner of the state
// that the connection, the firmware image and the download share for the whole
// run. Its handlers are the operator's actions:
// - "Set": bootloadTrigger, the bootload-mode request to the address typed in
//   the "Device IP Address:" field (app/trigger);
// - "Open"/"Close": OnOpenClose, the link to the target's bootloader at the
//   fixed link address; the button's caption is the connection indicator;
// - "Reset Device": OnResetDevice;
// - "Browse..." and "Download": choosing and downloading a firmware file;
// - "Exit" (the accept command, also Enter): OnExit; Escape and the close box
//   end the dialog at once (the framework's OnCancel);
// - window-menu command 16, "&About Quillet...": the About box.
// Messages are modal OK boxes owned by the dialog and captioned with the
// program's name. While the second part of a two-part firmware is awaited
// (awaitingB02), Open/Close, Exit and Reset Device refuse to act.
#pragma once

#include "connection/connection.h"
#include "dialog/dialog.h"
#include "firmware/selection.h"
#include "flash/geometry.h"
#include "lk/lk.h"
#include "protocol/protocol.h"
#include "ui/resource.h"

#include <array>
#include <cstdint>
#include <string>

namespace pw {

// Process-wide state of a two-part download, 0 at start: the kind of the last
// chosen file (kFileKind*, firmware/selection.h), and kAwaitingB02 or 0.
extern int fileKind;
extern int awaitingB02;

// The captions of the Open/Close button, which tell the connection's state.
inline constexpr char kCaptionOpen[] = "Open";
inline constexpr char kCaptionClose[] = "Close";

// lastPage after Close, until a target is identified again.
constexpr uint8_t kLastPageUnidentified = 9;

// A device count above this is taken as no device at all.
constexpr uint32_t kMaxDeviceCount = 1000;

class CProgrammerDialog : public ui::Dialog {
  public:
    // FIXEDLINKADDRESS is what the fixed link address field shows and Open
    // connects to; the operator cannot change it.
    explicit CProgrammerDialog(const Ipv4Address& fixedLinkAddress = kFixedLinkAddress);

    // --- framework operations
    void DoDataExchange(ui::DataExchange& dx) override;
    bool OnInitDialog() override;
    // Enter and the "Exit" button.
    void OnOK() override;
    bool OnCommand(int id) override;
    bool OnSysCommand(int command) override;
    // The framework's destroy handling, then the link lock goes.
    void OnDestroy() override;

    // --- device connection
    void InitConnection();
    void RefreshDeviceList();
    void ReadLinkVersions();
    bool IdentifyDevice();
    bool ReadSerialString(uint32_t deviceIndex, std::array<char, 256>& buffer);
    void OnOpenClose();
    void OnExit();
    void OnResetDevice();

    // --- bootload-mode trigger
    void bootloadTrigger();
    void triggerCommunicationError();

    // --- firmware file and download (app/firmware does the work; see
    // firmware_ports.h for how the window answers it)
    void OnBrowse();
    void OnDownload();
    // Decodes the file the file-path text names into the image, with BANK.
    bool DecodeHexFile(int bank);
    // The page sequence for the image; shows its own failure message.
    bool DownloadImage();
    // CRC-16/KERMIT of one page of the image.
    uint16_t PageCrc(uint8_t page) const;

    // --- state, in the order the dialog owns it
    LK_HANDLE linkHandle = LK_INVALID_HANDLE;
    uint32_t deviceCount = 0;
    pw::DeviceInfo DeviceInfo;
    std::string productString;
    // The decoded file: flashImage and pagePresent, fileDeviceCode,
    // fileFirmwareMajor, fileFirmwareMinor, and the kind of the accepted image.
    LoadedFirmware firmware;
    uint8_t lastPage = kLastPageUnidentified;
    // Texts exchanged with the file path field, the device count text and the bank text.
    std::string filePathText;
    std::string deviceCountText;
    std::string bankText;

    // --- control bindings
    ui::Control& downloadProgress() { return Item(kIdDownloadProgress); }
    ui::Control& loadProgress() { return Item(kIdLoadProgress); }
    ui::Control& openCloseButton() { return Item(kIdOpenClose); }
    ui::Control& deviceList() { return Item(kIdDeviceList); }
    ui::Control& setButton() { return Item(kIdSet); }
    ui::Control& deviceAddressField() { return Item(kIdDeviceAddress); }
    ui::Control& fixedLinkAddressField() { return Item(kIdFixedLinkAddress); }

  private:
    // One exchange from the controls into the texts, one back.
    void RefreshFields();
    void ResetProgressBars();
    // The opening steps of Open for ADDRESSTEXT. False when they failed before
    // identification, so that the closing steps must follow.
    bool OpenLink(const std::string& addressText);
    // The closing steps: a recorded link closed, the caption back to "Open".
    void CloseConnection();

    Ipv4Address fixedLinkAddress_;
};

} // namespace pw
