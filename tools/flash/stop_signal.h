// The signals that end a run of pagewright-flash: Ctrl+C (SIGINT), SIGTERM,
// SIGHUP (the terminal closed), SIGQUIT and SIGPIPE (an output whose reader
// went away, e.g. piped into `head`). SIGINT, SIGTERM, SIGHUP and SIGQUIT are
// blocked in every thread and taken by one waiting thread, so no link call is
// ever interrupted half way (a poll cut short would look like a failed reply);
// SIGPIPE comes to the thread that wrote and is taken by a handler there.
// - While a download runs (between DownloadStarts and DownloadEnds, version
//   questions included) the first signal sets the stop request that the
//   download checks before each flash operation, and says so; a second
//   SIGINT, SIGTERM, SIGHUP or SIGQUIT ends the program at once. SIGPIPE
//   comes again with every write to the broken output, so only its first
//   counts: later writes fail quietly and the download ends as asked.
// - At any other time a signal ends the program at once: nothing is being
//   written then.
// On Windows the stops are the console's control events (Ctrl+C, Ctrl+Break,
// the console closed, logoff, shutdown), taken by its control handler in a
// thread of the system's, under the same rules; a broken pipe only makes
// writes fail. The system ends the process as soon as the handler returns
// from the close, logoff and shutdown events, so for those the handler asks
// the download to stop and waits, at most kSafePointWait, until it has ended
// (WaitForSafePoint) before it returns.
#pragma once

#include <atomic>
#include <chrono>

namespace pw::flash {

class StopSignal {
  public:
    // Blocks the signals and starts the waiting thread. Create it before any
    // other thread.
    StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void DownloadStarts();
    void DownloadEnds();
    const std::atomic<bool>& StopRequested() const;
};

// How long a stop that the system follows by ending the process waits for the
// download's safe point: within the five seconds or so the system allows.
inline constexpr std::chrono::milliseconds kSafePointWait{4000};

// Waits until RUNNING is clear (the download has ended: the page under way is
// written and the flash locked again) or DEADLINE has passed; true when it is
// clear.
bool WaitForSafePoint(const std::atomic<bool>& running,
                      std::chrono::steady_clock::time_point deadline) noexcept;

} // namespace pw::flash
