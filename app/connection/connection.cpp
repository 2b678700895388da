#include "connection/connection.h"

#include "link/locked_link.h"

#include <array>
#include <cstring>

namespace pw {
namespace {

// LK_GetProductString's option for the product text, and the buffer it gets.
constexpr uint32_t kProductStringOption = 2;
constexpr size_t kProductStringSize = 500;
constexpr int32_t kDevice0 = 0;
constexpr uint32_t kFlushTransmit = 1;
constexpr uint32_t kFlushReceive = 1;

} // namespace

std::string DottedAddress(const Ipv4Address& address) {
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
           std::to_string(address[2]) + "." + std::to_string(address[3]);
}

void SetLinkTimeouts(Messages& messages) {
    if (LockedSetTimeouts(kLinkReadTimeoutMs, kLinkWriteTimeoutMs) != LK_OK) {
        messages.Show(kMsgTimeoutsNotSet);
    }
}

void ReadLinkVersions(Messages& messages) {
    // The values themselves are not used.
    uint32_t high = 0;
    uint32_t low = 0;
    if (LockedGetDLLVersion(&high, &low) != LK_OK) {
        messages.Show(kMsgLibraryVersionUnread);
    }
    if (LockedGetDriverVersion(&high, &low) != LK_OK) {
        messages.Show(kMsgDriverVersionUnread);
    }
}

void PrepareLinkLibrary(Messages& messages) {
    SetLinkTimeouts(messages);
    ReadLinkVersions(messages);
}

OpenOutcome OpenLink(const std::string& addressText, LK_HANDLE& linkHandle,
                     std::string& productString, Messages& messages) {
    // 1. Where the link goes.
    LockedSetIpAddress(kDevice0, addressText.c_str());
    // 2. The product text.
    std::array<char, kProductStringSize> product{};
    if (LockedGetProductString(kDevice0, product.data(), kProductStringOption) != LK_OK) {
        messages.Show(kMsgNoProductString);
        return OpenOutcome::ProductStringFailed;
    }
    productString.assign(product.data(), strnlen(product.data(), product.size()));
    // 3. The link; one left open by an unidentified opening is not lost.
    if (linkHandle != LK_INVALID_HANDLE) {
        LockedClose(linkHandle);
        linkHandle = LK_INVALID_HANDLE;
    }
    if (LockedOpen(kDevice0, &linkHandle) != LK_OK) {
        messages.Show(kMsgOpenFailed);
        return OpenOutcome::OpenFailed;
    }
    // 4. Nothing stale in either direction.
    if (LockedFlushBuffers(linkHandle, kFlushTransmit, kFlushReceive) != LK_OK) {
        messages.Show(kMsgFlushFailed);
        return OpenOutcome::FlushFailed;
    }
    return OpenOutcome::Opened;
}

bool IdentifyDevice(const LK_HANDLE& linkHandle, DeviceInfo& deviceInfo, uint8_t& lastPage,
                    Messages& messages) {
    // 1. No link, no target.
    if (linkHandle == LK_INVALID_HANDLE) {
        return false;
    }
    // 2. Ask the bootloader.
    if (!GetDeviceInfo(linkHandle, deviceInfo)) {
        messages.Show(kMsgBootloaderVersionUnread);
        return false;
    }
    // 3. A known device code gives the last application page; 4. any other is refused.
    if (IsKnownDeviceCode(deviceInfo.deviceCode)) {
        lastPage = LastPageOf(deviceInfo.deviceCode);
        return true;
    }
    messages.Show(kMsgIncompatibleBootloader);
    return false;
}

void CloseLink(LK_HANDLE& linkHandle, Messages& messages) {
    if (linkHandle != LK_INVALID_HANDLE && LockedClose(linkHandle) != LK_OK) {
        messages.Show(kMsgCloseFailed);
    }
    linkHandle = LK_INVALID_HANDLE;
}

} // namespace pw
