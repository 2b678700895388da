// The members of the link family that nothing in this system needs: each
// returns success at once, reads no argument and writes through no pointer.
#include "lk/lk.h"

extern "C" {

#ifndef LK_STUBS_OWN_SET_TIMEOUTS
LK_STATUS LK_SetTimeouts(uint32_t, uint32_t) { return LK_OK; }
#endif
LK_STATUS LK_GetTimeouts(uint32_t*, uint32_t*) { return LK_OK; }
LK_STATUS LK_GetModemStatus(LK_HANDLE, uint32_t*) { return LK_OK; }
LK_STATUS LK_GetPartNumber(LK_HANDLE, uint32_t*) { return LK_OK; }
LK_STATUS LK_ReadLatch(LK_HANDLE, uint32_t*) { return LK_OK; }
LK_STATUS LK_SetBaudDivisor(LK_HANDLE, uint32_t) { return LK_OK; }
LK_STATUS LK_SetBreak(LK_HANDLE, uint32_t) { return LK_OK; }
LK_STATUS LK_SetLineControl(LK_HANDLE, uint32_t) { return LK_OK; }
LK_STATUS LK_WriteLatch(LK_HANDLE, uint32_t, uint32_t) { return LK_OK; }
LK_STATUS LK_SetFlowControl(LK_HANDLE, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return LK_OK;
}
LK_STATUS LK_DeviceIOControl(LK_HANDLE, uint32_t, void*, uint32_t, void*, uint32_t, uint32_t*) {
    return LK_OK;
}

} // extern "C"
