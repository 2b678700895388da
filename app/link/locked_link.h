// The link access layer: one serialising wrapper per link function that the
// programmer uses. Each takes the link lock, calls the link function with its
// own arguments, releases the lock and returns the status unchanged. No other
// application code calls a link function directly.
#pragma once

#include "lk/lk.h"
#include "platform/kernel.h"

namespace pw {

// The one process-wide link lock (re-entrant for the thread that holds it).
// The window creates it as its main dialog starts and destroys it after the
// dialog's own destroy handling; a wrapper called while it does not exist
// creates it, so tools and tests need not.
CriticalSection& LinkLock();
void CreateLinkLock();
// No link call may be running, nor the lock held, when it is destroyed.
void DestroyLinkLock();

LK_STATUS LockedSetIpAddress(int32_t deviceIndex, const char* addressText);
LK_STATUS LockedGetNumDevices(uint32_t* count);
LK_STATUS LockedGetProductString(int32_t deviceIndex, char* buffer, uint32_t option);
LK_STATUS LockedOpen(int32_t deviceIndex, LK_HANDLE* handle);
LK_STATUS LockedClose(LK_HANDLE handle);
LK_STATUS LockedRead(LK_HANDLE handle, uint8_t* buffer, uint32_t size, uint32_t* count,
                     void* reserved);
LK_STATUS LockedWrite(LK_HANDLE handle, const uint8_t* buffer, uint32_t size, uint32_t* count,
                      void* reserved);
LK_STATUS LockedFlushBuffers(LK_HANDLE handle, uint32_t flushTransmit, uint32_t flushReceive);
LK_STATUS LockedSetTimeouts(uint32_t readTimeoutMs, uint32_t writeTimeoutMs);
LK_STATUS LockedCheckRXQueue(LK_HANDLE handle, uint32_t* count, uint32_t* queueStatus);
LK_STATUS LockedGetDLLVersion(uint32_t* high, uint32_t* low);
LK_STATUS LockedGetDriverVersion(uint32_t* high, uint32_t* low);

} // namespace pw
