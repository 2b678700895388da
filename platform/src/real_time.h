// Inside the platform library: the real clock, pauses, the default debug
// sink and the program's own path on the system it runs on (posix/ or win32/, chosen by CMake). The
// portable kernel services (kernel.cpp) are built on these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pw::real_time {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kNanosPerMilli = 1'000'000;

// A steady clock in nanoseconds from an arbitrary start.
int64_t MonotonicNanos();
// The system's millisecond tick (wraps after about 49.7 days).
uint32_t TickCount();
// Returns at DEADLINE (MonotonicNanos) or a little after.
void SleepUntil(int64_t deadline);
// Pauses at least MS milliseconds; 0 gives up the rest of the time slice.
void Sleep(uint32_t ms);
// Raises the timer resolution to 1 ms (true when it did); EndFineTimer undoes
// one BeginFineTimer that returned true.
bool BeginFineTimer();
void EndFineTimer();
// The full path of the running program's executable file ("" when unknown).
std::string ExecutablePath();
// Where debug lines go when no sink is installed.
void WriteDebugLine(std::string_view text);

} // namespace pw::real_time
