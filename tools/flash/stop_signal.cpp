#include "stop_signal.h"

#include "exit_status.h"
#include "stop_signal_system.h"

namespace pw::flash {
namespace {

std::atomic<bool> downloadRunning{false};
std::atomic<bool> stopRequested{false};

} // namespace

namespace stop_signal_system {

bool StopCame() noexcept {
    if (downloadRunning.load() && !stopRequested.exchange(true)) {
        Say("\nStopping after the current page (a second Ctrl+C ends at once)\n");
        return true;
    }
    Say("\nInterrupted\n");
    EndNow(kExitDownloadFailed);
}

} // namespace stop_signal_system

StopSignal::StopSignal() { stop_signal_system::Install(); }

void StopSignal::DownloadStarts() { downloadRunning = true; }

void StopSignal::DownloadEnds() { downloadRunning = false; }

const std::atomic<bool>& StopSignal::StopRequested() const { return stopRequested; }

} // namespace pw::flash
