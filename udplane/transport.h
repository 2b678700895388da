// What udplane asks of the platform's socket interface: IPv4 datagram sockets,
// blocking, with a receive timeout. One implementation is built, chosen by
// CMake: transport_posix.cpp (BSD sockets) or transport_win32.cpp (Winsock 2).
// Error numbers are the platform's own (errno, or WSAGetLastError); the
// family's logic and its statuses stay in udplane.cpp.
#ifndef UDPLANE_TRANSPORT_H
#define UDPLANE_TRANSPORT_H

#include "handle/unique_handle.h"
#include "lk/lk.h"

#include <cstdint>

namespace udplane {

// The numbers the debug lines show for a NULL buffer and for a handle the
// library did not open (EFAULT/EBADF, or WSAEFAULT/WSAENOTSOCK).
extern const int kBadPointerError;
extern const int kNotOurSocketError;

// Starts the socket library; false, with nothing left started, when it cannot
// be started at the version the library needs (Winsock 2.0). Nothing to start
// on POSIX.
bool StartSocketLibrary() noexcept;

// The platform's error number of the last failed socket call.
int LastSocketError() noexcept;

struct SocketTraits {
    using Handle = LK_HANDLE;
    static constexpr LK_HANDLE kInvalid = LK_INVALID_HANDLE;
    static void Close(LK_HANDLE socket) noexcept;
};
using UniqueSocket = pw::UniqueHandle<SocketTraits>;

// A new IPv4 datagram socket (on Windows created overlapped-capable, used with
// blocking calls only); invalid on failure.
UniqueSocket CreateDatagramSocket() noexcept;
// Binds to 0.0.0.0 and a port the platform picks.
bool BindAnyPort(LK_HANDLE socket) noexcept;
// Sets the receive timeout (and, where the platform needs it, asks for
// port-unreachable reports on the unconnected socket).
bool SetReceiveTimeout(LK_HANDLE socket, uint32_t milliseconds) noexcept;

// Receives one datagram of at most SIZE bytes, from any sender, waiting up to
// the receive timeout: its length (0 for an empty datagram), or -1 with the
// error in *ERROR. A datagram longer than SIZE is gone and fails with the
// platform's message-too-long number.
int64_t ReceiveDatagram(LK_HANDLE socket, uint8_t* buffer, uint32_t size, int* error) noexcept;

// Sends SIZE bytes as one datagram to ADDRESS_TEXT (parsed by inet_addr at
// each call):PORT. The bytes sent, or -1 with the error in *ERROR.
int64_t SendDatagram(LK_HANDLE socket, const uint8_t* data, uint32_t size, const char* addressText,
                     uint16_t port, int* error) noexcept;

// The bytes waiting on the socket (FIONREAD); false when the query fails.
bool QueuedBytes(LK_HANDLE socket, uint32_t* count) noexcept;

// What a one-byte peek found after waiting up to the receive timeout.
enum class PeekResult {
    Data,          // a datagram is queued (nothing was taken off)
    EmptyDatagram, // an empty datagram is queued: the peek returned 0
    Reset,         // an earlier datagram was refused at the target's port
    Nothing,       // the timeout ended, or another error
};
PeekResult PeekWaiting(LK_HANDLE socket) noexcept;

// Takes every datagram and error report off the socket without waiting, at
// most LIMIT datagrams.
void DiscardWaiting(LK_HANDLE socket, int limit) noexcept;

} // namespace udplane

#endif // UDPLANE_TRANSPORT_H
