// Inside the platform library: the message box of the system it runs on, the
// default presenter of MessageBox (posix/ or win32/, chosen by CMake).
#pragma once

#include <cstdint>

namespace pw {

// Shows the box (texts in UTF-8) and returns the answer (IDOK, IDYES, ...).
int ShowSystemBox(void* owner, const char* text, const char* caption, uint32_t type);

} // namespace pw
