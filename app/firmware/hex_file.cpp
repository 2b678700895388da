#include "firmware/hex_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pw {

HexFile::HexFile() : buffer_(new uint8_t[kReadChunk]) {}

HexFile::~HexFile() { Close(); }

bool HexFile::Open(const std::string& path) {
    Close();
    problem_ = OpenProblem::None;
    error_ = 0;
    // Opened without blocking, so that a FIFO with no writer does not hold
    // the caller up; then only a regular file is kept. A FIFO, a device such
    // as /dev/zero or a directory would block, never end or never hold lines.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        problem_ = OpenProblem::CannotOpen;
        error_ = errno;
        return false;
    }
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        problem_ = OpenProblem::CannotOpen;
        error_ = errno;
    } else if (!S_ISREG(info.st_mode)) {
        problem_ = OpenProblem::NotRegular;
    } else if (static_cast<uint64_t>(info.st_size) > kMaxFirmwareFileSize) {
        problem_ = OpenProblem::TooLarge;
    }
    if (problem_ != OpenProblem::None) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void HexFile::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    pos_ = end_ = 0;
}

bool HexFile::Refill() {
    if (fd_ < 0) {
        return false;
    }
    ssize_t n;
    do {
        n = ::read(fd_, buffer_.get(), kReadChunk);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        return false;
    }
    pos_ = 0;
    end_ = static_cast<size_t>(n);
    return true;
}

} // namespace pw
