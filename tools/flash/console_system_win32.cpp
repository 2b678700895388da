// The console's terminal on Windows (console_system.h): a console is what
// GetConsoleMode accepts; escape sequences are shown once the console takes
// ENABLE_VIRTUAL_TERMINAL_PROCESSING (Windows 10 and later), plain redrawn
// lines otherwise.
#include "console_system.h"

#include <windows.h>

namespace pw::flash::console_system {
namespace {

bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

} // namespace

bool ErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

bool ErrorShowsEscapes() {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(error, &mode) == 0) {
        return false;
    }
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool InputIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }

bool WaitForInput(int ms) {
    return WaitForSingleObject(GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(ms)) !=
           WAIT_TIMEOUT;
}

} // namespace pw::flash::console_system
