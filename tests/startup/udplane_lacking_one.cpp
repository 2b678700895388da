// A link library with every function the programmer binds but one
// (LK_GetDriverVersion), to show that the programmer refuses to start.
#include "lk/lk.h"

extern "C" {
LK_STATUS LK_GetNumDevices(uint32_t*) { return LK_OK; }
LK_STATUS LK_SetIpAddress(int32_t, const char*) { return LK_OK; }
LK_STATUS LK_GetProductString(int32_t, char*, uint32_t) { return LK_OK; }
LK_STATUS LK_Open(int32_t, LK_HANDLE*) { return LK_OK; }
LK_STATUS LK_Close(LK_HANDLE) { return LK_OK; }
LK_STATUS LK_Read(LK_HANDLE, uint8_t*, uint32_t, uint32_t*, void*) { return LK_OK; }
LK_STATUS LK_Write(LK_HANDLE, const uint8_t*, uint32_t, uint32_t*, void*) { return LK_OK; }
LK_STATUS LK_FlushBuffers(LK_HANDLE, uint32_t, uint32_t) { return LK_OK; }
LK_STATUS LK_SetTimeouts(uint32_t, uint32_t) { return LK_OK; }
LK_STATUS LK_CheckRXQueue(LK_HANDLE, uint32_t*, uint32_t*) { return LK_OK; }
LK_STATUS LK_GetDLLVersion(uint32_t*, uint32_t*) { return LK_OK; }
}
