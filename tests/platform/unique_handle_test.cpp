// The descriptor owner: what it holds is closed exactly once, on every way
// out, unless it was released; moving hands the descriptor on.
#include "handle/unique_handle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// A fresh descriptor (one end of a pipe; the other end is closed at once).
int OpenDescriptor() {
    int ends[2];
    if (pipe(ends) != 0) {
        return -1;
    }
    close(ends[1]);
    return ends[0];
}

TEST(UniqueFd, ClosesWhatItHoldsOnEveryWayOut) {
    struct Case {
        const char* way;
        void (*go)(pw::UniqueFd& owner, int fd);
    };
    const Case cases[] = {
        {"goes out of scope", [](pw::UniqueFd&, int) {}},
        {"is reset to nothing", [](pw::UniqueFd& owner, int) { owner.Reset(); }},
        {"is reset to another", [](pw::UniqueFd& owner, int) { owner.Reset(OpenDescriptor()); }},
        {"gets another moved in",
         [](pw::UniqueFd& owner, int) { owner = pw::UniqueFd(OpenDescriptor()); }},
        {"is moved into another that goes",
         [](pw::UniqueFd& owner, int) { pw::UniqueFd taker(std::move(owner)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        const int fd = OpenDescriptor();
        ASSERT_TRUE(IsOpen(fd));
        {
            pw::UniqueFd owner(fd);
            c.go(owner, fd);
        }
        EXPECT_FALSE(IsOpen(fd));
    }
}

TEST(UniqueFd, ReleaseHandsTheDescriptorOverAndLeavesNothing) {
    const int fd = OpenDescriptor();
    {
        pw::UniqueFd owner(fd);
        EXPECT_EQ(owner.Release(), fd);
        EXPECT_FALSE(owner.Valid());
        EXPECT_EQ(owner.Get(), -1);
    }
    EXPECT_TRUE(IsOpen(fd));
    close(fd);
}

TEST(UniqueFd, AMoveLeavesTheSourceEmptyAndTheDescriptorOpen) {
    const int fd = OpenDescriptor();
    pw::UniqueFd first(fd);
    pw::UniqueFd second(std::move(first));
    EXPECT_FALSE(first.Valid()); // NOLINT(bugprone-use-after-move): the contract
    EXPECT_EQ(second.Get(), fd);
    EXPECT_TRUE(IsOpen(fd));
}

TEST(UniqueFd, AFailedOpenHoldsNothing) {
    const pw::UniqueFd owner(open("/nonexistent/pagewright", O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(owner);
}

} // namespace
