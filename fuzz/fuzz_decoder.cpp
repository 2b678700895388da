// Fuzzes the firmware decoder on arbitrary files, with a stand-in cipher that
// hands each line back as its plain record (tests/common/plain_cipher.h), so
// the fuzzer reaches the record rules directly.
//
// Input layout: byte 0 picks the bank (-1..3, and a few values beyond), the
// rest is the file. Checked after every decode:
// - nothing is written outside the image (guard bytes on both sides; the
//   standard library's bounds checks are on);
// - no page of the bootloader (0..8) is flagged, so no byte below 0x2400 changed;
// - every changed byte lies in a flagged page, and the object is released.
#include "firmware/decoder.h"
#include "memory_file.h"
#include "plain_cipher.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void broken() { __builtin_trap(); }

constexpr std::array<int, 8> kBanks{-1, 0, 1, 2, 3, 4, 5, -2};
constexpr uint8_t kGuard = 0xA5;

template <size_t N> std::array<uint8_t, N> Filled(uint8_t value) {
    std::array<uint8_t, N> bytes;
    bytes.fill(value);
    return bytes;
}

struct Guarded {
    std::array<uint8_t, 64> before;
    pw::FlashImage image;
    std::array<uint8_t, 64> after;
};

const MemoryFile& file() {
    static const MemoryFile memory("fuzz-decoder");
    return memory;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const int bank = kBanks[data[0] % kBanks.size()];
    file().Put(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

    static const auto guard = Filled<64>(kGuard);
    static const auto erased = Filled<pw::kPageSize>(pw::kErasedByte);
    static Guarded guarded;
    guarded.before = guard;
    guarded.after = guard;
    guarded.image.Clear();
    PlainCipher cipher;
    PlainCipher::Use(&cipher);
    pw::QuietBar bar;
    pw::DecodeHexFile(file().Path(), bank, guarded.image, bar, PlainCipher::Create);
    PlainCipher::Use(nullptr);

    if (cipher.References() != 0 || cipher.ForeignOutputs() != 0) {
        broken();
    }
    if (guarded.before != guard || guarded.after != guard) {
        broken();
    }
    // Page by page with memcmp: a byte-wise loop under coverage costs more
    // than the decode itself.
    const uint8_t* flags = guarded.image.pagePresent.data();
    const uint8_t* bytes = guarded.image.flashImage.data();
    for (uint32_t page = 0; page < pw::kPageCount; ++page) {
        if (flags[page] > 1 || (flags[page] != 0 && page < pw::kFirstApplicationPage)) {
            broken();
        }
        if (flags[page] == 0 &&
            std::memcmp(bytes + page * pw::kPageSize, erased.data(), pw::kPageSize) != 0) {
            broken();
        }
    }
    return 0;
}
