#include "platform/kernel.h"

#include <sys/prctl.h>
#include <time.h>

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

// Sleeps at least MS milliseconds and little more: an absolute deadline (so
// an interrupted sleep resumes without drift), the timer set a short spin
// ahead of it, then the spin.
void PreciseSleep(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    TightenTimerSlack();
    const int64_t deadline = MonotonicNanos() + int64_t{ms} * kNanosPerMilli;
    const int64_t wake = deadline - kFinalSpinNanos;
    const timespec wakeAt{static_cast<time_t>(wake / kNanosPerSecond),
                          static_cast<long>(wake % kNanosPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wakeAt, nullptr) == EINTR) {
    }
    while (MonotonicNanos() < deadline) {
    }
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

void VirtualClock::SetStepPerRead(uint32_t ms) {
    std::lock_guard lock(mutex_);
    step_ = ms;
}

uint32_t VirtualClock::Now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

uint64_t VirtualClock::Slept() const {
    std::lock_guard lock(mutex_);
    return slept_;
}

uint32_t GetTickCount() { return currentClock.load()->TickCount(); }

void Sleep(uint32_t ms) { currentClock.load()->Sleep(ms); }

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
