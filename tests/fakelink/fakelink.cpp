/*
 * Keeps the one installed backend and defines the exported LK_ functions: each wrapped member
 * forwards to that backend, the others return LK_OK. The silent default means the backend pointer
 * is never null.
 */
#include "fakelink.h"

namespace fakelink {
namespace {
LinkBackend silentBackend;
LinkBackend* backend = &silentBackend;
} // namespace

LinkBackend* SetBackend(LinkBackend* next) {
    LinkBackend* previous = backend;
    backend = next ? next : &silentBackend;
    // The silent default is reported as nullptr, so handing the result back to SetBackend, as
    // ScopedBackend does, restores it through the null branch.
    return previous == &silentBackend ? nullptr : previous;
}

} // namespace fakelink

using fakelink::backend;

// Each member with a wrapper goes to the backend; the others are no-ops.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define FAKELINK_FORWARDER(name, parameters, arguments, libraries, use, kind)                      \
    LK_STATUS LK_CALL LK_##name parameters {                                                       \
        LK_IF_WRAPPED(use, return backend->name arguments;)                                        \
        LK_IF_UNUSED(use, return LK_OK;)                                                           \
    }

extern "C" {
// The backend pointer is read on every call, so a SetBackend takes effect at once.
LK_FAMILY(FAKELINK_FORWARDER)
} // extern "C"
#pragma GCC diagnostic pop
