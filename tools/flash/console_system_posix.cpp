// The console's terminal on POSIX (console_system.h).
#include "console_system.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace pw::flash::console_system {

bool ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

// Always true here; a terminal that shows no escapes is left to StyleOf through TERM=dumb.
bool ErrorShowsEscapes() { return true; }

bool InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool WaitForInput(int ms) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&in, 1, ms);
    // A signal's EINTR counts as nothing came, so the caller can check its stop request; any other
    // poll failure is reported as input for the read to see.
    return ready > 0 || (ready < 0 && errno != EINTR);
}

} // namespace pw::flash::console_system
