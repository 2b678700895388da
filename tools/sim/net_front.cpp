#include "front_ends.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pwsim {

namespace {

constexpr uint16_t kBootloaderPort = 1024;
constexpr uint16_t kTriggerPort = 5001;
// A trigger connection that says nothing is closed after this long.
constexpr uint32_t kTriggerIdleMs = 10000;
// The most one receive takes from a trigger connection.
constexpr size_t kTriggerReceive = 64;
// With no descriptor free for a pending connection, the listening socket is
// left alone this long: it stays readable, and asking again at once would
// only spin.
constexpr uint32_t kAcceptPauseMs = 100;

bool OutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

std::string Endpoint(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

pw::UniqueFd BoundSocket(int type, in_addr_t address, uint16_t port, std::string& error) {
    pw::UniqueFd socketFd(socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int fd = socketFd.Get();
    if (!socketFd) {
        error = std::string("socket: ") + std::strerror(errno);
        return {};
    }
    if (type == SOCK_STREAM) {
        // A trigger port left in TIME_WAIT by an earlier run does not block a
        // new one. (Not for UDP: there it would let two targets share a port.)
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        error = "cannot bind " + Endpoint(local) + " (" + (type == SOCK_DGRAM ? "UDP" : "TCP") +
                "): " + std::strerror(errno);
        return {};
    }
    return socketFd;
}

} // namespace

NetFront::~NetFront() {
    while (!connections_.empty()) {
        CloseConnection(connections_.begin()->first);
    }
    for (const pw::UniqueFd* socket : {&udp_, &tcp_}) {
        if (socket->Valid()) {
            loop_.Unwatch(socket->Get());
        }
    }
}

bool NetFront::Open(const std::string& address, std::string& error) {
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
        error = "not an IPv4 address: " + address;
        return false;
    }
    udp_ = BoundSocket(SOCK_DGRAM, parsed.s_addr, kBootloaderPort, error);
    if (!udp_) {
        return false;
    }
    tcp_ = BoundSocket(SOCK_STREAM, parsed.s_addr, kTriggerPort, error);
    if (!tcp_) {
        return false;
    }
    if (listen(tcp_.Get(), 16) != 0) {
        error = std::string("listen: ") + std::strerror(errno);
        return false;
    }
    loop_.Watch(udp_.Get(), [this] { OnDatagram(); });
    loop_.Watch(tcp_.Get(), [this] { OnAccept(); });
    return true;
}

void NetFront::OnDatagram() {
    // Large enough for any datagram, so an oversized frame arrives whole and
    // is refused for its length rather than cut to fit.
    static std::vector<uint8_t> buffer(65536);
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = recvfrom(udp_.Get(), buffer.data(), buffer.size(), 0,
                             reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) {
            return; // drained (or a transient error: poll tells us again)
        }
        auto replies =
            recorder_.Request(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)),
                              "udp " + Endpoint(from));
        for (Reply& reply : replies) {
            auto send = [this, from, bytes = std::move(reply.bytes)] {
                sendto(udp_.Get(), bytes.data(), bytes.size(), 0,
                       reinterpret_cast<const sockaddr*>(&from), sizeof from);
            };
            if (reply.delayMs == 0) {
                send();
            } else {
                loop_.After(reply.delayMs, send);
            }
        }
    }
}

void NetFront::OnAccept() {
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        pw::UniqueFd socket(accept4(tcp_.Get(), reinterpret_cast<sockaddr*>(&from), &length,
                                    SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket && OutOfDescriptors(errno)) {
            PauseAccepting();
            return;
        }
        if (!socket) {
            return; // none pending (or it went away before we took it)
        }
        const int fd = socket.Get();
        const uint64_t id = nextId_++;
        connections_[fd] =
            Connection{.id = id, .peer = Endpoint(from), .socket = std::move(socket)};
        loop_.Watch(fd, [this, fd] { OnTriggerData(fd); });
        loop_.After(kTriggerIdleMs, [this, fd, id] {
            auto it = connections_.find(fd);
            if (it != connections_.end() && it->second.id == id) {
                recorder_.Note("tcp: idle connection closed");
                CloseConnection(fd);
            }
        });
    }
}

void NetFront::PauseAccepting() {
    recorder_.Note("tcp: no descriptor free for a connection; accepting again in " +
                   std::to_string(kAcceptPauseMs) + " ms");
    loop_.Unwatch(tcp_.Get());
    loop_.After(kAcceptPauseMs, [this] { loop_.Watch(tcp_.Get(), [this] { OnAccept(); }); });
}

void NetFront::OnTriggerData(int fd) {
    uint8_t buffer[kTriggerReceive];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        CloseConnection(fd);
        return;
    }
    Connection& connection = connections_.at(fd);
    if (connection.answered) {
        return; // one request per connection: the rest is drained unread
    }
    connection.answered = true;
    auto answer = target_.HandleTrigger(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
    std::string shown;
    for (ssize_t i = 0; i < n; ++i) {
        const char c = static_cast<char>(buffer[i]);
        shown += (c >= 0x20 && c < 0x7F) ? std::string(1, c) : "\\x" + [&] {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", buffer[i]);
            return std::string(hex);
        }();
    }
    recorder_.Note("tcp " + connection.peer + ": \"" + shown + "\" -> " +
                   (answer ? "\"" + *answer + "\"" : "(no answer)"));
    if (answer) {
        send(fd, answer->data(), answer->size(), MSG_NOSIGNAL);
    }
    // Done with this request: the peer sees the end of the stream; the
    // connection closes once the peer closes its side (or the idle limit).
    shutdown(fd, SHUT_WR);
}

void NetFront::CloseConnection(int fd) {
    loop_.Unwatch(fd);
    connections_.erase(fd); // closes it
}

} // namespace pwsim
