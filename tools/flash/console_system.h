// Inside the console: what it asks of the system's terminal, one file per
// platform (console_system_posix.cpp: isatty and poll; console_system_win32.cpp:
// GetConsoleMode, the console's escape-sequence mode, a wait on the input).
#pragma once

namespace pw::flash::console_system {

// Standard error is a terminal (a console on Windows).
bool ErrorIsTerminal();
// The terminal on standard error shows escape sequences (line clearing,
// colour); Windows's console is asked to, and may refuse.
bool ErrorShowsEscapes();
// Standard input is a terminal that a person can answer on.
bool InputIsTerminal();
// Waits up to MS for standard input: true when something came (a line, the
// end or an error: the read that follows tells), false when the time ran out.
bool WaitForInput(int ms);

} // namespace pw::flash::console_system
