// An in-process server's registration in the registration store: three
// entries (typelib, class, interface), the server's path found through the
// dynamic loader.
#include "platform/com.h"

#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// PwGuidToString writes the braced uppercase form into a buffer of the size it expects.
std::string GuidText(REFGUID id) {
    char text[PW_GUID_STRING_SIZE];
    PwGuidToString(id, text);
    return text;
}

// The absolute path of the library file that holds ADDRESS.
bool LibraryPath(const void* address, std::string& path) {
    // dladdr names the loaded file containing ADDRESS, so any function or data of the server
    // locates it. realpath then makes the path absolute and resolves links, making the stored path
    // independent of the working directory.
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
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

extern "C" {

HRESULT PwRegisterServer(const PwServerRegistration* s) {
    std::string server;
    // Without the server's location nothing is written.
    if (s == nullptr || !LibraryPath(s->addressInServer, server)) {
        return SELFREG_E_CLASS;
    }
    const std::string libid = GuidText(s->libid);
    const std::string version = std::to_string(s->libMajor) + "." + std::to_string(s->libMinor);
    char lcid[8];
    // The locale id as four uppercase hex digits: 0x409 gives "0409".
    std::snprintf(lcid, sizeof lcid, "%04X", static_cast<unsigned>(s->lcid));

    // Name/value pairs ending at nullptr; every entry written here uses the same layout.
    const char* typelib[] = {"name", s->libName, "version",      version.c_str(), "lcid",
                             lcid,   "server",   server.c_str(), nullptr};
    // Entries are written typelib, class, interface. A failure stops there and leaves the earlier
    // entries in place; PwUnregisterServer removes all three.
    if (FAILED(PwStoreWriteEntry("typelib", s->libid, typelib))) {
        return SELFREG_E_TYPELIB;
    }
    const char* klass[] = {"name",           s->className,      "server",  server.c_str(),
                           "threadingmodel", s->threadingModel, "progid",  s->progId,
                           "typelib",        libid.c_str(),     "version", version.c_str(),
                           nullptr};
    if (FAILED(PwStoreWriteEntry("class", s->clsid, klass))) {
        return SELFREG_E_CLASS;
    }
    const std::string base = GuidText(s->baseIid);
    const std::string slots = std::to_string(s->slots);
    const char* iface[] = {"name",    s->interfaceName, "base",    base.c_str(),
                           "slots",   slots.c_str(),    "typelib", libid.c_str(),
                           "version", version.c_str(),  nullptr};
    if (FAILED(PwStoreWriteEntry("interface", s->iid, iface))) {
        return SELFREG_E_TYPELIB;
    }
    return S_OK;
}

HRESULT PwUnregisterServer(const PwServerRegistration* s) {
    if (s == nullptr) {
        return E_POINTER;
    }
    // All three removals are attempted before any result is checked, so one failure does not leave
    // the others behind. A class failure is reported ahead of a typelib or interface failure.
    HRESULT a = PwStoreRemoveEntry("interface", s->iid);
    HRESULT b = PwStoreRemoveEntry("class", s->clsid);
    HRESULT c = PwStoreRemoveEntry("typelib", s->libid);
    if (FAILED(b)) {
        return SELFREG_E_CLASS;
    }
    if (FAILED(a) || FAILED(c)) {
        return SELFREG_E_TYPELIB;
    }
    return S_OK;
}

} // extern "C"
