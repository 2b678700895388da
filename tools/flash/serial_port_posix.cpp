// Serial port names on POSIX (serial_port.h).
#include "serial_port.h"

#include "named_ports.h"

#include <cstdlib>

namespace pw::flash {
namespace {

constexpr char kDeviceFolder[] = "/dev";

} // namespace

std::string PortNameOf(const std::string& given, std::string& node, std::string& error) {
    // A name without a slash, such as ttyUSB0, is returned as given, with NODE left unset.
    if (given.find('/') == std::string::npos) {
        return given;
    }
    std::string reason;
    if (!comlane::ResolvePortPath(given, node, reason)) {
        error = given + ": " + reason;
        return {};
    }
    std::string name = comlane::PortNameInside(kDeviceFolder, node);
    if (name.empty()) {
        // The error tells a node that fails to open as a terminal, with its reason, from a
        // terminal outside /dev.
        error = !comlane::OpensAsTerminal(node, reason)
                    ? given + " " + reason
                    : given + " leads to " + node + ", which is no device in " + kDeviceFolder;
    }
    return name;
}

void NamePortForLibrary(const std::string& node) {
    const std::string list = comlane::AppendToPortList(comlane::NamedPortList(), node);
    // The final 1 replaces the variable; the new list already holds what the operator named there.
    setenv(comlane::kNamedPortsVariable, list.c_str(), 1);
}

} // namespace pw::flash
