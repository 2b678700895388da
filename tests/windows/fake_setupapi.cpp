// The fake system calls: one version, one device list; interface indexes
// into it stand for the interfaces, their devices and their registry keys.
#include "fake_setupapi.h"

#include <cstring>

namespace testutil {

namespace {

// Marks "no failing index". It is the largest DWORD, which no listed index reaches.
constexpr DWORD kNoIndex = 0xFFFFFFFF;

// Every fake call reads and writes this single global. FakeSetupApi resets it on construction and
// destruction, so each fake starts from the defaults.
struct State {
    std::vector<FakePortDevice> listed;
    DWORD major = 6;
    bool versionFails = false;
    bool listingFails = false;
    DWORD failingInterface = kNoIndex;
    DWORD interfaceError = 0;
    DWORD failingDetail = kNoIndex;
    int listings = 0;
    // These are balance counters: they go up on each successful open and down on destroy or close,
    // so after a clean scan both read zero.
    int openLists = 0;
    int openKeys = 0;
    GUID lastClass{};
    DWORD lastFlags = 0;
    REGSAM lastKeyAccess = 0;
};
State state;

// This is the only list handle GetClassDevs hands out. EnumInterfaces and GetDetail accept only
// this handle, and DestroyList counts only this handle.
const HDEVINFO kList = reinterpret_cast<HDEVINFO>(static_cast<intptr_t>(0x5150));
// Key handles are kFirstKey plus the device index, so QueryValue recovers the device by
// subtraction. For example, device 2 gets key 0x7002.
constexpr intptr_t kFirstKey = 0x7000;
// The COM-port device interface class.
constexpr GUID kComPortInterface = {
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

// Copies TEXT as the real calls do: refused when it does not fit.
bool giveText(const std::string& text, BYTE* buffer, DWORD size, DWORD* needed) {
    // The needed size counts the terminator. For "COM3" it is 5, so a 4-byte buffer fails with
    // ERROR_INSUFFICIENT_BUFFER and a 5-byte buffer gets the text and its NUL.
    const DWORD length = static_cast<DWORD>(text.size() + 1);
    if (needed != nullptr) {
        *needed = length;
    }
    if (length > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(buffer, text.c_str(), length);
    return true;
}

// DevInst carries the list index that GetDetail stored. A wrong cbSize or an index past the list
// gives null.
const FakePortDevice* deviceOf(PSP_DEVINFO_DATA device) {
    return device != nullptr && device->cbSize == sizeof *device &&
                   device->DevInst < state.listed.size()
               ? &state.listed[device->DevInst]
               : nullptr;
}

// Answers version MAJOR.1 on the NT platform, and only when the caller sets dwOSVersionInfoSize to
// the ANSI structure's size.
BOOL WINAPI GetVersion(LPOSVERSIONINFOA version) {
    if (state.versionFails || version == nullptr ||
        version->dwOSVersionInfoSize != sizeof *version) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    version->dwMajorVersion = state.major;
    version->dwMinorVersion = 1;
    version->dwPlatformId = VER_PLATFORM_WIN32_NT;
    return TRUE;
}

// The call is counted and the class and flags are recorded before the failure check, so Listings
// and LastFlags include failed attempts. Only a success raises openLists.
HDEVINFO WINAPI GetClassDevs(const GUID* classGuid, PCSTR, HWND, DWORD flags) {
    ++state.listings;
    state.lastClass = *classGuid;
    state.lastFlags = flags;
    if (state.listingFails) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    ++state.openLists;
    return kList;
}

// Interfaces map one to one onto the listed devices, and the index is stored in Reserved for
// GetDetail to read back. Argument errors are checked first, then the injected failure at its
// index (even one past the end), then ERROR_NO_MORE_ITEMS past the end.
BOOL WINAPI EnumInterfaces(HDEVINFO list, PSP_DEVINFO_DATA, const GUID* interfaceClass, DWORD index,
                           PSP_DEVICE_INTERFACE_DATA data) {
    if (list != kList || interfaceClass == nullptr ||
        !IsEqualGUID(*interfaceClass, kComPortInterface) || data == nullptr ||
        data->cbSize != sizeof *data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (index == state.failingInterface) {
        SetLastError(state.interfaceError);
        return FALSE;
    }
    if (index >= state.listed.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    data->InterfaceClassGuid = kComPortInterface;
    data->Flags = SPINT_ACTIVE;
    data->Reserved = index;
    return TRUE;
}

// With no detail buffer, or one shorter than the path's offset, the call fails without setting
// NEEDED. A buffer that holds the header but not the path sets NEEDED to the offset plus the path
// length with its terminator. Only on success does DEVICE get the index that later property and
// key calls look up.
BOOL WINAPI GetDetail(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA data,
                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size, PDWORD needed,
                      PSP_DEVINFO_DATA device) {
    if (list != kList || data == nullptr || data->Reserved >= state.listed.size() ||
        (detail != nullptr && detail->cbSize != sizeof *detail) || device == nullptr ||
        device->cbSize != sizeof *device) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD index = static_cast<DWORD>(data->Reserved);
    if (index == state.failingDetail) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // DevicePath follows cbSize, so the room for the path is SIZE minus this offset.
    const DWORD pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    if (detail == nullptr || size < pathOffset) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    DWORD pathNeeded = 0;
    if (!giveText(FakeDevicePath(index), reinterpret_cast<BYTE*>(detail->DevicePath),
                  size - pathOffset, &pathNeeded)) {
        if (needed != nullptr) {
            *needed = pathOffset + pathNeeded;
        }
        return FALSE;
    }
    device->DevInst = index;
    return TRUE;
}

// The text properties a fake device has.
struct Property {
    // The member pointer lets one loop in GetProperty serve every property in the table.
    DWORD code;
    std::string FakePortDevice::*text;
};
const Property kProperties[] = {
    {SPDRP_FRIENDLYNAME, &FakePortDevice::friendlyName},
    {SPDRP_DEVICEDESC, &FakePortDevice::description},
    {SPDRP_LOCATION_INFORMATION, &FakePortDevice::location},
};

// An unknown property, an unknown device and an empty text all end in ERROR_INVALID_DATA, so an
// empty field reads as an absent property.
BOOL WINAPI GetProperty(HDEVINFO, PSP_DEVINFO_DATA device, DWORD property, PDWORD type,
                        PBYTE buffer, DWORD size, PDWORD needed) {
    const FakePortDevice* found = deviceOf(device);
    for (const Property& p : kProperties) {
        if (found == nullptr || p.code != property || (found->*p.text).empty()) {
            continue;
        }
        if (type != nullptr) {
            *type = REG_SZ;
        }
        return giveText(found->*p.text, buffer, size, needed);
    }
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
}

// The access is recorded before any check, so LastKeyAccess reflects failed opens too. Only the
// global device key for profile 0 of a device with hasKey opens. Failures return
// INVALID_HANDLE_VALUE as an HKEY.
HKEY WINAPI OpenDevRegKey(HDEVINFO, PSP_DEVINFO_DATA device, DWORD scope, DWORD profile,
                          DWORD keyType, REGSAM access) {
    state.lastKeyAccess = access;
    const FakePortDevice* found = deviceOf(device);
    if (found == nullptr || !found->hasKey || scope != DICS_FLAG_GLOBAL || profile != 0 ||
        keyType != DIREG_DEV) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return static_cast<HKEY>(INVALID_HANDLE_VALUE);
    }
    ++state.openKeys;
    return reinterpret_cast<HKEY>(kFirstKey + static_cast<intptr_t>(device->DevInst));
}

// Only "PortName" is served. SIZE goes in as the buffer's size and comes back as the bytes needed,
// terminator included, with ERROR_MORE_DATA when the text did not fit.
LSTATUS WINAPI QueryValue(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    const intptr_t index = reinterpret_cast<intptr_t>(key) - kFirstKey;
    if (index < 0 || static_cast<size_t>(index) >= state.listed.size() ||
        std::strcmp(name, "PortName") != 0 || state.listed[index].portName.empty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (type != nullptr) {
        *type = REG_SZ;
    }
    DWORD needed = 0;
    const bool fits = giveText(state.listed[index].portName, data, *size, &needed);
    *size = needed;
    return fits ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

// The key is not checked, so each close counts against OpenKeys.
LSTATUS WINAPI CloseKey(HKEY) {
    --state.openKeys;
    return ERROR_SUCCESS;
}

// Always reports success, but only the fake's own handle lowers OpenLists, so destroying
// INVALID_HANDLE_VALUE leaves the count as it was.
BOOL WINAPI DestroyList(HDEVINFO list) {
    if (list == kList) {
        --state.openLists;
    }
    return TRUE;
}

} // namespace

// Paths differ only in the index and end in the COM-port interface GUID in braces.
std::string FakeDevicePath(size_t index) {
    return "\\\\?\\fake#port#" + std::to_string(index) + "#{86e0d1e0-8089-11d0-9ce4-08003e301f73}";
}

// Saves the live call table and installs the fakes. The state is reset first so counters and
// failures from an earlier fake do not carry over.
FakeSetupApi::FakeSetupApi(std::vector<FakePortDevice> devices) : saved_(comlane::setupApi) {
    state = State{};
    state.listed = std::move(devices);
    comlane::setupApi = {GetVersion,    GetClassDevs, EnumInterfaces, GetDetail,  GetProperty,
                         OpenDevRegKey, QueryValue,   CloseKey,       DestroyList};
}

// Restores the saved table, then clears the state, so later code calls the saved table again.
FakeSetupApi::~FakeSetupApi() {
    comlane::setupApi = saved_;
    state = State{};
}

void FakeSetupApi::SetMajorVersion(DWORD major) { state.major = major; }
void FakeSetupApi::FailVersion(bool fail) { state.versionFails = fail; }
void FakeSetupApi::FailListing(bool fail) { state.listingFails = fail; }
// ERROR is set through SetLastError each time EnumInterfaces is asked for INDEX.
void FakeSetupApi::FailInterfaceAt(DWORD index, DWORD error) {
    state.failingInterface = index;
    state.interfaceError = error;
}
void FakeSetupApi::FailDetailAt(DWORD index) { state.failingDetail = index; }
int FakeSetupApi::Listings() const { return state.listings; }
int FakeSetupApi::OpenLists() const { return state.openLists; }
int FakeSetupApi::OpenKeys() const { return state.openKeys; }
GUID FakeSetupApi::LastClass() const { return state.lastClass; }
DWORD FakeSetupApi::LastFlags() const { return state.lastFlags; }
REGSAM FakeSetupApi::LastKeyAccess() const { return state.lastKeyAccess; }

} // namespace testutil
