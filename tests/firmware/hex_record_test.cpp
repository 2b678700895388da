// The record reader both the decoder (leniently) and fwcrypt (strictly) use.
#include "firmware_fixture.h"

namespace firmware_test {
namespace {

// The strict check further down refuses lowercase digits, while this lenient conversion reads them
// as 0; for example 'f','f' yields 0x00 and 'G','1' yields 0x01.
TEST(HexRecord, DigitPairs) {
    const std::vector<std::tuple<char, char, int>> cases{
        {'0', '0', 0x00},
        {'0', 'F', 0x0F},
        {'A', '0', 0xA0},
        {'F', 'F', 0xFF},
        {'9', 'B', 0x9B},
        // Anything but '0'..'9' and 'A'..'F' counts as 0.
        {'a', '0', 0x00},
        {'f', 'f', 0x00},
        {'G', '1', 0x01},
        {'1', ' ', 0x10},
        {'\0', '7', 0x07},
    };
    for (const auto& [high, low, value] : cases) {
        EXPECT_EQ(pw::HexPairToByte(high, low), value) << high << low;
    }
}

TEST(HexRecord, TheStrictCheck) {
    using pw::RecordFault;
    // Neighbouring cases mark the address bounds: one byte at 0x23FF, just below the 0x2400 of the
    // first case, is BootloaderArea; 16 bytes from 0xFFF8 run to 0x10007, PastAddresses; 16 bytes
    // from 0xFFF0 end exactly at 0xFFFF and pass.
    const std::vector<std::pair<std::string, RecordFault>> cases{
        {DataRecord(0x2400, Bytes(0, 16)), RecordFault::None},
        {kEndRecord, RecordFault::None},
        {DataRecord(0x0000, {}), RecordFault::None}, // no data, no address used
        {"", RecordFault::NotARecord},
        {"10240000", RecordFault::NotARecord},
        {":000000", RecordFault::BadLength},
        {":00000001FF0", RecordFault::BadLength},
        {":00000001ff", RecordFault::NotHexDigit},
        {":0124000001", RecordFault::CountMismatch},
        {":00000001FE", RecordFault::BadChecksum},
        {Record(0x2400, 2, {0x10, 0x00}), RecordFault::UnsupportedType},
        {Record(0x2400, 1, {}), RecordFault::EndNotPlain},
        {DataRecord(0x23FF, {1}), RecordFault::BootloaderArea},
        {DataRecord(0xFFF8, Bytes(0, 16)), RecordFault::PastAddresses},
        {DataRecord(0xFFF0, Bytes(0, 16)), RecordFault::None},
    };
    for (const auto& [record, fault] : cases) {
        EXPECT_EQ(pw::CheckRecord(record).fault, fault) << record;
    }
    // Besides the fault, a passing check returns the parsed header, whose count, address and type
    // come from the record's own fields.
    const pw::CheckedRecord checked = pw::CheckRecord(DataRecord(0x2410, {7, 8}));
    EXPECT_EQ(checked.header.count, 2);
    EXPECT_EQ(checked.header.Address(), 0x2410u);
    EXPECT_EQ(checked.header.type, pw::kRecordData);
}

} // namespace
} // namespace firmware_test
