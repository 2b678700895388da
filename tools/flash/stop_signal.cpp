#include "stop_signal.h"

#include "exit_status.h"
#include "stop_signal_system.h"

#include <thread>

namespace pw::flash {
namespace {

std::atomic<bool> downloadRunning{false};
std::atomic<bool> stopRequested{false};

// How often the wait for the safe point looks: a page takes longer.
constexpr std::chrono::milliseconds kSafePointPoll{10};

} // namespace

bool WaitForSafePoint(const std::atomic<bool>& running,
                      std::chrono::steady_clock::time_point deadline) noexcept {
    while (running.load()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kSafePointPoll);
    }
    return true;
}

namespace stop_signal_system {

bool StopCame() noexcept {
    if (downloadRunning.load() && !stopRequested.exchange(true)) {
        Say("\nStopping after the current page (a second Ctrl+C ends at once)\n");
        return true;
    }
    Say("\nInterrupted\n");
    EndNow(kExitDownloadFailed);
}

void StopBeforeTheEnd() noexcept {
    const auto deadline = std::chrono::steady_clock::now() + kSafePointWait;
    if (!downloadRunning.load()) {
        StopCame();
    }
    // A second stop here is no reason to end at once: the system does that
    // when this returns, so the page under way is finished first.
    if (!stopRequested.exchange(true)) {
        Say("\nStopping after the current page\n");
    }
    if (!WaitForSafePoint(downloadRunning, deadline)) {
        Say("\nThe current page did not end in time\n");
    }
}

} // namespace stop_signal_system

StopSignal::StopSignal() { stop_signal_system::Install(); }

void StopSignal::DownloadStarts() { downloadRunning = true; }

void StopSignal::DownloadEnds() { downloadRunning = false; }

const std::atomic<bool>& StopSignal::StopRequested() const { return stopRequested; }

} // namespace pw::flash
