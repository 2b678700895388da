// udplane's transport over Winsock 2. The socket library is asked for, and
// must give, version 2.0. A datagram refused at the target's port comes back
// to the socket as a connection reset (WSAECONNRESET, 10054) on a later
// receive.
#include "transport.h"
#include "winsock_calls.h"

#include <ws2tcpip.h>

namespace udplane {

WinsockCalls winsock = {::WSAStartup, ::WSACleanup, ::WSAGetLastError,
                        ::recv,       ::recvfrom,   ::ioctlsocket};

const int kBadPointerError = WSAEFAULT;
const int kNotOurSocketError = WSAENOTSOCK;

namespace {

constexpr WORD kSocketLibraryVersion = MAKEWORD(2, 0);

SOCKET socketOf(LK_HANDLE handle) { return static_cast<SOCKET>(static_cast<uint32_t>(handle)); }

// True when something waits on the socket (a datagram or an error report).
bool somethingWaits(SOCKET s) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval none{0, 0};
    return select(0, &readable, nullptr, nullptr, &none) == 1;
}

} // namespace

bool StartSocketLibrary() noexcept {
    WSADATA data{};
    if (winsock.startup(kSocketLibraryVersion, &data) != 0) {
        return false;
    }
    if (data.wVersion != kSocketLibraryVersion) {
        winsock.cleanup(); // started, but not at the version we need
        return false;
    }
    return true;
}

int LastSocketError() noexcept { return winsock.lastError(); }

void SocketTraits::Close(LK_HANDLE handle) noexcept { closesocket(socketOf(handle)); }

UniqueSocket CreateDatagramSocket() noexcept {
    const SOCKET s = WSASocketA(AF_INET, SOCK_DGRAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
    return UniqueSocket(s == INVALID_SOCKET ? LK_INVALID_HANDLE : static_cast<LK_HANDLE>(s));
}

bool BindAnyPort(LK_HANDLE handle) noexcept {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(0);
    return bind(socketOf(handle), reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

bool SetReceiveTimeout(LK_HANDLE handle, uint32_t milliseconds) noexcept {
    const DWORD timeout = milliseconds;
    return setsockopt(socketOf(handle), SOL_SOCKET, SO_RCVTIMEO,
                      reinterpret_cast<const char*>(&timeout), sizeof timeout) == 0;
}

int64_t ReceiveDatagram(LK_HANDLE handle, uint8_t* buffer, uint32_t size, int* error) noexcept {
    sockaddr_in sender{};
    int senderSize = sizeof sender;
    // A datagram longer than the buffer fails with WSAEMSGSIZE and is gone.
    const int received =
        winsock.recvfrom(socketOf(handle), reinterpret_cast<char*>(buffer), static_cast<int>(size),
                         0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (received == SOCKET_ERROR) {
        *error = winsock.lastError();
        return -1;
    }
    return received;
}

int64_t SendDatagram(LK_HANDLE handle, const uint8_t* data, uint32_t size, const char* addressText,
                     uint16_t port, int* error) noexcept {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = inet_addr(addressText);
    const int sent =
        sendto(socketOf(handle), reinterpret_cast<const char*>(data), static_cast<int>(size), 0,
               reinterpret_cast<sockaddr*>(&target), sizeof target);
    if (sent == SOCKET_ERROR) {
        *error = winsock.lastError();
        return -1;
    }
    return sent;
}

bool QueuedBytes(LK_HANDLE handle, uint32_t* count) noexcept {
    u_long queued = 0;
    if (winsock.ioctl(socketOf(handle), static_cast<long>(FIONREAD), &queued) != 0) {
        return false;
    }
    *count = static_cast<uint32_t>(queued);
    return true;
}

PeekResult PeekWaiting(LK_HANDLE handle) noexcept {
    char scratch;
    const int peeked = winsock.recv(socketOf(handle), &scratch, 1, MSG_PEEK);
    if (peeked == 0) {
        return PeekResult::EmptyDatagram;
    }
    if (peeked > 0) {
        return PeekResult::Data;
    }
    // Only a failed peek has an error of its own: a reset, a timeout, or a
    // datagram longer than the one byte peeked (WSAEMSGSIZE: data is queued).
    switch (winsock.lastError()) {
    case WSAECONNRESET:
        return PeekResult::Reset;
    case WSAEMSGSIZE:
        return PeekResult::Data;
    default:
        return PeekResult::Nothing;
    }
}

void DiscardWaiting(LK_HANDLE handle, int limit) noexcept {
    const SOCKET s = socketOf(handle);
    char scratch;
    // Each receive takes one datagram (a longer one fails with WSAEMSGSIZE
    // and is gone) or one reset report off the socket; select says whether
    // anything is left, so nothing waits.
    for (int i = 0; i < limit && somethingWaits(s); ++i) {
        winsock.recv(s, &scratch, sizeof scratch, 0);
    }
}

} // namespace udplane
