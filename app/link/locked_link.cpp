#include "link/locked_link.h"

#include <memory>
#include <mutex>
#include <utility>

namespace pw {
namespace {

std::mutex lockHolderMutex;
std::unique_ptr<CriticalSection> lockHolder;

} // namespace

CriticalSection& LinkLock() {
    std::lock_guard hold(lockHolderMutex);
    if (!lockHolder) {
        lockHolder = std::make_unique<CriticalSection>();
    }
    return *lockHolder;
}

void CreateLinkLock() { LinkLock(); }

void DestroyLinkLock() {
    std::lock_guard hold(lockHolderMutex);
    lockHolder.reset();
}

namespace {

template <typename Fn, typename... Args> LK_STATUS locked(Fn fn, Args... args) {
    CriticalSectionLock hold(LinkLock());
    return fn(args...);
}

} // namespace

LK_STATUS LockedSetIpAddress(int32_t deviceIndex, const char* addressText) {
    return locked(LK_SetIpAddress, deviceIndex, addressText);
}
LK_STATUS LockedGetNumDevices(uint32_t* count) { return locked(LK_GetNumDevices, count); }
LK_STATUS LockedGetProductString(int32_t deviceIndex, char* buffer, uint32_t option) {
    return locked(LK_GetProductString, deviceIndex, buffer, option);
}
LK_STATUS LockedOpen(int32_t deviceIndex, LK_HANDLE* handle) {
    return locked(LK_Open, deviceIndex, handle);
}
LK_STATUS LockedClose(LK_HANDLE handle) { return locked(LK_Close, handle); }
LK_STATUS LockedRead(LK_HANDLE handle, uint8_t* buffer, uint32_t size, uint32_t* count,
                     void* reserved) {
    return locked(LK_Read, handle, buffer, size, count, reserved);
}
LK_STATUS LockedWrite(LK_HANDLE handle, const uint8_t* buffer, uint32_t size, uint32_t* count,
                      void* reserved) {
    return locked(LK_Write, handle, buffer, size, count, reserved);
}
LK_STATUS LockedFlushBuffers(LK_HANDLE handle, uint32_t flushTransmit, uint32_t flushReceive) {
    return locked(LK_FlushBuffers, handle, flushTransmit, flushReceive);
}
LK_STATUS LockedSetTimeouts(uint32_t readTimeoutMs, uint32_t writeTimeoutMs) {
    return locked(LK_SetTimeouts, readTimeoutMs, writeTimeoutMs);
}
LK_STATUS LockedCheckRXQueue(LK_HANDLE handle, uint32_t* count, uint32_t* queueStatus) {
    return locked(LK_CheckRXQueue, handle, count, queueStatus);
}
LK_STATUS LockedGetDLLVersion(uint32_t* high, uint32_t* low) {
    return locked(LK_GetDLLVersion, high, low);
}
LK_STATUS LockedGetDriverVersion(uint32_t* high, uint32_t* low) {
    return locked(LK_GetDriverVersion, high, low);
}

} // namespace pw
