// Stops on POSIX (stop_signal_system.h): SIGINT, SIGTERM, SIGHUP and SIGQUIT
// blocked in every thread and taken by one waiting thread, so no link call is
// ever interrupted half way; SIGPIPE taken by a handler in the thread that
// wrote.
#include "stop_signal_system.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace pw::flash::stop_signal_system {
namespace {

// The blocked signals, taken by the waiting thread.
constexpr int kWaitedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void waitForSignals(sigset_t signals) {
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) == 0) {
            StopCame();
        }
    }
}

// SIGPIPE, in the thread whose write met the broken output. Every later write
// would raise it again: from now on it is ignored, and such writes fail.
void onBrokenPipe(int) {
    const int saved = errno;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    StopCame();
    errno = saved;
}

} // namespace

void Install() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : kWaitedSignals) {
        sigaddset(&signals, signal);
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(waitForSignals, signals).detach();
    // Restarted: a question's read goes on (and its answer meets the stop).
    struct sigaction brokenPipe {};
    brokenPipe.sa_handler = onBrokenPipe;
    brokenPipe.sa_flags = SA_RESTART;
    sigemptyset(&brokenPipe.sa_mask);
    sigaction(SIGPIPE, &brokenPipe, nullptr);
}

void Say(const char* text) noexcept {
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
}

void EndNow(int status) noexcept { _exit(status); }

} // namespace pw::flash::stop_signal_system
