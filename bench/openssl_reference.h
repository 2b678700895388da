// The reference our deciphering is measured against: one cipher line done
// with OpenSSL's Blowfish, as the component does it (hexadecimal digits to
// bytes, the blocks deciphered, the padding removed), under a key schedule
// made for the line or one made once for a whole file.
#pragma once

#include <openssl/blowfish.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pw_bench {

template <typename Char> int HexValue(Char c) {
    return c <= Char('9') ? c - Char('0')
                          : (c <= Char('F') ? c - Char('A') + 10 : c - Char('a') + 10);
}

// KEY's schedule.
inline BF_KEY OpenSslSchedule(std::string_view key) {
    BF_KEY schedule;
    BF_set_key(&schedule, static_cast<int>(key.size()),
               reinterpret_cast<const unsigned char*>(key.data()));
    return schedule;
}

// Deciphers LINE (hexadecimal digits, whole blocks) under SCHEDULE into PLAIN;
// BYTES is scratch space kept between calls.
template <typename Char>
void OpenSslDecipherLine(const BF_KEY& schedule, std::basic_string_view<Char> line,
                         std::vector<unsigned char>& bytes, std::string& plain) {
    bytes.resize(line.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] =
            static_cast<unsigned char>(HexValue(line[2 * i]) * 16 + HexValue(line[2 * i + 1]));
    }
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        BF_ecb_encrypt(&bytes[i], &bytes[i], &schedule, BF_DECRYPT);
    }
    std::size_t pad = bytes.empty() ? 0 : bytes.back();
    if (pad > 8 || pad > bytes.size()) {
        pad = 0;
    }
    plain.assign(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(pad));
}

// The same with a key schedule of its own for the line, as the component
// makes one for every call that does not keep its thread's last key.
template <typename Char>
void OpenSslDecipherLine(std::string_view key, std::basic_string_view<Char> line,
                         std::vector<unsigned char>& bytes, std::string& plain) {
    OpenSslDecipherLine(OpenSslSchedule(key), line, bytes, plain);
}

} // namespace pw_bench
