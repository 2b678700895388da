// The LK_ functions of this program: each forwards to the member of the same
// name in the bound udplane.dll.
#include "udplane_dll.h"

#include "lk/lk.h"
#include "lk/lk_family.h"

namespace {

#define UDPLANE_DLL_STRING(text) UDPLANE_DLL_STRING_OF(text)
#define UDPLANE_DLL_STRING_OF(text) #text

// One pointer per member, and the decorated name it is bound by.
struct Family {
#define UDPLANE_DLL_MEMBER(name, parameters, arguments, libraries, use, kind)                      \
    LK_STATUS(LK_CALL* name) parameters = nullptr;
    LK_FAMILY(UDPLANE_DLL_MEMBER)
};

Family bound;
HMODULE library = nullptr;

} // namespace

namespace testutil {

bool BindUdplane(const wchar_t* path) {
    library = LoadLibraryW(path);
    if (library == nullptr) {
        return false;
    }
    bool complete = true;
#define UDPLANE_DLL_BIND(name, parameters, arguments, libraries, use, kind)                        \
    bound.name = reinterpret_cast<decltype(bound.name)>(reinterpret_cast<void*>(GetProcAddress(    \
        library, "_LK_" #name "@" UDPLANE_DLL_STRING(LK_ARGUMENT_BYTES arguments))));              \
    complete = complete && bound.name != nullptr;
    LK_FAMILY(UDPLANE_DLL_BIND)
    if (!complete) {
        UnbindUdplane();
    }
    return complete;
}

void UnbindUdplane() {
    bound = Family{};
    if (library != nullptr) {
        FreeLibrary(library);
        library = nullptr;
    }
}

} // namespace testutil

#define UDPLANE_DLL_FORWARDER(name, parameters, arguments, libraries, use, kind)                   \
    LK_STATUS LK_CALL LK_##name parameters { return bound.name arguments; }

extern "C" {
LK_FAMILY(UDPLANE_DLL_FORWARDER)
} // extern "C"
