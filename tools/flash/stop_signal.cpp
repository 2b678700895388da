#include "stop_signal.h"

#include "exit_status.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace pw::flash {
namespace {

std::atomic<bool> downloadRunning{false};
std::atomic<bool> stopRequested{false};

void say(const char* text) {
    // Straight to the descriptor: the main thread may be halfway through a line.
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, text, __builtin_strlen(text));
}

// The blocked signals, taken by the waiting thread.
constexpr int kWaitedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// One signal: the first during a download asks it to stop; true when that
// was it, false when the program must end at once.
bool requestStop() {
    if (downloadRunning.load() && !stopRequested.exchange(true)) {
        say("\nStopping after the current page (a second Ctrl+C ends at once)\n");
        return true;
    }
    return false;
}

void endAtOnce() {
    say("\nInterrupted\n");
    _exit(kExitDownloadFailed);
}

void waitForSignals(sigset_t signals) {
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) {
            continue;
        }
        if (!requestStop()) {
            endAtOnce();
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
    if (!requestStop()) {
        endAtOnce();
    }
    errno = saved;
}

} // namespace

StopSignal::StopSignal() {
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

void StopSignal::DownloadStarts() { downloadRunning = true; }

void StopSignal::DownloadEnds() { downloadRunning = false; }

const std::atomic<bool>& StopSignal::StopRequested() const { return stopRequested; }

} // namespace pw::flash
