// comlane: the link family over a serial port. Its devices are the serial
// ports that the last LK_GetNumDevices found; a link is one open port, raw
// 8 data bits, no parity, one stop bit. Reads and writes wait at most about
// 500 ms. The status says it all; the one diagnostic is a debug line for an
// entry of COMLANE_PORTS that the scan leaves out.
#include "comlane_internal.h"
#include "handle/unique_handle.h"
#include "lk/lk.h"
#include "open_handles.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace comlane {

PortRecord portTable[PORT_TABLE_SIZE] = {};
int32_t portCount = 0;
uint32_t baudRate = DEFAULT_BAUD_RATE;

void ResetState() {
    for (PortRecord& record : portTable) {
        record = PortRecord{};
    }
    portCount = 0;
    baudRate = DEFAULT_BAUD_RATE;
}

} // namespace comlane

namespace {

using comlane::portCount;
using comlane::portTable;

// The ports LK_Open handed out (also one it could not configure: the caller
// closes that), until LK_Close.
lk::OpenHandles openPorts;

// How long a read waits for its first byte, and a write for the port to take
// all its bytes.
constexpr int64_t IO_WAIT_MS = 500;
// A read that has bytes ends after this much silence.
constexpr int64_t READ_INTERVAL_MS = 100;
// On top of IO_WAIT_MS, a read may take this long per byte asked for.
constexpr int64_t READ_MS_PER_BYTE = 1;
// How long a query of an empty input queue waits for a byte.
constexpr int EMPTY_QUEUE_WAIT_MS = 1;

speed_t speedFor(uint32_t rate) {
    switch (rate) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    default:
        return B115200;
    }
}

int64_t nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Milliseconds left until DEADLINE, never negative, as poll wants them.
int msUntil(int64_t deadline) {
    int64_t left = deadline - nowMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool validIndex(int32_t index) { return index >= 0 && index < portCount; }

// Raw 8N1 at RATE, receiver on, modem lines ignored, no hardware handshake.
bool configurePort(int fd, uint32_t rate) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        return false;
    }
    cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (cfsetispeed(&settings, speedFor(rate)) != 0 ||
        cfsetospeed(&settings, speedFor(rate)) != 0) {
        return false;
    }
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

} // namespace

extern "C" {

LK_STATUS LK_GetNumDevices(uint32_t* count) {
    if (count == nullptr) {
        return LK_TRANSPORT_FAILED;
    }
    int stored = 0;
    std::string error;
    if (!comlane::enumeratePorts(portTable, stored, error)) {
        return LK_TRANSPORT_FAILED;
    }
    portCount = stored;
    *count = static_cast<uint32_t>(stored);
    return LK_OK;
}

LK_STATUS LK_GetProductString(int32_t index, char* buffer, uint32_t) {
    if (buffer == nullptr || !validIndex(index)) {
        return LK_NO_SUCH_DEVICE;
    }
    const char* name = portTable[index].portName;
    size_t length = strnlen(name, comlane::PORT_NAME_MAX);
    std::memcpy(buffer, name, length);
    buffer[length] = '~';
    buffer[length + 1] = '\0';
    return LK_OK;
}

LK_STATUS LK_Open(int32_t index, LK_HANDLE* handle) {
    if (handle == nullptr) {
        return LK_PORT_FAILED; // no port is opened that nobody could close
    }
    if (!validIndex(index)) {
        return LK_NO_SUCH_DEVICE;
    }
    std::string path = comlane::PortDevicePath(portTable[index].portName);
    pw::UniqueFd port(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    // One program per port: the lock holds against everyone (root included),
    // exclusive mode keeps other users from even opening the port.
    if (!port || flock(port.Get(), LOCK_EX | LOCK_NB) != 0 || !openPorts.Add(port.Get())) {
        *handle = LK_INVALID_HANDLE;
        return LK_PORT_FAILED;
    }
    // From here the port is the caller's, even when it cannot be configured.
    const int fd = port.Release();
    *handle = fd;
    if (ioctl(fd, TIOCEXCL) != 0 || !configurePort(fd, comlane::baudRate)) {
        return LK_PORT_FAILED; // the port stays open; the caller closes it
    }
    return LK_OK;
}

// Closes only a port that LK_Open handed out; any other number, or one
// already closed, is refused and left alone.
LK_STATUS LK_Close(LK_HANDLE handle) {
    if (!openPorts.Remove(handle)) {
        return LK_PORT_FAILED;
    }
    // Give up exclusive mode so the next opener is not refused; a handle that
    // is no terminal simply refuses this.
    ioctl(handle, TIOCNXCL);
    return close(handle) == 0 ? LK_OK : LK_PORT_FAILED;
}

LK_STATUS LK_Read(LK_HANDLE handle, uint8_t* buffer, uint32_t size, uint32_t* count, void*) {
    if (buffer == nullptr || count == nullptr) {
        return LK_RECEIVE_FAILED;
    }
    *count = 0;
    if (!openPorts.Contains(handle) || fcntl(handle, F_GETFL) < 0) {
        return LK_RECEIVE_FAILED;
    }
    const int64_t start = nowMs();
    const int64_t firstByteDeadline = start + IO_WAIT_MS;
    const int64_t lastDeadline = firstByteDeadline + READ_MS_PER_BYTE * size;
    uint32_t received = 0;
    while (received < size) {
        int64_t deadline = firstByteDeadline;
        if (received > 0) {
            deadline = nowMs() + READ_INTERVAL_MS;
            if (deadline > lastDeadline) {
                deadline = lastDeadline;
            }
        }
        pollfd watch{handle, POLLIN, 0};
        int ready = poll(&watch, 1, msUntil(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (ready == 0) {
            if (received == 0) {
                return LK_RECEIVE_TIMEOUT;
            }
            return LK_OK; // silence after some bytes: the read is complete
        }
        if ((watch.revents & POLLNVAL) != 0) {
            break;
        }
        ssize_t got = read(handle, buffer + received, size - received);
        if (got > 0) {
            received += static_cast<uint32_t>(got);
            *count = received;
            continue;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN) &&
            (watch.revents & (POLLHUP | POLLERR)) == 0) {
            continue;
        }
        break; // end of file, hang-up or a failed read
    }
    if (received == size) {
        return LK_OK;
    }
    // The line failed. Bytes that did arrive are handed over; the next read
    // reports the failure.
    return received > 0 ? LK_OK : LK_RECEIVE_FAILED;
}

LK_STATUS LK_Write(LK_HANDLE handle, const uint8_t* buffer, uint32_t size, uint32_t* count, void*) {
    if (buffer == nullptr || count == nullptr) {
        return LK_SEND_FAILED;
    }
    *count = 0;
    if (!openPorts.Contains(handle) || fcntl(handle, F_GETFL) < 0) {
        return LK_SEND_FAILED;
    }
    const int64_t deadline = nowMs() + IO_WAIT_MS;
    uint32_t written = 0;
    while (written < size) {
        ssize_t put = write(handle, buffer + written, size - written);
        if (put > 0) {
            written += static_cast<uint32_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0 && errno != EAGAIN) {
            *count = written;
            return LK_SEND_FAILED;
        }
        pollfd watch{handle, POLLOUT, 0};
        int ready = poll(&watch, 1, msUntil(deadline));
        if (ready < 0 && errno != EINTR) {
            *count = written;
            return LK_SEND_FAILED;
        }
        if (ready == 0) {
            // The port did not take the bytes in time: drop what is still
            // queued so no half frame goes out later.
            tcflush(handle, TCOFLUSH);
            return LK_SEND_TIMEOUT;
        }
        if (ready > 0 && (watch.revents & POLLOUT) == 0) {
            *count = written;
            return LK_SEND_FAILED;
        }
    }
    *count = written;
    return LK_OK;
}

LK_STATUS LK_FlushBuffers(LK_HANDLE handle, uint32_t, uint32_t) {
    if (!openPorts.Contains(handle)) {
        return LK_PORT_FAILED;
    }
    return tcflush(handle, TCIOFLUSH) == 0 ? LK_OK : LK_PORT_FAILED;
}

LK_STATUS LK_CheckRXQueue(LK_HANDLE handle, uint32_t* count, uint32_t*) {
    if (count == nullptr || !openPorts.Contains(handle)) {
        return LK_QUEUE_QUERY_FAILED;
    }
    int queued = 0;
    if (ioctl(handle, FIONREAD, &queued) != 0 || queued < 0) {
        return LK_QUEUE_QUERY_FAILED;
    }
    if (queued == 0) {
        // Nothing yet: wait a moment for it rather than ask again at once.
        // A caller that asks in a tight loop keeps the tty layer from moving
        // arriving bytes into the input queue (the count query and the
        // delivery share a lock), and under load a reply then stays unseen
        // past the caller's wait. The poll ends as soon as a byte is there.
        pollfd watch{handle, POLLIN, 0};
        if (poll(&watch, 1, EMPTY_QUEUE_WAIT_MS) > 0 &&
            (ioctl(handle, FIONREAD, &queued) != 0 || queued < 0)) {
            return LK_QUEUE_QUERY_FAILED;
        }
    }
    *count = static_cast<uint32_t>(queued);
    return LK_OK;
}

LK_STATUS LK_SetBaudRate(int32_t, int32_t baudIndex) {
    if (baudIndex >= 0 && baudIndex < static_cast<int32_t>(std::size(pw::kBaudRates))) {
        comlane::baudRate = pw::kBaudRates[baudIndex];
    }
    return LK_OK;
}

LK_STATUS LK_GetDLLVersion(uint32_t* high, uint32_t* low) {
    if (high == nullptr || low == nullptr) {
        return LK_TRANSPORT_FAILED;
    }
    *high = 3;
    *low = 0;
    return LK_OK;
}

// One and the same function under both names.
LK_STATUS LK_GetDriverVersion(uint32_t* high, uint32_t* low)
    __attribute__((alias("LK_GetDLLVersion")));

} // extern "C"
