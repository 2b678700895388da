// Where fwcrypt writes a result, on Windows (output_file.h): a disk file, or a
// name not there yet, is replaced by a temporary file in the same folder moved
// over it once all of it is written; a device (NUL, CON, a pipe) is opened and
// written into; a folder, or a folder that does not exist, is an error. Names
// are UTF-16 to the system.
#include "output_file.h"

#include "failure.h"
#include "handle/unique_handle.h"
#include "platform/wide_text.h"

#include <windows.h>

#include <filesystem>

namespace fwcrypt {
namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw Failure{path + ": " + why};
}

std::string systemText(DWORD code) {
    switch (code) {
    case ERROR_ACCESS_DENIED:
        return "Permission denied";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "No space left on device";
    default:
        return "system error " + std::to_string(code);
    }
}

// Writes all of DATA to FILE; false with the system's error when it cannot.
bool writeAll(HANDLE file, const std::string& data, DWORD& error) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
        DWORD written = 0;
        if (WriteFile(file, p, chunk, &written, nullptr) == 0 || written == 0) {
            error = GetLastError();
            return false;
        }
        p += written;
        left -= written;
    }
    return true;
}

} // namespace

OutputFile::OutputFile(const std::string& path) : path_(path), target_(path) {
    const std::wstring name = pw::WideFromUtf8(target_);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        fail(path_, "is a folder");
    }
    // A device or a pipe answers an open as it is; a disk file is replaced.
    const pw::UniqueFileHandle existing(CreateFileW(
        name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (existing) {
        kind_ = GetFileType(existing.Get()) == FILE_TYPE_DISK ? Kind::Replace : Kind::Stream;
        return;
    }
    const std::filesystem::path folder = std::filesystem::path(name).parent_path();
    const std::wstring dir = folder.empty() ? std::wstring(L".") : folder.wstring();
    const DWORD folderAttributes = GetFileAttributesW(dir.c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES ||
        (folderAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        fail(path_, "the folder " + pw::Utf8FromWide(dir) + " does not exist");
    }
    kind_ = Kind::Replace;
}

OutputFile::~OutputFile() {
    if (!temp_.empty()) {
        DeleteFileW(pw::WideFromUtf8(temp_).c_str());
    }
}

void OutputFile::Stage(const std::string& data) {
    DWORD error = 0;
    if (kind_ == Kind::Stream) {
        const pw::UniqueFileHandle stream(
            CreateFileW(pw::WideFromUtf8(target_).c_str(), GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!stream) {
            fail(path_, "cannot open: " + systemText(GetLastError()));
        }
        if (!writeAll(stream.Get(), data, error)) {
            fail(path_, "cannot write: " + systemText(error));
        }
        return;
    }
    const std::string temp = target_ + ".tmp-" + std::to_string(GetCurrentProcessId());
    const pw::UniqueFileHandle file(CreateFileW(pw::WideFromUtf8(temp).c_str(), GENERIC_WRITE, 0,
                                                 nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                                 nullptr));
    if (!file) {
        fail(path_, "cannot create a file beside it: " + systemText(GetLastError()));
    }
    temp_ = temp;
    if (!writeAll(file.Get(), data, error)) {
        fail(path_, "cannot write: " + systemText(error));
    }
    if (FlushFileBuffers(file.Get()) == 0) {
        fail(path_, "cannot write: " + systemText(GetLastError()));
    }
}

void OutputFile::Commit() {
    if (temp_.empty()) {
        return;
    }
    if (MoveFileExW(pw::WideFromUtf8(temp_).c_str(), pw::WideFromUtf8(target_).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        fail(path_, "cannot write: " + systemText(GetLastError()));
    }
    temp_.clear();
}

} // namespace fwcrypt
