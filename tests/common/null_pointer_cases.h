// Every pointer argument of the family given as NULL, indexes outside the
// list, handles the library did not open, and udplane's no-op members, shared
// by the tests of the link libraries (libudplane.so, libcomlane.so,
// udplane.dll, comlane.dll): each test program calls one library through the
// LK_ names. Nothing here needs POSIX.
#pragma once

#include "lk/lk.h"

#include <gtest/gtest.h>

#include <initializer_list>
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

// Every case of NullPointerCases with the statuses of LIBRARY
// (&PerLibrary::udplane or &PerLibrary::comlane); OPEN is a link it opened.
inline void ExpectNullPointersRefused(LK_HANDLE open, LK_STATUS PerLibrary::*library) {
    for (const NullPointerCase& c : NullPointerCases()) {
        EXPECT_EQ(c.run(open), c.status.*library) << c.call;
    }
}

// LK_Open of each of INDEXES (none below the last count) is refused as no
// such device and writes no handle.
inline void ExpectIndexesOutsideTheList(std::initializer_list<int32_t> indexes) {
    for (int32_t index : indexes) {
        LK_HANDLE untouched = 4242;
        EXPECT_EQ(LK_Open(index, &untouched), LK_NO_SUCH_DEVICE) << index;
        EXPECT_EQ(untouched, 4242);
    }
}

// The statuses a library gives for a handle it did not open.
struct ForeignHandleStatuses {
    LK_STATUS close;
    LK_STATUS read;
    LK_STATUS write;
    LK_STATUS queue;
    LK_STATUS flush;
};

// comlane's: a closed link's failures, LK_Close's too.
constexpr ForeignHandleStatuses kComlaneNotOurs = {
    LK_PORT_FAILED, LK_RECEIVE_FAILED, LK_SEND_FAILED, LK_QUEUE_QUERY_FAILED, LK_PORT_FAILED};

// Each call that takes a handle, given HANDLE that the library did not open
// (or closed since), fails with its status and writes no count or queue
// status.
inline void ExpectRefusedAsNotOurs(LK_HANDLE handle, const ForeignHandleStatuses& expected) {
    SCOPED_TRACE(handle);
    uint8_t buffer[4] = {};
    uint32_t count = 77;
    uint32_t queueStatus = 0xDEADBEEF;
    EXPECT_EQ(LK_Read(handle, buffer, sizeof buffer, &count, nullptr), expected.read);
    EXPECT_EQ(LK_Write(handle, buffer, sizeof buffer, &count, nullptr), expected.write);
    count = 77;
    EXPECT_EQ(LK_CheckRXQueue(handle, &count, &queueStatus), expected.queue);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(queueStatus, 0xDEADBEEFu);
    EXPECT_EQ(LK_FlushBuffers(handle, 1, 1), expected.flush);
    EXPECT_EQ(LK_Close(handle), expected.close);
}

// udplane's no-op members (the stubs, LK_SetBaudRate) return 0 and write
// through none of their pointers.
inline void ExpectStubsWriteNothing() {
    uint32_t a = 0x11111111;
    uint32_t b = 0x22222222;
    uint8_t io[4] = {1, 2, 3, 4};
    EXPECT_EQ(LK_SetTimeouts(1, 2), LK_OK);
    EXPECT_EQ(LK_GetTimeouts(&a, &b), LK_OK);
    EXPECT_EQ(LK_GetModemStatus(3, &a), LK_OK);
    EXPECT_EQ(LK_GetPartNumber(3, &a), LK_OK);
    EXPECT_EQ(LK_ReadLatch(3, &b), LK_OK);
    EXPECT_EQ(LK_SetBaudDivisor(3, 4), LK_OK);
    EXPECT_EQ(LK_SetBreak(3, 1), LK_OK);
    EXPECT_EQ(LK_SetLineControl(3, 1), LK_OK);
    EXPECT_EQ(LK_WriteLatch(3, 1, 2), LK_OK);
    EXPECT_EQ(LK_SetFlowControl(3, 1, 2, 3, 4, 5, 6), LK_OK);
    EXPECT_EQ(LK_DeviceIOControl(3, 1, io, 4, io, 4, &a), LK_OK);
    EXPECT_EQ(LK_SetBaudRate(0, 5), LK_OK);
    EXPECT_EQ(a, 0x11111111u);
    EXPECT_EQ(b, 0x22222222u);
    EXPECT_EQ(io[0] + io[1] + io[2] + io[3], 10);
}

} // namespace testutil
