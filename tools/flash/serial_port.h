// The serial port a --serial value names, as the serial link library lists
// it, one file per platform: serial_port_posix.cpp (a name such as ttyUSB0,
// or a path: /dev/ttyUSB0, /dev/serial/by-id/..., a link to a port, resolved
// to its node in /dev), serial_port_win32.cpp (COM3, com3 or the device path
// \\.\COM10).
#pragma once

#include <string>

namespace pw::flash {

// The port's name in the library's list; empty, with ERROR set, when GIVEN
// leads nowhere.
std::string PortNameOf(const std::string& given, std::string& error);

// The port's system path, as an operator would write it, for messages.
std::string PortPathOf(const std::string& name);

} // namespace pw::flash
