#include "link/locked_link.h"

#include <memory>
#include <mutex>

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

// The wrappers of the members the window imports; locked_unbound.cpp has the
// others.
#define PW_LOCKED_DEFINITION(name, parameters, arguments, libraries, use, kind)                    \
    LK_IF_BOUND(use, PW_LOCKED_WRAPPER(name, parameters, arguments))
LK_FAMILY(PW_LOCKED_DEFINITION)

} // namespace pw
