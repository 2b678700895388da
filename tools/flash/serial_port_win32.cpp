// Serial port names on Windows (serial_port.h): the library lists "COM3";
// "com3" names the same port (Windows's device names know no case), and so
// does the device path "\\.\COM10" that ports above COM9 need elsewhere.
// Every port given is named to the library: its SetupAPI scan lists only the
// ports a driver announces there (not a virtual pair's, not Wine's), and a
// port it lists already is left alone.
#include "serial_port.h"

#include "named_ports.h"

#include <windows.h>

#include <string_view>

namespace pw::flash {
namespace {

// The device namespace as some write it, with forward slashes.
constexpr std::string_view kSlashedNamespace = "//./";

} // namespace

std::string PortNameOf(const std::string& given, std::string& node, std::string& error) {
    std::string entry = given;
    if (std::string_view(entry).substr(0, kSlashedNamespace.size()) == kSlashedNamespace) {
        entry.replace(0, kSlashedNamespace.size(), comlane::kDeviceNamespace);
    }
    std::string reason;
    std::string name;
    if (comlane::ResolvePortPath(entry, node, reason)) {
        name = comlane::PortNameInside(comlane::kDeviceNamespace, node);
    }
    if (name.empty()) {
        node.clear();
        error = given + ": no port name (COM3, or \\\\.\\COM10)";
    }
    return name;
}

void NamePortForLibrary(const std::string& node) {
    const std::string list = comlane::AppendToPortList(comlane::NamedPortList(), node);
    SetEnvironmentVariableA(comlane::kNamedPortsVariable, list.c_str());
}

} // namespace pw::flash
