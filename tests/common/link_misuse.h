// Misuse that a link library must survive, shared by the udplane and comlane
// tests (each test executable links one library, so LK_ names the library
// under test): every pointer argument given as NULL, and handles the library
// did not open.
#pragma once

#include "lk/lk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace testutil {

// The status each library answers with.
struct PerLibrary {
    LK_STATUS udplane;
    LK_STATUS comlane;
};

struct NullPointerCase {
    const char* call;
    LK_STATUS (*run)(LK_HANDLE open); // OPEN: a link the library opened
    PerLibrary status;
};

// Every function of the family but LK_SetIpAddress (comlane has none), with
// each pointer argument NULL in turn and the others valid. The calls that do
// work refuse with their failure status; the stubs never look.
inline std::vector<NullPointerCase> NullPointerCases() {
    static uint8_t buffer[16];
    static uint32_t value;
    return {
        {"GetNumDevices(NULL)",
         [](LK_HANDLE) { return LK_GetNumDevices(nullptr); },
         {LK_TRANSPORT_FAILED, LK_TRANSPORT_FAILED}},
        {"GetProductString(0, NULL, 2)",
         [](LK_HANDLE) { return LK_GetProductString(0, nullptr, 2); },
         {LK_NO_SUCH_DEVICE, LK_NO_SUCH_DEVICE}},
        {"Open(0, NULL)",
         [](LK_HANDLE) { return LK_Open(0, nullptr); },
         {LK_PORT_FAILED, LK_PORT_FAILED}},
        {"Read(h, NULL, 4, &count, NULL)",
         [](LK_HANDLE h) { return LK_Read(h, nullptr, 4, &value, nullptr); },
         {LK_RECEIVE_FAILED, LK_RECEIVE_FAILED}},
        {"Read(h, buffer, 4, NULL, NULL)",
         [](LK_HANDLE h) { return LK_Read(h, buffer, 4, nullptr, nullptr); },
         {LK_RECEIVE_FAILED, LK_RECEIVE_FAILED}},
        {"Write(h, NULL, 4, &count, NULL)",
         [](LK_HANDLE h) { return LK_Write(h, nullptr, 4, &value, nullptr); },
         {LK_SEND_FAILED, LK_SEND_FAILED}},
        {"Write(h, buffer, 4, NULL, NULL)",
         [](LK_HANDLE h) { return LK_Write(h, buffer, 4, nullptr, nullptr); },
         {LK_SEND_FAILED, LK_SEND_FAILED}},
        {"CheckRXQueue(h, NULL, NULL)",
         [](LK_HANDLE h) { return LK_CheckRXQueue(h, nullptr, nullptr); },
         {LK_TRANSPORT_FAILED, LK_QUEUE_QUERY_FAILED}},
        {"GetDLLVersion(NULL, &low)",
         [](LK_HANDLE) { return LK_GetDLLVersion(nullptr, &value); },
         {LK_TRANSPORT_FAILED, LK_TRANSPORT_FAILED}},
        {"GetDLLVersion(&high, NULL)",
         [](LK_HANDLE) { return LK_GetDLLVersion(&value, nullptr); },
         {LK_TRANSPORT_FAILED, LK_TRANSPORT_FAILED}},
        {"GetDriverVersion(NULL, NULL)",
         [](LK_HANDLE) { return LK_GetDriverVersion(nullptr, nullptr); },
         {LK_TRANSPORT_FAILED, LK_TRANSPORT_FAILED}},
        {"GetTimeouts(NULL, NULL)",
         [](LK_HANDLE) { return LK_GetTimeouts(nullptr, nullptr); },
         {LK_OK, LK_OK}},
        {"GetModemStatus(h, NULL)",
         [](LK_HANDLE h) { return LK_GetModemStatus(h, nullptr); },
         {LK_OK, LK_OK}},
        {"GetPartNumber(h, NULL)",
         [](LK_HANDLE h) { return LK_GetPartNumber(h, nullptr); },
         {LK_OK, LK_OK}},
        {"ReadLatch(h, NULL)",
         [](LK_HANDLE h) { return LK_ReadLatch(h, nullptr); },
         {LK_OK, LK_OK}},
        {"DeviceIOControl(h, 1, NULL, 4, NULL, 4, NULL)",
         [](LK_HANDLE h) { return LK_DeviceIOControl(h, 1, nullptr, 4, nullptr, 4, nullptr); },
         {LK_OK, LK_OK}},
    };
}

// The statuses a library gives for a handle it did not open.
struct ForeignHandleStatuses {
    LK_STATUS close;
    LK_STATUS read;
    LK_STATUS write;
    LK_STATUS queue;
    LK_STATUS flush;
};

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
        SCOPED_TRACE(fd);
        uint8_t buffer[4] = {};
        uint32_t count = 77;
        uint32_t queueStatus = 0xDEADBEEF;
        EXPECT_EQ(LK_Read(fd, buffer, sizeof buffer, &count, nullptr), expected.read);
        EXPECT_EQ(LK_Write(fd, buffer, sizeof buffer, &count, nullptr), expected.write);
        count = 77;
        EXPECT_EQ(LK_CheckRXQueue(fd, &count, &queueStatus), expected.queue);
        EXPECT_EQ(count, 77u);
        EXPECT_EQ(queueStatus, 0xDEADBEEFu);
        EXPECT_EQ(LK_FlushBuffers(fd, 1, 1), expected.flush);
        EXPECT_EQ(LK_Close(fd), expected.close);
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
