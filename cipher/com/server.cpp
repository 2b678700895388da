// The library's four entry points: the class factory, the unload check and
// self-registration into the component store.
#include "server.h"

#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#define VELORA_EXPORT extern "C" __attribute__((visibility("default")))

namespace velora_com {

std::atomic<long> liveObjects{0};
std::atomic<long> serverLocks{0};

namespace {

class EncryptionFactory final
    : public ServerObject<EncryptionFactory, IClassFactory, IID_IClassFactory> {
  public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        *ppv = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        return CreateEncryptionObject(riid, ppv);
    }
    HRESULT LockServer(int32_t lock) override {
        if (lock != 0) {
            ++serverLocks;
        } else if (serverLocks.load() > 0) {
            --serverLocks;
        }
        return S_OK;
    }
};

// The library's version information, in its own section (readelf -p .pw_version):
// versions, names, and the mark of a self-registering server.
__attribute__((used, section(".pw_version"))) const char kVersionInfo[] =
    "FileVersion=1.00\0ProductVersion=1.00\0ProductName=VeloraUtilities\0"
    "InternalName=VeloraUtilities\0OLESelfRegister\0";

std::string guidText(REFGUID id) {
    char text[PW_GUID_STRING_SIZE];
    PwGuidToString(id, text);
    return text;
}

// The absolute path of this library file.
bool ownPath(std::string& path) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&CreateEncryptionObject), &info) == 0 ||
        info.dli_fname == nullptr) {
        return false;
    }
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr) {
        return false;
    }
    path = resolved;
    return true;
}

} // namespace
} // namespace velora_com

using namespace velora_com;

VELORA_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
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

VELORA_EXPORT HRESULT DllCanUnloadNow() {
    return liveObjects.load() == 0 && serverLocks.load() == 0 ? S_OK : S_FALSE;
}

VELORA_EXPORT HRESULT DllRegisterServer() {
    std::string server;
    if (!ownPath(server)) {
        return SELFREG_E_CLASS;
    }
    const std::string libid = guidText(LIBID_VeloraUtilities);
    const std::string version = std::to_string(kTypeLibMajor) + "." + std::to_string(kTypeLibMinor);
    char lcid[8];
    std::snprintf(lcid, sizeof lcid, "%04X", kTypeLibLcid);

    const char* typelib[] = {"name", "VeloraUtilities", "version",      version.c_str(), "lcid",
                             lcid,   "server",          server.c_str(), nullptr};
    if (FAILED(PwStoreWriteEntry("typelib", LIBID_VeloraUtilities, typelib))) {
        return SELFREG_E_TYPELIB;
    }
    const char* klass[] = {"name",      "Encryption",    "server", server.c_str(), "threadingmodel",
                           "Apartment", "progid",        kProgId,  "typelib",      libid.c_str(),
                           "version",   version.c_str(), nullptr};
    if (FAILED(PwStoreWriteEntry("class", CLSID_Encryption, klass))) {
        return SELFREG_E_CLASS;
    }
    const std::string base = guidText(IID_IDispatch);
    const char* iface[] = {"name",    "_Encryption", "base",    base.c_str(),    "slots", "13",
                           "typelib", libid.c_str(), "version", version.c_str(), nullptr};
    if (FAILED(PwStoreWriteEntry("interface", IID__Encryption, iface))) {
        return SELFREG_E_TYPELIB;
    }
    return S_OK;
}

VELORA_EXPORT HRESULT DllUnregisterServer() {
    HRESULT a = PwStoreRemoveEntry("interface", IID__Encryption);
    HRESULT b = PwStoreRemoveEntry("class", CLSID_Encryption);
    HRESULT c = PwStoreRemoveEntry("typelib", LIBID_VeloraUtilities);
    if (FAILED(b)) {
        return SELFREG_E_CLASS;
    }
    if (FAILED(a) || FAILED(c)) {
        return SELFREG_E_TYPELIB;
    }
    return S_OK;
}
