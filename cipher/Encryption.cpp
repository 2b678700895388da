#include "Encryption.h"

#include "basBlowfish.h"
#include "basBlowfishByteFns.h"
#include "platform/codepage.h"
#include "platform/messagebox.h"

#include <cstddef>

namespace velora {
namespace {

// Texts and byte counts are indexed by a signed 16-bit count.
constexpr std::size_t kMaxTextLength = 32767;

// The value of one hexadecimal digit, or -1.
int hexDigitValue(char16_t c) noexcept {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    return -1;
}

constexpr char16_t kUpperHexDigits[] = u"0123456789ABCDEF";

} // namespace

int16_t Encryption::encrypt(const std::u16string& skey, const std::u16string& stxt,
                            std::u16string& sbuffer) {
    // A refused key leaves the thread's current tables in force.
    ByteArray keyBytes;
    stringToBytes(skey, keyBytes);
    setKey(keyBytes);

    ByteArray textBytes;
    stringToBytes(stxt, textBytes);
    const ByteArray cipherBytes = encryptBytes(textBytes);
    bytesToHex(cipherBytes, sbuffer);
    return 1;
}

int16_t Encryption::decrypt(const std::u16string& skey, const std::u16string& stxt,
                            std::u16string& sbuffer) {
    try {
        ByteArray keyBytes;
        stringToBytes(skey, keyBytes);
        setKey(keyBytes);

        ByteArray cipherBytes;
        if (hexToBytes(stxt, cipherBytes) != 1) {
            return -1;
        }
        const ByteArray plainBytes = decryptBytes(cipherBytes);
        bytesToString(plainBytes, sbuffer);
        return 1;
    } catch (const AutomationError& error) {
        MessageBox(nullptr, error.description(), "VeloraUtilities", MB_OK);
        return -1;
    }
}

int16_t Encryption::stringToBytes(const std::u16string& str1, ByteArray& buffer) {
    if (str1.empty()) {
        return -1;
    }
    const std::size_t length = str1.size();
    buffer.emplace(length);
    if (length > kMaxTextLength) {
        throw makeAutomationError(kErrOverflow);
    }
    uint8_t* out = buffer->data();
    for (std::size_t i = 0; i < length; ++i) {
        if (!pw::CharToAnsi(str1[i], out[i])) {
            throw makeAutomationError(kErrOverflow);
        }
    }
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
    std::u16string text(buffer->size(), u'\0');
    std::size_t pos = 0;
    for (const uint8_t byte : *buffer) {
        text[pos++] = pw::AnsiToChar(byte);
    }
    nStr = std::move(text);
    return 1;
}

int16_t Encryption::hexToBytes(const std::u16string& strIn, ByteArray& buffer) {
    const std::size_t length = strIn.size();
    if (length < 16 || length % 2 != 0) {
        return -1;
    }
    buffer.emplace(length / 2);
    if (length > kMaxTextLength) {
        throw makeAutomationError(kErrOverflow);
    }
    uint8_t* out = buffer->data();
    for (std::size_t i = 0; i < length; i += 2) {
        const int high = hexDigitValue(strIn[i]);
        const int low = hexDigitValue(strIn[i + 1]);
        if (high < 0 || low < 0) {
            throw makeAutomationError(kErrTypeMismatch);
        }
        out[i / 2] = static_cast<uint8_t>(high * 16 + low);
    }
    return 1;
}

} // namespace velora
