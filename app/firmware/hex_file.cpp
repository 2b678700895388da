#include "firmware/hex_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pw {

HexFile::HexFile() : buffer_(new uint8_t[kReadChunk]) {}

HexFile::~HexFile() { Close(); }

bool HexFile::Open(const std::string& path) {
    Close();
    do {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    return fd_ >= 0;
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
