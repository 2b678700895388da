// Serial port names on Windows (serial_port.h): the library lists "COM3";
// "com3" names the same port (Windows's device names know no case), and so
// does the device path "\\.\COM10" that ports above COM9 need elsewhere.
#include "serial_port.h"

#include <cctype>
#include <string_view>

namespace pw::flash {
namespace {

constexpr std::string_view kDevicePrefixes[] = {"\\\\.\\", "//./"};

} // namespace

std::string PortNameOf(const std::string& given, std::string& error) {
    std::string name = given;
    for (std::string_view prefix : kDevicePrefixes) {
        if (std::string_view(name).substr(0, prefix.size()) == prefix) {
            name.erase(0, prefix.size());
            break;
        }
    }
    if (name.empty() || name.find_first_of("\\/:") != std::string::npos) {
        error = given + ": no port name (COM3, or \\\\.\\COM10)";
        return {};
    }
    for (char& c : name) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

std::string PortPathOf(const std::string& name) { return "\\\\.\\" + name; }

} // namespace pw::flash
