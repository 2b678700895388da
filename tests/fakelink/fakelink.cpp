#include "fakelink.h"

namespace fakelink {
namespace {
LinkBackend silentBackend;
LinkBackend* backend = &silentBackend;
} // namespace

LinkBackend* SetBackend(LinkBackend* next) {
    LinkBackend* previous = backend;
    backend = next ? next : &silentBackend;
    return previous == &silentBackend ? nullptr : previous;
}

} // namespace fakelink

using fakelink::backend;

extern "C" {

LK_STATUS LK_GetNumDevices(uint32_t* count) { return backend->GetNumDevices(count); }
LK_STATUS LK_SetIpAddress(int32_t index, const char* text) {
    return backend->SetIpAddress(index, text);
}
LK_STATUS LK_GetProductString(int32_t index, char* buffer, uint32_t option) {
    return backend->GetProductString(index, buffer, option);
}
LK_STATUS LK_Open(int32_t index, LK_HANDLE* handle) { return backend->Open(index, handle); }
LK_STATUS LK_Close(LK_HANDLE handle) { return backend->Close(handle); }
LK_STATUS LK_Read(LK_HANDLE handle, uint8_t* buffer, uint32_t size, uint32_t* count,
                  void* reserved) {
    return backend->Read(handle, buffer, size, count, reserved);
}
LK_STATUS LK_Write(LK_HANDLE handle, const uint8_t* buffer, uint32_t size, uint32_t* count,
                   void* reserved) {
    return backend->Write(handle, buffer, size, count, reserved);
}
LK_STATUS LK_FlushBuffers(LK_HANDLE handle, uint32_t tx, uint32_t rx) {
    return backend->FlushBuffers(handle, tx, rx);
}
LK_STATUS LK_SetTimeouts(uint32_t readMs, uint32_t writeMs) {
    return backend->SetTimeouts(readMs, writeMs);
}
LK_STATUS LK_CheckRXQueue(LK_HANDLE handle, uint32_t* count, uint32_t* status) {
    return backend->CheckRXQueue(handle, count, status);
}
LK_STATUS LK_GetDLLVersion(uint32_t* high, uint32_t* low) {
    return backend->GetDLLVersion(high, low);
}
LK_STATUS LK_GetDriverVersion(uint32_t* high, uint32_t* low) {
    return backend->GetDriverVersion(high, low);
}
LK_STATUS LK_SetBaudRate(int32_t, int32_t) { return LK_OK; }

} // extern "C"
