// Inside the stop request: how the system delivers a stop (stop_signal_posix.cpp:
// signals taken by a waiting thread and a SIGPIPE handler;
// stop_signal_win32.cpp: the console's control handler), over the one rule
// that stop_signal.cpp keeps.
#pragma once

namespace pw::flash::stop_signal_system {

// Sets up the delivery: each stop that comes calls StopCame.
void Install();
// TEXT straight to standard error, bypassing the C runtime's buffers (the
// main thread may be halfway through a line).
void Say(const char* text) noexcept;
// Ends the process with STATUS at once.
[[noreturn]] void EndNow(int status) noexcept;

// One stop, in whatever thread the system delivers it: during a download the
// first asks it to stop (true); otherwise the program ends at once.
bool StopCame() noexcept;
// A stop after which the system ends the process (the console closed, logoff,
// shutdown): during a download it asks it to stop, as the first StopCame
// does, and returns once the download has ended or kSafePointWait has passed;
// otherwise the program ends at once.
void StopBeforeTheEnd() noexcept;

} // namespace pw::flash::stop_signal_system
