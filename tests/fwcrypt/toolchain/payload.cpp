// Writes the flash content of the toolchain test images, from address 0x2400
// up to and including LAST: every byte a function of its address (so a byte
// placed at the wrong address shows), with the identity block of a 0x85
// target running firmware 2.1 at 0x24AB..0x24AD.
//
//   toolchain_payload OUT LAST
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kStart = 0x2400;
constexpr uint32_t kIdentity = 0x24AB;
constexpr uint8_t kIdentityBytes[] = {0x85, 2, 1};

uint8_t patternAt(uint32_t address) {
    uint32_t x = address * 2654435761u;
    x ^= x >> 15;
    return static_cast<uint8_t>(x ^ (x >> 8) ^ (address >> 16));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: toolchain_payload OUT LAST\n");
        return 2;
    }
    const auto last = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0));
    std::vector<uint8_t> bytes;
    for (uint32_t address = kStart; address <= last; ++address) {
        bytes.push_back(patternAt(address));
    }
    for (uint32_t i = 0; i < sizeof kIdentityBytes; ++i) {
        bytes[kIdentity - kStart + i] = kIdentityBytes[i];
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
        std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
