// The Winsock calls udplane's Windows transport makes, through one table, so
// that a test can put in what Wine cannot show: a connection reset (10054)
// after a port-unreachable report, where Wine reports a timeout, and a socket
// library that starts at another version than 2.0.
#ifndef UDPLANE_WINSOCK_CALLS_H
#define UDPLANE_WINSOCK_CALLS_H

#include <winsock2.h>

namespace udplane {

struct WinsockCalls {
    int(WSAAPI* startup)(WORD version, LPWSADATA data);
    int(WSAAPI* cleanup)();
    int(WSAAPI* lastError)();
    int(WSAAPI* recv)(SOCKET socket, char* buffer, int size, int flags);
    int(WSAAPI* recvfrom)(SOCKET socket, char* buffer, int size, int flags, sockaddr* from,
                          int* fromSize);
    int(WSAAPI* ioctl)(SOCKET socket, long command, u_long* argument);
};

// The system's own calls, unless a test replaced them.
extern WinsockCalls winsock;

} // namespace udplane

#endif // UDPLANE_WINSOCK_CALLS_H
