// pwregsvr: loads an in-process server library and runs its DllRegisterServer
// (or, with -u, its DllUnregisterServer) against the component store.
#include "platform/com.h"

#include <dlfcn.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void usage(FILE* out) {
    std::fprintf(
        out, "Usage: pwregsvr [-u] [--quiet] [--store DIR] LIBRARY\n"
             "\n"
             "Registers the in-process component server LIBRARY in the component store\n"
             "by running its DllRegisterServer; with -u removes the registration by\n"
             "running its DllUnregisterServer.\n"
             "\n"
             "  -u, --unregister  remove the registration instead of writing it\n"
             "  --store DIR       the store folder to use (default: $PAGEWRIGHT_COMPONENT_STORE,\n"
             "                    else share/pagewright/components beside the platform library)\n"
             "  -q, --quiet       print nothing on success\n"
             "  -h, --help        show this text\n"
             "\n"
             "Exit status: 0 done, 1 the library or its entry point failed, 2 bad usage.\n");
}

} // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    bool quiet = false;
    const char* store = nullptr;
    const char* library = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-u" || arg == "--unregister") {
            unregister = true;
        } else if (arg == "-q" || arg == "--quiet") {
            quiet = true;
        } else if (arg == "-h" || arg == "--help") {
            usage(stdout);
            return 0;
        } else if (arg == "--store") {
            if (++i >= argc) {
                std::fprintf(stderr, "pwregsvr: --store needs a folder\n");
                return 2;
            }
            store = argv[i];
        } else if (arg.rfind("--store=", 0) == 0) {
            store = argv[i] + 8;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "pwregsvr: unknown option %s\n", argv[i]);
            usage(stderr);
            return 2;
        } else if (library == nullptr) {
            library = argv[i];
        } else {
            std::fprintf(stderr, "pwregsvr: only one library at a time\n");
            return 2;
        }
    }
    if (library == nullptr) {
        usage(stderr);
        return 2;
    }
    if (store != nullptr) {
        PwSetComponentStore(store);
    }

    // An absolute path, so that the server records where it really lives.
    char resolved[PATH_MAX];
    if (realpath(library, resolved) == nullptr) {
        std::fprintf(stderr, "pwregsvr: %s: %s\n", library, std::strerror(errno));
        return 1;
    }
    void* handle = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "pwregsvr: cannot load %s: %s\n", resolved, dlerror());
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto function = reinterpret_cast<PFN_DllRegisterServer>(dlsym(handle, entry));
    if (function == nullptr) {
        std::fprintf(stderr, "pwregsvr: %s has no %s: it is not a self-registering server\n",
                     resolved, entry);
        return 1;
    }
    HRESULT hr = function();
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
