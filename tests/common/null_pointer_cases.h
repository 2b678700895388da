// Every pointer argument of the family given as NULL, shared by the tests of
// the link libraries (libudplane.so, libcomlane.so, udplane.dll): each test
// program calls one library through the LK_ names.
#pragma once

#include "lk/lk.h"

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

} // namespace testutil
