// Checks of a link's queue and write bound, shared by the tests of the serial
// link library on Linux and under Wine (each test program calls one library
// through the LK_ names). Nothing here needs POSIX.
#pragma once

#include "lk/lk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace testutil {

// LK_CheckRXQueue on HANDLE counts EXPECTED bytes and leaves the queue status
// word alone.
inline void ExpectQueued(LK_HANDLE handle, uint32_t expected) {
    uint32_t count = 99;
    uint32_t queueStatus = 0xDEADBEEF;
    ASSERT_EQ(LK_CheckRXQueue(handle, &count, &queueStatus), LK_OK);
    EXPECT_EQ(count, expected);
    EXPECT_EQ(queueStatus, 0xDEADBEEFu);
}

// A megabyte that the line cannot take: LK_Write gives up with the write
// timeout after its 500 ms (and before LIMIT_MS), reporting no byte written.
inline void ExpectFloodTimesOut(LK_HANDLE handle, long limitMs) {
    const std::vector<uint8_t> flood(1 << 20, 0x55);
    uint32_t count = 77;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LK_Write(handle, flood.data(), static_cast<uint32_t>(flood.size()), &count, nullptr),
              LK_SEND_TIMEOUT);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    EXPECT_EQ(count, 0u);
    EXPECT_GE(elapsed, 450);
    EXPECT_LT(elapsed, limitMs);
}

} // namespace testutil
