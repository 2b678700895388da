// One thread, poll(2) and a timer queue: sockets, a serial line and delayed
// replies share it, so a delayed reply never holds up other traffic.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <queue>
#include <vector>

namespace pwsim {

class EventLoop {
  public:
    using Action = std::function<void()>;

    // Calls ON_READABLE whenever FD is readable (or hung up) until Unwatch.
    void Watch(int fd, Action onReadable);
    void Unwatch(int fd);
    // Runs ACTION after MS milliseconds; actions due at the same time run in
    // the order they were scheduled.
    void After(uint32_t ms, Action action);
    void Stop() { running_ = false; }
    // Runs until Stop.
    void Run();

  private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        Clock::time_point due;
        uint64_t order;
        Action action;
        bool operator>(const Timer& other) const {
            return due != other.due ? due > other.due : order > other.order;
        }
    };
    void RunDueTimers();

    std::map<int, Action> watched_;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
    uint64_t nextOrder_ = 0;
    bool running_ = false;
};

} // namespace pwsim
