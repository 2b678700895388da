/*
 * The link function family: the seam between the programmer and whatever
 * carries bytes to the target. udplane implements it over UDP, comlane over a
 * serial port (comlane has no LK_SetIpAddress). Every function returns a
 * status, 0 for success; buffers are owned and sized by the caller, and the
 * libraries keep no pointer after a call returns. Callers serialise all calls.
 *
 * A NULL where a function expects a pointer it reads or writes is refused
 * with that function's failure status, and nothing is written:
 * LK_GetNumDevices 8, LK_SetIpAddress 11, LK_GetProductString 255, LK_Open 1
 * (no link is opened), LK_Read 2, LK_Write 4 (nothing is sent),
 * LK_CheckRXQueue 8 (udplane) or 3 (comlane), LK_GetDLLVersion and
 * LK_GetDriverVersion 8. Pointers a function ignores (the queue status of
 * LK_CheckRXQueue, the reserved arguments, those of the stubs) may be NULL.
 *
 * A library works only on the handles its own LK_Open handed out and LK_Close
 * has not closed since. Any other number fails as a closed link does (udplane's
 * LK_Close still returns 0, comlane's returns 1) and no descriptor of the
 * process behind it is read, written or closed.
 *
 * The family's one deliberate deviation: udplane's LK_FlushBuffers is not a
 * no-op. It discards what waits on the socket (datagrams and error reports),
 * never waits, and returns 0; comlane's flush discards the port's queues. So
 * a program written against the family meets a discarding flush from either
 * library, and it needs one: it cannot drain stale replies through the
 * family itself, because on an empty queue LK_CheckRXQueue and LK_Read wait
 * up to udplane's 5000 ms receive timeout. Measured by the robustness sweeps
 * (tests/robustness/core_matrix_test.cpp): with a flush that did nothing,
 * 158 of the 190 in-process transport fault cases failed on the next attempt
 * in the same process (a reply too many stayed queued, and every later reply
 * was read one request late); discarding before every request instead of
 * once per download raised the late copies of requests that passed as a
 * success from 9 to 29. Keep it, and give every udplane (the Windows DLL
 * too) the same flush.
 *
 * Every member of the family, with its arguments, the libraries that export
 * it and whether the programmer binds it, is one row of lk/lk_family.h.
 */
#ifndef LK_LK_H
#define LK_LK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* On Windows the family is called with the standard-call convention (the
 * callee pops its arguments); each export carries its decorated name,
 * _LK_Open@8 (lkcommon/lk_exports.def.in). Elsewhere the convention is the
 * platform's own and the names are plain. */
#if defined(_WIN32)
#define LK_CALL __stdcall
#else
#define LK_CALL
#endif

#if defined(LK_BUILDING_LIBRARY) && !defined(_WIN32)
#define LK_API __attribute__((visibility("default")))
#else
#define LK_API
#endif

typedef int32_t LK_STATUS;
typedef int32_t LK_HANDLE;

/* Status codes. */
enum {
    LK_OK = 0,                  /* the operation succeeded */
    LK_PORT_FAILED = 1,         /* opening, configuring, closing or purging failed */
    LK_RECEIVE_FAILED = 2,      /* a read failed */
    LK_QUEUE_QUERY_FAILED = 3,  /* querying the serial input queue failed */
    LK_SEND_FAILED = 4,         /* a write failed */
    LK_TRANSPORT_FAILED = 8,    /* the transport underneath failed */
    LK_BAD_ADDRESS_TEXT = 11,   /* address text shorter than 7 or longer than 15 */
    LK_RECEIVE_TIMEOUT = 13,    /* a read did not complete within 500 ms */
    LK_SEND_TIMEOUT = 14,       /* a write did not complete within 500 ms */
    LK_NO_SUCH_DEVICE = 255     /* device index not below the last enumeration's count */
};

/* -1 is never a valid handle. */
#define LK_INVALID_HANDLE ((LK_HANDLE)-1)

/* Functions that do work. */
LK_API LK_STATUS LK_CALL LK_GetNumDevices(uint32_t *count);
LK_API LK_STATUS LK_CALL LK_SetIpAddress(int32_t deviceIndex, const char *addressText);
LK_API LK_STATUS LK_CALL LK_GetProductString(int32_t deviceIndex, char *buffer, uint32_t option);
LK_API LK_STATUS LK_CALL LK_Open(int32_t deviceIndex, LK_HANDLE *handle);
LK_API LK_STATUS LK_CALL LK_Close(LK_HANDLE handle);
LK_API LK_STATUS LK_CALL LK_Read(LK_HANDLE handle, uint8_t *buffer, uint32_t size, uint32_t *count,
                         void *reserved);
LK_API LK_STATUS LK_CALL LK_Write(LK_HANDLE handle, const uint8_t *buffer, uint32_t size,
                          uint32_t *count, void *reserved);
LK_API LK_STATUS LK_CALL LK_FlushBuffers(LK_HANDLE handle, uint32_t flushTransmit, uint32_t flushReceive);
LK_API LK_STATUS LK_CALL LK_CheckRXQueue(LK_HANDLE handle, uint32_t *count, uint32_t *queueStatus);
LK_API LK_STATUS LK_CALL LK_SetBaudRate(int32_t deviceIndex, int32_t baudIndex);
LK_API LK_STATUS LK_CALL LK_GetDLLVersion(uint32_t *high, uint32_t *low);
LK_API LK_STATUS LK_CALL LK_GetDriverVersion(uint32_t *high, uint32_t *low);

/* Stubs: each returns 0 at once, reads no argument and writes through no pointer. */
LK_API LK_STATUS LK_CALL LK_SetTimeouts(uint32_t readTimeoutMs, uint32_t writeTimeoutMs);
LK_API LK_STATUS LK_CALL LK_GetTimeouts(uint32_t *readTimeoutMs, uint32_t *writeTimeoutMs);
LK_API LK_STATUS LK_CALL LK_GetModemStatus(LK_HANDLE handle, uint32_t *modemStatus);
LK_API LK_STATUS LK_CALL LK_GetPartNumber(LK_HANDLE handle, uint32_t *partNumber);
LK_API LK_STATUS LK_CALL LK_ReadLatch(LK_HANDLE handle, uint32_t *latch);
LK_API LK_STATUS LK_CALL LK_SetBaudDivisor(LK_HANDLE handle, uint32_t divisor);
LK_API LK_STATUS LK_CALL LK_SetBreak(LK_HANDLE handle, uint32_t breakOn);
LK_API LK_STATUS LK_CALL LK_SetLineControl(LK_HANDLE handle, uint32_t lineControl);
LK_API LK_STATUS LK_CALL LK_WriteLatch(LK_HANDLE handle, uint32_t mask, uint32_t data);
LK_API LK_STATUS LK_CALL LK_SetFlowControl(LK_HANDLE handle, uint32_t mode, uint32_t xonChar,
                                   uint32_t xoffChar, uint32_t xonLimit, uint32_t xoffLimit,
                                   uint32_t reserved);
LK_API LK_STATUS LK_CALL LK_DeviceIOControl(LK_HANDLE handle, uint32_t controlCode, void *inBuffer,
                                    uint32_t inSize, void *outBuffer, uint32_t outSize,
                                    uint32_t *returned);

#ifdef __cplusplus
}
#endif

#endif /* LK_LK_H */
