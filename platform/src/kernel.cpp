#include "platform/kernel.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace pw {
namespace {

class RealClock final : public Clock {
  public:
    uint32_t TickCount() override {
        using namespace std::chrono;
        auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        return static_cast<uint32_t>(ms);
    }
    void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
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
