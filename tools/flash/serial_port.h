// The serial port a --serial value names, as the serial link library lists
// it, one file per platform: serial_port_posix.cpp (a name such as ttyUSB0,
// or a path: /dev/ttyUSB0, /dev/serial/by-id/..., a pty, a link to one,
// resolved to its node in /dev), serial_port_win32.cpp (COM3, com3 or the
// device path \\.\COM10).
//
// A port the library's own scan may not find (a pty has no device behind it;
// Windows lists only the ports its drivers announce) is named to the library
// in COMLANE_PORTS (comlane/named_ports.h) before the library is loaded.
#pragma once

#include <cstdint>
#include <string>

namespace pw::flash {

// The most ports a listing is walked through.
constexpr uint32_t kMaxListedPorts = 256;

// The number of ports to walk through after the serial link library wrote
// WRITTEN as its count: none when it wrote -1 (a system too old to list its
// ports), and never more than kMaxListedPorts.
constexpr uint32_t ListedPortCount(uint32_t written) {
    return static_cast<int32_t>(written) < 0 ? 0
           : written > kMaxListedPorts       ? kMaxListedPorts
                                             : written;
}

// The port's name in the library's list: "pts/3" for a path to /dev/pts/3,
// "COM10" for \\.\COM10. NODE is the node to name to the library (empty when
// there is none: a plain name on POSIX). Empty, with ERROR set, when GIVEN
// leads nowhere or to no port.
std::string PortNameOf(const std::string& given, std::string& node, std::string& error);

// Appends NODE to COMLANE_PORTS in this process's environment, after what the
// operator named there, so that the serial link library loaded next lists it.
void NamePortForLibrary(const std::string& node);

} // namespace pw::flash
