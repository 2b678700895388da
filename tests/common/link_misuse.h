// Misuse that a link library must survive, shared by the udplane and comlane
// tests (each test executable links one library, so LK_ names the library
// under test): every pointer argument given as NULL (null_pointer_cases.h,
// which the Windows DLLs' tests share), and descriptors of the process the
// library did not open.
#pragma once

#include "lk/lk.h"
#include "null_pointer_cases.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace testutil {

inline bool DescriptorOpen(int fd) { return fcntl(fd, F_GETFD) >= 0; }

// The library is handed both ends of a pipe of the process, and a handle
// number it closed that the process has reused since: it fails on each as on
// a closed link, and every descriptor stays open and untouched.
inline void ExpectForeignDescriptorsUntouched(LK_HANDLE closedHandle,
                                              const ForeignHandleStatuses& expected) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    // The closed handle's number names the pipe's read end too (the pipe may
    // have been given that very number).
    if (ends[0] != closedHandle && ends[1] != closedHandle) {
        ASSERT_EQ(dup3(ends[0], closedHandle, O_CLOEXEC), closedHandle);
    }
    ASSERT_EQ(write(ends[1], "ab", 2), 2);
    const std::set<int> descriptors{ends[0], ends[1], closedHandle};
    for (int fd : descriptors) {
        ExpectRefusedAsNotOurs(fd, expected);
        EXPECT_TRUE(DescriptorOpen(fd));
    }
    // What the pipe held is still there, and nothing was added.
    char held[8] = {};
    EXPECT_EQ(read(ends[0], held, sizeof held), 2);
    EXPECT_STREQ(held, "ab");
    for (int fd : descriptors) {
        close(fd);
    }
}

} // namespace testutil
