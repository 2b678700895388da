// The two-part record on POSIX (two_part_record.h): the folder and the record
// reached through descriptors, never through a link.
#include "two_part_record.h"

#include "firmware/selection.h"
#include "handle/unique_handle.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace pw::flash {
namespace {

constexpr char kRecordPrefix[] = "awaiting-B02-";
// The folder is made for the user alone.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kRecordMode = 0600;

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home) {
        return home;
    }
    // No HOME: the password database's, never the current folder.
    if (const passwd* entry = getpwuid(geteuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return {};
}

std::string recordFolder() {
    if (const char* folder = std::getenv("PAGEWRIGHT_STATE_DIR"); folder != nullptr && *folder) {
        return folder;
    }
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state) {
        return std::string(state) + "/pagewright";
    }
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.local/state/pagewright";
}

std::string errnoText(int error) { return std::strerror(error); }

// The folder opened without following a link, when it is the user's own and
// not writable by all (a group of the user's own may write to it); empty with
// ERROR set otherwise (or when it is missing and CREATE is false: then ERROR
// stays empty).
UniqueFd openFolder(const std::string& folder, bool create, std::string& error) {
    if (folder.empty()) {
        error = "no state folder: neither PAGEWRIGHT_STATE_DIR, XDG_STATE_HOME nor a home folder";
        return UniqueFd{};
    }
    if (create) {
        const std::filesystem::path path(folder);
        std::error_code failure;
        if (path.has_parent_path()) {
            std::filesystem::create_directories(path.parent_path(), failure);
        }
        if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) {
            error = folder + ": " + errnoText(errno);
            return UniqueFd{};
        }
    }
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        const int saved = errno;
        if (saved == ENOENT && !create) {
            return UniqueFd{};
        }
        error = folder + ": " +
                (saved == ELOOP || saved == ENOTDIR ? "not a folder (a symbolic link?): refused"
                                                    : errnoText(saved));
        return UniqueFd{};
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || info.st_uid != ::geteuid() ||
        (info.st_mode & S_IWOTH) != 0) {
        error = folder + ": the state folder must be the user's own, not writable by all: "
                         "refused";
        return UniqueFd{};
    }
    return fd;
}

} // namespace

TwoPartRecord::TwoPartRecord(const std::string& target)
    : folder_(recordFolder()), name_(kRecordPrefix + target), path_(folder_ + "/" + name_) {}

bool TwoPartRecord::Load(int& awaitingB02, std::string& error) const {
    awaitingB02 = 0;
    error.clear();
    const UniqueFd folder = openFolder(folder_, false, error);
    if (!folder) {
        return error.empty(); // no folder: no record
    }
    const UniqueFd record(
        ::openat(folder.Get(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (record.Get() < 0) {
        if (errno == ENOENT) {
            return true;
        }
        error =
            path_ + ": " +
            (errno == ELOOP ? "a symbolic link in the record's place: refused" : errnoText(errno));
        return false;
    }
    struct stat info {};
    if (::fstat(record.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = path_ + ": not a regular file: refused";
        return false;
    }
    awaitingB02 = kAwaitingB02;
    return true;
}

bool TwoPartRecord::Save(int awaitingB02, std::string& error) const {
    const UniqueFd folder = openFolder(folder_, awaitingB02 != 0, error);
    if (!folder) {
        return awaitingB02 == 0 && error.empty(); // nothing to remove
    }
    // What stands in the record's place now, never followed.
    struct stat info {};
    if (::fstatat(folder.Get(), name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(info.st_mode)) {
            error = path_ + ": " +
                    (S_ISLNK(info.st_mode) ? "a symbolic link in the record's place"
                                           : "not a regular file") +
                    ": refused";
            return false;
        }
    } else if (errno != ENOENT) {
        error = path_ + ": " + errnoText(errno);
        return false;
    } else if (awaitingB02 == 0) {
        return true;
    }
    if (awaitingB02 == 0) {
        if (::unlinkat(folder.Get(), name_.c_str(), 0) != 0 && errno != ENOENT) {
            error = path_ + ": " + errnoText(errno);
            return false;
        }
        return true;
    }
    // A new file of our own, renamed over the place: whatever was planted
    // there meanwhile is replaced as an entry, never written through.
    const std::string temporary = name_ + ".tmp-" + std::to_string(::getpid());
    ::unlinkat(folder.Get(), temporary.c_str(), 0);
    const int fd = ::openat(folder.Get(), temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kRecordMode);
    if (fd < 0) {
        error = path_ + ": " + errnoText(errno);
        return false;
    }
    const bool closed = ::close(fd) == 0;
    if (!closed || ::renameat(folder.Get(), temporary.c_str(), folder.Get(), name_.c_str()) != 0) {
        error = path_ + ": " + errnoText(errno);
        ::unlinkat(folder.Get(), temporary.c_str(), 0);
        return false;
    }
    return true;
}

} // namespace pw::flash
