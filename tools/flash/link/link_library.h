// Inside the run-time link binding: loading a link library and finding its
// functions, one file per platform (link_library_posix.cpp: dlopen of
// lib/libudplane.so; link_library_win32.cpp: LoadLibraryW of udplane.dll
// beside the .exe, the functions by their standard-call decorated names).
#pragma once

#include <memory>
#include <string>

namespace pw::flash::link_library {

struct Closer {
    void operator()(void* library) const noexcept;
};
// A loaded library, unloaded when its owner goes.
using Library = std::unique_ptr<void, Closer>;

// The file of the library named BASENAME ("udplane", "comlane") where the
// running program keeps its link libraries.
std::string ProgramLibraryPath(const char* baseName);

// The library at PATH, loaded and its references resolved; empty with ERROR
// set when it cannot be loaded.
Library Load(const std::string& path, std::string& error);

// The address of the family member NAME ("LK_Open") whose arguments take
// ARGUMENTBYTES on the stack; nullptr when LIBRARY lacks it.
void* Find(void* library, const char* name, unsigned argumentBytes);

} // namespace pw::flash::link_library
