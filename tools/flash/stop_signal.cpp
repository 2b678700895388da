#include "stop_signal.h"

#include "exit_status.h"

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

void waitForSignals(sigset_t signals) {
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) {
            continue;
        }
        if (downloadRunning.load() && !stopRequested.exchange(true)) {
            say("\nStopping after the current page (a second Ctrl+C ends at once)\n");
            continue;
        }
        say("\nInterrupted\n");
        _exit(kExitDownloadFailed);
    }
}

} // namespace

StopSignal::StopSignal() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(waitForSignals, signals).detach();
}

void StopSignal::DownloadStarts() { downloadRunning = true; }

void StopSignal::DownloadEnds() { downloadRunning = false; }

const std::atomic<bool>& StopSignal::StopRequested() const { return stopRequested; }

} // namespace pw::flash
