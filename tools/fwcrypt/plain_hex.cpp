/*
 * Reads plain Intel HEX text line by line into a PlainHex. Add drops CR bytes, counts blank lines
 * and refuses anything after the end-of-file record; Record checks each line's syntax, counts it
 * by type, and then stores its data, moves the address base or notes a dropped start address. Data
 * maps a record's bytes to flash addresses using the base and segment mode left by the last 02 or
 * 04 record, and appends them as chunks. Each failure becomes a Problem and reading goes on.
 * Finish comes last: it adds the missing-end problem and moves the result out.
 */
#include "plain_hex.h"

#include "firmware/flash_image.h"
#include "firmware/hex_record.h"

#include <cstdio>

namespace fwcrypt {
namespace {

constexpr uint8_t kRecordSegmentBase = 0x02;
constexpr uint8_t kRecordSegmentStart = 0x03;
constexpr uint8_t kRecordLinearBase = 0x04;
constexpr uint8_t kRecordLinearStart = 0x05;
constexpr uint32_t kSegmentShift = 4;
constexpr uint32_t kLinearShift = 16;
// The modulus for segmented offsets: with base 0x10000, offset 0xFFFF and i 1, the byte lands at
// 0x10000 + 0 rather than 0x20000.
constexpr uint32_t kSegmentSize = 0x10000;

// Takes up to three values; a pattern may use fewer. snprintf cuts any text longer than 159
// characters.
std::string format(const char* pattern, unsigned a, unsigned b = 0, unsigned c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

} // namespace

const char* SyntaxFaultText(pw::RecordFault fault, bool upperCaseOnly) {
    switch (fault) {
    case pw::RecordFault::NotARecord:
        return "not an Intel-HEX record (it does not start with ':')";
    case pw::RecordFault::BadLength:
        return "Intel-HEX record of the wrong length";
    case pw::RecordFault::NotHexDigit:
        return upperCaseOnly ? "Intel-HEX record with a character that is not an uppercase "
                               "hexadecimal digit"
                             : "Intel-HEX record with a character that is not a hexadecimal digit";
    case pw::RecordFault::CountMismatch:
        return "Intel-HEX record whose length does not match its byte count";
    case pw::RecordFault::BadChecksum:
        return "Intel-HEX record with a wrong checksum";
    // Any other fault, such as EndNotPlain, gets nullptr, so Record goes on and judges it by
    // record type.
    default:
        return nullptr;
    }
}

// Only a..f change, so another lowercase letter still fails the digit check.
std::string UpperHex(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

void PlainHexReader::Add(std::string_view line, unsigned number) {
    std::string text;
    text.reserve(line.size());
    for (char c : line) {
        if (c != '\r') {
            text.push_back(c);
        }
    }
    // Blank lines are counted before the end check, so blank lines after the end-of-file record
    // are never refused.
    if (text.empty()) {
        ++hex_.blankLines;
        return;
    }
    if (hex_.ended) {
        Refuse(number,
               "line after the end-of-file record (line " + std::to_string(hex_.endLine) + ")");
        return;
    }
    // Digits are upper-cased before checking, which is why Record passes false to SyntaxFaultText.
    Record(UpperHex(std::move(text)), number);
}

void PlainHexReader::Record(const std::string& text, unsigned number) {
    const pw::CheckedRecord checked = pw::CheckRecord(text);
    if (const char* why = SyntaxFaultText(checked.fault, false)) {
        Refuse(number, why);
        return;
    }
    const pw::RecordHeader& header = checked.header;
    // Counted once syntax passes, even if the record is refused below.
    ++hex_.recordsByType[header.type];
    std::vector<uint8_t> data(header.count);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = pw::RecordByte(text, pw::kDataPos + 2 * i);
    }
    // The first two data bytes, high byte first: 0x12 0x34 gives 0x1234, so type 02 sets base
    // 0x12340 and type 04 sets 0x12340000.
    const uint32_t value = data.size() >= 2 ? uint32_t{data[0]} * 256 + data[1] : 0;
    switch (header.type) {
    case pw::kRecordData:
        Data(header.Address(), data.data(), data.size(), number);
        return;
    case pw::kRecordEndOfFile:
        if (checked.fault == pw::RecordFault::EndNotPlain) {
            Refuse(number, "end-of-file record with data or an address (it must be :00000001FF)");
            return;
        }
        hex_.ended = true;
        hex_.endLine = number;
        return;
    case kRecordSegmentBase:
    case kRecordLinearBase:
        if (header.count != 2 || header.Address() != 0) {
            Refuse(number, format("extended address record (type %02X) without its 2 bytes at "
                                  "offset 0000",
                                  header.type));
            return;
        }
        // This mode and base hold for every later data record until the next 02 or 04 record.
        segmented_ = header.type == kRecordSegmentBase;
        base_ = value << (segmented_ ? kSegmentShift : kLinearShift);
        return;
    case kRecordSegmentStart:
    case kRecordLinearStart:
        if (header.count != 4 || header.Address() != 0) {
            Refuse(number, format("start address record (type %02X) without its 4 bytes at "
                                  "offset 0000",
                                  header.type));
            return;
        }
        // The second word comes from bytes 2 and 3, so type 05 with bytes 00 00 24 00 is noted as
        // 0x00002400.
        hex_.notes.push_back(
            {number,
             format(header.type == kRecordSegmentStart
                        ? "start address record (type %02X, %04X:%04X) dropped: the bootloader "
                          "has no entry point to set"
                        : "start address record (type %02X, 0x%04X%04X) dropped: the bootloader "
                          "has no entry point to set",
                    header.type, value, uint32_t{data[2]} * 256 + data[3])});
        return;
    default:
        Refuse(number, format("record type %02X cannot be mapped (only data 00, end of file 01, "
                              "extended address 02 and 04, start address 03 and 05)",
                              header.type));
    }
}

void PlainHexReader::Data(uint32_t offset, const uint8_t* bytes, size_t count, unsigned number) {
    // Where each byte goes: 64-bit, so that no base and offset wrap around.
    auto addressOf = [&](size_t i) -> uint64_t {
        return segmented_ ? uint64_t{base_} + (offset + i) % kSegmentSize
                          : uint64_t{base_} + offset + i;
    };
    for (size_t i = 0; i < count; ++i) {
        const uint64_t address = addressOf(i);
        // Every byte is checked before any is stored, so a refused record adds no partial chunk.
        if (address < pw::kApplicationStart) {
            Refuse(number, format("data at address 0x%04X lies in the bootloader's area (below "
                                  "0x%04X)",
                                  static_cast<unsigned>(address), pw::kApplicationStart));
            return;
        }
        if (address > pw::kLastImageAddress) {
            Refuse(
                number,
                address > 0xFFFFFFFFu
                    ? format("data beyond the flash's last address 0x%05X", pw::kLastImageAddress)
                    : format("data at address 0x%05X lies beyond the flash's last address "
                             "0x%05X",
                             static_cast<unsigned>(address), pw::kLastImageAddress));
            return;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        const auto address = static_cast<uint32_t>(addressOf(i));
        // Each record starts a new chunk, and so does a byte that does not follow the previous
        // one, as when a segmented offset wraps to 0.
        if (i == 0 || address != hex_.chunks.back().address + hex_.chunks.back().bytes.size()) {
            hex_.chunks.push_back({address, {}, number});
        }
        hex_.chunks.back().bytes.push_back(bytes[i]);
        // The first stored byte sets both bounds.
        hex_.lowest = hex_.hasData ? std::min(hex_.lowest, address) : address;
        hex_.highest = hex_.hasData ? std::max(hex_.highest, address) : address;
        hex_.hasData = true;
    }
}

PlainHex PlainHexReader::Finish() {
    if (!hex_.ended) {
        Refuse(0, "no end-of-file record");
    }
    return std::move(hex_);
}

PlainHex ReadPlainHex(std::string_view text) {
    PlainHexReader reader;
    unsigned number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        reader.Add(text.substr(0, end), ++number);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return reader.Finish();
}

} // namespace fwcrypt
