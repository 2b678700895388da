// The two-part record on Windows (two_part_record.h): the folder is
// %PAGEWRIGHT_STATE_DIR%, else %LOCALAPPDATA%\pagewright (the user's own
// local application data, kept from other users by its access list). A
// reparse point (a symbolic link or a junction) as the folder or in the
// record's place is refused, never followed; the record is written as a new
// file in the folder and moved over its place.
#include "two_part_record.h"

#include "firmware/selection.h"
#include "handle/unique_handle.h"
#include "platform/wide_text.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

namespace pw::flash {
namespace {

constexpr char kRecordPrefix[] = "awaiting-B02-";
constexpr char kFolderName[] = "pagewright";

std::string environment(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length < size ? length : 0);
    return pw::Utf8FromWide(value);
}

std::string recordFolder() {
    if (std::string folder = environment(L"PAGEWRIGHT_STATE_DIR"); !folder.empty()) {
        return folder;
    }
    if (const std::string local = environment(L"LOCALAPPDATA"); !local.empty()) {
        return local + "\\" + kFolderName;
    }
    return {};
}

std::string systemText(DWORD code) {
    switch (code) {
    case ERROR_ACCESS_DENIED:
        return "Permission denied";
    case ERROR_PATH_NOT_FOUND:
        return "No such file or directory";
    default:
        return "system error " + std::to_string(code);
    }
}

// What stands at PATH: nothing, a reparse point, a folder or a file.
enum class Entry { kNone, kLink, kFolder, kFile, kUnreadable };

Entry entryAt(const std::wstring& path, DWORD& error) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Entry::kNone
                                                                              : Entry::kUnreadable;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return Entry::kLink;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Entry::kFolder : Entry::kFile;
}

// The folder is there and a real folder; false with ERROR set otherwise (or
// when it is missing and CREATE is false: then ERROR stays empty).
bool checkFolder(const std::string& folder, bool create, std::string& error) {
    if (folder.empty()) {
        error = "no state folder: neither PAGEWRIGHT_STATE_DIR nor LOCALAPPDATA";
        return false;
    }
    const std::wstring wide = pw::WideFromUtf8(folder);
    if (create) {
        const std::filesystem::path path(wide);
        std::error_code failure;
        if (path.has_parent_path()) {
            std::filesystem::create_directories(path.parent_path(), failure);
        }
        if (CreateDirectoryW(wide.c_str(), nullptr) == 0 &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            error = folder + ": " + systemText(GetLastError());
            return false;
        }
    }
    DWORD code = 0;
    switch (entryAt(wide, code)) {
    case Entry::kFolder:
        return true;
    case Entry::kNone:
        if (!create) {
            return false;
        }
        error = folder + ": " + systemText(code);
        return false;
    case Entry::kUnreadable:
        error = folder + ": " + systemText(code);
        return false;
    case Entry::kLink:
    case Entry::kFile:
        error = folder + ": not a folder (a symbolic link?): refused";
        return false;
    }
    return false;
}

// True, with ERROR set, when ENTRY in the record's place at PATH is refused:
// a link or a folder, or nothing that can be looked at.
bool refusedInPlace(Entry entry, DWORD code, const std::string& path, std::string& error) {
    switch (entry) {
    case Entry::kLink:
        error = path + ": a symbolic link in the record's place: refused";
        return true;
    case Entry::kFolder:
        error = path + ": not a regular file: refused";
        return true;
    case Entry::kUnreadable:
        error = path + ": " + systemText(code);
        return true;
    case Entry::kNone:
    case Entry::kFile:
        return false;
    }
    return false;
}

} // namespace

TwoPartRecord::TwoPartRecord(const std::string& target)
    : folder_(recordFolder()), name_(kRecordPrefix + target), path_(folder_ + "\\" + name_) {}

bool TwoPartRecord::Load(int& awaitingB02, std::string& error) const {
    awaitingB02 = 0;
    error.clear();
    if (!checkFolder(folder_, false, error)) {
        return error.empty(); // no folder: no record
    }
    DWORD code = 0;
    const Entry entry = entryAt(pw::WideFromUtf8(path_), code);
    if (refusedInPlace(entry, code, path_, error)) {
        return false;
    }
    awaitingB02 = entry == Entry::kFile ? kAwaitingB02 : 0;
    return true;
}

bool TwoPartRecord::Save(int awaitingB02, std::string& error) const {
    if (!checkFolder(folder_, awaitingB02 != 0, error)) {
        return awaitingB02 == 0 && error.empty(); // nothing to remove
    }
    const std::wstring record = pw::WideFromUtf8(path_);
    DWORD code = 0;
    const Entry entry = entryAt(record, code);
    if (refusedInPlace(entry, code, path_, error)) {
        return false;
    }
    if (awaitingB02 == 0 && entry == Entry::kNone) {
        return true;
    }
    if (awaitingB02 == 0) {
        if (DeleteFileW(record.c_str()) == 0 && GetLastError() != ERROR_FILE_NOT_FOUND) {
            error = path_ + ": " + systemText(GetLastError());
            return false;
        }
        return true;
    }
    // A new file of our own, moved over the place: whatever was planted
    // there meanwhile is replaced as an entry, never written through.
    const std::wstring temporary = record + L".tmp-" + std::to_wstring(GetCurrentProcessId());
    DeleteFileW(temporary.c_str());
    {
        const UniqueFileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            error = path_ + ": " + systemText(GetLastError());
            return false;
        }
    }
    if (MoveFileExW(temporary.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        error = path_ + ": " + systemText(GetLastError());
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace pw::flash
