// The tools' system side on POSIX (tool_system.h).
#include "tool_system.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace pwtools::tool_system {

// std::min(argc, 1) skips the program's name when there is one; with argc 0 the range is empty.
// With argc 3 the result is argv[1] and argv[2].
std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

int OpenInput(const std::string& path, InputKind& kind, uint64_t& size, int& error) {
    int fd;
    // The open is retried when a signal interrupts it, so a signal during a FIFO's wait for a
    // writer does not fail the open.
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat status {};
    // fstat on the descriptor, not the path, so KIND describes what was actually opened; on
    // failure the descriptor is closed before -1 is returned.
    if (fstat(fd, &status) != 0) {
        error = errno;
        close(fd);
        return -1;
    }
    kind = S_ISDIR(status.st_mode)   ? InputKind::kFolder
           : S_ISREG(status.st_mode) ? InputKind::kRegular
                                     : InputKind::kOther;
    size = static_cast<uint64_t>(status.st_size);
    return fd;
}

long ReadInput(int fd, char* buffer, size_t size) {
    ssize_t got;
    // A read interrupted by a signal is retried; any other failure returns -1 with errno left for
    // the caller.
    do {
        got = read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

void CloseInput(int fd) noexcept { close(fd); }

void PrepareConsole() {}

const char* ComponentRegistrationQuestion() {
    return "is libVeloraUtilities.so registered in share/pagewright/components?";
}

} // namespace pwtools::tool_system
