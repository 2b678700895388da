#include "link/runtime_link.h"

#include "link/link_library.h"
#include "lk/lk.h"
#include "lk/lk_family.h"

#include <memory>
#include <type_traits>

namespace pw::flash {

namespace {

// The forwarded functions (the members with a Locked* wrapper), as the bound
// library provides them.
struct Family {
#define PW_FAMILY_SLOT(name, parameters, arguments, libraries, use, kind)                          \
    LK_IF_WRAPPED(use, decltype(&LK_##name) name = nullptr;)
    LK_FAMILY(PW_FAMILY_SLOT)
#undef PW_FAMILY_SLOT
};

struct Binding {
    link_library::Library library;
    Family family;
    int32_t deviceZero = 0; // the library's device that the family shows as device 0
};

Binding& bound() {
    static Binding binding;
    return binding;
}

// One row per forwarded function: its exported name, where its address goes,
// and whether a library must have it: every member the window binds that
// every library exports. The others (the address step, the line speed) may
// be missing; their forwarders then succeed without doing anything.
struct Symbol {
    const char* name;
    unsigned argumentBytes; // on the 32-bit stack: the decorated name's suffix
    void** slot;
    bool required;
};

template <typename Fn> void** slotOf(Fn& pointer) { return reinterpret_cast<void**>(&pointer); }

// The family's device 0 is the library's selected device.
int32_t libraryDevice(int32_t deviceIndex) {
    return deviceIndex == 0 ? bound().deviceZero : deviceIndex;
}

// Whether A and B are the same slot of Family.
template <auto A, auto B>
constexpr bool kSameSlot =
    std::is_same_v<std::integral_constant<decltype(A), A>, std::integral_constant<decltype(B), B>>;

// Calls the bound function MEMBER with ARGS. Unbound, it fails as an unbound
// family does; bound to a library without it, it does nothing and succeeds.
// LK_GetProductString and LK_Open act on the selected device.
template <auto Member, typename... Args> LK_STATUS forward(Args... args) {
    const Binding& binding = bound();
    const auto fn = binding.family.*Member;
    if (fn == nullptr) {
        return binding.library ? LK_OK : LK_TRANSPORT_FAILED;
    }
    if constexpr (kSameSlot<Member, &Family::GetProductString> ||
                  kSameSlot<Member, &Family::Open>) {
        return [fn](int32_t deviceIndex, auto... rest) {
            return fn(libraryDevice(deviceIndex), rest...);
        }(args...);
    } else {
        return fn(args...);
    }
}

} // namespace

const LinkKindRow& LinkKindOf(LinkKind kind) {
    for (const LinkKindRow& row : kLinkKinds) {
        if (row.kind == kind) {
            return row;
        }
    }
    return kLinkKinds[0];
}

std::string ProgramLinkLibraryPath(LinkKind kind) {
    return link_library::ProgramLibraryPath(LinkKindOf(kind).libraryName);
}

bool BindLinkLibrary(const std::string& path, std::string& error) {
    UnbindLinkLibrary();
    link_library::Library library = link_library::Load(path, error);
    if (!library) {
        return false;
    }
    Family family;
    const Symbol symbols[] = {
#define PW_FAMILY_SYMBOL(name, parameters, arguments, libraries, use, kind)                        \
    LK_IF_WRAPPED(use,                                                                             \
                  {"LK_" #name, LK_ARGUMENT_BYTES arguments, slotOf(family.name),                  \
                   false LK_IF_BOUND(use, LK_IF_EVERY(libraries, || true))}, )
        LK_FAMILY(PW_FAMILY_SYMBOL)
#undef PW_FAMILY_SYMBOL
    };
    for (const Symbol& symbol : symbols) {
        *symbol.slot = link_library::Find(library.get(), symbol.name, symbol.argumentBytes);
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

} // namespace pw::flash

// The family as the core calls it: each member with a wrapper forwarded to the
// bound library.
#define PW_FORWARDER(name, parameters, arguments, libraries, use, kind)                            \
    LK_IF_WRAPPED(                                                                                 \
        use, LK_STATUS LK_CALL LK_##name parameters {                                              \
            return pw::flash::forward<&pw::flash::Family::name> arguments;                         \
        })

extern "C" {
LK_FAMILY(PW_FORWARDER)
} // extern "C"
