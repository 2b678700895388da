/*
 * Passes byte sequences through the block cipher in electronic-codebook mode. encryptBytes pads
 * the data and then enciphers it, and decryptBytes deciphers and then strips the padding. Both use
 * the key schedule in the calling thread's tables, so a key must be set before either is called.
 */
#include "basBlowfishByteFns.h"

#include "basBlowfish.h"

namespace velora {
namespace {
constexpr std::size_t kBlockBytes = 8;
} // namespace

ByteArray cryptBlocks(const ByteArray& data, bool encipher) {
    if (!data || data->size() < kBlockBytes) {
        throw makeAutomationError(kErrSubscriptRange);
    }
    // The length is rounded down to whole blocks: 21 bytes give 16, and the 5-byte tail is
    // dropped.
    const std::size_t length = data->size() - data->size() % kBlockBytes;
    ByteArray out(std::in_place, data->begin(),
                  data->begin() + static_cast<std::ptrdiff_t>(length));
    if (encipher) {
        encipherBlocks(out->data(), length / kBlockBytes);
    } else {
        decipherBlocks(out->data(), length / kBlockBytes);
    }
    return out;
}

ByteArray addPadding(const ByteArray& data) {
    if (!data || data->empty()) {
        return std::nullopt;
    }
    // n is always 1..8: 16 bytes get a full block of 8s, and 13 bytes get three 3s.
    const std::size_t n = kBlockBytes - data->size() % kBlockBytes;
    ByteArray out(std::in_place);
    out->reserve(data->size() + n);
    out->assign(data->begin(), data->end());
    out->insert(out->end(), n, static_cast<uint8_t>(n));
    return out;
}

std::size_t unpaddedLength(const uint8_t* data, std::size_t n) noexcept {
    if (n == 0) {
        return 0;
    }
    std::size_t padding = data[n - 1];
    if (padding > kBlockBytes) {
        padding = 0;
    }
    // A count of n or more leaves nothing, so 0 is returned.
    return n > padding ? n - padding : 0;
}

ByteArray removePadding(const ByteArray& data) {
    if (!data) {
        return std::nullopt;
    }
    const std::size_t kept = unpaddedLength(data->data(), data->size());
    if (kept == 0) {
        return std::nullopt;
    }
    return ByteArray(std::in_place, data->begin(),
                     data->begin() + static_cast<std::ptrdiff_t>(kept));
}

// Empty or absent input makes addPadding return absent, so cryptBlocks throws error 9.
ByteArray encryptBytes(const ByteArray& plain) { return cryptBlocks(addPadding(plain), true); }

ByteArray decryptBytes(const ByteArray& cipher) {
    return removePadding(cryptBlocks(cipher, false));
}

} // namespace velora
