// Runs one case of cipher_cases.txt through the component's interface slots,
// as the programmer calls them (the strings and arrays it hands over are
// freed afterwards).
#pragma once

#include "VeloraUtilities.h"
#include "cipher_cases.h"
#include "platform/com_holders.h"

#include <gtest/gtest.h>

#include <string>

// What one case produced: hr is the last interface call's HRESULT, status its status widened to
// int, and output the output string with each UTF-16 unit cut to one char.
struct CipherResult {
    HRESULT hr = S_OK;
    int status = 0;
    std::string output;
};

// Meant for ASCII table text: each char becomes one UTF-16 unit, with no decoding.
inline std::u16string CaseText(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

inline CipherResult RunCipherCase(_Encryption* cipher, const CipherCase& c) {
    const pw::Bstr key(CaseText(c.key).c_str());
    pw::Bstr input(CaseText(c.input).c_str());
    // The output starts as kUntouched, so a case can check that a call left it as it was.
    pw::Bstr output(CaseText(kUntouched).c_str());
    CipherResult result;
    int16_t status = 0;
    SAFEARRAY* bytes = nullptr;
    if (c.operation == "encrypt") {
        result.hr = cipher->encrypt(key.Get(), input.Get(), output.InOut(), &status);
    } else if (c.operation == "decrypt") {
        result.hr = cipher->decrypt(key.Get(), input.Get(), output.InOut(), &status);
    } else if (c.operation == "textToHex") {
        // The second step runs only when the first succeeded with status 1; otherwise status is
        // the first call's and output stays kUntouched.
        result.hr = cipher->stringToBytes(input.InOut(), &bytes, &status);
        if (SUCCEEDED(result.hr) && status == 1) {
            result.hr = cipher->bytesToHex(&bytes, output.InOut(), &status);
        }
    } else if (c.operation == "hexToText") {
        result.hr = cipher->hexToBytes(input.InOut(), &bytes, &status);
        if (SUCCEEDED(result.hr) && status == 1) {
            result.hr = cipher->bytesToString(&bytes, output.InOut(), &status);
        }
    } else {
        // An operation the table does not name yields E_INVALIDARG, which ExpectTabledResults
        // reports against the S_OK it expects.
        result.hr = E_INVALIDARG;
    }
    // bytes is still nullptr for encrypt and decrypt, and for a two-step case whose first call
    // filled nothing.
    SafeArrayDestroy(bytes);
    result.status = status;
    // Each unit is narrowed by static_cast<char>, so only units below 0x100 come back unchanged.
    for (char16_t unit : output.View()) {
        result.output.push_back(static_cast<char>(unit));
    }
    return result;
}

// Every case of the table at PATH through CIPHER, each result as tabled.
inline void ExpectTabledResults(_Encryption* cipher, const std::string& path) {
    const auto cases = ReadCipherCases(path);
    // An empty or unreadable table fails here, so that a missing file is not taken for a pass with
    // no cases.
    ASSERT_FALSE(cases.empty()) << path;
    for (const CipherCase& c : cases) {
        const CipherResult r = RunCipherCase(cipher, c);
        EXPECT_EQ(r.hr, S_OK) << c.operation << " " << c.input;
        EXPECT_EQ(r.status, c.status) << c.operation << " " << c.input;
        EXPECT_EQ(r.output, c.output) << c.operation << " " << c.key << " " << c.input;
    }
}
