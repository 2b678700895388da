// udplane's transport over BSD sockets (Linux). A port-unreachable report
// reaches the unconnected socket through IP_RECVERR, as ECONNREFUSED: this
// platform's form of the connection reset.
#include "transport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace udplane {

const int kBadPointerError = EFAULT;
const int kNotOurSocketError = EBADF;

namespace {

// Reads the reports on the socket's error queue, so that they do not fill
// the receive buffer.
void drainErrorQueue(int fd) {
    char data[64];
    char control[256];
    for (int i = 0; i < 64; ++i) {
        iovec iov{data, sizeof data};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        if (recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
            return;
        }
    }
}

} // namespace

bool StartSocketLibrary() noexcept { return true; }

int LastSocketError() noexcept { return errno; }

void SocketTraits::Close(LK_HANDLE socket) noexcept { ::close(socket); }

UniqueSocket CreateDatagramSocket() noexcept {
    return UniqueSocket(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
}

bool BindAnyPort(LK_HANDLE fd) noexcept {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(0);
    return bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

bool SetReceiveTimeout(LK_HANDLE fd, uint32_t milliseconds) noexcept {
    timeval timeout{};
    timeout.tv_sec = milliseconds / 1000;
    timeout.tv_usec = (milliseconds % 1000) * 1000;
    int on = 1;
    // IP_RECVERR lets a port-unreachable report reach an unconnected socket.
    return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0 &&
           setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) == 0;
}

int64_t ReceiveDatagram(LK_HANDLE fd, uint8_t* buffer, uint32_t size, int* error) noexcept {
    sockaddr_in sender{};
    iovec iov{buffer, size};
    msghdr msg{};
    msg.msg_name = &sender;
    msg.msg_namelen = sizeof sender;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    const ssize_t received = recvmsg(fd, &msg, 0);
    if (received >= 0 && (msg.msg_flags & MSG_TRUNC) == 0) {
        return received;
    }
    // A datagram longer than the buffer does not fit: it is gone.
    *error = received >= 0 ? EMSGSIZE : errno;
    if (*error == ECONNREFUSED) {
        drainErrorQueue(fd);
    }
    return -1;
}

int64_t SendDatagram(LK_HANDLE fd, const uint8_t* data, uint32_t size, const char* addressText,
                     uint16_t port, int* error) noexcept {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = inet_addr(addressText);
    const ssize_t sent =
        sendto(fd, data, size, 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
    if (sent < 0) {
        *error = errno;
    }
    return sent;
}

bool QueuedBytes(LK_HANDLE fd, uint32_t* count) noexcept {
    int queued = 0;
    if (ioctl(fd, FIONREAD, &queued) != 0) {
        return false;
    }
    *count = static_cast<uint32_t>(queued);
    return true;
}

PeekResult PeekWaiting(LK_HANDLE fd) noexcept {
    char scratch;
    const ssize_t peeked = recv(fd, &scratch, 1, MSG_PEEK);
    if (peeked == 0) {
        return PeekResult::EmptyDatagram;
    }
    if (peeked < 0 && errno == ECONNREFUSED) {
        drainErrorQueue(fd);
        return PeekResult::Reset;
    }
    return peeked > 0 ? PeekResult::Data : PeekResult::Nothing;
}

void DiscardWaiting(LK_HANDLE fd, int limit) noexcept {
    char scratch;
    for (int i = 0; i < limit; ++i) {
        // A one-byte receive takes a whole datagram off the queue.
        const ssize_t n = recv(fd, &scratch, sizeof scratch, MSG_DONTWAIT);
        if (n < 0 && errno != ECONNREFUSED) {
            break; // nothing more queued
        }
    }
    drainErrorQueue(fd);
    int pending = 0;
    socklen_t length = sizeof pending;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length);
}

} // namespace udplane
