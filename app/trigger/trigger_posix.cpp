// The bootload-mode request's sockets on POSIX (trigger_system.h): BSD
// sockets, a non-blocking connect waited for with poll, the later waits as
// socket options. There is no socket library to start.
#include "trigger/trigger_system.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace pw::trigger_system {
namespace {

// Turns the pointer-sized socket back into a descriptor; kNoTriggerSocket (-1) stays -1.
int fdOf(TriggerSocket socket) { return static_cast<int>(socket); }

// Reads the flags first so that only O_NONBLOCK changes. False when either fcntl call fails.
bool SetBlocking(int fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        return false;
    }
    return fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

} // namespace

// There is nothing to start on POSIX, so Started is always true and the destructor has nothing to
// release.
SocketLibrary::SocketLibrary() noexcept : started_(true) {}
SocketLibrary::~SocketLibrary() = default;

void CloseSocket(TriggerSocket socket) noexcept { ::close(fdOf(socket)); }

// inet_pton gives 1 only for a complete dotted-decimal IPv4 address. s_addr is already in network
// byte order, as ConnectWithin expects.
std::optional<uint32_t> ParseAddress(const char* text) {
    in_addr address{};
    if (inet_pton(AF_INET, text, &address) != 1) {
        return std::nullopt;
    }
    return address.s_addr;
}

// SOCK_CLOEXEC keeps the descriptor out of programs started with exec. A failed socket call
// returns -1, which equals kInvalid, so the Socket is empty.
Socket OpenStreamSocket() {
    return Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
}

bool ConnectWithin(TriggerSocket socket, uint32_t address, uint16_t port, uint32_t waitMs) {
    const int fd = fdOf(socket);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    // Non-blocking, connect returns at once with EINPROGRESS, so the wait below is bounded by
    // waitMs rather than by the system's own connect timeout.
    if (!SetBlocking(fd, false)) {
        return false;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        if (errno != EINPROGRESS) {
            return false;
        }
        using Clock = std::chrono::steady_clock;
        // The deadline is fixed once, so a poll interrupted by a signal resumes with only the time
        // that is left, not with the full wait again.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        pollfd pending{fd, POLLOUT, 0};
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The remaining time is truncated to milliseconds. At or past the deadline, poll gets
            // 0 and checks once without waiting.
            const int ready = ::poll(&pending, 1, left.count() > 0 ? int(left.count()) : 0);
            if (ready > 0) {
                break;
            }
            if (ready == 0 || errno != EINTR) {
                return false; // gave up, or poll itself failed
            }
        }
        int error = 0;
        socklen_t size = sizeof error;
        // POLLOUT is also reported when the connect failed, so SO_ERROR is what tells a refused
        // connect from a finished one.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            return false;
        }
    }
    // Also reached when connect succeeded at once. Blocking again, the later send and receive are
    // bounded by the SetWaits options instead.
    return SetBlocking(fd, true);
}

bool SetWaits(TriggerSocket socket, uint32_t waitMs) {
    timeval limit{};
    // The milliseconds are split into seconds and microseconds, e.g. 1500 gives 1 s and 500000 us.
    limit.tv_sec = static_cast<time_t>(waitMs / 1000);
    limit.tv_usec = static_cast<suseconds_t>((waitMs % 1000) * 1000);
    return setsockopt(fdOf(socket), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
           setsockopt(fdOf(socket), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

bool SendOnce(TriggerSocket socket, std::string_view data) {
    // MSG_NOSIGNAL: a peer that has gone makes the send fail, not the program.
    return ::send(fdOf(socket), data.data(), data.size(), MSG_NOSIGNAL) >= 0;
}

// Retries only on EINTR. A return of 0 (the peer closed) counts as Data and leaves the buffer
// untouched; an expired SO_RCVTIMEO shows as EAGAIN or EWOULDBLOCK.
Received ReceiveOnce(TriggerSocket socket, uint8_t* buffer, size_t size) {
    ssize_t received;
    do {
        received = ::recv(fdOf(socket), buffer, size, 0);
    } while (received < 0 && errno == EINTR);
    if (received >= 0) {
        return Received::Data;
    }
    return errno == EAGAIN || errno == EWOULDBLOCK ? Received::TimedOut : Received::Failed;
}

} // namespace pw::trigger_system
