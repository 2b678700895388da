// The word operations are inline (they sit in the cipher's inner loop); this
// unit pins their arithmetic down at compile time.
#include "basUnsignedWord.h"

namespace velora {
namespace {

constexpr bool unpackRoundTrips(uint32_t w) {
    uint8_t b[4]{};
    unpackWord(w, b);
    return packWord(b[0], b[1], b[2], b[3]) == w && b[0] == (w >> 24) && b[3] == (w & 0xFF);
}

static_assert(packWord(0x12, 0x34, 0x56, 0x78) == 0x12345678u);
static_assert(packWord(0xFF, 0x00, 0x00, 0x01) == 0xFF000001u);
static_assert(unpackRoundTrips(0x89ABCDEFu) && unpackRoundTrips(0u) && unpackRoundTrips(~0u));
static_assert(shiftLeft8(0xAB123456u) == 0x12345600u);
static_assert(addWords(0xFFFFFFFFu, 2u) == 1u);
static_assert(addWords(0x80000000u, 0x80000000u) == 0u);

} // namespace
} // namespace velora
