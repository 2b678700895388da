// The firmware file reader's system side on Windows (hex_file_system.h): the
// file opened by its UTF-16 name, shared for reading, writing and deleting (so
// the reader never locks the operator's file, as on Linux), read through the
// C runtime's low-level descriptor. Only a disk file is kept: a folder does
// not open, a device such as NUL or CON or a pipe is refused.
#include "firmware/hex_file_system.h"
#include "platform/wide_text.h"

#include <windows.h>
// (after windows.h)
#include <fcntl.h>
#include <io.h>

namespace pw::hex_file_system {

int Open(const std::string& path) {
    if (path.empty()) {
        return -1;
    }
    HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return -1;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return -1;
    }
    // The descriptor owns the handle from here on.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
    }
    return fd;
}

long Read(int fd, void* buffer, size_t size) {
    return _read(fd, buffer, static_cast<unsigned>(size));
}

void Close(int fd) { _close(fd); }

} // namespace pw::hex_file_system
