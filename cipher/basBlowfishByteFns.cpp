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
    const std::size_t length = data->size() - data->size() % kBlockBytes;
    ByteArray out(std::in_place, data->begin(),
                  data->begin() + static_cast<std::ptrdiff_t>(length));
    uint8_t* block = out->data();
    uint8_t* const end = block + length;
    if (encipher) {
        for (; block != end; block += kBlockBytes) {
            encipherBlock(block);
        }
    } else {
        for (; block != end; block += kBlockBytes) {
            decipherBlock(block);
        }
    }
    return out;
}

ByteArray addPadding(const ByteArray& data) {
    if (!data || data->empty()) {
        return std::nullopt;
    }
    const std::size_t n = kBlockBytes - data->size() % kBlockBytes;
    ByteArray out(std::in_place);
    out->reserve(data->size() + n);
    out->assign(data->begin(), data->end());
    out->insert(out->end(), n, static_cast<uint8_t>(n));
    return out;
}

ByteArray removePadding(const ByteArray& data) {
    if (!data || data->empty()) {
        return std::nullopt;
    }
    std::size_t n = data->back();
    if (n > kBlockBytes) {
        n = 0;
    }
    if (data->size() <= n) {
        return std::nullopt;
    }
    return ByteArray(std::in_place, data->begin(), data->end() - static_cast<std::ptrdiff_t>(n));
}

ByteArray encryptBytes(const ByteArray& plain) { return cryptBlocks(addPadding(plain), true); }

ByteArray decryptBytes(const ByteArray& cipher) {
    return removePadding(cryptBlocks(cipher, false));
}

} // namespace velora
