// Link libraries on Windows (link_library.h): udplane.dll and comlane.dll
// beside the program's .exe (an installed tree keeps them in bin/ too),
// loaded by their full UTF-16 path and searched by the standard-call
// decorated names they export ("_LK_Open@8").
#include "link/link_library.h"

#include "platform/wide_text.h"

#include <windows.h>

#include <filesystem>
#include <vector>

namespace pw::flash::link_library {

void Closer::operator()(void* library) const noexcept {
    FreeLibrary(static_cast<HMODULE>(library));
}

std::string ProgramLibraryPath(const char* baseName) {
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            return std::string(baseName) + ".dll";
        }
        if (length < name.size()) {
            const std::filesystem::path folder =
                std::filesystem::path(std::wstring(name.data(), length)).parent_path();
            return pw::Utf8FromWide((folder / (std::string(baseName) + ".dll")).wstring());
        }
        name.resize(name.size() * 2);
    }
}

Library Load(const std::string& path, std::string& error) {
    // The library's own imports are looked for beside it, not beside us.
    Library library(
        LoadLibraryExW(pw::WideFromUtf8(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!library) {
        const DWORD code = GetLastError();
        error = "cannot load " + path +
                (code == ERROR_MOD_NOT_FOUND ? std::string(": it is not there")
                                             : ": system error " + std::to_string(code));
    }
    return library;
}

void* Find(void* library, const char* name, unsigned argumentBytes) {
    const std::string decorated = "_" + std::string(name) + "@" + std::to_string(argumentBytes);
    return reinterpret_cast<void*>(
        GetProcAddress(static_cast<HMODULE>(library), decorated.c_str()));
}

} // namespace pw::flash::link_library
