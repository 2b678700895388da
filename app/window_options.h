// The window program's own options, one table for the Linux and the Windows
// program alike:
//   --bootloader-address A   the fixed link address field shows A, and Open
//                            connects there, instead of 192.168.1.250
#pragma once

#include "command_line.h"
#include "connection/connection.h"

#include <string>

namespace pw {

struct WindowOptions {
    Ipv4Address bootloaderAddress = kFixedLinkAddress;
};

inline bool ApplyBootloaderAddress(WindowOptions& o, const std::string& value, std::string& error) {
    if (!pwtools::ParseIpv4Address(value, o.bootloaderAddress)) {
        error = "not an IPv4 address: " + value;
        return false;
    }
    return true;
}

inline constexpr pwtools::Option<WindowOptions> kWindowOptions[] = {
    {"bootloader-address", "A",
     "the fixed link address field shows A (and Open connects there)\n"
     "instead of 192.168.1.250",
     ApplyBootloaderAddress},
};

} // namespace pw
