// The bootload-mode request's sockets on Windows (trigger_system.h): Winsock
// started at version 1.1 and required at it, a non-blocking connect waited for
// with select, the later waits as socket options (milliseconds).
#include "trigger/trigger_system.h"
#include "trigger/winsock_start.h"

#include <ws2tcpip.h>

namespace pw::trigger_system {

// Both calls go through this table, so the SocketLibrary constructor and destructor use whatever a
// test has put here in place of the system's own.
WinsockStart winsockStart = {::WSAStartup, ::WSACleanup};

namespace {

// This is compared whole against WSADATA.wVersion, so both the major and the minor number must
// match.
constexpr WORD kSocketLibraryVersion = MAKEWORD(1, 1);

SOCKET socketOf(TriggerSocket socket) { return static_cast<SOCKET>(socket); }

// A nonzero FIONBIO argument turns non-blocking mode on, and 0 turns it off.
bool SetBlocking(SOCKET s, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(s, static_cast<long>(FIONBIO), &nonBlocking) == 0;
}

} // namespace

// started_ stays false on every failure, so the destructor makes no cleanup call that has no
// matching successful startup.
SocketLibrary::SocketLibrary() noexcept {
    WSADATA data{};
    if (winsockStart.startup(kSocketLibraryVersion, &data) != 0) {
        return;
    }
    if (data.wVersion != kSocketLibraryVersion) {
        // startup succeeded and was counted, so it needs its own cleanup even though the library
        // is refused.
        winsockStart.cleanup(); // started, but not at the version asked for
        return;
    }
    started_ = true;
}

SocketLibrary::~SocketLibrary() {
    if (started_) {
        winsockStart.cleanup();
    }
}

void CloseSocket(TriggerSocket socket) noexcept { closesocket(socketOf(socket)); }

std::optional<uint32_t> ParseAddress(const char* text) {
    in_addr address{};
    if (inet_pton(AF_INET, text, &address) != 1) {
        return std::nullopt;
    }
    return address.s_addr;
}

Socket OpenStreamSocket() {
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Not inherited by the programs this one starts.
    if (s != INVALID_SOCKET) {
        // Clears the inherit flag on the socket handle; the result of this call is not checked.
        SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    }
    // INVALID_SOCKET becomes kNoTriggerSocket, so the empty Socket closes nothing.
    return Socket(s == INVALID_SOCKET ? kNoTriggerSocket : static_cast<TriggerSocket>(s));
}

bool ConnectWithin(TriggerSocket socket, uint32_t address, uint16_t port, uint32_t waitMs) {
    const SOCKET s = socketOf(socket);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    if (!SetBlocking(s, false)) {
        return false;
    }
    if (::connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        // A pending non-blocking connect reports WSAEWOULDBLOCK; any other error ends the connect
        // here.
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            return false;
        }
        // Connected: writable; refused: in the exceptions.
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval limit{};
        limit.tv_sec = static_cast<long>(waitMs / 1000);
        // select takes a timeval, e.g. 2500 ms gives 2 s and 500000 us.
        limit.tv_usec = static_cast<long>((waitMs % 1000) * 1000);
        // Winsock ignores select's first argument. Only a writable socket counts as connected; a
        // socket in the exception set alone is a refused connect.
        if (select(0, nullptr, &writable, &failed, &limit) != 1 || !FD_ISSET(s, &writable)) {
            return false; // gave up, refused, or select itself failed
        }
        int error = 0;
        int size = sizeof error;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0 ||
            error != 0) {
            return false;
        }
    }
    return SetBlocking(s, true);
}

bool SetWaits(TriggerSocket socket, uint32_t waitMs) {
    // On Winsock, SO_RCVTIMEO and SO_SNDTIMEO take a DWORD in milliseconds rather than a timeval,
    // so waitMs passes through unchanged.
    const DWORD limit = waitMs;
    const auto* value = reinterpret_cast<const char*>(&limit);
    return setsockopt(socketOf(socket), SOL_SOCKET, SO_RCVTIMEO, value, sizeof limit) == 0 &&
           setsockopt(socketOf(socket), SOL_SOCKET, SO_SNDTIMEO, value, sizeof limit) == 0;
}

bool SendOnce(TriggerSocket socket, std::string_view data) {
    return ::send(socketOf(socket), data.data(), static_cast<int>(data.size()), 0) != SOCKET_ERROR;
}

// A return of 0 (the peer closed) counts as Data. An expired receive wait shows as WSAETIMEDOUT.
Received ReceiveOnce(TriggerSocket socket, uint8_t* buffer, size_t size) {
    const int received =
        ::recv(socketOf(socket), reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
    if (received != SOCKET_ERROR) {
        return Received::Data;
    }
    return WSAGetLastError() == WSAETIMEDOUT ? Received::TimedOut : Received::Failed;
}

} // namespace pw::trigger_system
