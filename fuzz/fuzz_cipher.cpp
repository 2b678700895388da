// Fuzzes the Encryption class where it meets outside text: decrypt and
// hexToBytes on arbitrary UTF-16 input, and the encrypt/decrypt round trip.
//
// Input layout: byte 0 selects the mode (low two bits) and whether text units
// are one byte each or two (bit 2); byte 1 is the key length; then the key
// units, then the text units.
#include "Encryption.h"
#include "platform/messagebox.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Installed as the message box presenter at start-up; it answers every box with IDOK and shows
// nothing.
int silentBox(void*, void*, const char*, const char*, uint32_t) { return IDOK; }

// Traps, so the fuzzer records the current input as a crash whenever a check below fails.
[[noreturn]] void broken() { __builtin_trap(); }

// Takes up to COUNT units from the front of DATA, moving DATA on and shrinking SIZE. A wide unit
// is two bytes, low byte first: 0x41 0x00 gives u'A'. It stops early when bytes run out, so a last
// odd byte in wide mode stays unread.
std::u16string units(const uint8_t*& data, std::size_t& size, std::size_t count, bool wide) {
    std::u16string out;
    while (count-- > 0 && size >= (wide ? 2u : 1u)) {
        if (wide) {
            out += static_cast<char16_t>(data[0] | (data[1] << 8));
            data += 2;
            size -= 2;
        } else {
            out += static_cast<char16_t>(data[0]);
            data += 1;
            size -= 1;
        }
    }
    return out;
}

int hexValue(char16_t c) {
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

void checkHexToBytes(velora::Encryption& enc, const std::u16string& text) {
    // Three 0x5A bytes, so a buffer that hexToBytes left untouched can be told apart from one it
    // wrote.
    velora::ByteArray buffer(std::in_place, 3, 0x5A);
    int16_t status = 0;
    try {
        status = enc.hexToBytes(text, buffer);
    } catch (const velora::AutomationError& e) {
        // A thrown error must be a type mismatch or an overflow, and the buffer must then hold
        // half as many bytes as the text has units.
        if (e.number() != velora::kErrTypeMismatch && e.number() != velora::kErrOverflow) {
            broken();
        }
        if (!buffer || buffer->size() != text.size() / 2) {
            broken();
        }
        return;
    }
    // A -1 status passes only for text shorter than 16 units or of odd length, and only with the
    // buffer as it was.
    if (status == -1) {
        if (text.size() >= 16 && text.size() % 2 == 0) {
            broken();
        }
        if (buffer != velora::ByteArray(std::in_place, 3, 0x5A)) {
            broken();
        }
        return;
    }
    if (status != 1 || !buffer || buffer->size() * 2 != text.size()) {
        broken();
    }
    // Each byte must equal its pair of digits: u"A5" gives 10*16+5 = 165.
    for (std::size_t i = 0; i < buffer->size(); ++i) {
        if ((*buffer)[i] != hexValue(text[2 * i]) * 16 + hexValue(text[2 * i + 1])) {
            broken();
        }
    }
}

void checkDecrypt(velora::Encryption& enc, const std::u16string& key, const std::u16string& text) {
    // A marker value: a -1 status must leave it in place.
    std::u16string out = u"unchanged";
    const int16_t status = enc.decrypt(key, text, out);
    if (status == -1) {
        if (out != u"unchanged") {
            broken();
        }
    } else if (status != 1 || out.size() > text.size() / 16 * 8) {
        broken();
    }
}

void checkRoundTrip(velora::Encryption& enc, const std::u16string& key,
                    const std::u16string& text) {
    std::u16string cipher;
    try {
        enc.encrypt(key, text, cipher);
    } catch (const velora::AutomationError&) {
        return; // empty text, or a character without a code page byte
    }
    std::u16string plain;
    const int16_t status = enc.decrypt(key, cipher, plain);
    // Above 16375 units of text, decrypt is not required to restore it.
    if (text.size() <= 16375 && (status != 1 || plain != text)) {
        broken();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetMessageBoxPresenter(silentBox, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const uint8_t mode = data[0];
    // The key takes 0 to 63 units.
    const std::size_t keyLength = data[1] % 64;
    const bool wide = (mode & 4) != 0;
    data += 2;
    size -= 2;
    const std::u16string key = units(data, size, keyLength, wide);
    // SIZE_MAX as the count makes every remaining byte part of the text.
    const std::u16string text = units(data, size, SIZE_MAX, wide);

    velora::Encryption enc;
    // Mode 0 checks hexToBytes, 1 and 2 decrypt, 3 the round trip.
    switch (mode & 3) {
    case 0:
        checkHexToBytes(enc, text);
        break;
    case 1:
    case 2:
        checkDecrypt(enc, key, text);
        break;
    default:
        checkRoundTrip(enc, key, text);
        break;
    }
    return 0;
}
