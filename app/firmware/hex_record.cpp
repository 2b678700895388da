/*
 * Reads a record's header leniently and checks a whole record strictly. CheckRecord runs its tests
 * in a fixed order (mark, length, digits with the running sum, count, checksum, type, address),
 * and the first test that fails decides the fault.
 */
#include "firmware/hex_record.h"

namespace pw {

std::optional<RecordHeader> ReadRecordHeader(std::string_view record) {
    if (record.empty() || record[0] != kRecordMark || record.size() < kRecordHeaderLength) {
        return std::nullopt;
    }
    RecordHeader header;
    header.count = RecordByte(record, kCountPos);
    header.addressHigh = RecordByte(record, kAddressHighPos);
    header.addressLow = RecordByte(record, kAddressLowPos);
    header.type = RecordByte(record, kTypePos);
    return header;
}

CheckedRecord CheckRecord(std::string_view record) {
    CheckedRecord checked;
    if (record.empty() || record[0] != kRecordMark) {
        checked.fault = RecordFault::NotARecord;
        return checked;
    }
    // RecordLength(0) is 11, the shortest record. After the ':' the digits come in pairs, so the
    // length minus one must be even.
    if (record.size() < RecordLength(0) || (record.size() - 1) % 2 != 0) {
        checked.fault = RecordFault::BadLength;
        return checked;
    }
    uint32_t sum = 0;
    for (size_t pos = 1; pos < record.size(); pos += 2) {
        if (HexDigitValue(record[pos]) < 0 || HexDigitValue(record[pos + 1]) < 0) {
            checked.fault = RecordFault::NotHexDigit;
            return checked;
        }
        // The sum includes the checksum byte. For ":00000001FF" it is 0x01 + 0xFF = 0x100, whose
        // low byte is 0.
        sum += RecordByte(record, pos);
    }
    // The length is at least 11 here, which is more than kRecordHeaderLength, so the header is
    // present.
    checked.header = *ReadRecordHeader(record);
    // An end-of-file record skips the address test, and a data record with no bytes may name any
    // address.
    if (record.size() != RecordLength(checked.header.count)) {
        checked.fault = RecordFault::CountMismatch;
    } else if ((sum & 0xFF) != 0) {
        checked.fault = RecordFault::BadChecksum;
    } else if (checked.header.type == kRecordEndOfFile) {
        checked.fault = RecordFault::None;
    } else if (checked.header.type != kRecordData) {
        checked.fault = RecordFault::UnsupportedType;
    } else if (checked.header.count > 0 && checked.header.Address() < kApplicationStart) {
        checked.fault = RecordFault::BootloaderArea;
    }
    return checked;
}

} // namespace pw
