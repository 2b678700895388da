// The firmware file reader's system side on Linux (hex_file_system.h).
#include "firmware/hex_file_system.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pw::hex_file_system {

File Open(const std::string& path, OpenProblem& problem, int& error) {
    // Opened without blocking, so that a FIFO with no writer does not hold
    // the caller up; then only a regular file is kept. A FIFO, a device such
    // as /dev/zero or a directory would block, never end or never hold lines.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    File file(fd);
    if (!file.Valid()) {
        problem = OpenProblem::CannotOpen;
        error = errno;
        return file;
    }
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        problem = OpenProblem::CannotOpen;
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        problem = OpenProblem::NotRegular;
    } else if (static_cast<uint64_t>(info.st_size) > kMaxFirmwareFileSize) {
        problem = OpenProblem::TooLarge;
    } else {
        return file;
    }
    return File{};
}

long Read(int fd, void* buffer, size_t size) {
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

void Close(int fd) { ::close(fd); }

} // namespace pw::hex_file_system
