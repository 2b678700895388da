#include "link/runtime_link.h"

#include "lk/lk.h"
#include "platform/tree_layout.h"

#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace pw::flash {

namespace {

// The forwarded functions, as the bound library provides them.
struct Family {
    decltype(&LK_SetIpAddress) setIpAddress = nullptr;
    decltype(&LK_GetNumDevices) getNumDevices = nullptr;
    decltype(&LK_GetProductString) getProductString = nullptr;
    decltype(&LK_Open) open = nullptr;
    decltype(&LK_Close) close = nullptr;
    decltype(&LK_Read) read = nullptr;
    decltype(&LK_Write) write = nullptr;
    decltype(&LK_FlushBuffers) flushBuffers = nullptr;
    decltype(&LK_SetTimeouts) setTimeouts = nullptr;
    decltype(&LK_CheckRXQueue) checkRXQueue = nullptr;
    decltype(&LK_GetDLLVersion) getDLLVersion = nullptr;
    decltype(&LK_GetDriverVersion) getDriverVersion = nullptr;
    decltype(&LK_SetBaudRate) setBaudRate = nullptr;
};

struct LibraryCloser {
    void operator()(void* handle) const { dlclose(handle); }
};
using LibraryHandle = std::unique_ptr<void, LibraryCloser>;

struct Binding {
    LibraryHandle library;
    Family family;
    int32_t deviceZero = 0; // the library's device that the family shows as device 0
};

Binding& bound() {
    static Binding binding;
    return binding;
}

// One row per forwarded function: its exported name, where its address goes,
// and whether a library must have it.
struct Symbol {
    const char* name;
    void** slot;
    bool required;
};

template <typename Fn> void** slotOf(Fn& pointer) { return reinterpret_cast<void**>(&pointer); }

// Calls the bound function FN, or fails as an unbound family does.
template <typename Fn, typename... Args> LK_STATUS forward(Fn fn, Args... args) {
    return fn != nullptr ? fn(args...) : LK_TRANSPORT_FAILED;
}

} // namespace

const char* LinkLibraryFileName(LinkKind kind) {
    return kind == LinkKind::kUdp ? "libudplane.so" : "libcomlane.so";
}

std::string ProgramLinkLibraryPath(LinkKind kind) {
    std::filesystem::path folder = pw::ExecutableFolder();
    if (folder.empty()) {
        folder = ".";
    }
    return (pw::LibraryFolderOf(pw::TreeRootOf(folder)) / LinkLibraryFileName(kind)).string();
}

bool BindLinkLibrary(const std::string& path, std::string& error) {
    UnbindLinkLibrary();
    LibraryHandle library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!library) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "cannot load " + path;
        return false;
    }
    Family family;
    const Symbol symbols[] = {
        {"LK_SetIpAddress", slotOf(family.setIpAddress), false},
        {"LK_GetNumDevices", slotOf(family.getNumDevices), true},
        {"LK_GetProductString", slotOf(family.getProductString), true},
        {"LK_Open", slotOf(family.open), true},
        {"LK_Close", slotOf(family.close), true},
        {"LK_Read", slotOf(family.read), true},
        {"LK_Write", slotOf(family.write), true},
        {"LK_FlushBuffers", slotOf(family.flushBuffers), true},
        {"LK_SetTimeouts", slotOf(family.setTimeouts), true},
        {"LK_CheckRXQueue", slotOf(family.checkRXQueue), true},
        {"LK_GetDLLVersion", slotOf(family.getDLLVersion), true},
        {"LK_GetDriverVersion", slotOf(family.getDriverVersion), true},
        {"LK_SetBaudRate", slotOf(family.setBaudRate), false},
    };
    for (const Symbol& symbol : symbols) {
        *symbol.slot = dlsym(library.get(), symbol.name);
        if (*symbol.slot == nullptr && symbol.required) {
            error = path + " lacks " + symbol.name;
            return false;
        }
    }
    bound().library = std::move(library);
    bound().family = family;
    return true;
}

void UnbindLinkLibrary() {
    bound().family = Family{};
    bound().deviceZero = 0;
    bound().library.reset();
}

void SelectLinkDevice(int32_t index) { bound().deviceZero = index; }

bool BoundLinkHasAddressStep() { return bound().family.setIpAddress != nullptr; }

} // namespace pw::flash

using pw::flash::bound;
using pw::flash::forward;

namespace {

int32_t libraryDevice(int32_t deviceIndex) {
    return deviceIndex == 0 ? bound().deviceZero : deviceIndex;
}

} // namespace

extern "C" {

LK_STATUS LK_SetIpAddress(int32_t deviceIndex, const char* addressText) {
    const auto& family = bound().family;
    if (family.setIpAddress == nullptr && family.open != nullptr) {
        return LK_OK; // a serial line: no address to store
    }
    return forward(family.setIpAddress, deviceIndex, addressText);
}
LK_STATUS LK_GetNumDevices(uint32_t* count) { return forward(bound().family.getNumDevices, count); }
LK_STATUS LK_GetProductString(int32_t deviceIndex, char* buffer, uint32_t option) {
    return forward(bound().family.getProductString, libraryDevice(deviceIndex), buffer, option);
}
LK_STATUS LK_Open(int32_t deviceIndex, LK_HANDLE* handle) {
    return forward(bound().family.open, libraryDevice(deviceIndex), handle);
}
LK_STATUS LK_Close(LK_HANDLE handle) { return forward(bound().family.close, handle); }
LK_STATUS LK_Read(LK_HANDLE handle, uint8_t* buffer, uint32_t size, uint32_t* count,
                  void* reserved) {
    return forward(bound().family.read, handle, buffer, size, count, reserved);
}
LK_STATUS LK_Write(LK_HANDLE handle, const uint8_t* buffer, uint32_t size, uint32_t* count,
                   void* reserved) {
    return forward(bound().family.write, handle, buffer, size, count, reserved);
}
LK_STATUS LK_FlushBuffers(LK_HANDLE handle, uint32_t flushTransmit, uint32_t flushReceive) {
    return forward(bound().family.flushBuffers, handle, flushTransmit, flushReceive);
}
LK_STATUS LK_SetTimeouts(uint32_t readTimeoutMs, uint32_t writeTimeoutMs) {
    return forward(bound().family.setTimeouts, readTimeoutMs, writeTimeoutMs);
}
LK_STATUS LK_CheckRXQueue(LK_HANDLE handle, uint32_t* count, uint32_t* queueStatus) {
    return forward(bound().family.checkRXQueue, handle, count, queueStatus);
}
LK_STATUS LK_GetDLLVersion(uint32_t* high, uint32_t* low) {
    return forward(bound().family.getDLLVersion, high, low);
}
LK_STATUS LK_GetDriverVersion(uint32_t* high, uint32_t* low) {
    return forward(bound().family.getDriverVersion, high, low);
}
LK_STATUS LK_SetBaudRate(int32_t deviceIndex, int32_t baudIndex) {
    const auto& family = bound().family;
    if (family.setBaudRate == nullptr && family.open != nullptr) {
        return LK_OK; // a library without line speeds
    }
    return forward(family.setBaudRate, deviceIndex, baudIndex);
}

} // extern "C"
