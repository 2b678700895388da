// The firmware file reader's system side on Linux (hex_file_system.h).
#include "firmware/hex_file_system.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pw::hex_file_system {

int Open(const std::string& path) {
    // Opened without blocking, so that a FIFO with no writer does not hold
    // the caller up; then only a regular file is kept. A FIFO, a device such
    // as /dev/zero or a directory would block, never end or never hold lines.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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
