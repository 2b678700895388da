// The fake link library: exports the LK_ family like udplane does and hands
// every call to the backend a test installs, so the application core can be
// tested without a network. Without a backend every call returns LK_OK and
// writes nothing. DatagramBackend (datagram_backend.h) behaves like the network
// link in virtual time; SimBackend (sim_backend.h) puts the simulated target
// behind it.
#pragma once

#include "lk/lk.h"
#include "lk/lk_family.h"

#define FAKELINK_API __attribute__((visibility("default")))

namespace fakelink {

// One virtual function per member of the family that has a Locked* wrapper
// (lk/lk_family.h), named without "LK_"; each answers LK_OK and writes
// nothing unless a backend overrides it. The other members of the family are
// no-ops that never reach a backend.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
class FAKELINK_API LinkBackend {
  public:
    virtual ~LinkBackend() = default;
#define FAKELINK_BACKEND_CALL(name, parameters, arguments, libraries, use, kind)                   \
    LK_IF_WRAPPED(                                                                                 \
        use, virtual LK_STATUS name parameters { return LK_OK; })
    LK_FAMILY(FAKELINK_BACKEND_CALL)
#undef FAKELINK_BACKEND_CALL
};
#pragma GCC diagnostic pop

// Installs a backend (nullptr: the silent default). Returns the previous one.
FAKELINK_API LinkBackend* SetBackend(LinkBackend* backend);

class ScopedBackend {
  public:
    explicit ScopedBackend(LinkBackend& backend) : previous_(SetBackend(&backend)) {}
    ~ScopedBackend() { SetBackend(previous_); }
    ScopedBackend(const ScopedBackend&) = delete;
    ScopedBackend& operator=(const ScopedBackend&) = delete;

  private:
    LinkBackend* previous_;
};

} // namespace fakelink
