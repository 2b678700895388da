// Apartments, object creation by class identifier and the registration store.
#include "platform/com.h"
#include "platform/tree_layout.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Unbalanced CoInitialize calls on this thread; creation needs at least one.
thread_local unsigned apartmentCount = 0;

std::mutex storeMutex;
std::string explicitStore; // set by PwSetComponentStore
// Kept so the pointer PwGetComponentStore returns stays valid until its next call.
std::string currentStore;  // what PwGetComponentStore hands out

// Libraries stay loaded for the life of the process: an interface pointer a
// caller still holds must never point into unmapped code.
std::mutex librariesMutex;
std::map<std::string, void*> libraries;

std::string defaultStore() {
    // Order: a non-empty PAGEWRIGHT_COMPONENT_STORE, then the tree holding this library, then a
    // relative path.
    if (const char* env = std::getenv("PAGEWRIGHT_COMPONENT_STORE"); env != nullptr && *env) {
        return env;
    }
    // share/pagewright/components of the tree that holds this library.
    fs::path folder = pw::BinaryFolderOf(reinterpret_cast<const void*>(&PwGetComponentStore));
    if (!folder.empty()) {
        return (pw::DataFolderOf(pw::TreeRootOf(folder)) / "components").string();
    }
    return "share/pagewright/components";
}

std::string storeDir() {
    std::lock_guard lock(storeMutex);
    return explicitStore.empty() ? defaultStore() : explicitStore;
}

// Kinds become part of a file name, so only lowercase letters and digits pass.
bool validKind(const char* kind) {
    if (kind == nullptr || *kind == '\0') {
        return false;
    }
    for (const char* p = kind; *p; ++p) {
        if (!((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9'))) {
            return false;
        }
    }
    return true;
}

fs::path entryPath(const std::string& store, const char* kind, REFGUID id) {
    char text[PW_GUID_STRING_SIZE];
    PwGuidToString(id, text);
    // For kind "class" the file is "class-" followed by the GUID text and ".entry".
    return fs::path(store) / (std::string(kind) + "-" + text + ".entry");
}

bool validValue(const char* text) {
    // Each pair is one line, so line breaks are refused.
    return text != nullptr && std::strpbrk(text, "\r\n") == nullptr;
}

// The tree that holds the store: <root>/share/pagewright/components.
fs::path storeRoot(const fs::path& store) {
    // Three levels up: /x/share/pagewright/components gives /x.
    return store.lexically_normal().parent_path().parent_path().parent_path();
}

std::string serverForWriting(const std::string& store, const std::string& server) {
    fs::path path(server);
    if (!path.is_absolute()) {
        return server;
    }
    std::error_code ec;
    fs::path absStore = fs::absolute(store, ec);
    if (ec) {
        return server;
    }
    fs::path root = storeRoot(absStore);
    fs::path inRoot = path.lexically_normal().lexically_relative(root);
    if (inRoot.empty() || *inRoot.begin() == "..") {
        return server;
    }
    return path.lexically_normal().lexically_relative(absStore.lexically_normal()).string();
}

// Relative values are resolved against the store's absolute path, undoing serverForWriting.
std::string serverForReading(const std::string& store, const std::string& value) {
    fs::path path(value);
    if (path.is_absolute()) {
        return value;
    }
    std::error_code ec;
    fs::path absStore = fs::absolute(store, ec);
    return (absStore / path).lexically_normal().string();
}

// Reads NAME from an entry. 1 found, 0 entry without it, -1 no entry.
int readEntryValue(const std::string& store, const char* kind, REFGUID id, const char* name,
                   std::string& value) {
    std::ifstream in(entryPath(store, kind, id));
    if (!in) {
        return -1;
    }
    std::string line;
    std::string prefix = std::string(name) + "=";
    while (std::getline(in, line)) {
        // The prefix includes '=', so name "server" does not match "serverx="; the first matching
        // line wins.
        if (line.compare(0, prefix.size(), prefix) == 0) {
            value = line.substr(prefix.size());
            if (std::strcmp(name, "server") == 0) {
                value = serverForReading(store, value);
            }
            return 1;
        }
    }
    return 0;
}

bool utf16ToAscii(const OLECHAR* text, std::string& out) {
    out.clear();
    for (const OLECHAR* p = text; *p; ++p) {
        // Any non-ASCII character fails the whole conversion.
        if (*p >= 0x80) {
            return false;
        }
        out.push_back(static_cast<char>(*p));
    }
    return true;
}

} // namespace

extern "C" {

// The first call on a thread gives S_OK, nested calls S_FALSE.
HRESULT CoInitialize(void*) { return apartmentCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize(void) {
    if (apartmentCount > 0) {
        --apartmentCount;
    }
}

// Resolves the class to a library path through the class entry's server value, loads it once and
// asks its DllGetClassObject for the class object.
HRESULT CoGetClassObject(REFCLSID rclsid, uint32_t clsContext, void*, REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (apartmentCount == 0) {
        return CO_E_NOTINITIALIZED;
    }
    // Only in-process contexts are served.
    if ((clsContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0) {
        return REGDB_E_CLASSNOTREG;
    }
    std::string store = storeDir();
    std::string server;
    if (readEntryValue(store, "class", rclsid, "server", server) != 1 || server.empty()) {
        return REGDB_E_CLASSNOTREG;
    }
    void* handle = nullptr;
    {
        std::lock_guard lock(librariesMutex);
        auto it = libraries.find(server);
        // Handles are reused by path string and never closed.
        if (it != libraries.end()) {
            handle = it->second;
        } else {
            handle = dlopen(server.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                return CO_E_DLLNOTFOUND;
            }
            libraries.emplace(server, handle);
        }
    }
    auto getClassObject =
        reinterpret_cast<PFN_DllGetClassObject>(dlsym(handle, "DllGetClassObject"));
    if (getClassObject == nullptr) {
        return CO_E_ERRORINDLL;
    }
    return getClassObject(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, uint32_t clsContext, REFIID riid,
                         void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    void* object = nullptr;
    // The factory is released whether or not creation succeeds.
    HRESULT hr = CoGetClassObject(rclsid, clsContext, nullptr, IID_IClassFactory, &object);
    if (FAILED(hr)) {
        return hr;
    }
    auto* factory = static_cast<IClassFactory*>(object);
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    factory->Release();
    if (FAILED(hr)) {
        *ppv = nullptr;
    }
    return hr;
}

HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid) {
    if (progId == nullptr || clsid == nullptr) {
        return E_POINTER;
    }
    std::string wanted;
    if (!utf16ToAscii(progId, wanted) || wanted.empty()) {
        return CO_E_CLASSSTRING;
    }
    std::string store = storeDir();
    std::error_code ec;
    // First match wins, in directory order; an unreadable store yields CO_E_CLASSSTRING.
    for (const auto& file : fs::directory_iterator(store, ec)) {
        std::string name = file.path().filename().string();
        // class-{GUID}.entry
        if (name.size() != 6 + PW_GUID_STRING_SIZE - 1 + 6 || name.compare(0, 6, "class-") != 0) {
            continue;
        }
        GUID id{};
        if (FAILED(PwGuidFromString(name.substr(6, PW_GUID_STRING_SIZE - 1).c_str(), &id))) {
            continue;
        }
        std::string value;
        if (readEntryValue(store, "class", id, "progid", value) == 1 && value == wanted) {
            *clsid = id;
            return S_OK;
        }
    }
    return CO_E_CLASSSTRING;
}

void PwSetComponentStore(const char* dir) {
    std::lock_guard lock(storeMutex);
    // Null or empty returns to the default store.
    explicitStore = dir != nullptr ? dir : "";
}

const char* PwGetComponentStore(void) {
    // storeDir locks storeMutex itself, so it runs before the lock is taken here.
    std::string dir = storeDir();
    std::lock_guard lock(storeMutex);
    currentStore = dir;
    return currentStore.c_str();
}

HRESULT PwStoreWriteEntry(const char* kind, REFGUID id, const char* const* pairs) {
    if (!validKind(kind) || pairs == nullptr) {
        return E_INVALIDARG;
    }
    std::string store = storeDir();
    std::string body;
    // Pairs alternate name and value and end at a null name.
    for (const char* const* p = pairs; *p != nullptr; p += 2) {
        const char* name = p[0];
        const char* value = p[1];
        // A name holding '=' could look like another name's prefix plus value when read back.
        if (!validValue(name) || *name == '\0' || std::strchr(name, '=') != nullptr ||
            !validValue(value)) {
            return E_INVALIDARG;
        }
        std::string text = value;
        if (std::strcmp(name, "server") == 0) {
            text = serverForWriting(store, text);
        }
        body += std::string(name) + "=" + text + "\n";
    }
    std::error_code ec;
    fs::create_directories(store, ec);
    if (ec) {
        return E_ACCESSDENIED;
    }
    // Written beside the entry and renamed over it, so a reader never sees half of it.
    fs::path target = entryPath(store, kind, id);
    fs::path temp = target;
    // The process id keeps temporary files of writers in different processes apart.
    temp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << body;
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temp, ec);
            return E_ACCESSDENIED;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        return E_ACCESSDENIED;
    }
    return S_OK;
}

HRESULT PwStoreRemoveEntry(const char* kind, REFGUID id) {
    if (!validKind(kind)) {
        return E_INVALIDARG;
    }
    std::error_code ec;
    bool removed = fs::remove(entryPath(storeDir(), kind, id), ec);
    if (ec) {
        return E_ACCESSDENIED;
    }
    // S_FALSE when there was no entry.
    return removed ? S_OK : S_FALSE;
}

HRESULT PwStoreReadValue(const char* kind, REFGUID id, const char* name, char* buffer,
                         size_t size) {
    if (!validKind(kind) || name == nullptr) {
        return E_INVALIDARG;
    }
    if (buffer == nullptr || size == 0) {
        return E_POINTER;
    }
    std::string value;
    int found = readEntryValue(storeDir(), kind, id, name, value);
    if (found < 0) {
        return REGDB_E_CLASSNOTREG;
    }
    // An entry without the name clears the buffer and gives S_FALSE.
    if (found == 0) {
        buffer[0] = '\0';
        return S_FALSE;
    }
    // The terminator needs room too: size 6 holds at most 5 characters.
    if (value.size() >= size) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return S_OK;
}

} // extern "C"
