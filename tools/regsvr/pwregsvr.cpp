// pwregsvr: loads an in-process server library and runs its DllRegisterServer
// (or, with -u, its DllUnregisterServer) against the component store.
#include "command_line.h"
#include "platform/com.h"

#include <dlfcn.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Filled in by the option handlers below, then read by main.
struct Settings {
    bool unregister = false;
    bool quiet = false;
    std::string store; // empty: the platform's default store
};

constexpr pwtools::Option<Settings> kOptions[] = {
    {"unregister", nullptr, "remove the registration instead of writing it",
     [](Settings& s, const std::string&, std::string&) { return s.unregister = true; }, 'u'},
    {"store", "DIR",
     "the store folder to use (default: $PAGEWRIGHT_COMPONENT_STORE,\n"
     "else share/pagewright/components beside the platform library)",
     [](Settings& s, const std::string& folder, std::string& error) {
         // An empty folder is refused with this message.
         if (folder.empty()) {
             error = "--store needs a folder";
             return false;
         }
         s.store = folder;
         return true;
     }},
    {"quiet", nullptr, "print nothing on success",
     [](Settings& s, const std::string&, std::string&) { return s.quiet = true; }, 'q'},
};

std::string helpText() {
    return "Usage: pwregsvr [-u] [--quiet] [--store DIR] LIBRARY\n"
           "\n"
           "Registers the in-process component server LIBRARY in the component store\n"
           "by running its DllRegisterServer; with -u removes the registration by\n"
           "running its DllUnregisterServer.\n"
           "\n" +
           pwtools::OptionLines(kOptions) +
           "\nExit status: 0 done, 1 the library or its entry point failed, 2 bad usage.\n";
}

constexpr pwtools::ProgramText kProgram{"pwregsvr", helpText, true};

} // namespace

int main(int argc, char** argv) {
    Settings settings;
    const pwtools::CommandLine parsed =
        pwtools::ParseCommandLine(kOptions, pwtools::Arguments(argc, argv), settings);
    // A non-negative status, such as for help or a parse error, ends the program at once with that
    // status; a negative one lets it go on.
    if (const int status = pwtools::Answer(parsed, kProgram); status >= 0) {
        return status;
    }
    if (parsed.operands.size() > 1) {
        std::fprintf(stderr, "pwregsvr: only one library at a time\n");
        return 2;
    }
    if (parsed.operands.empty()) {
        std::fputs(helpText().c_str(), stderr);
        return 2;
    }
    const char* library = parsed.operands.front().c_str();
    const bool unregister = settings.unregister;
    const bool quiet = settings.quiet;
    // Set before the library runs, so its entry point works on this store, and the messages below
    // report it.
    if (!settings.store.empty()) {
        PwSetComponentStore(settings.store.c_str());
    }

    // An absolute path, so that the server records where it really lives.
    char resolved[PATH_MAX];
    if (realpath(library, resolved) == nullptr) {
        std::fprintf(stderr, "pwregsvr: %s: %s\n", library, std::strerror(errno));
        return 1;
    }
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than during
    // the call; RTLD_LOCAL keeps the library's symbols out of later global lookups.
    void* handle = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "pwregsvr: cannot load %s: %s\n", resolved, dlerror());
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    // Both entry points share one signature, so one function type serves either.
    auto function = reinterpret_cast<PFN_DllRegisterServer>(dlsym(handle, entry));
    if (function == nullptr) {
        std::fprintf(stderr, "pwregsvr: %s has no %s: it is not a self-registering server\n",
                     resolved, entry);
        return 1;
    }
    HRESULT hr = function();
    // FAILED is true for a negative HRESULT; the code is printed as eight hex digits.
    if (FAILED(hr)) {
        std::fprintf(stderr, "pwregsvr: %s in %s failed: 0x%08X (store %s)\n", entry, resolved,
                     static_cast<unsigned>(hr), PwGetComponentStore());
        return 1;
    }
    if (!quiet) {
        std::printf("%s in %s succeeded (store %s)\n", entry, resolved, PwGetComponentStore());
    }
    // The library stays loaded until exit: its code may still be referenced.
    return 0;
}
