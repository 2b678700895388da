/*
 * Serves the target over a serial device or a new pty set to raw mode, watched on the event loop.
 * Incoming bytes are gathered in pending_ and cut into frames by the length the target gives for
 * each first byte. Each whole frame goes through the recorder, and its replies are written back
 * either at once or from a loop timer. pending_ and lastByteMs_ carry a partial frame from one
 * read to the next. End of file or a hang-up on the line stops the whole loop.
 */
#include "front_ends.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace pwsim {

namespace {

// Bytes of an unfinished frame are dropped when the line has been quiet this
// long, so one broken frame cannot shift every later one.
constexpr int64_t kFrameGapMs = 1000;

// A steady clock, so a change of wall-clock time cannot make the frame gap look longer or shorter.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Rates missing from the table, such as 14400, return false and leave speed unset.
bool BaudConstant(unsigned baud, speed_t& speed) {
    static const std::pair<unsigned, speed_t> table[] = {
        {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
        {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
    for (auto [value, constant] : table) {
        if (value == baud) {
            speed = constant;
            return true;
        }
    }
    return false;
}

// Raw mode, 8 data bits, no parity, one stop bit, no flow control.
bool MakeRaw(int fd, unsigned baud, std::string& error) {
    speed_t speed;
    if (!BaudConstant(baud, speed)) {
        error = "unsupported baud rate " + std::to_string(baud);
        return false;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        error = std::string("not a terminal: ") + std::strerror(errno);
        return false;
    }
    cfmakeraw(&tio);
    // CLOCAL ignores modem control lines, and CREAD turns the receiver on.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // A blocking reader on this line gets each byte as it arrives, with no inter-byte timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        error = std::string("tcsetattr: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

SerialFront::~SerialFront() {
    if (fd_) {
        loop_.Unwatch(fd_.Get());
    }
}

bool SerialFront::Open(const std::string& path, unsigned baud, std::string& error) {
    // O_NONBLOCK lets the read loop in OnBytes end on EAGAIN instead of blocking the loop.
    // O_NOCTTY keeps the device from becoming the controlling terminal.
    fd_.Reset(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd_) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!MakeRaw(fd_.Get(), baud, error)) {
        error = path + ": " + error;
        return false;
    }
    name_ = "serial " + path;
    loop_.Watch(fd_.Get(), [this] { OnBytes(); });
    return true;
}

bool SerialFront::OpenPty(unsigned baud, std::string& slavePath, std::string& error) {
    fd_.Reset(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    // The slave side cannot be opened until grantpt and unlockpt have both succeeded.
    if (!fd_ || grantpt(fd_.Get()) != 0 || unlockpt(fd_.Get()) != 0) {
        error = std::string("cannot make a pty: ") + std::strerror(errno);
        return false;
    }
    char name[128];
    if (ptsname_r(fd_.Get(), name, sizeof name) != 0) {
        error = std::string("ptsname: ") + std::strerror(errno);
        return false;
    }
    slavePath = name;
    // Raw mode is set on the client's side, where the line discipline lives;
    // keeping that side open means a client that closes does not hang us up.
    slaveKeeper_.Reset(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slaveKeeper_ || !MakeRaw(slaveKeeper_.Get(), baud, error)) {
        // MakeRaw fills error itself, so an empty error means the open failed and errno still
        // holds its cause.
        if (error.empty()) {
            error = std::string("cannot open ") + name + ": " + std::strerror(errno);
        }
        return false;
    }
    name_ = std::string("pty ") + name;
    loop_.Watch(fd_.Get(), [this] { OnBytes(); });
    return true;
}

void SerialFront::OnBytes() {
    uint8_t buffer[4096];
    for (;;) {
        // Reads until the line is drained, since each read takes at most 4096 bytes.
        ssize_t n = read(fd_.Get(), buffer, sizeof buffer);
        if (n > 0) {
            Feed(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        }
        // End of file or a hang-up (EIO): the line is gone.
        recorder_.Note(name_ + ": line closed");
        loop_.Unwatch(fd_.Get());
        // Losing the line stops the event loop, not just this front end.
        loop_.Stop();
        return;
    }
}

void SerialFront::Feed(std::span<const uint8_t> bytes) {
    const int64_t now = NowMs();
    // The gap is checked before the new bytes are added. For example, a partial frame last fed at
    // 1000 ms with new bytes at 2500 ms is 1500 ms old, which is over 1000, so it is dropped.
    if (!pending_.empty() && now - lastByteMs_ > kFrameGapMs) {
        recorder_.Note(name_ + ": incomplete frame dropped: " + Target::TranscriptLine(pending_));
        pending_.clear();
    }
    lastByteMs_ = now;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    size_t start = 0;
    while (start < pending_.size()) {
        // The frame length is taken from its first byte only. A frame that spans reads is finished
        // on a later call.
        size_t length = Target::FrameLength(pending_[start]);
        if (length == 0) {
            length = 1; // an unknown command byte stands alone
        }
        // Too few bytes for this frame: they stay in pending_ for the next read.
        if (pending_.size() - start < length) {
            break;
        }
        auto replies =
            recorder_.Request(std::span<const uint8_t>(pending_.data() + start, length), name_);
        for (Reply& reply : replies) {
            Send(std::move(reply.bytes), reply.delayMs);
        }
        start += length;
    }
    // Consumed frames are erased once, after the loop, so start stays a valid offset while the
    // loop runs.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(start));
}

void SerialFront::Send(std::vector<uint8_t> bytes, uint32_t delayMs) {
    // The bytes are moved into the closure so a delayed write still owns them after Feed's buffer
    // has changed.
    auto write_all = [this, bytes = std::move(bytes)] {
        size_t done = 0;
        int waits = 0;
        while (done < bytes.size()) {
            ssize_t n = write(fd_.Get(), bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR) && waits++ < 1000) {
                usleep(1000); // a full line: wait up to a second for the reader
            } else {
                recorder_.Note(name_ + ": reply not written (line full or closed)");
                return;
            }
        }
    };
    if (delayMs == 0) {
        write_all();
    } else {
        loop_.After(delayMs, write_all);
    }
}

} // namespace pwsim
