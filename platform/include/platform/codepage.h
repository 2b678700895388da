// The system's ANSI code page, Windows-1252: one byte per character, both
// ways. Text that crosses the component boundary as UTF-16 is made from bytes
// and turned back into bytes through this table (firmware lines, keys and the
// plain records are ASCII, which maps to itself).
//
// Bytes 0x80..0x9F take the code page's characters; the five bytes it leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control characters of
// the same value, so every byte survives a trip to text and back.
#pragma once

#include <cstdint>

namespace pw {

inline constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98
};

// The character of an ANSI byte.
constexpr char16_t AnsiToChar(uint8_t byte) noexcept {
    if (byte >= 0x80 && byte < 0xA0) {
        return kCp1252High[byte - 0x80];
    }
    return byte;
}

// The ANSI byte of C; false when the code page has none.
constexpr bool CharToAnsi(char16_t c, uint8_t& byte) noexcept {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        byte = static_cast<uint8_t>(c);
        return true;
    }
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == c) {
            byte = static_cast<uint8_t>(0x80 + i);
            return true;
        }
    }
    return false;
}

// The byte that stands for a character the code page has none for.
inline constexpr uint8_t kAnsiDefaultChar = '?';

} // namespace pw
