// The device connection: the link library prepared at start, the device list,
// the link to device 0 at the fixed link address opened and closed, the target
// identified by its device code, reset, and the guards of a two-part download.
// Every link call goes through the Locked* wrappers.
#include "connection/connection.h"
#include "link/locked_link.h"
#include "ui/programmer_dialog.h"

#include <cstdio>
#include <cstring>

namespace pw {
namespace {

// LK_GetProductString's option for a device's serial string.
constexpr uint32_t kSerialStringOption = 0;

constexpr char kNoProduct[] = "Invalid";

// The text of a zero-terminated buffer the link library filled, never beyond its end.
template <size_t N> std::string BufferText(const std::array<char, N>& buffer) {
    return std::string(buffer.data(), strnlen(buffer.data(), N));
}

// The connection steps' messages: boxes owned by the main window.
class WindowMessages : public Messages {
  public:
    explicit WindowMessages(CProgrammerDialog& dialog) : dialog_(dialog) {}
    void Show(std::string_view text) override { dialog_.MessageBox(text); }
    bool Ask(std::string_view text) override {
        return dialog_.MessageBox(text, {}, ui::MessageButtons::YesNo) == ui::kAnswerYes;
    }

  private:
    CProgrammerDialog& dialog_;
};

} // namespace

void CProgrammerDialog::InitConnection() {
    // 1. No link, no product.
    linkHandle = LK_INVALID_HANDLE;
    productString = kNoProduct;
    // 2. The link lock.
    CreateLinkLock();
    // 3. Both progress bars at 0.
    ResetProgressBars();
    // 4. The link library's timeouts.
    WindowMessages messages(*this);
    SetLinkTimeouts(messages);
    // 5. Its versions, 6. the target (none yet: no link), 7. the devices.
    ReadLinkVersions();
    IdentifyDevice();
    RefreshDeviceList();
}

void CProgrammerDialog::ReadLinkVersions() {
    WindowMessages messages(*this);
    pw::ReadLinkVersions(messages);
}

void CProgrammerDialog::RefreshDeviceList() {
    // 1. The caption decides whether the list is rebuilt.
    const bool closed = openCloseButton().Text() == kCaptionOpen;
    deviceCount = 0;
    uint32_t listed = 0;
    // 2. A closed connection lists the devices afresh.
    if (closed) {
        deviceList().ResetContent();
    }
    // 3. How many devices; an implausible count is no device at all.
    if (LockedGetNumDevices(&deviceCount) == LK_OK) {
        if (deviceCount > kMaxDeviceCount) {
            deviceCount = 0;
        }
        // 4. Every device whose serial string can be read.
        for (uint32_t index = 0; index < deviceCount; ++index) {
            std::array<char, 256> serial{};
            if (ReadSerialString(index, serial)) {
                if (closed) {
                    deviceList().AddItem(BufferText(serial));
                }
                ++listed;
            }
        }
        // 5. Offer the first one.
        if (closed && listed > 0) {
            deviceList().SetCurSel(0);
            openCloseButton().Enable(true);
            deviceList().Enable(true);
        }
    }
    // 6. The count.
    char count[16];
    std::snprintf(count, sizeof count, "%d", static_cast<int>(listed));
    deviceCountText = count;
    Item(kIdDeviceCount).SetText(deviceCountText);
    // 7. Nothing to open.
    if (listed == 0) {
        openCloseButton().Enable(false);
        deviceList().Enable(false);
    }
}

bool CProgrammerDialog::ReadSerialString(uint32_t deviceIndex, std::array<char, 256>& buffer) {
    const LK_STATUS status = LockedGetProductString(static_cast<int32_t>(deviceIndex),
                                                    buffer.data(), kSerialStringOption);
    if (status != LK_OK) {
        MessageBox("Error retrieving serial string!");
        return false;
    }
    return true;
}

bool CProgrammerDialog::IdentifyDevice() {
    // 1. No link: only the fields are refreshed.
    if (linkHandle == LK_INVALID_HANDLE) {
        RefreshFields();
        return false;
    }
    // 2. Ask the bootloader; 3. a known device code gives the last
    // application page; 4. any other is refused and lastPage stays.
    WindowMessages messages(*this);
    return pw::IdentifyDevice(linkHandle, DeviceInfo, lastPage, messages);
}

void CProgrammerDialog::OnOpenClose() {
    // 1. Not between the two parts of a firmware.
    if (awaitingB02 != 0) {
        MessageBox("Download B02 firmware before closing!");
        return;
    }
    // 2. The caption says what to do; a failed opening turns it into closing.
    std::string action = openCloseButton().Text();
    // 3. Progress bars at 0.
    ResetProgressBars();
    // 4. Something to open.
    if (deviceList().ItemCount() == 0) {
        MessageBox("No devices available in bootload mode!");
        return;
    }
    // 5. Opening: the fixed link address must be complete.
    if (action == kCaptionOpen) {
        const ui::Control& address = fixedLinkAddressField();
        if (address.FilledFieldCount() < 4) {
            MessageBox("Invalid IP address");
            return;
        }
        if (!OpenLink(address.AddressText())) {
            action = kCaptionClose;
        }
    }
    // 6. Closing, or cleaning up after a failed opening.
    if (action == kCaptionClose) {
        CloseConnection();
    }
}

bool CProgrammerDialog::OpenLink(const std::string& addressText) {
    // 5.3 Where the link goes, 5.4 the product text, 5.5 the link (one left
    // open by an earlier, unidentified opening is closed first, so that its
    // handle is not lost), 5.6 nothing stale in either direction.
    WindowMessages messages(*this);
    if (pw::OpenLink(addressText, linkHandle, productString, messages) != OpenOutcome::Opened) {
        return false;
    }
    // 5.7 The target. Unidentified, the link stays open and the caption "Open".
    if (!IdentifyDevice()) {
        MessageBox("Failed to read device info!");
        return true;
    }
    RefreshFields();
    openCloseButton().SetText(kCaptionClose);
    Item(kIdBrowse).Enable(true);
    Item(kIdResetDevice).Enable(true);
    Item(kIdFilePath).Enable(true);
    return true;
}

void CProgrammerDialog::CloseConnection() {
    // 6.1 The recorded link; a failed close is reported and closing goes on.
    WindowMessages messages(*this);
    CloseLink(linkHandle, messages);
    // 6.2 Not connected.
    productString = kNoProduct;
    openCloseButton().SetText(kCaptionOpen);
    lastPage = kLastPageUnidentified;
    // 6.3 Nothing to do with a file until the next Open.
    Item(kIdBrowse).Enable(false);
    Item(kIdResetDevice).Enable(false);
    Item(kIdDownload).Enable(false);
    Item(kIdFilePath).Enable(false);
    deviceList().Enable(true);
    // 6.4 No file.
    filePathText.clear();
    UpdateData(false);
    // 6.5 The devices again (no target without a link).
    RefreshDeviceList();
    IdentifyDevice();
    // 6.6 Progress bars at 0.
    ResetProgressBars();
}

void CProgrammerDialog::OnExit() {
    // 1. Not between the two parts of a firmware.
    if (awaitingB02 != 0) {
        MessageBox("Download B02 firmware before exiting!");
        return;
    }
    // 2. The link goes; its close status changes nothing.
    if (linkHandle != LK_INVALID_HANDLE) {
        LockedClose(linkHandle);
        linkHandle = LK_INVALID_HANDLE;
    }
    // 3. The program ends with the dialog.
    EndDialog(ui::kIdCancel);
}

void CProgrammerDialog::OnResetDevice() {
    // 1. Not between the two parts of a firmware.
    if (awaitingB02 != 0) {
        MessageBox("Download B02 firmware before resetting!");
        return;
    }
    // 2. The target restarts; the link stays as it is.
    if (!ResetDevice(linkHandle)) {
        MessageBox("Error Resetting Firmware");
    }
    // 3. The running firmware can be sent into its bootloader again.
    setButton().Enable(true);
}

} // namespace pw
