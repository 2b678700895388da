// Small helpers shared by the simulated target's core tests.
#pragma once

#include "target.h"

#include <cstdint>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

// The reply units' bytes, in order.
inline std::vector<Bytes> Units(const std::vector<pwsim::Reply>& replies) {
    std::vector<Bytes> units;
    for (const pwsim::Reply& reply : replies) {
        units.push_back(reply.bytes);
    }
    return units;
}

// A half-page frame (03 HALF + 512 bytes of FILL).
inline Bytes HalfFrame(uint8_t half, uint8_t fill) {
    Bytes frame(514, fill);
    frame[0] = 0x03;
    frame[1] = half;
    return frame;
}

} // namespace simtest
