// Stops on Windows (stop_signal_system.h): Ctrl+C, Ctrl+Break and the
// console's close, logoff and shutdown reach the console control handler,
// which the system runs in a thread of its own, so no link call is ever
// interrupted half way. After the close, logoff and shutdown events the
// system ends the process as soon as the handler returns: the handler waits
// there for the download's safe point first. A broken pipe is no signal on
// Windows: such writes fail, and the run goes on.
#include "stop_signal_system.h"

#include <windows.h>

#include <cstring>

namespace pw::flash::stop_signal_system {
namespace {

BOOL WINAPI onControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return StopCame() ? TRUE : FALSE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        StopBeforeTheEnd();
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void Install() { SetConsoleCtrlHandler(onControl, TRUE); }

void Say(const char* text) noexcept {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
              nullptr);
}

void EndNow(int status) noexcept { ExitProcess(static_cast<UINT>(status)); }

} // namespace pw::flash::stop_signal_system
