// The guard at the C boundary of the link family: an exported LK_ function
// runs its body through GuardedStatus, so an exception out of it (memory
// running out while a debug line or a device path is built) comes back to the
// caller as the function's own failure status (lk/lk.h) and never crosses into
// a caller that knows no C++.
#ifndef LKCOMMON_GUARDED_STATUS_H
#define LKCOMMON_GUARDED_STATUS_H

#include "lk/lk.h"

namespace lk {

// BODY's status; FAIL_STATUS when it throws.
template <typename Body> LK_STATUS GuardedStatus(LK_STATUS failStatus, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failStatus;
    }
}

} // namespace lk

#endif // LKCOMMON_GUARDED_STATUS_H
