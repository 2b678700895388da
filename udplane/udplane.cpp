// udplane: the link family over UDP on IPv4. It knows one device, the target
// at the address text last stored, reached at UDP port 1024.
#include "handle/unique_handle.h"
#include "lk/lk.h"
#include "open_handles.h"
#include "platform/kernel.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr uint16_t UDP_LINK_PORT = 1024;
constexpr int UDP_RECEIVE_TIMEOUT_MS = 5000;
// The most datagrams one flush discards, so that a flood cannot hold it.
constexpr int UDP_FLUSH_LIMIT = 4096;

// Process-wide state; callers serialise all calls.
char deviceAddressText[16] = "";
unsigned char socketLayerStarted = 0;
lk::OpenHandles openSockets; // the sockets LK_Open handed out, until LK_Close

void debugLine(const char* text) { pw::DebugOutput(text); }

void debugLineErrno(const char* format, int error) {
    char line[64];
    std::snprintf(line, sizeof line, format, error);
    pw::DebugOutput(line);
}

// An ICMP port-unreachable report sits on the socket's error queue; reading it
// keeps the queue from filling the receive buffer.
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

extern "C" {

LK_STATUS LK_SetIpAddress(int32_t, const char* text) {
    if (text == nullptr) {
        return LK_BAD_ADDRESS_TEXT; // no text is shorter
    }
    size_t length = strnlen(text, 16);
    if (length < 7 || length > 15) {
        return LK_BAD_ADDRESS_TEXT;
    }
    std::memcpy(deviceAddressText, text, length + 1);
    return LK_OK;
}

LK_STATUS LK_GetNumDevices(uint32_t* count) {
    if (count == nullptr) {
        return LK_TRANSPORT_FAILED;
    }
    // There is no socket library to start on this platform.
    if (socketLayerStarted != 1) {
        socketLayerStarted = 1;
    }
    *count = 1;
    return LK_OK;
}

LK_STATUS LK_GetProductString(int32_t, char* buffer, uint32_t) {
    if (buffer == nullptr) {
        return LK_NO_SUCH_DEVICE;
    }
    std::memcpy(buffer, deviceAddressText, std::strlen(deviceAddressText) + 1);
    return LK_OK;
}

LK_STATUS LK_Open(int32_t, LK_HANDLE* handle) {
    if (handle == nullptr) {
        return LK_PORT_FAILED; // no socket is made that nobody could close
    }
    pw::UniqueFd socketFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int fd = socketFd.Get();
    if (!socketFd) {
        debugLineErrno("WSASocket() failed %d\n", errno);
        return LK_TRANSPORT_FAILED;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        debugLine("Cannot bind address to socket.\n");
        return LK_TRANSPORT_FAILED;
    }
    debugLine("Successfully created a UDP socket ...\n");

    timeval timeout{};
    timeout.tv_sec = UDP_RECEIVE_TIMEOUT_MS / 1000;
    timeout.tv_usec = (UDP_RECEIVE_TIMEOUT_MS % 1000) * 1000;
    int on = 1;
    // IP_RECVERR lets a port-unreachable report reach an unconnected socket.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0) {
        debugLine("recv Timeout not set\n");
        return LK_PORT_FAILED;
    }
    if (!openSockets.Add(fd)) { // out of memory: a socket nobody could close
        return LK_PORT_FAILED;
    }
    debugLine("recv Timeout set\n");
    // From here the socket is the caller's, until LK_Close.
    *handle = socketFd.Release();
    return LK_OK;
}

// Closes only a socket that LK_Open handed out; any other number, or one
// already closed, is left alone. Always 0.
LK_STATUS LK_Close(LK_HANDLE handle) {
    if (openSockets.Remove(handle)) {
        pw::UniqueFd closing(handle); // back from the caller, closed here
    }
    return LK_OK;
}

LK_STATUS LK_Read(LK_HANDLE handle, uint8_t* buffer, uint32_t size, uint32_t* count, void*) {
    if (buffer == nullptr || count == nullptr) {
        debugLineErrno("recv failed: %d\n", EFAULT);
        return LK_RECEIVE_FAILED;
    }
    if (!openSockets.Contains(handle)) {
        debugLineErrno("recv failed: %d\n", EBADF);
        return LK_RECEIVE_FAILED;
    }
    sockaddr_in sender{};
    iovec iov{buffer, size};
    msghdr msg{};
    msg.msg_name = &sender;
    msg.msg_namelen = sizeof sender;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    ssize_t received = recvmsg(handle, &msg, 0);
    bool truncated = received >= 0 && (msg.msg_flags & MSG_TRUNC) != 0;
    if (received > 0 && !truncated) {
        *count = static_cast<uint32_t>(received);
        return LK_OK;
    }
    if (received == 0 && !truncated) {
        debugLine("Port closed when reading socket\n");
        return LK_RECEIVE_FAILED;
    }
    // A datagram longer than the buffer does not fit: it is gone.
    int error = truncated ? EMSGSIZE : errno;
    if (error == ECONNREFUSED) {
        drainErrorQueue(handle);
    }
    debugLineErrno("recv failed: %d\n", error);
    return LK_RECEIVE_FAILED;
}

LK_STATUS LK_Write(LK_HANDLE handle, const uint8_t* buffer, uint32_t size, uint32_t* count, void*) {
    if (buffer == nullptr || count == nullptr) {
        debugLineErrno("send failed: %d\n", EFAULT);
        return LK_SEND_FAILED;
    }
    if (!openSockets.Contains(handle)) {
        debugLineErrno("send failed: %d\n", EBADF);
        return LK_SEND_FAILED;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(UDP_LINK_PORT);
    target.sin_addr.s_addr = inet_addr(deviceAddressText);
    ssize_t sent =
        sendto(handle, buffer, size, 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
    if (sent < 0) {
        debugLineErrno("send failed: %d\n", errno);
        return LK_SEND_FAILED;
    }
    *count = static_cast<uint32_t>(sent);
    return LK_OK;
}

// Discards what waits on the socket: datagrams that came in since the last
// read (a reply that came after its wait ended, a repeated one, a stranger's)
// and error reports, so that the next read sees only what answers the next
// write. Never waits; the flags are not examined and the status is always 0.
// This is the family's one deliberate deviation; lk.h gives the reason.
LK_STATUS LK_FlushBuffers(LK_HANDLE handle, uint32_t, uint32_t) {
    // Only a socket this library opened is drained; any other descriptor of
    // the process is left as it is.
    if (!openSockets.Contains(handle)) {
        return LK_OK;
    }
    char scratch;
    for (int i = 0; i < UDP_FLUSH_LIMIT; ++i) {
        // A one-byte receive takes a whole datagram off the queue.
        const ssize_t n = recv(handle, &scratch, sizeof scratch, MSG_DONTWAIT);
        if (n < 0 && errno != ECONNREFUSED) {
            break; // nothing more queued (or no socket)
        }
    }
    drainErrorQueue(handle);
    int pending = 0;
    socklen_t length = sizeof pending;
    getsockopt(handle, SOL_SOCKET, SO_ERROR, &pending, &length);
    return LK_OK;
}

LK_STATUS LK_CheckRXQueue(LK_HANDLE handle, uint32_t* count, uint32_t*) {
    if (count == nullptr || !openSockets.Contains(handle)) {
        return LK_TRANSPORT_FAILED;
    }
    int queued = 0;
    if (ioctl(handle, FIONREAD, &queued) != 0) {
        return LK_TRANSPORT_FAILED;
    }
    if (queued != 0) {
        *count = static_cast<uint32_t>(queued);
        return LK_OK;
    }
    // Nothing queued: wait up to the receive timeout for data or an error.
    char scratch;
    ssize_t peeked = recv(handle, &scratch, 1, MSG_PEEK);
    if (peeked == 0) {
        return LK_TRANSPORT_FAILED;
    }
    if (peeked < 0 && errno == ECONNREFUSED) {
        drainErrorQueue(handle);
        return LK_TRANSPORT_FAILED;
    }
    *count = 0;
    return LK_OK;
}

LK_STATUS LK_SetBaudRate(int32_t, int32_t) { return LK_OK; }

LK_STATUS LK_GetDLLVersion(uint32_t* high, uint32_t* low) {
    if (high == nullptr || low == nullptr) {
        return LK_TRANSPORT_FAILED;
    }
    *high = 1;
    *low = 0;
    return LK_OK;
}

LK_STATUS LK_GetDriverVersion(uint32_t* high, uint32_t* low) { return LK_GetDLLVersion(high, low); }

} // extern "C"
