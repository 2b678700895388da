// What the command-line tools need of the system beneath them, one file per
// platform (tool_system_posix.cpp or tool_system_win32.cpp, chosen by CMake):
// the command line's words as UTF-8, an input opened for reading, a console
// that shows UTF-8, and where the cipher component is registered.
// Text is UTF-8 everywhere above this; on Windows it becomes UTF-16 here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pwtools::tool_system {

// The program's arguments after its name, as UTF-8. POSIX takes ARGV as it
// is; Windows reads its own UTF-16 command line, so any name survives.
std::vector<std::string> Arguments(int argc, char** argv);

// What an opened input is.
enum class InputKind { kRegular, kFolder, kOther };

// PATH opened for reading (never inherited, never a controlling terminal): a
// descriptor, or -1 with ERROR the errno that says why. KIND and SIZE (of a
// regular file) come with it.
int OpenInput(const std::string& path, InputKind& kind, uint64_t& size, int& error);
// Up to SIZE bytes into BUFFER: the count read, 0 at the end, -1 (errno set)
// on an error.
long ReadInput(int fd, char* buffer, size_t size);
void CloseInput(int fd) noexcept;

// Readies the console for UTF-8 output (Windows: the console's output code
// page, given back when the program ends; nothing on POSIX, whose terminals
// take UTF-8 as it is). A pipe or a file gets the bytes as they are.
void PrepareConsole();

// What an operator checks when the cipher component cannot be created, as a
// question: on POSIX its library in the tree's component store, on Windows
// its DLL registered in the registry by regsvr32.
const char* ComponentRegistrationQuestion();

} // namespace pwtools::tool_system
