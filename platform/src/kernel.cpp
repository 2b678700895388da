/*
 * Process-wide time, idle hook and debug output. GetTickCount and Sleep read a swappable clock;
 * with the real clock they also run an idle hook, on the thread that installed it and at most once
 * per kIdleHookIntervalMs. Sleep splits real pauses into slices so the hook can run between them.
 * VirtualClock is a manual clock whose reads step it forward and whose Sleep only adds time. Debug
 * text goes to a replaceable sink or the platform debug line.
 */
#include "platform/kernel.h"

#include "real_time.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace pw {
namespace {

using real_time::kNanosPerMilli;
using real_time::MonotonicNanos;
using real_time::SleepUntil;

class RealClock final : public Clock {
  public:
    uint32_t TickCount() override { return real_time::TickCount(); }
    void Sleep(uint32_t ms) override { real_time::Sleep(ms); }
};

RealClock realClock;
// Never holds null: SetClock substitutes realClock.
std::atomic<Clock*> currentClock{&realClock};

std::mutex sinkMutex;
DebugSink currentSink;

// The idle hook and the thread it belongs to.
std::mutex idleMutex;
IdleHook idleHook;
std::thread::id idleThread;
// Lets the fast checks skip idleMutex when no hook is installed.
std::atomic<bool> idleInstalled{false};
std::chrono::steady_clock::time_point idleLast; // touched by the hook's thread only
// Stops a hook that calls GetTickCount or Sleep from running itself again.
thread_local bool inIdleHook = false;

// Runs the hook when it is due (see kernel.h for when that is).
void RunIdleHook() {
    // A virtual clock turns the hook off.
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
        // Were the interval 10 ms, calls at 0, 4 and 12 ms would run the hook at 0 and 12 only.
        if (now - idleLast < std::chrono::milliseconds(kIdleHookIntervalMs)) {
            return;
        }
        idleLast = now;
        // Copied under the lock and called outside it, so the hook may call SetIdleHook without
        // deadlocking.
        hook = idleHook;
    }
    // The destructor clears the flag even if the hook throws.
    struct Guard {
        Guard() { inIdleHook = true; }
        ~Guard() { inIdleHook = false; }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
    } guard;
    hook();
}

} // namespace

FineTimerResolution::FineTimerResolution() : raised_(real_time::BeginFineTimer()) {}

FineTimerResolution::~FineTimerResolution() {
    if (raised_) {
        real_time::EndFineTimer();
    }
}

// Returns the time and then steps it: with now_ 100 and step_ 5, reads give 100, 105, 110.
uint32_t VirtualClock::TickCount() {
    std::lock_guard lock(mutex_);
    uint32_t now = now_;
    now_ += step_;
    return now;
}

// Unlike Advance, Sleep also adds to the total reported by Slept.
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
    // Virtual clocks, no hook, or a call from inside the hook get one plain sleep.
    if (clock != &realClock || !idleInstalled.load(std::memory_order_relaxed) || inIdleHook) {
        clock->Sleep(ms);
        return;
    }
    // In slices, the hook between them; the last slice ends at the deadline
    // itself, so the pause stays as precise as without a hook.
    const int64_t deadline = MonotonicNanos() + int64_t{ms} * kNanosPerMilli;
    RunIdleHook();
    // With ms 25 and a 10 ms interval, slices end at +10, +20 and +25; the hook runs before the
    // first and after the first two.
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
    // Reset so a newly set hook runs on its first call.
    idleLast = {};
    // Setting an empty hook clears the flag, so callers skip the lock.
    idleInstalled.store(static_cast<bool>(idleHook), std::memory_order_relaxed);
    return previous;
}

Clock* SetClock(Clock* clock) {
    Clock* previous = currentClock.exchange(clock ? clock : &realClock);
    // The real clock is reported as nullptr, so passing the result back to SetClock restores it.
    return previous == &realClock ? nullptr : previous;
}

void DebugOutput(std::string_view text) {
    std::lock_guard lock(sinkMutex);
    if (currentSink) {
        currentSink(text);
        return;
    }
    real_time::WriteDebugLine(text);
}

std::string ExecutableName() {
    std::string name = real_time::ExecutablePath();
    // With no separator npos+1 wraps to 0, keeping the whole name: "/opt/tool.bin" gives "tool",
    // ".profile" stays whole because dot must be past 0.
    name = name.substr(name.find_last_of("/\\") + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        name.resize(dot);
    }
    return name;
}

DebugSink SetDebugSink(DebugSink sink) {
    std::lock_guard lock(sinkMutex);
    DebugSink previous = std::move(currentSink);
    currentSink = std::move(sink);
    return previous;
}

} // namespace pw
