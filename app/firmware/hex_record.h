// Plain Intel-HEX records, the text that each line of an encrypted firmware
// file deciphers into. Positions are counted from 0:
//
//   0      ':'
//   1..2   byte count n
//   3..4   address, high byte        5..6   address, low byte
//   7..8   record type (00 data, 01 end of file; nothing else is accepted)
//   9..    n data bytes, then the checksum
//
// Each byte is two hexadecimal digits, high digit first; the digits are
// '0'..'9' and the upper-case 'A'..'F'. A record is correct when all its
// bytes (count, both address bytes, type, data, checksum) sum to 0 modulo 256.
//
// Two readers share these rules. The programmer's decoder reads leniently, as
// the file format always has: any other character counts as the digit 0 (so
// a record written in lower case normally fails its checksum) and characters
// after the checksum are ignored. fwcrypt checks strictly (CheckRecord) before
// it writes or after it reads a file, so that the files it makes decode.
#pragma once

#include "flash/geometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pw {

enum RecordType : uint8_t {
    kRecordData = 0x00,
    kRecordEndOfFile = 0x01,
};

constexpr char kRecordMark = ':';
constexpr size_t kCountPos = 1;
constexpr size_t kAddressHighPos = 3;
constexpr size_t kAddressLowPos = 5;
constexpr size_t kTypePos = 7;
constexpr size_t kDataPos = 9;
// What every record needs: the mark, count, address and type.
constexpr size_t kRecordHeaderLength = kDataPos;

// Where the checksum of a record with COUNT data bytes stands.
constexpr size_t ChecksumPos(uint8_t count) { return kDataPos + 2 * size_t{count}; }
// The length of a whole record with COUNT data bytes.
constexpr size_t RecordLength(uint8_t count) { return ChecksumPos(count) + 2; }

// kHexDigitValues[byte]: the value of a digit ('0'..'9', 'A'..'F'), or -1.
// A table, not comparisons: the digits of a record's data are random, and a
// branch on each would be mispredicted about every second time.
inline constexpr std::array<int8_t, 256> kHexDigitValues = [] {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 10; ++i) {
        table['0' + i] = static_cast<int8_t>(i);
    }
    for (int i = 0; i < 6; ++i) {
        table['A' + i] = static_cast<int8_t>(10 + i);
    }
    return table;
}();

// The value of a digit ('0'..'9', 'A'..'F'), or -1 for any other character.
constexpr int HexDigitValue(char c) { return kHexDigitValues[static_cast<uint8_t>(c)]; }

// Two digits, the first the high one, as a byte; a character that is not a
// digit counts as 0.
constexpr uint8_t HexPairToByte(char high, char low) {
    const int h = HexDigitValue(high);
    const int l = HexDigitValue(low);
    return static_cast<uint8_t>((h < 0 ? 0 : h) * 16 + (l < 0 ? 0 : l));
}

// The byte whose digits stand at POS and POS + 1 of RECORD (both must be inside it).
constexpr uint8_t RecordByte(std::string_view record, size_t pos) {
    return HexPairToByte(record[pos], record[pos + 1]);
}

struct RecordHeader {
    uint8_t count = 0;
    uint8_t addressHigh = 0;
    uint8_t addressLow = 0;
    uint8_t type = 0;

    uint32_t Address() const { return uint32_t{addressHigh} * 256 + addressLow; }
    // The start of the checksum sum: count + address high + address low + type.
    uint32_t Sum() const { return uint32_t{count} + addressHigh + addressLow + type; }
};

// The header of RECORD, read leniently; nothing when RECORD is empty, does not
// start with ':' or is shorter than kRecordHeaderLength.
std::optional<RecordHeader> ReadRecordHeader(std::string_view record);

// What the strict check finds wrong with a record.
enum class RecordFault {
    None,
    NotARecord,      // empty, or no ':' first
    BadLength,       // shorter than an empty record, or an even number of characters
    NotHexDigit,     // a character that is not '0'..'9' or 'A'..'F'
    CountMismatch,   // the length does not match the byte count
    BadChecksum,     // the bytes do not sum to 0 modulo 256
    UnsupportedType, // neither data nor end of file
    EndNotPlain,     // an end-of-file record other than ":00000001FF"
    BootloaderArea,  // data that starts below kApplicationStart
    PastAddresses,   // data that runs past kLastRecordAddress
};

// The highest address a record's 16-bit address field reaches.
constexpr uint32_t kLastRecordAddress = 0xFFFF;

struct CheckedRecord {
    RecordFault fault = RecordFault::None;
    RecordHeader header; // valid from CountMismatch on
};

// The strict check of one whole record (nothing may follow the checksum).
CheckedRecord CheckRecord(std::string_view record);

} // namespace pw
