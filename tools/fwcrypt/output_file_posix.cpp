// Where fwcrypt writes a result, on POSIX (output_file.h).
#include "output_file.h"

#include "failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fwcrypt {
namespace {

// The most links followed, as the kernel does.
constexpr int kMaxLinks = 40;

struct StandardStream {
    const char* name;
    int descriptor;
};
// Exact-string matches only; another spelling of the same stream goes through the filesystem
// checks below.
constexpr StandardStream kStandardStreams[] = {
    {"/dev/stdout", STDOUT_FILENO},     {"/dev/fd/1", STDOUT_FILENO},
    {"/proc/self/fd/1", STDOUT_FILENO}, {"/dev/stderr", STDERR_FILENO},
    {"/dev/fd/2", STDERR_FILENO},       {"/proc/self/fd/2", STDERR_FILENO},
};

// The folder part of PATH: "." for a bare name, "/" for a file at the root, "out" for "out/a.hex".
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw Failure{path + ": " + why};
}

// Writes all of DATA to FD; false with errno set when it cannot.
bool writeAll(int fd, const std::string& data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        // A write cut short by a signal is retried; other failures and a zero-byte write end the
        // loop.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += static_cast<size_t>(n);
        left -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

OutputFile::OutputFile(const std::string& path) : path_(path), target_(path) {
    for (const StandardStream& stream : kStandardStreams) {
        if (path == stream.name) {
            kind_ = Kind::Descriptor;
            descriptor_ = stream.descriptor;
            return;
        }
    }
    // Each pass inspects target_ without following links, replacing it with a link's destination
    // until something other than a link is found.
    for (int links = 0;; ++links) {
        struct stat status {};
        if (lstat(target_.c_str(), &status) != 0) {
            // Only a missing name is accepted, and only when its folder exists, so the file can be
            // created there.
            if (errno != ENOENT) {
                fail(path_, std::string("cannot write there: ") + std::strerror(errno));
            }
            struct stat folder {};
            const std::string dir = folderOf(target_);
            if (stat(dir.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
                fail(path_, "the folder " + dir + " does not exist");
            }
            kind_ = Kind::Replace;
            return;
        }
        if (S_ISLNK(status.st_mode)) {
            if (links == kMaxLinks) {
                fail(path_, "too many levels of symbolic links");
            }
            std::string link(4096, '\0');
            // readlink adds no terminator, and a result that fills the buffer may be cut off, so
            // it is refused.
            const ssize_t n = readlink(target_.c_str(), link.data(), link.size());
            if (n < 0 || static_cast<size_t>(n) >= link.size()) {
                fail(path_, "cannot read the symbolic link " + target_);
            }
            link.resize(static_cast<size_t>(n));
            // A relative link is resolved against the link's own folder: "out/fw.hex" pointing to
            // "../b.hex" becomes "out/../b.hex".
            target_ = link[0] == '/' ? link : folderOf(target_) + "/" + link;
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            fail(path_, "is a folder");
        }
        // FIFOs, devices and sockets are written in place; a regular file is replaced.
        kind_ = S_ISREG(status.st_mode) ? Kind::Replace : Kind::Stream;
        return;
    }
}

OutputFile::~OutputFile() {
    if (!temp_.empty()) {
        unlink(temp_.c_str());
    }
}

void OutputFile::Stage(const std::string& data) {
    if (kind_ == Kind::Descriptor || kind_ == Kind::Stream) {
        int fd = descriptor_;
        if (kind_ == Kind::Stream) {
            // A Stream target is opened anew by each Stage and closed after it; a Descriptor
            // target is left open.
            fd = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) {
                fail(path_, std::string("cannot open: ") + std::strerror(errno));
            }
        }
        bool ok = writeAll(fd, data);
        // Kept before close, which could overwrite errno.
        int error = errno;
        if (kind_ == Kind::Stream && close(fd) != 0 && ok) {
            ok = false;
            error = errno;
        }
        if (!ok) {
            fail(path_, std::string("cannot write: ") + std::strerror(error));
        }
        return;
    }
    const std::string dir = folderOf(target_);
    const size_t slash = target_.rfind('/');
    std::string temp =
        dir + "/." + (slash == std::string::npos ? target_ : target_.substr(slash + 1)) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        fail(path_, "cannot create a file in " + dir + ": " + std::strerror(errno));
    }
    // Recorded at once so the destructor removes the temporary file if a later step throws.
    temp_ = temp;
    mode_t mode = 0;
    struct stat old {};
    if (stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so it is restored right away; a new file gets 0666
        // less the mask.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // fsync before Commit renames the file, so the path never shows content that is not yet on
    // disk.
    bool ok = fchmod(fd, mode) == 0 && writeAll(fd, data) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        fail(path_, std::string("cannot write: ") + std::strerror(error));
    }
}

void OutputFile::Commit() {
    if (temp_.empty()) {
        return;
    }
    // No-op above covers stream targets and a Stage never called.
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
        fail(path_, std::string("cannot write: ") + std::strerror(errno));
    }
    // Cleared so the destructor does not delete the file now at the target path.
    temp_.clear();
}

} // namespace fwcrypt
