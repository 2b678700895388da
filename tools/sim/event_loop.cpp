/*
 * Runs the timers that are due, then blocks in poll until the earliest remaining timer is due or a
 * watched descriptor is readable, and calls that descriptor's action, all on one thread. Stop
 * takes effect only between actions: after the timers run and before each readable descriptor is
 * handled.
 */
#include "event_loop.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace pwsim {

void EventLoop::Watch(int fd, Action onReadable) { watched_[fd] = std::move(onReadable); }

void EventLoop::Unwatch(int fd) { watched_.erase(fd); }

void EventLoop::After(uint32_t ms, Action action) {
    timers_.push(
        Timer{Clock::now() + std::chrono::milliseconds(ms), nextOrder_++, std::move(action)});
}

void EventLoop::RunDueTimers() {
    while (!timers_.empty() && timers_.top().due <= Clock::now()) {
        // Copied out before pop destroys the timer; the action may itself call After and push onto
        // this queue.
        Action action = timers_.top().action;
        timers_.pop();
        action();
    }
}

void EventLoop::Run() {
    running_ = true;
    while (running_) {
        RunDueTimers();
        if (!running_) {
            break;
        }
        int timeout = -1;
        if (!timers_.empty()) {
            // Rounded up, so poll does not wake a millisecond early and spin until the timer is
            // due.
            auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(timers_.top().due - Clock::now());
            timeout = static_cast<int>(std::max<int64_t>(0, wait.count()));
        }
        std::vector<pollfd> fds;
        for (const auto& entry : watched_) {
            fds.push_back(pollfd{entry.first, POLLIN, 0});
        }
        int ready = poll(fds.data(), fds.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (const pollfd& p : fds) {
            if (!running_) {
                break;
            }
            if (p.revents == 0) {
                continue;
            }
            // The handler may unwatch itself or others: look it up afresh.
            auto it = watched_.find(p.fd);
            if (it != watched_.end()) {
                Action action = it->second;
                action();
            }
        }
    }
}

} // namespace pwsim
