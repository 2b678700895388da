#include "platform/kernel.h"

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace pw {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kNanosPerMilli = 1'000'000;
// The end of a pause is waited for by spinning on the clock this long: a
// sleeping thread wakes some tens of microseconds after its timer expires.
constexpr int64_t kFinalSpinNanos = 150'000;

int64_t MonotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * kNanosPerSecond + now.tv_nsec;
}

// The thread's timers expire when asked, not up to the default 50 us later
// that the kernel may add to merge wake-ups. Set once per thread.
void TightenTimerSlack() {
    thread_local bool tightened = false;
    if (!tightened) {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        tightened = true;
    }
}

// Returns at DEADLINE (monotonic nanoseconds) and very little after: an
// absolute timer (so an interrupted sleep resumes without drift) set a short
// spin ahead of it, then the spin.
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

// Sleeps at least MS milliseconds and little more.
void PreciseSleep(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    SleepUntil(MonotonicNanos() + int64_t{ms} * kNanosPerMilli);
}

class RealClock final : public Clock {
  public:
    uint32_t TickCount() override {
        using namespace std::chrono;
        auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        return static_cast<uint32_t>(ms);
    }
    void Sleep(uint32_t ms) override { PreciseSleep(ms); }
};

RealClock realClock;
std::atomic<Clock*> currentClock{&realClock};

std::mutex sinkMutex;
DebugSink currentSink;

// The idle hook and the thread it belongs to.
std::mutex idleMutex;
IdleHook idleHook;
std::thread::id idleThread;
std::atomic<bool> idleInstalled{false};
std::chrono::steady_clock::time_point idleLast; // touched by the hook's thread only
thread_local bool inIdleHook = false;

// Runs the hook when it is due (see kernel.h for when that is).
void RunIdleHook() {
    if (!idleInstalled.load(std::memory_order_relaxed) || inIdleHook ||
        currentClock.load() != &realClock) {
        return;
    }
    IdleHook hook;
    {
        std::lock_guard lock(idleMutex);
        if (!idleHook || idleThread != std::this_thread::get_id()) {
            return;
        }
        auto now = std::chrono::steady_clock::now();
        if (now - idleLast < std::chrono::milliseconds(kIdleHookIntervalMs)) {
            return;
        }
        idleLast = now;
        hook = idleHook;
    }
    struct Guard {
        Guard() { inIdleHook = true; }
        ~Guard() { inIdleHook = false; }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
    } guard;
    hook();
}

} // namespace

uint32_t VirtualClock::TickCount() {
    std::lock_guard lock(mutex_);
    uint32_t now = now_;
    now_ += step_;
    return now;
}

void VirtualClock::Sleep(uint32_t ms) {
    std::lock_guard lock(mutex_);
    now_ += ms;
    slept_ += ms;
}

void VirtualClock::Advance(uint32_t ms) {
    std::lock_guard lock(mutex_);
    now_ += ms;
}

uint32_t VirtualClock::Now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

uint64_t VirtualClock::Slept() const {
    std::lock_guard lock(mutex_);
    return slept_;
}

uint32_t GetTickCount() {
    RunIdleHook();
    return currentClock.load()->TickCount();
}

void Sleep(uint32_t ms) {
    Clock* clock = currentClock.load();
    if (clock != &realClock || !idleInstalled.load(std::memory_order_relaxed) || inIdleHook) {
        clock->Sleep(ms);
        return;
    }
    // In slices, the hook between them; the last slice ends at the deadline
    // itself, so the pause stays as precise as without a hook.
    const int64_t deadline = MonotonicNanos() + int64_t{ms} * kNanosPerMilli;
    RunIdleHook();
    for (int64_t now = MonotonicNanos(); now < deadline; now = MonotonicNanos()) {
        const int64_t sliceEnd =
            std::min(deadline, now + int64_t{kIdleHookIntervalMs} * kNanosPerMilli);
        SleepUntil(sliceEnd);
        if (sliceEnd < deadline) {
            RunIdleHook();
        }
    }
}

IdleHook SetIdleHook(IdleHook hook) {
    std::lock_guard lock(idleMutex);
    IdleHook previous = std::move(idleHook);
    idleHook = std::move(hook);
    idleThread = std::this_thread::get_id();
    idleLast = {};
    idleInstalled.store(static_cast<bool>(idleHook), std::memory_order_relaxed);
    return previous;
}

Clock* SetClock(Clock* clock) {
    Clock* previous = currentClock.exchange(clock ? clock : &realClock);
    return previous == &realClock ? nullptr : previous;
}

void DebugOutput(std::string_view text) {
    std::lock_guard lock(sinkMutex);
    if (currentSink) {
        currentSink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

DebugSink SetDebugSink(DebugSink sink) {
    std::lock_guard lock(sinkMutex);
    DebugSink previous = std::move(currentSink);
    currentSink = std::move(sink);
    return previous;
}

} // namespace pw
