// The fake SetupAPI calls: one device list, indexes into it as device
// instances and as registry keys.
#include "fake_setupapi.h"

#include <cstring>

namespace testutil {

namespace {

std::vector<FakePortDevice> listed;
bool failing = false;
int openLists = 0;
int openKeys = 0;
GUID lastClass{};
DWORD lastFlags = 0;
const HDEVINFO kList = reinterpret_cast<HDEVINFO>(static_cast<intptr_t>(0x5150));
constexpr intptr_t kFirstKey = 0x7000;

// Copies TEXT (and, for a multi-string, a second terminator) as the real
// calls do: refused when it does not fit.
bool giveText(const std::string& text, bool multi, BYTE* buffer, DWORD size, DWORD* needed) {
    const DWORD length = static_cast<DWORD>(text.size() + (multi ? 2 : 1));
    if (needed != nullptr) {
        *needed = length;
    }
    if (length > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memset(buffer, 0, length);
    std::memcpy(buffer, text.data(), text.size());
    return true;
}

const FakePortDevice* deviceOf(PSP_DEVINFO_DATA device) {
    return device != nullptr && device->DevInst < listed.size() ? &listed[device->DevInst]
                                                                : nullptr;
}

HDEVINFO WINAPI GetClassDevs(const GUID* classGuid, PCSTR, HWND, DWORD flags) {
    lastClass = *classGuid;
    lastFlags = flags;
    if (failing) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    ++openLists;
    return kList;
}

BOOL WINAPI EnumDeviceInfo(HDEVINFO list, DWORD index, PSP_DEVINFO_DATA device) {
    if (list != kList || device == nullptr || device->cbSize != sizeof *device) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (index >= listed.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    device->DevInst = index;
    return TRUE;
}

// The text properties a fake device has, and which of them is a multi-string.
struct Property {
    DWORD code;
    std::string FakePortDevice::*text;
    bool multi;
};
const Property kProperties[] = {
    {SPDRP_FRIENDLYNAME, &FakePortDevice::friendlyName, false},
    {SPDRP_DEVICEDESC, &FakePortDevice::description, false},
    {SPDRP_ENUMERATOR_NAME, &FakePortDevice::enumerator, false},
    {SPDRP_LOCATION_INFORMATION, &FakePortDevice::location, false},
    {SPDRP_HARDWAREID, &FakePortDevice::hardwareId, true},
};

BOOL WINAPI GetProperty(HDEVINFO, PSP_DEVINFO_DATA device, DWORD property, PDWORD type,
                        PBYTE buffer, DWORD size, PDWORD needed) {
    const FakePortDevice* found = deviceOf(device);
    for (const Property& p : kProperties) {
        if (found == nullptr || p.code != property || (found->*p.text).empty()) {
            continue;
        }
        if (type != nullptr) {
            *type = p.multi ? REG_MULTI_SZ : REG_SZ;
        }
        return giveText(found->*p.text, p.multi, buffer, size, needed);
    }
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
}

HKEY WINAPI OpenDevRegKey(HDEVINFO, PSP_DEVINFO_DATA device, DWORD, DWORD, DWORD keyType, REGSAM) {
    if (deviceOf(device) == nullptr || keyType != DIREG_DEV) {
        return static_cast<HKEY>(INVALID_HANDLE_VALUE);
    }
    ++openKeys;
    return reinterpret_cast<HKEY>(kFirstKey + static_cast<intptr_t>(device->DevInst));
}

LSTATUS WINAPI QueryValue(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    const intptr_t index = reinterpret_cast<intptr_t>(key) - kFirstKey;
    if (index < 0 || static_cast<size_t>(index) >= listed.size() ||
        std::strcmp(name, "PortName") != 0 || listed[index].portName.empty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (type != nullptr) {
        *type = REG_SZ;
    }
    DWORD needed = 0;
    const bool fits = giveText(listed[index].portName, false, data, *size, &needed);
    *size = needed;
    return fits ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

LSTATUS WINAPI CloseKey(HKEY) {
    --openKeys;
    return ERROR_SUCCESS;
}

BOOL WINAPI DestroyList(HDEVINFO list) {
    if (list == kList) {
        --openLists;
    }
    return TRUE;
}

} // namespace

FakeSetupApi::FakeSetupApi(std::vector<FakePortDevice> devices) : saved_(comlane::setupApi) {
    listed = std::move(devices);
    failing = false;
    openLists = 0;
    openKeys = 0;
    comlane::setupApi = {GetClassDevs, EnumDeviceInfo, GetProperty, OpenDevRegKey,
                         QueryValue,   CloseKey,       DestroyList};
}

FakeSetupApi::~FakeSetupApi() {
    comlane::setupApi = saved_;
    listed.clear();
}

void FakeSetupApi::FailListing(bool fail) { failing = fail; }
int FakeSetupApi::OpenLists() const { return openLists; }
int FakeSetupApi::OpenKeys() const { return openKeys; }
GUID FakeSetupApi::LastClass() const { return lastClass; }
DWORD FakeSetupApi::LastFlags() const { return lastFlags; }

} // namespace testutil
