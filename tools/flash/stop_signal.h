// Ctrl+C and SIGTERM for pagewright-flash. The signals are blocked in every
// thread and taken by one waiting thread, so no link call is ever interrupted
// half way (a poll cut short would look like a failed reply).
// - While a download runs (between DownloadStarts and DownloadEnds) the first
//   signal sets the stop request that the download checks before each page,
//   and says so; a second one ends the program at once.
// - At any other time a signal ends the program at once: nothing is being
//   written then.
#pragma once

#include <atomic>

namespace pw::flash {

class StopSignal {
  public:
    // Blocks SIGINT and SIGTERM and starts the waiting thread. Create it
    // before any other thread.
    StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void DownloadStarts();
    void DownloadEnds();
    const std::atomic<bool>& StopRequested() const;
};

} // namespace pw::flash
