// The library's four entry points: the class factory, the unload check and
// self-registration (into the registry on Windows, the component store elsewhere).
#include "server.h"

#include <new>

namespace velora_com {

std::atomic<long> liveObjects{0};
std::atomic<long> serverLocks{0};

namespace {

class EncryptionFactory final
    : public ServerObject<EncryptionFactory, IClassFactory, IID_IClassFactory> {
  public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        *ppv = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        return CreateEncryptionObject(riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock != 0) {
            ++serverLocks;
        } else if (serverLocks.load() > 0) {
            --serverLocks;
        }
        return S_OK;
    }
};

// The library's version information, in its own section (readelf -p .pw_version):
// versions, names, and the mark of a self-registering server. On Windows the
// version resource (VeloraUtilities.rc) says the same.
__attribute__((used, section(".pw_version"))) const char kVersionInfo[] =
    "FileVersion=1.00\0ProductVersion=1.00\0ProductName=VeloraUtilities\0"
    "InternalName=VeloraUtilities\0OLESelfRegister\0";

// What DllRegisterServer writes and DllUnregisterServer removes.
PwServerRegistration registration() {
    return PwServerRegistration{
        reinterpret_cast<const void*>(&CreateEncryptionObject),
        CLSID_Encryption,
        "Encryption",
        kProgId,
        "Apartment",
        LIBID_VeloraUtilities,
        "VeloraUtilities",
        kTypeLibMajor,
        kTypeLibMinor,
        kTypeLibLcid,
        IID__Encryption,
        "_Encryption",
        IID_IDispatch,
        kEncryptionSlots,
    };
}

} // namespace
} // namespace velora_com

using namespace velora_com;

PW_SERVER_ENTRY DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!(rclsid == CLSID_Encryption)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    auto* factory = new (std::nothrow) EncryptionFactory();
    if (factory == nullptr) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

PW_SERVER_ENTRY DllCanUnloadNow() {
    return liveObjects.load() == 0 && serverLocks.load() == 0 ? S_OK : S_FALSE;
}

namespace {

// The registration builds its paths and key names as strings: memory that
// runs out is E_OUTOFMEMORY, any other exception a class left as it was
// (SELFREG_E_CLASS); none leaves for the installer that called.
template <typename Body> HRESULT registrationGuarded(Body&& body) noexcept {
    try {
        const PwServerRegistration server = registration();
        return body(server);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

} // namespace

PW_SERVER_ENTRY DllRegisterServer() {
    return registrationGuarded(
        [](const PwServerRegistration& server) { return PwRegisterServer(&server); });
}

PW_SERVER_ENTRY DllUnregisterServer() {
    return registrationGuarded(
        [](const PwServerRegistration& server) { return PwUnregisterServer(&server); });
}
