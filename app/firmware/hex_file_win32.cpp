// The firmware file reader on Windows (hex_file.h): the file opened by its
// UTF-16 name, shared for reading, writing and deleting (so the reader never
// locks the operator's file, as on Linux), read through the C runtime's
// low-level descriptor. Only a disk file is kept: a folder does not open, a
// device such as NUL or CON or a pipe is refused.
#include "firmware/hex_file.h"

#include <windows.h>
// (after windows.h)
#include <fcntl.h>
#include <io.h>

#include <string>

namespace pw {
namespace {

std::wstring Utf16Path(const std::string& path) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(),
                        length);
    return wide;
}

} // namespace

HexFile::HexFile() : buffer_(new uint8_t[kReadChunk]) {}

HexFile::~HexFile() { Close(); }

bool HexFile::Open(const std::string& path) {
    Close();
    if (path.empty()) {
        return false;
    }
    HANDLE file = CreateFileW(Utf16Path(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return false;
    }
    // The descriptor owns the handle from here on.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return false;
    }
    fd_ = fd;
    return true;
}

void HexFile::Close() {
    if (fd_ >= 0) {
        _close(fd_);
        fd_ = -1;
    }
    pos_ = end_ = 0;
}

bool HexFile::Refill() {
    if (fd_ < 0) {
        return false;
    }
    const int n = _read(fd_, buffer_.get(), static_cast<unsigned>(kReadChunk));
    if (n <= 0) {
        return false;
    }
    pos_ = 0;
    end_ = static_cast<size_t>(n);
    return true;
}

} // namespace pw
