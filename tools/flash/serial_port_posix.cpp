// Serial port names on POSIX (serial_port.h).
#include "serial_port.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pw::flash {
namespace {

constexpr char kDeviceFolder[] = "/dev/";

} // namespace

std::string PortNameOf(const std::string& given, std::string& error) {
    if (given.find('/') == std::string::npos) {
        return given;
    }
    char* real = realpath(given.c_str(), nullptr);
    if (real == nullptr) {
        error = given + ": " + std::strerror(errno);
        return {};
    }
    std::string node(real);
    std::free(real);
    if (node.rfind(kDeviceFolder, 0) != 0) {
        error = given + " leads to " + node + ", which is no device in " + kDeviceFolder;
        return {};
    }
    return node.substr(std::strlen(kDeviceFolder));
}

std::string PortPathOf(const std::string& name) { return kDeviceFolder + name; }

} // namespace pw::flash
