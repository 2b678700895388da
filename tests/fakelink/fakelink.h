// The fake link library: exports the LK_ family like udplane does and hands
// every call to the backend a test installs, so the application core can be
// tested without a network. Without a backend every call returns LK_OK and
// writes nothing. DatagramBackend (datagram_backend.h) behaves like the network
// link in virtual time; SimBackend (sim_backend.h) puts the simulated target
// behind it.
#pragma once

#include "lk/lk.h"

#define FAKELINK_API __attribute__((visibility("default")))

namespace fakelink {

class FAKELINK_API LinkBackend {
  public:
    virtual ~LinkBackend() = default;
    virtual LK_STATUS GetNumDevices(uint32_t*) { return LK_OK; }
    virtual LK_STATUS SetIpAddress(int32_t, const char*) { return LK_OK; }
    virtual LK_STATUS GetProductString(int32_t, char*, uint32_t) { return LK_OK; }
    virtual LK_STATUS Open(int32_t, LK_HANDLE*) { return LK_OK; }
    virtual LK_STATUS Close(LK_HANDLE) { return LK_OK; }
    virtual LK_STATUS Read(LK_HANDLE, uint8_t*, uint32_t, uint32_t*, void*) { return LK_OK; }
    virtual LK_STATUS Write(LK_HANDLE, const uint8_t*, uint32_t, uint32_t*, void*) { return LK_OK; }
    virtual LK_STATUS FlushBuffers(LK_HANDLE, uint32_t, uint32_t) { return LK_OK; }
    virtual LK_STATUS SetTimeouts(uint32_t, uint32_t) { return LK_OK; }
    virtual LK_STATUS CheckRXQueue(LK_HANDLE, uint32_t*, uint32_t*) { return LK_OK; }
    virtual LK_STATUS GetDLLVersion(uint32_t*, uint32_t*) { return LK_OK; }
    virtual LK_STATUS GetDriverVersion(uint32_t*, uint32_t*) { return LK_OK; }
};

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
