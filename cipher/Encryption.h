// Encryption: text to bytes and back, bytes to hexadecimal text and back, and
// the two text-level cipher operations built from them. A plain class; the
// component layer exposes it through its dual interface.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velora {

// An error of the component, numbered as the automation runtime numbers them.
class AutomationError : public std::exception {
  public:
    AutomationError(int number, const char* description)
        : number_(number), description_(description) {}
    int number() const noexcept { return number_; }
    const char* description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_; }

  private:
    int number_;
    const char* description_;
};

constexpr int kErrOverflow = 6;       // "Overflow"
constexpr int kErrSubscriptRange = 9; // "Subscript out of range"
constexpr int kErrTypeMismatch = 13;  // "Type mismatch"

// The description that goes with one of the numbers above.
constexpr const char* automationErrorDescription(int number) noexcept {
    switch (number) {
    case kErrOverflow:
        return "Overflow";
    case kErrSubscriptRange:
        return "Subscript out of range";
    case kErrTypeMismatch:
        return "Type mismatch";
    default:
        return "Application-defined or object-defined error";
    }
}

// The error with NUMBER and its description.
inline AutomationError makeAutomationError(int number) {
    return AutomationError(number, automationErrorDescription(number));
}

// A byte array as the interface passes it: absent (no array at all) or an
// array indexed from 0.
using ByteArray = std::optional<std::vector<uint8_t>>;

class Encryption {
  public:
    // Status results: 1 done, -1 refused (no output touched). Errors are thrown
    // as AutomationError, except from decrypt, which shows them and returns -1.
    // The text inputs are read, never kept: a caller may pass one of its
    // outputs as an input as well.
    int16_t encrypt(std::u16string_view skey, std::u16string_view stxt, std::u16string& sbuffer);
    int16_t decrypt(std::u16string_view skey, std::u16string_view stxt, std::u16string& sbuffer);
    int16_t stringToBytes(std::u16string_view str1, ByteArray& buffer);
    int16_t bytesToHex(const ByteArray& buffer, std::u16string& hexStr);
    int16_t bytesToString(const ByteArray& buffer, std::u16string& nStr);
    int16_t hexToBytes(std::u16string_view strIn, ByteArray& buffer);

  private:
    // The key setup that encrypt and decrypt start with (see Encryption.cpp).
    void setKeyFromText(std::u16string_view skey);
};

} // namespace velora
