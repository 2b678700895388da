// The re-entrant critical section (a recursive mutex on Linux, the system's
// critical section on Windows: this file runs in both builds).
#include "platform/kernel.h"

#include <gtest/gtest.h>

#include <future>

namespace {

TEST(CriticalSection, ReentrantForItsOwnerAndExclusiveForOthers) {
    pw::CriticalSection cs;
    cs.Enter();
    cs.Enter();
    auto otherTries = [&] {
        return std::async(std::launch::async,
                          [&] {
                              bool got = cs.TryEnter();
                              if (got) {
                                  cs.Leave();
                              }
                              return got;
                          })
            .get();
    };
    EXPECT_FALSE(otherTries());
    cs.Leave();
    EXPECT_FALSE(otherTries()) << "still held once";
    cs.Leave();
    EXPECT_TRUE(otherTries());
}

} // namespace
