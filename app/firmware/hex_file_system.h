// Inside the firmware file reader: the system's side of it (hex_file_posix.cpp
// or hex_file_win32.cpp, chosen by CMake). hex_file.cpp keeps the buffer.
#pragma once

#include "firmware/hex_file.h"

#include <cstddef>
#include <string>

namespace pw::hex_file_system {

// A descriptor of PATH opened for reading; never blocks on a FIFO, and never
// locks the file. Empty when it cannot be opened (PROBLEM CannotOpen, ERROR the
// errno that says why), is not a regular file (NotRegular) or is larger than
// kMaxFirmwareFileSize (TooLarge); PROBLEM and ERROR are left alone on success.
File Open(const std::string& path, OpenProblem& problem, int& error);
// Up to SIZE bytes into BUFFER: the count read, 0 at the end, -1 on an error.
long Read(int fd, void* buffer, size_t size);

} // namespace pw::hex_file_system
