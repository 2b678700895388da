// The device connection: the link library prepared at start, the device list,
// the link to device 0 at the fixed link address opened and closed, the target
// identified by its device code, reset, and the guards of a two-part download.
// Every link call goes through the Locked* wrappers.
#include "link/locked_link.h"
#include "ui/programmer_dialog.h"

#include <cstdio>
#include <cstring>

namespace pw {
namespace {

constexpr uint32_t kReadTimeoutMs = 500;
constexpr uint32_t kWriteTimeoutMs = 500;

// LK_GetProductString options: a device's serial string, the product text.
constexpr uint32_t kSerialStringOption = 0;
constexpr uint32_t kProductStringOption = 2;
constexpr size_t kProductStringSize = 500;
constexpr int32_t kDevice0 = 0;
constexpr uint32_t kFlushTransmit = 1;
constexpr uint32_t kFlushReceive = 1;

constexpr char kNoProduct[] = "Invalid";

// The text of a zero-terminated buffer the link library filled, never beyond its end.
template <size_t N> std::string BufferText(const std::array<char, N>& buffer) {
    return std::string(buffer.data(), strnlen(buffer.data(), N));
}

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
    if (LockedSetTimeouts(kReadTimeoutMs, kWriteTimeoutMs) != LK_OK) {
        MessageBox("Unable to set Read/Write Timeouts!");
    }
    // 5. Its versions, 6. the target (none yet: no link), 7. the devices.
    ReadLinkVersions();
    IdentifyDevice();
    RefreshDeviceList();
}

void CProgrammerDialog::ReadLinkVersions() {
    uint32_t high = 0;
    uint32_t low = 0;
    if (LockedGetDLLVersion(&high, &low) != LK_OK) {
        MessageBox("Error reading Kestrel DLL version");
    }
    if (LockedGetDriverVersion(&high, &low) != LK_OK) {
        MessageBox("Error reading Kestrel Driver version");
    }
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
    // 2. Ask the bootloader.
    if (!GetDeviceInfo(linkHandle, DeviceInfo)) {
        MessageBox("Error reading device bootloader version");
        return false;
    }
    // 3. A known device code gives the last application page.
    if (IsKnownDeviceCode(DeviceInfo.deviceCode)) {
        lastPage = LastPageOf(DeviceInfo.deviceCode);
        return true;
    }
    // 4. Any other is refused; lastPage stays.
    MessageBox("This device has a version of the bootloader firmware that is incompatible "
               "with this bootloader software");
    return false;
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
    // 5.3 Where the link goes.
    LockedSetIpAddress(kDevice0, addressText.c_str());
    // 5.4 The product text.
    std::array<char, kProductStringSize> product{};
    if (LockedGetProductString(kDevice0, product.data(), kProductStringOption) != LK_OK) {
        MessageBox("Unable to retrive product string!");
        return false;
    }
    productString = BufferText(product);
    // 5.5 The link. One left open by an earlier, unidentified opening is closed
    // first, so that its handle is not lost (its close status changes nothing).
    if (linkHandle != LK_INVALID_HANDLE) {
        LockedClose(linkHandle);
        linkHandle = LK_INVALID_HANDLE;
    }
    LK_HANDLE opened = LK_INVALID_HANDLE;
    if (LockedOpen(kDevice0, &opened) != LK_OK) {
        MessageBox("Unable to open handle to device!");
        return false;
    }
    linkHandle = opened;
    // 5.6 Nothing stale in either direction.
    if (LockedFlushBuffers(linkHandle, kFlushTransmit, kFlushReceive) != LK_OK) {
        MessageBox("Unable to flush device bufers!");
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
    if (linkHandle != LK_INVALID_HANDLE && LockedClose(linkHandle) != LK_OK) {
        MessageBox("Unable to close device handle!");
    }
    // 6.2 Not connected.
    linkHandle = LK_INVALID_HANDLE;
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
