// The port scan on Linux: the serial ports that sysfs lists under class/tty
// with a real device behind them, in name order, then the ports named in
// COMLANE_PORTS (named_ports.h). A port is opened by its node in the device
// folder.
#include "comlane_internal.h"
#include "handle/unique_handle.h"
#include "named_ports.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace comlane {

namespace {

std::string& sysRootPath() {
    static std::string path = "/sys";
    return path;
}

std::string& devRootPath() {
    static std::string path = "/dev";
    return path;
}

// The fully resolved form of PATH, or "" when it does not lead anywhere.
std::string resolved(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return {};
    }
    std::string result(real);
    std::free(real);
    return result;
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The name that the link at PATH (e.g. a device's "driver" or "subsystem")
// points to, or "" without such a link.
std::string linkTargetName(const std::string& path) {
    std::string target = resolved(path);
    return target.empty() ? std::string() : baseName(target);
}

// A one-line sysfs attribute without its line end and trailing blanks.
std::string readAttribute(const std::string& path) {
    const pw::UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        return {};
    }
    char text[512];
    ssize_t length = read(file.Get(), text, sizeof text - 1);
    if (length <= 0) {
        return {};
    }
    std::string value(text, static_cast<size_t>(length));
    size_t lineEnd = value.find('\n');
    if (lineEnd != std::string::npos) {
        value.resize(lineEnd);
    }
    while (!value.empty() &&
           (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
        value.pop_back();
    }
    return value;
}

// The device and its ancestors inside the sysfs tree, nearest first.
std::vector<std::string> deviceChain(const std::string& device, const std::string& top) {
    std::vector<std::string> chain;
    const std::string inside = top == "/" ? top : top + "/";
    for (std::string path = device;
         path.size() > inside.size() && path.compare(0, inside.size(), inside) == 0;
         path = parentOf(path)) {
        chain.push_back(path);
    }
    return chain;
}

// A legacy 8250 port exists as a node whether or not a UART answers behind it:
// only the driver's own idea of the UART type tells.
bool uartKnown(const std::string& node) {
    const pw::UniqueFd port(open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!port) {
        return false;
    }
    serial_struct info{};
    return ioctl(port.Get(), TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
}

// Fills RECORD for the tty NAME; false when the port does not qualify.
bool describePort(const std::string& name, const std::string& sysTop, PortRecord& record) {
    if (name.empty() || name.size() > static_cast<size_t>(PORT_NAME_MAX)) {
        return false;
    }
    // No device behind the entry: a virtual terminal, a pty or the console.
    std::string device = resolved(sysRootPath() + "/class/tty/" + name + "/device");
    if (device.empty()) {
        return false;
    }
    std::vector<std::string> chain = deviceChain(device, sysTop);
    if (chain.empty()) {
        chain.push_back(device);
    }

    // The port's driver. Newer kernels put the serial core's own port device
    // between the tty and the hardware; the hardware's driver says more.
    std::string description;
    for (const std::string& path : chain) {
        if (linkTargetName(path + "/subsystem") == "serial-base") {
            continue;
        }
        description = linkTargetName(path + "/driver");
        break;
    }
    bool legacy8250 = false;
    bool isUsb = false;
    bool usbDeviceSeen = false;
    std::string product;
    for (const std::string& path : chain) {
        if (linkTargetName(path + "/driver") == "serial8250") {
            legacy8250 = true;
        }
        if (linkTargetName(path + "/subsystem") == "usb") {
            isUsb = true;
            // The nearest USB device (not an interface of it: those have no
            // vendor id) names the product; hubs further up do not.
            if (!usbDeviceSeen && access((path + "/idVendor").c_str(), F_OK) == 0) {
                usbDeviceSeen = true;
                product = readAttribute(path + "/product");
            }
        }
    }
    std::string label = isUsb && !product.empty() ? product : description;
    std::string friendly = label.empty() ? std::string() : label + " (" + name + ")";
    if (friendly.empty() || description.empty()) {
        return false;
    }
    if (legacy8250 && !uartKnown(PortDevicePath(name.c_str()))) {
        return false;
    }
    record = PortRecord{};
    CopyText(record.devicePath, device);
    CopyText(record.portName, name);
    CopyText(record.friendlyName, friendly);
    record.isUsb = isUsb ? 1 : 0;
    CopyText(record.deviceDescription, description);
    return true;
}

} // namespace

void SetScanRoots(const std::string& sysRoot, const std::string& devRoot) {
    sysRootPath() = sysRoot;
    devRootPath() = devRoot;
}

std::string PortDevicePath(const char* portName) { return devRootPath() + "/" + portName; }

bool enumeratePorts(PortRecord* table, int& stored, std::string& error) {
    stored = 0;
    std::string classDir = sysRootPath() + "/class/tty";
    DIR* dir = opendir(classDir.c_str());
    if (dir == nullptr) {
        error = "Could not open " + classDir + ". (err=" + std::to_string(errno) + ")";
        return false;
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        std::string name(entry->d_name);
        if (name != "." && name != "..") {
            names.push_back(std::move(name));
        }
        errno = 0;
    }
    int readError = errno;
    closedir(dir);
    if (readError != 0) {
        error = "Could not read " + classDir + ". (err=" + std::to_string(readError) + ")";
        return false;
    }
    std::sort(names.begin(), names.end(), NaturalLess);

    // Device paths are compared in their resolved form.
    std::string sysTop = resolved(sysRootPath());
    if (sysTop.empty()) {
        sysTop = sysRootPath();
    }
    for (const std::string& name : names) {
        if (stored == PORT_TABLE_SIZE) {
            break; // the table is full: further ports are left out
        }
        PortRecord record;
        if (describePort(name, sysTop, record)) {
            table[stored++] = record;
        }
    }
    AppendNamedPorts(NamedPortList(), devRootPath(), table, stored);
    return true;
}

} // namespace comlane
