// Inside the component library: the live-object and lock counts that
// DllCanUnloadNow reports, and the object's creation.
#pragma once

#include "VeloraUtilities.h"

#include <atomic>

namespace velora_com {

extern std::atomic<long> liveObjects; // objects and class factories not yet released
extern std::atomic<long> serverLocks; // IClassFactory::LockServer(TRUE) not yet undone

// A new Encryption object answering RIID (reference count 1 on success).
HRESULT CreateEncryptionObject(REFIID riid, void** ppv);

} // namespace velora_com
