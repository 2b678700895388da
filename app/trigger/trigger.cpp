#include "trigger/trigger.h"

#include "handle/unique_handle.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace pw {
namespace {

// Longest dotted-decimal IPv4 text, "255.255.255.255".
constexpr size_t kAddressTextMax = 15;

bool ParseAddress(std::string_view text, in_addr& address) {
    if (text.size() > kAddressTextMax) {
        return false;
    }
    char buffer[kAddressTextMax + 1] = {};
    std::memcpy(buffer, text.data(), text.size());
    return inet_pton(AF_INET, buffer, &address) == 1;
}

bool SetBlocking(int fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        return false;
    }
    return fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

// Connects FD to TARGET, giving up after WAITMS.
bool ConnectWithin(int fd, const sockaddr_in& target, uint32_t waitMs) {
    if (!SetBlocking(fd, false)) {
        return false;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        if (errno != EINPROGRESS) {
            return false;
        }
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        pollfd pending{fd, POLLOUT, 0};
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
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
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            return false;
        }
    }
    return SetBlocking(fd, true);
}

bool SetWaits(int fd, uint32_t waitMs) {
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(waitMs / 1000);
    limit.tv_usec = static_cast<suseconds_t>((waitMs % 1000) * 1000);
    return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
           setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

} // namespace

bool sendTriggerRequest(int socketFd, std::string_view request, TriggerReply& reply) {
    reply.fill(0);
    // MSG_NOSIGNAL: a peer that has gone makes the send fail, not the program.
    if (::send(socketFd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
        return false;
    }
    ssize_t received;
    do {
        received = ::recv(socketFd, reply.data(), reply.size(), 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        // A receive that ran out of time has simply not heard "OK".
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return true;
}

bool IsTriggerReplyOk(const TriggerReply& reply) {
    const auto* text = reinterpret_cast<const char*>(reply.data());
    return std::string_view(text, strnlen(text, reply.size())) == kTriggerReplyOk;
}

TriggerOutcome RequestBootloadMode(std::string_view addressText, uint32_t waitMs) {
    // There is no socket library to start on this platform, so the start-up
    // check of the library's version ("Wrong WinSock version.") cannot fail.
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(kTriggerPort);
    if (!ParseAddress(addressText, target.sin_addr)) {
        return TriggerOutcome::CannotConnect;
    }
    const UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!socket) {
        return TriggerOutcome::InvalidSocket;
    }
    if (!ConnectWithin(socket.Get(), target, waitMs)) {
        return TriggerOutcome::CannotConnect;
    }
    if (!SetWaits(socket.Get(), waitMs)) {
        return TriggerOutcome::CommunicationError;
    }
    TriggerReply reply;
    if (!sendTriggerRequest(socket.Get(), kTriggerRequest, reply)) {
        return TriggerOutcome::CommunicationError;
    }
    return IsTriggerReplyOk(reply) ? TriggerOutcome::Ok : TriggerOutcome::NotOk;
}

std::string_view TriggerOutcomeText(TriggerOutcome outcome) {
    switch (outcome) {
    case TriggerOutcome::Ok:
        return "Device was sucessfully set to bootload mode";
    case TriggerOutcome::NotOk:
        return {};
    case TriggerOutcome::CannotConnect:
        return "Cannot connect. Check IP Address.";
    case TriggerOutcome::CommunicationError:
        return "Communication Error!";
    case TriggerOutcome::InvalidSocket:
        return "Invalid Socket";
    }
    return {};
}

} // namespace pw
