// The wait of a stop that the system follows by ending the process (the
// console closed, logoff, shutdown): it returns once the download has reached
// its safe point, and not later than its deadline when the download hangs.
#include "stop_signal.h"

#include <gtest/gtest.h>

#include <thread>

namespace pw::flash {
namespace {

using Clock = std::chrono::steady_clock;

TEST(SafePointWait, ReturnsWhenTheDownloadEndsOrTheDeadlinePasses) {
    std::atomic<bool> running{false};
    EXPECT_TRUE(WaitForSafePoint(running, Clock::now())) << "no download: nothing to wait for";

    // A download that ends its current page while the handler waits.
    running = true;
    std::thread download([&running] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        running = false;
    });
    EXPECT_TRUE(WaitForSafePoint(running, Clock::now() + std::chrono::seconds(30)));
    EXPECT_FALSE(running.load()) << "returned before the safe point";
    download.join();

    // A download that never ends: the wait gives up at its deadline.
    running = true;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(50);
    EXPECT_FALSE(WaitForSafePoint(running, deadline));
    EXPECT_GE(Clock::now(), deadline);
}

} // namespace
} // namespace pw::flash
