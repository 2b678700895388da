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

// The IUnknown part of the library's objects: reference counting (starting at
// 1), the live-object count, and QueryInterface for IUnknown and the
// identifiers IDS, all answered by the one INTERFACE table.
template <typename Derived, typename Interface, const IID&... Ids>
class ServerObject : public Interface {
  public:
    ServerObject() { ++liveObjects; }
    ServerObject(const ServerObject&) = delete;
    ServerObject& operator=(const ServerObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown || ((riid == Ids) || ...)) {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) {
            delete static_cast<Derived*>(this);
        }
        return left;
    }

  protected:
    ~ServerObject() { --liveObjects; }

  private:
    std::atomic<ULONG> references_{1};
};

} // namespace velora_com
