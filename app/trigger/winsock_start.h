// Windows only: the Winsock start and release that the bootload-mode request
// makes (trigger_win32.cpp), through one table, so that a test can put in
// what Wine cannot show: a socket library that does not start, or starts at
// another version than the 1.1 the request asks for.
#pragma once

#include <winsock2.h>

namespace pw::trigger_system {

struct WinsockStart {
    int(WSAAPI* startup)(WORD version, LPWSADATA data);
    int(WSAAPI* cleanup)();
};

// The system's own calls, unless a test replaced them.
extern WinsockStart winsockStart;

} // namespace pw::trigger_system
