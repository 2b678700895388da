/*
 * Wraps one in-process component object that enciphers and deciphers single lines under a fixed
 * key. The constructor converts the key, checks the component apartment and creates the object,
 * throwing Failure when it cannot. Encrypt and Decrypt both go through Parts::call, which turns
 * the line into a BSTR, makes the call and reduces a failed HRESULT, a refused status or non-ASCII
 * output to an empty result with a reason. While the object lives, the component's message boxes
 * go to a capture function, and their last text is kept in a file-level string for use as the
 * refusal reason.
 */
#include "cipher_client.h"

#include "VeloraUtilities.h"
#include "platform/com.h"
#include "platform/com_holders.h"
#include "platform/messagebox.h"

#include <cstdio>

namespace fwcrypt {
namespace {

// Each byte becomes one UTF-16 code unit by value, so the result matches the input only for ASCII
// text; validKey holds the key to printable ASCII before it gets here.
pw::Bstr asciiToBstr(const std::string& text) {
    std::u16string wide(text.begin(), text.end());
    return pw::Bstr(wide.data(), static_cast<uint32_t>(wide.size()));
}

// The string's text when every code unit is ASCII.
std::optional<std::string> bstrToAscii(BSTR text) {
    std::string out;
    uint32_t n = SysStringLen(text);
    for (uint32_t i = 0; i < n; ++i) {
        if (text[i] >= 0x80) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(text[i]));
    }
    return out;
}

// What the component shows when it meets an error; it is reported with the
// line instead of in a box.
std::string lastBoxText;
// Returning IDOK answers the box at once, so the component goes on without waiting for a user;
// only the text of the latest box is kept.
int capturePresenter(void*, void*, const char* text, const char*, uint32_t) {
    lastBoxText = text != nullptr ? text : "";
    return IDOK;
}

} // namespace

// Declared so that the strings go first, then the object, then the apartment,
// and last the presenter that took the component's boxes.
struct CipherClient::Parts {
    pw::ScopedMessageBoxPresenter boxes{capturePresenter, nullptr};
    pw::ComApartment apartment;
    pw::ComPtr<_Encryption> object;
    pw::Bstr key;

    std::optional<std::string> call(const std::string& line, std::string& why, bool forward) {
        const pw::Bstr text = asciiToBstr(line);
        pw::Bstr out;
        int16_t status = 0;
        // Cleared before every call so that a refusal reports a box raised by this call only,
        // never one left over from an earlier line.
        lastBoxText.clear();
        const HRESULT hr = forward ? object->encrypt(key.Get(), text.Get(), out.InOut(), &status)
                                   : object->decrypt(key.Get(), text.Get(), out.InOut(), &status);
        if (FAILED(hr)) {
            int32_t number = 0;
            pw::Bstr description;
            // When the component set error information, its description and error number make the
            // reason; otherwise only the HRESULT is shown, as eight hexadecimal digits.
            if (PwGetErrorInfo(&number, nullptr, description.Out()) == S_OK) {
                char buffer[256];
                PwSysStringToUtf8(description.Get(), buffer, sizeof buffer);
                why = std::string(buffer) + " (error " + std::to_string(number) + ")";
            } else {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(hr));
                why = std::string("the cipher call failed: ") + buffer;
            }
            return std::nullopt;
        }
        // The component reports success in STATUS as 1; any other value counts as a refusal even
        // when the HRESULT succeeded.
        if (status != 1) {
            why = lastBoxText.empty() ? "the cipher refused the line" : lastBoxText;
            return std::nullopt;
        }
        std::optional<std::string> result = bstrToAscii(out.Get());
        if (!result) {
            why = "deciphered into text that is not ASCII (wrong key?)";
        }
        return result;
    }
};

// If the body throws, parts_ is already built and is destroyed, so the presenter and apartment are
// released before the Failure leaves.
CipherClient::CipherClient(const std::string& key) : parts_(std::make_unique<Parts>()) {
    parts_->key = asciiToBstr(key);
    if (!parts_->apartment.Initialised()) {
        throw Failure{"cannot initialise component services"};
    }
    const HRESULT hr = CoCreateInstance(velora_com::CLSID_Encryption, nullptr, CLSCTX_INPROC_SERVER,
                                        velora_com::IID__Encryption, parts_->object.PutVoid());
    if (FAILED(hr)) {
        char text[512];
        std::snprintf(text, sizeof text, "cannot create %s (0x%08X%s); component store: %s",
                      velora_com::kProgId, static_cast<unsigned>(hr),
                      hr == REGDB_E_CLASSNOTREG ? ": the class is not registered" : "",
                      PwGetComponentStore());
        throw Failure{text};
    }
}

CipherClient::~CipherClient() = default;

std::optional<std::string> CipherClient::Encrypt(const std::string& line, std::string& why) {
    return parts_->call(line, why, true);
}

std::optional<std::string> CipherClient::Decrypt(const std::string& line, std::string& why) {
    return parts_->call(line, why, false);
}

} // namespace fwcrypt
