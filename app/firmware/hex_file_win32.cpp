// The firmware file reader's system side on Windows (hex_file_system.h): the
// file opened by its UTF-16 name, shared for reading, writing and deleting (so
// the reader never locks the operator's file, as on Linux), read through the
// C runtime's low-level descriptor. Only a disk file is kept: a folder, a
// device such as NUL or CON or a pipe is refused as not regular, a file larger
// than kMaxFirmwareFileSize as too large; the system's error becomes an errno.
#include "firmware/hex_file_system.h"
#include "platform/wide_text.h"

#include <windows.h>
// (after windows.h)
#include <cerrno>
#include <fcntl.h>
#include <io.h>

namespace pw::hex_file_system {

namespace {

// The errno that says what the system's ERROR means, for the reason shown.
int ErrnoFromSystem(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return EIO;
    }
}

// The file's handle until the C runtime's descriptor owns it.
using FileHandle = UniqueFileHandle;

} // namespace

File Open(const std::string& path, OpenProblem& problem, int& error) {
    if (path.empty()) {
        problem = OpenProblem::CannotOpen;
        error = ENOENT;
        return File{};
    }
    // Backup semantics let a folder open too, so that it is told apart (not
    // regular) from a file that is missing or denied.
    // The file's handle until the C runtime's descriptor owns it.
    FileHandle file(
        CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.Valid()) {
        problem = OpenProblem::CannotOpen;
        error = ErrnoFromSystem(GetLastError());
        return File{};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.Get()) != FILE_TYPE_DISK) {
        problem = OpenProblem::NotRegular;
        return File{};
    }
    if (!GetFileInformationByHandle(file.Get(), &info)) {
        problem = OpenProblem::CannotOpen;
        error = ErrnoFromSystem(GetLastError());
        return File{};
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        problem = OpenProblem::NotRegular;
        return File{};
    }
    const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > kMaxFirmwareFileSize) {
        problem = OpenProblem::TooLarge;
        return File{};
    }
    // The descriptor owns the handle from here on.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.Get()), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        problem = OpenProblem::CannotOpen;
        error = errno;
        return File{};
    }
    file.Release();
    return File(fd);
}

long Read(int fd, void* buffer, size_t size) {
    return _read(fd, buffer, static_cast<unsigned>(size));
}

void Close(int fd) { _close(fd); }

} // namespace pw::hex_file_system
