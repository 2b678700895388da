// The port scan on Windows: the present devices that offer the COM-port
// device interface, in the order SetupAPI lists them. A port is kept with its
// friendly name, its description and the "PortName" of its device key; it
// is a USB port when its location information begins with "USB". Then the
// ports named in COMLANE_PORTS (named_ports.h). A port is opened as \\.\NAME,
// which also reaches COM10 and above.
#include "comlane_internal.h"
#include "handle/unique_handle.h"
#include "named_ports.h"
#include "setupapi_calls.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>

namespace comlane {

SetupApiCalls setupApi = {::GetVersionExA,
                          ::SetupDiGetClassDevsA,
                          ::SetupDiEnumDeviceInterfaces,
                          ::SetupDiGetDeviceInterfaceDetailA,
                          ::SetupDiGetDeviceRegistryPropertyA,
                          ::SetupDiOpenDevRegKey,
                          ::RegQueryValueExA,
                          ::RegCloseKey,
                          ::SetupDiDestroyDeviceInfoList};

namespace {

// The COM-port device interface class (GUID_DEVINTERFACE_COMPORT).
constexpr GUID kComPortInterface = {
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};
// The first version of the system whose SetupAPI lists device interfaces.
constexpr DWORD kFirstScannedMajorVersion = 5;
// An interface's detail: room for a 256-character device path.
constexpr DWORD kDetailSize = 261;
constexpr size_t kDetailPathRoom =
    kDetailSize - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
// The longest "PortName" value read.
constexpr DWORD kPortNameValueSize = 260;
// Location information of a device on a USB port begins so (case counts).
constexpr char kUsbLocationPrefix[] = "USB";
// The longest error text.
constexpr size_t kErrorTextSize = 100;

// "WHAT (err=CODE)" with the last error in hexadecimal, as ERROR gets it.
bool failWith(std::string& error, const char* what) {
    char text[kErrorTextSize + 1];
    std::snprintf(text, sizeof text, "%s (err=%lx)", what, GetLastError());
    error = text;
    return false;
}

// The device list SetupAPI made, destroyed on every way out.
struct DeviceListTraits {
    using Handle = HDEVINFO;
    static inline const HDEVINFO kInvalid = INVALID_HANDLE_VALUE;
    static void Close(HDEVINFO devices) noexcept { setupApi.destroyDeviceInfoList(devices); }
};
using DeviceList = pw::UniqueHandle<DeviceListTraits>;

// A device's registry key, closed on every way out.
struct DeviceKeyTraits {
    using Handle = HKEY;
    static inline const HKEY kInvalid = static_cast<HKEY>(INVALID_HANDLE_VALUE);
    static void Close(HKEY key) noexcept { setupApi.closeKey(key); }
};
using DeviceKey = pw::UniqueHandle<DeviceKeyTraits>;

// The buffer an interface's detail is read into, suitably aligned.
struct DetailBuffer {
    alignas(SP_DEVICE_INTERFACE_DETAIL_DATA_A) BYTE bytes[kDetailSize];
    PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail() {
        return reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(bytes);
    }
};

// A text property of DEVICE that fits a record's field (a multi-string gives
// its first string); nothing when the device has none or it does not fit.
std::optional<std::string> textProperty(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    char text[TEXT_FIELD_SIZE + 2] = {};
    DWORD type = 0;
    if (!setupApi.getDeviceRegistryProperty(devices, &device, property, &type,
                                            reinterpret_cast<BYTE*>(text), TEXT_FIELD_SIZE,
                                            nullptr) ||
        (type != REG_SZ && type != REG_MULTI_SZ && type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    return std::string(text, strnlen(text, TEXT_FIELD_SIZE));
}

// The "PortName" value of KEY; nothing when it cannot be read, or when it is
// too long to be opened and named whole (a name cut short would be another
// port's).
std::optional<std::string> portNameOf(HKEY key) {
    char name[kPortNameValueSize + 1] = {};
    DWORD type = 0;
    DWORD size = kPortNameValueSize;
    if (setupApi.queryValue(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name),
                            &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    const size_t length = strnlen(name, kPortNameValueSize);
    if (length > static_cast<size_t>(PORT_NAME_MAX)) {
        return std::nullopt;
    }
    return std::string(name, length);
}

} // namespace

std::string PortDevicePath(const char* portName) {
    return kDeviceNamespace + std::string(portName);
}

bool enumeratePorts(PortRecord* table, int& stored, std::string& error) {
    stored = 0;
    // 1. A system older than SetupAPI's device interfaces is not scanned.
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!setupApi.getVersion(&version)) {
        return failWith(error, "Could not get OS version.");
    }
    if (version.dwMajorVersion < kFirstScannedMajorVersion) {
        stored = PORT_COUNT_UNKNOWN;
        return true;
    }
    // 2. The present devices with a COM-port interface.
    const DeviceList devices(setupApi.getClassDevs(&kComPortInterface, nullptr, nullptr,
                                                   DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!devices.Valid()) {
        return failWith(error, "SetupDiGetClassDevs failed.");
    }
    // 3. One detail buffer for every interface.
    DetailBuffer buffer;
    // 4. Each interface in the platform's order.
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        if (!setupApi.enumDeviceInterfaces(devices.Get(), nullptr, &kComPortInterface, index,
                                           &interfaceData)) {
            if (GetLastError() == ERROR_NO_MORE_ITEMS) {
                break;
            }
            return failWith(error, "SetupDiEnumDeviceInterfaces failed.");
        }
        std::memset(buffer.bytes, 0, sizeof buffer.bytes);
        PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail = buffer.detail();
        detail->cbSize = sizeof *detail;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!setupApi.getDeviceInterfaceDetail(devices.Get(), &interfaceData, detail, kDetailSize,
                                               nullptr, &device)) {
            return failWith(error, "SetupDiGetDeviceInterfaceDetail failed.");
        }
        // A port qualifies with both its friendly name and its description.
        const std::optional<std::string> friendly =
            textProperty(devices.Get(), device, SPDRP_FRIENDLYNAME);
        std::optional<std::string> description;
        if (friendly) {
            description = textProperty(devices.Get(), device, SPDRP_DEVICEDESC);
        }
        const bool qualifies = friendly && description;
        const std::optional<std::string> location =
            textProperty(devices.Get(), device, SPDRP_LOCATION_INFORMATION);
        const bool onUsb = location && location->compare(0, 3, kUsbLocationPrefix) == 0;
        const DeviceKey key(setupApi.openDevRegKey(devices.Get(), &device, DICS_FLAG_GLOBAL, 0,
                                                   DIREG_DEV, KEY_READ));
        if (!key || key.Get() == nullptr) {
            continue;
        }
        const std::optional<std::string> name = portNameOf(key.Get());
        if (!name || !qualifies) {
            continue;
        }
        if (stored == PORT_TABLE_SIZE) {
            continue; // the table is full: further ports are left out
        }
        PortRecord& record = table[stored++];
        record = PortRecord{};
        CopyText(record.devicePath,
                 std::string(detail->DevicePath, strnlen(detail->DevicePath, kDetailPathRoom)));
        CopyText(record.portName, *name);
        CopyText(record.friendlyName, *friendly);
        record.isUsb = onUsb ? 1 : 0;
        CopyText(record.deviceDescription, *description);
    }
    // 5. The list goes with its owner; then the named ports.
    AppendNamedPorts(NamedPortList(), kDeviceNamespace, table, stored);
    return true;
}

} // namespace comlane
