// The port scan on Windows: the present devices of the Ports class that
// SetupAPI lists, each with the port name its device key holds ("PortName"),
// its friendly name and description, and whether it sits on USB. Only COMn
// ports with both texts are kept (printer ports share the class), in name
// order; then the
// ports named in COMLANE_PORTS (named_ports.h). A port is opened as
// \\.\NAME, which also reaches COM10 and above.
#include "comlane_internal.h"
#include "named_ports.h"
#include "setupapi_calls.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace comlane {

SetupApiCalls setupApi = {
    ::SetupDiGetClassDevsA,        ::SetupDiEnumDeviceInfo, ::SetupDiGetDeviceRegistryPropertyA,
    ::SetupDiOpenDevRegKey,        ::RegQueryValueExA,      ::RegCloseKey,
    ::SetupDiDestroyDeviceInfoList};

namespace {

// The Ports (COM and LPT) device setup class.
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// The device list SetupAPI made, destroyed on every way out.
class DeviceList {
  public:
    explicit DeviceList(HDEVINFO devices) : devices_(devices) {}
    ~DeviceList() {
        if (valid()) {
            setupApi.destroyDeviceInfoList(devices_);
        }
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    bool valid() const { return devices_ != INVALID_HANDLE_VALUE; }
    HDEVINFO get() const { return devices_; }

  private:
    HDEVINFO devices_;
};

// A text property of DEVICE (a multi-string gives its first string), or ""
// when the device has none.
std::string textProperty(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    char text[TEXT_FIELD_SIZE + 2] = {};
    DWORD type = 0;
    if (!setupApi.getDeviceRegistryProperty(devices, &device, property, &type,
                                            reinterpret_cast<BYTE*>(text), TEXT_FIELD_SIZE,
                                            nullptr) ||
        (type != REG_SZ && type != REG_MULTI_SZ && type != REG_EXPAND_SZ)) {
        return {};
    }
    return std::string(text, strnlen(text, TEXT_FIELD_SIZE));
}

// The port name the device's own key holds, or "".
std::string portNameOf(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    HKEY key =
        setupApi.openDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == nullptr || key == INVALID_HANDLE_VALUE) {
        return {};
    }
    char name[TEXT_FIELD_SIZE] = {};
    DWORD type = 0;
    DWORD size = sizeof name - 1;
    const LSTATUS status =
        setupApi.queryValue(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    setupApi.closeKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) {
        return {};
    }
    return std::string(name, strnlen(name, sizeof name - 1));
}

// "COM" and a number, as the system names serial ports (any case).
bool isComPort(const std::string& name) {
    if (name.size() < 4 || name.size() > static_cast<size_t>(PORT_NAME_MAX) ||
        _strnicmp(name.c_str(), "COM", 3) != 0) {
        return false;
    }
    return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A device on USB: enumerated by the USB bus driver, its location given on
// a USB port, or a hardware id of the USB bus or with a USB vendor id
// (drivers with a bus of their own, such as FTDIBUS\COMPORT&VID_0403&PID_6001,
// keep the vendor id).
bool onUsb(const std::string& enumerator, const std::string& location,
           const std::string& hardwareId) {
    return _stricmp(enumerator.c_str(), "USB") == 0 || location.compare(0, 3, "USB") == 0 ||
           _strnicmp(hardwareId.c_str(), "USB\\", 4) == 0 ||
           hardwareId.find("VID_") != std::string::npos;
}

} // namespace

std::string PortDevicePath(const char* portName) {
    return kDeviceNamespace + std::string(portName);
}

bool enumeratePorts(PortRecord* table, int& stored, std::string& error) {
    stored = 0;
    const DeviceList devices(setupApi.getClassDevs(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT));
    if (!devices.valid()) {
        error = "Could not list the Ports class. (err=" + std::to_string(GetLastError()) + ")";
        return false;
    }
    std::vector<PortRecord> found;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; setupApi.enumDeviceInfo(devices.get(), index, &device); ++index) {
        const std::string name = portNameOf(devices.get(), device);
        if (!isComPort(name)) {
            continue; // a printer port, or a device without a port name
        }
        // A port qualifies with both its friendly name and its description.
        const std::string friendly = textProperty(devices.get(), device, SPDRP_FRIENDLYNAME);
        const std::string description = textProperty(devices.get(), device, SPDRP_DEVICEDESC);
        if (friendly.empty() || description.empty()) {
            continue;
        }
        PortRecord record{};
        CopyText(record.devicePath,
                 textProperty(devices.get(), device, SPDRP_PHYSICAL_DEVICE_OBJECT_NAME));
        CopyText(record.portName, name);
        CopyText(record.friendlyName, friendly);
        record.isUsb = onUsb(textProperty(devices.get(), device, SPDRP_ENUMERATOR_NAME),
                             textProperty(devices.get(), device, SPDRP_LOCATION_INFORMATION),
                             textProperty(devices.get(), device, SPDRP_HARDWAREID))
                           ? 1
                           : 0;
        CopyText(record.deviceDescription, description);
        found.push_back(record);
    }
    std::sort(found.begin(), found.end(), [](const PortRecord& a, const PortRecord& b) {
        return NaturalLess(a.portName, b.portName);
    });
    for (const PortRecord& record : found) {
        if (stored == PORT_TABLE_SIZE) {
            break; // the table is full: further ports are left out
        }
        table[stored++] = record;
    }
    AppendNamedPorts(NamedPortList(), kDeviceNamespace, table, stored);
    return true;
}

} // namespace comlane
