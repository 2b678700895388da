// The named ports' probes on Windows: an entry is a device name (COM7,
// CNCA0) or the same in the device namespace (\\.\COM7), and a serial line is
// a device that opens and answers GetCommState.
#include "handle/unique_handle.h"
#include "named_ports.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace comlane {

namespace {

// The system's text for ERROR, with its number: "Access is denied. (5)".
std::string systemText(DWORD error) {
    char text[256] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    while (length > 0 &&
           (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) {
        --length;
    }
    std::string result(text, length);
    return (result.empty() ? std::string("error") : result) + " (" + std::to_string(error) + ")";
}

} // namespace

std::string NamedPortList() {
    const DWORD size = GetEnvironmentVariableA(kNamedPortsVariable, nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::string value(size, '\0');
    const DWORD length = GetEnvironmentVariableA(kNamedPortsVariable, value.data(), size);
    value.resize(length < size ? length : 0);
    return value;
}

bool ResolvePortPath(const std::string& entry, std::string& node, std::string& reason) {
    const size_t prefix = std::strlen(kDeviceNamespace);
    const std::string name =
        entry.compare(0, prefix, kDeviceNamespace) == 0 ? entry.substr(prefix) : entry;
    // A device name has no folder and no drive; the namespace itself (the
    // device folder) is the one entry without a name.
    if (name.find_first_of("\\/:") != std::string::npos) {
        reason = "not a device name";
        return false;
    }
    // Device names are the same in any case; the system's ports are listed
    // in capitals (COM3), so a named com3 is found listed already.
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    node = kDeviceNamespace + upper;
    return true;
}

bool OpensAsTerminal(const std::string& node, std::string& reason) {
    const pw::UniqueFileHandle port(CreateFileA(node.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
    if (!port) {
        reason = "cannot be opened (" + systemText(GetLastError()) + ")";
        return false;
    }
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!GetCommState(port.Get(), &settings)) {
        reason = "is not a serial line (" + systemText(GetLastError()) + ")";
        return false;
    }
    return true;
}

} // namespace comlane
