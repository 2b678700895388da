// The tree's folders from the place of one of its binaries (Linux: dladdr, /proc/self/exe).
#include "platform/tree_layout.h"

#include <dlfcn.h>

#include <system_error>

namespace fs = std::filesystem;

namespace pw {

// The root is one level above an ordinary binary folder: "/opt/t/bin" gives "/opt/t". For the
// installed library folder, whose last two components are compared, it is two levels above.
fs::path TreeRootOf(const fs::path& binaryFolder) {
    fs::path folder = binaryFolder.lexically_normal();
    if (!folder.has_filename()) {
        folder = folder.parent_path(); // "lib/" -> "lib"
    }
    const fs::path installed(kInstalledLibraryFolder);
    if (folder.filename() == installed.filename() &&
        folder.parent_path().filename() == installed.parent_path()) {
        return folder.parent_path().parent_path();
    }
    return folder.parent_path();
}

fs::path LibraryFolderOf(const fs::path& root) {
    std::error_code ec;
    fs::path installed = root / kInstalledLibraryFolder;
    // An is_directory error counts as "not there", so the fallback root/lib is returned instead of
    // throwing.
    return fs::is_directory(installed, ec) ? installed : root / "lib";
}

fs::path DataFolderOf(const fs::path& root) { return root / "share" / "pagewright"; }

fs::path BinaryFolderOf(const void* address) {
    Dl_info info{};
    // An empty path means the folder is unknown. The same result is returned when the path cannot
    // be made absolute.
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0') {
        return {};
    }
    std::error_code ec;
    fs::path file = fs::absolute(info.dli_fname, ec);
    return ec ? fs::path() : file.lexically_normal().parent_path();
}

fs::path ExecutableFolder() {
    std::error_code ec;
    // An empty path is returned when the link cannot be read.
    fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : executable.parent_path();
}

} // namespace pw
