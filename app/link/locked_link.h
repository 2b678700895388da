// The link access layer: one serialising wrapper per link function that the
// programmers use. Each takes the link lock, calls the link function with its
// own arguments, releases the lock and returns the status unchanged. No other
// application code calls a link function directly.
#pragma once

#include "lk/lk.h"
#include "lk/lk_family.h"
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

// LockedGetNumDevices, LockedSetIpAddress, LockedOpen, ...: one wrapper per
// member of the family that has one (the BOUND and WRAPPED rows of
// lk/lk_family.h), with the member's parameters. The window imports only the
// BOUND members; LockedSetBaudRate (a serial line's speed) serves
// pagewright-flash and lives in an object of its own, so the window does not
// import LK_SetBaudRate.
#define PW_LOCKED_DECLARATION(name, parameters, arguments, libraries, use, kind)                   \
    LK_IF_WRAPPED(use, LK_STATUS Locked##name parameters;)
LK_FAMILY(PW_LOCKED_DECLARATION)
#undef PW_LOCKED_DECLARATION

// The body of every wrapper: the member called under the link lock.
#define PW_LOCKED_WRAPPER(name, parameters, arguments)                                             \
    LK_STATUS Locked##name parameters {                                                            \
        CriticalSectionLock hold(LinkLock());                                                      \
        return LK_##name arguments;                                                                \
    }

} // namespace pw
