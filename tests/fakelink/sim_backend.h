// The fake link in front of the simulated target: every frame written goes to
// pwsim::Target::HandleRequest, and each reply unit it gives comes back as one
// datagram after its delay, in virtual time (see DatagramBackend). Available
// to every test that links fakelink once the simulator core is built.
#pragma once

#include "datagram_backend.h"
#include "target.h"

namespace fakelink {

// A target that starts in its bootloader, reporting DEVICECODE, with FAULTS.
inline pwsim::Options Bootloader(uint8_t deviceCode, pwsim::FaultPlan faults = {}) {
    pwsim::Options options;
    options.deviceCode = deviceCode;
    options.startMode = pwsim::Mode::Bootloader;
    options.faults = faults;
    return options;
}

class SimBackend : public DatagramBackend {
  public:
    SimBackend(pwsim::Target& target, pw::VirtualClock& clock)
        : DatagramBackend(
              clock,
              [&target](std::span<const uint8_t> frame) {
                  std::vector<Datagram> datagrams;
                  for (pwsim::Reply& reply : target.HandleRequest(frame)) {
                      datagrams.push_back(Datagram{std::move(reply.bytes), reply.delayMs});
                  }
                  return datagrams;
              }),
          target_(target) {}

    pwsim::Target& target() { return target_; }

  private:
    pwsim::Target& target_;
};

} // namespace fakelink
