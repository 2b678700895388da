// comlane's serial ports over termios. A port is locked (flock) against every
// other opener and put in exclusive mode (TIOCEXCL) against other users; reads
// and writes are non-blocking calls between polls with deadlines.
#include "transport.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace comlane {

namespace {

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

} // namespace

void PortTraits::Close(LK_HANDLE port) noexcept { ::close(port); }

UniquePort OpenPortExclusive(const std::string& path) noexcept {
    UniquePort port(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    // One program per port: the lock holds against everyone (root included),
    // exclusive mode (ConfigurePort) keeps other users from even opening it.
    if (port && flock(port.Get(), LOCK_EX | LOCK_NB) != 0) {
        port.Reset();
    }
    return port;
}

bool ConfigurePort(LK_HANDLE port, uint32_t rate) noexcept {
    if (ioctl(port, TIOCEXCL) != 0) {
        return false;
    }
    termios settings{};
    if (tcgetattr(port, &settings) != 0) {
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
    return tcsetattr(port, TCSANOW, &settings) == 0;
}

bool ClosePort(LK_HANDLE port) noexcept {
    // Give up exclusive mode so the next opener is not refused; a handle that
    // is no terminal simply refuses this.
    ioctl(port, TIOCNXCL);
    return close(port) == 0;
}

bool PortAlive(LK_HANDLE port) noexcept { return fcntl(port, F_GETFL) >= 0; }

IoResult ReadPort(LK_HANDLE port, uint8_t* buffer, uint32_t size, uint32_t* count) noexcept {
    const int64_t firstByteDeadline = nowMs() + IO_WAIT_MS;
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
        pollfd watch{port, POLLIN, 0};
        int ready = poll(&watch, 1, msUntil(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return IoResult::Failed;
        }
        if (ready == 0) {
            // Nothing at all, or silence after some bytes: the read is complete.
            return received == 0 ? IoResult::TimedOut : IoResult::Done;
        }
        if ((watch.revents & POLLNVAL) != 0) {
            return IoResult::Failed;
        }
        ssize_t got = read(port, buffer + received, size - received);
        if (got > 0) {
            received += static_cast<uint32_t>(got);
            *count = received;
            continue;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN) &&
            (watch.revents & (POLLHUP | POLLERR)) == 0) {
            continue;
        }
        return IoResult::Failed; // end of file, hang-up or a failed read
    }
    return IoResult::Done;
}

IoResult WritePort(LK_HANDLE port, const uint8_t* buffer, uint32_t size, uint32_t* count) noexcept {
    const int64_t deadline = nowMs() + IO_WAIT_MS;
    uint32_t written = 0;
    while (written < size) {
        ssize_t put = write(port, buffer + written, size - written);
        if (put > 0) {
            written += static_cast<uint32_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0 && errno != EAGAIN) {
            *count = written;
            return IoResult::Failed;
        }
        pollfd watch{port, POLLOUT, 0};
        int ready = poll(&watch, 1, msUntil(deadline));
        if (ready < 0 && errno != EINTR) {
            *count = written;
            return IoResult::Failed;
        }
        if (ready == 0) {
            tcflush(port, TCOFLUSH);
            return IoResult::TimedOut;
        }
        if (ready > 0 && (watch.revents & POLLOUT) == 0) {
            *count = written;
            return IoResult::Failed;
        }
    }
    *count = written;
    return IoResult::Done;
}

bool QueuedBytes(LK_HANDLE port, uint32_t* count) noexcept {
    int queued = 0;
    if (ioctl(port, FIONREAD, &queued) != 0 || queued < 0) {
        return false;
    }
    if (queued == 0) {
        // Nothing yet: wait a moment for it rather than ask again at once.
        // A caller that asks in a tight loop keeps the tty layer from moving
        // arriving bytes into the input queue (the count query and the
        // delivery share a lock), and under load a reply then stays unseen
        // past the caller's wait. The poll ends as soon as a byte is there.
        pollfd watch{port, POLLIN, 0};
        if (poll(&watch, 1, EMPTY_QUEUE_WAIT_MS) > 0 &&
            (ioctl(port, FIONREAD, &queued) != 0 || queued < 0)) {
            return false;
        }
    }
    *count = static_cast<uint32_t>(queued);
    return true;
}

bool DiscardQueues(LK_HANDLE port) noexcept { return tcflush(port, TCIOFLUSH) == 0; }

} // namespace comlane
