// A Winsock start and release in place of the system's, for the seams of the
// Windows transports (udplane/winsock_calls.h, app/trigger/winsock_start.h):
// each case sets the answer and counts the calls.
#pragma once

#include <winsock2.h>

namespace winsock_fakes {

// The fakes' answers, set by each case.
inline int fakeResult = 0; // what the fake calls return when not 0
inline WORD fakeVersion = 0;
inline int startups = 0;
inline int cleanups = 0;

inline int WSAAPI FakeStartup(WORD, LPWSADATA data) {
    ++startups;
    if (fakeResult != 0) {
        return fakeResult;
    }
    data->wVersion = fakeVersion;
    return 0;
}

inline int WSAAPI FakeCleanup() {
    ++cleanups;
    return 0;
}

} // namespace winsock_fakes
