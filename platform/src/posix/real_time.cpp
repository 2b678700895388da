// The real clock on Linux: CLOCK_MONOTONIC, precise pauses (an absolute timer
// a short spin ahead of the deadline, with the thread's timer slack
// tightened), debug lines to standard error.
#include "../real_time.h"

#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace pw::real_time {
namespace {

// The end of a pause is waited for by spinning on the clock this long: a
// sleeping thread wakes some tens of microseconds after its timer expires.
constexpr int64_t kFinalSpinNanos = 150'000;

// The thread's timers expire when asked, not up to the default 50 us later
// that the kernel may add to merge wake-ups. Set once per thread.
void TightenTimerSlack() {
    thread_local bool tightened = false;
    if (!tightened) {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        tightened = true;
    }
}

} // namespace

int64_t MonotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * kNanosPerSecond + now.tv_nsec;
}

uint32_t TickCount() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(ms);
}

// An absolute timer (so an interrupted sleep resumes without drift) set a
// short spin ahead of the deadline, then the spin.
void SleepUntil(int64_t deadline) {
    TightenTimerSlack();
    const int64_t wake = deadline - kFinalSpinNanos;
    if (wake > MonotonicNanos()) {
        const timespec wakeAt{static_cast<time_t>(wake / kNanosPerSecond),
                              static_cast<long>(wake % kNanosPerSecond)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wakeAt, nullptr) == EINTR) {
        }
    }
    while (MonotonicNanos() < deadline) {
    }
}

void Sleep(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    SleepUntil(MonotonicNanos() + int64_t{ms} * kNanosPerMilli);
}

bool BeginFineTimer() { return false; }
void EndFineTimer() {}

std::string ExecutablePath() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    path.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (path.empty()) {
        path = program_invocation_short_name;
    }
    return path;
}

void WriteDebugLine(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace pw::real_time
