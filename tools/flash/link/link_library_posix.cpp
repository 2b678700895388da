// Link libraries on Linux (link_library.h): shared objects in the tree's
// private library folder (platform/tree_layout.h), loaded with dlopen and
// searched by the plain C names.
#include "link/link_library.h"

#include "platform/tree_layout.h"

#include <dlfcn.h>
#include <filesystem>

namespace pw::flash::link_library {

void Closer::operator()(void* library) const noexcept { dlclose(library); }

std::string ProgramLibraryPath(const char* baseName) {
    std::filesystem::path folder = pw::ExecutableFolder();
    if (folder.empty()) {
        folder = ".";
    }
    return (pw::LibraryFolderOf(pw::TreeRootOf(folder)) / ("lib" + std::string(baseName) + ".so"))
        .string();
}

Library Load(const std::string& path, std::string& error) {
    Library library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!library) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "cannot load " + path;
    }
    return library;
}

void* Find(void* library, const char* name, unsigned) { return dlsym(library, name); }

} // namespace pw::flash::link_library
