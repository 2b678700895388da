#include "Encryption.h"

#include "basBlfArrays.h"
#include "basBlowfish.h"
#include "basBlowfishByteFns.h"
#include "platform/codepage.h"
#include "platform/messagebox.h"

#include <array>
#include <cstddef>

namespace velora {
namespace {

// Texts and byte counts are indexed by a signed 16-bit count.
constexpr std::size_t kMaxTextLength = 32767;
// The shortest ciphertext: one block in hexadecimal digits.
constexpr std::size_t kMinCipherDigits = 16;
constexpr std::size_t kBlockBytes = 8;

// kHexValue[c]: the value of the hexadecimal digit c (0-9, A-F, a-f), or
// kNotHex. A table rather than comparisons: the digits of cipher text are
// random, and a branch per digit would be mispredicted half the time.
constexpr uint8_t kNotHex = 0xFF;
constexpr auto kHexValue = [] {
    std::array<uint8_t, 256> table{};
    table.fill(kNotHex);
    for (int i = 0; i < 10; ++i) {
        table['0' + i] = static_cast<uint8_t>(i);
    }
    for (int i = 0; i < 6; ++i) {
        table['A' + i] = static_cast<uint8_t>(10 + i);
        table['a' + i] = static_cast<uint8_t>(10 + i);
    }
    return table;
}();

uint8_t hexDigitValue(char16_t c) noexcept { return c < kHexValue.size() ? kHexValue[c] : kNotHex; }

// The LENGTH (even) hexadecimal digits at TEXT as LENGTH / 2 bytes at OUT,
// the high nibble first; a pair that is not a hexadecimal number is a type
// mismatch (error 13), the bytes before it converted.
void hexPairsToBytes(const char16_t* text, std::size_t length, uint8_t* out) {
    for (std::size_t i = 0; i < length; i += 2) {
        const uint8_t high = hexDigitValue(text[i]);
        const uint8_t low = hexDigitValue(text[i + 1]);
        if ((high | low) == kNotHex) {
            throw makeAutomationError(kErrTypeMismatch);
        }
        *out++ = static_cast<uint8_t>(high << 4 | low);
    }
}

// The N characters at TEXT as ANSI bytes at OUT; a character the code page has
// no byte for is an overflow (error 6).
void textToAnsi(const char16_t* text, std::size_t n, uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        if (!pw::CharToAnsi(text[i], out[i])) {
            throw makeAutomationError(kErrOverflow);
        }
    }
}

// The ANSI bytes FIRST..LAST as text into OUT. OUT is resized before anything
// is written, so it is either the whole text or (out of memory) unchanged.
void ansiToText(const uint8_t* first, const uint8_t* last, std::u16string& out) {
    out.resize(static_cast<std::size_t>(last - first));
    char16_t* to = out.data();
    for (; first != last; ++first) {
        *to++ = pw::AnsiToChar(*first);
    }
}

constexpr char16_t kUpperHexDigits[] = u"0123456789ABCDEF";

} // namespace

// The key text's ANSI bytes are the key; conversion errors are raised as
// stringToBytes raises them, and a refused key (no bytes, or more than 56)
// leaves the thread's current tables in force.
void Encryption::setKeyFromText(std::u16string_view skey) {
    if (skey.size() <= kMaxKeyBytes) {
        uint8_t key[kMaxKeyBytes];
        textToAnsi(skey.data(), skey.size(), key);
        setKey(key, skey.size());
        return;
    }
    ByteArray keyBytes;
    stringToBytes(skey, keyBytes);
    setKey(keyBytes);
}

int16_t Encryption::encrypt(std::u16string_view skey, std::u16string_view stxt,
                            std::u16string& sbuffer) {
    setKeyFromText(skey);
    ByteArray textBytes;
    stringToBytes(stxt, textBytes);
    const ByteArray cipherBytes = encryptBytes(textBytes);
    bytesToHex(cipherBytes, sbuffer);
    return 1;
}

// As hexToBytes, decryptBytes and bytesToString in turn, with their statuses
// and errors in the same order, but through one buffer: the digits become
// bytes, the whole blocks are deciphered in place, and the text is made from
// what the padding leaves.
int16_t Encryption::decrypt(std::u16string_view skey, std::u16string_view stxt,
                            std::u16string& sbuffer) {
    try {
        setKeyFromText(skey);

        const std::size_t length = stxt.size();
        if (length < kMinCipherDigits || length % 2 != 0) {
            return -1;
        }
        if (length > kMaxTextLength) {
            throw makeAutomationError(kErrOverflow);
        }
        uint8_t bytes[kMaxTextLength / 2];
        const std::size_t count = length / 2;
        hexPairsToBytes(stxt.data(), length, bytes);
        const std::size_t blocks = count / kBlockBytes;
        decipherBlocks(bytes, blocks);
        const std::size_t kept = unpaddedLength(bytes, blocks * kBlockBytes);
        if (kept == 0) {
            // Nothing but padding: no bytes left to make a text of.
            throw makeAutomationError(kErrSubscriptRange);
        }
        ansiToText(bytes, bytes + kept, sbuffer);
        return 1;
    } catch (const AutomationError& error) {
        MessageBox(nullptr, error.description(), "VeloraUtilities", MB_OK);
        return -1;
    }
}

int16_t Encryption::stringToBytes(std::u16string_view str1, ByteArray& buffer) {
    if (str1.empty()) {
        return -1;
    }
    const std::size_t length = str1.size();
    buffer.emplace(length);
    if (length > kMaxTextLength) {
        throw makeAutomationError(kErrOverflow);
    }
    textToAnsi(str1.data(), length, buffer->data());
    return 1;
}

int16_t Encryption::bytesToHex(const ByteArray& buffer, std::u16string& hexStr) {
    if (!buffer) {
        throw makeAutomationError(kErrSubscriptRange);
    }
    std::u16string text(buffer->size() * 2, u'0');
    std::size_t pos = 0;
    for (const uint8_t byte : *buffer) {
        text[pos++] = kUpperHexDigits[byte >> 4];
        text[pos++] = kUpperHexDigits[byte & 0x0F];
    }
    hexStr = std::move(text);
    return 1;
}

int16_t Encryption::bytesToString(const ByteArray& buffer, std::u16string& nStr) {
    if (!buffer) {
        throw makeAutomationError(kErrSubscriptRange);
    }
    ansiToText(buffer->data(), buffer->data() + buffer->size(), nStr);
    return 1;
}

int16_t Encryption::hexToBytes(std::u16string_view strIn, ByteArray& buffer) {
    const std::size_t length = strIn.size();
    if (length < kMinCipherDigits || length % 2 != 0) {
        return -1;
    }
    buffer.emplace(length / 2);
    if (length > kMaxTextLength) {
        throw makeAutomationError(kErrOverflow);
    }
    hexPairsToBytes(strIn.data(), length, buffer->data());
    return 1;
}

} // namespace velora
