// DecodeHexFile: the record rules, bank placement, line handling and progress
// through the real cipher component (from the build tree's component store),
// and what the decoder does with the cipher object through a stand-in.
#include "firmware_fixture.h"
#include "plain_cipher.h"

#include "firmware/decoder.h"
#include "firmware/hex_file.h"
#include "firmware/hex_record.h"

#include <map>
#include <sys/stat.h>

namespace firmware_test {
namespace {

struct DecodeCase {
    const char* name;
    std::vector<Line> lines;
    int bank;
    bool decoded;
    std::vector<int> pages;                 // flagged afterwards (when decoded)
    std::map<uint32_t, uint8_t> bytes = {}; // image bytes afterwards (when decoded)
    std::vector<std::string> boxes = {};    // the component's own boxes
    std::string eol = "\r\n";
    bool finalEol = true;
};

class DecoderTest : public ::testing::Test {
  protected:
    // Each case decoded from a file of its own: the result, the boxes shown,
    // the pages flagged and bytes stored, and never a bootloader page.
    void CheckCases(const std::vector<DecodeCase>& cases) {
        for (const DecodeCase& c : cases) {
            SCOPED_TRACE(c.name);
            image.Clear();
            screen.events.clear();
            const bool decoded = Decode(CipherFile(c.lines, c.eol, c.finalEol), c.bank);
            EXPECT_EQ(decoded, c.decoded);
            EXPECT_EQ(screen.Messages(), c.boxes);
            if (decoded) {
                EXPECT_EQ(FlaggedPages(), c.pages);
                for (const auto& [address, value] : c.bytes) {
                    EXPECT_EQ(image.flashImage[address], value) << std::hex << address;
                }
            }
            for (int page = 0; page < 9; ++page) {
                EXPECT_EQ(image.pagePresent[page], 0) << page;
            }
        }
    }

    bool Decode(const std::string& data, int bank,
                pw::CipherFactory factory = pw::CreateEncryptionObject) {
        const std::string path = dir.Write("fw.hex", data);
        return pw::DecodeHexFile(path, bank, image, loadBar, factory);
    }

    std::vector<int> FlaggedPages() const {
        std::vector<int> pages;
        for (size_t page = 0; page < pw::kPageCount; ++page) {
            if (image.pagePresent[page] != 0) {
                EXPECT_EQ(image.pagePresent[page], 1);
                pages.push_back(static_cast<int>(page));
            }
        }
        return pages;
    }

    TempDir dir;
    Screen screen;
    pw::FlashImage image;
    Bar loadBar;
};

// A record with its last checksum digit changed.
std::string BadChecksum(std::string record) {
    record.back() = record.back() == '0' ? '1' : '0';
    return record;
}

TEST_F(DecoderTest, RecordsAndTheirPlaces) {
    const std::string page9 = DataRecord(0x2400, Bytes(0x10, 16));
    const std::string cipher9 = Encipher(page9);
    const std::vector<DecodeCase> cases{
        {"data for address 0 (bootloader page)",
         {{DataRecord(0x0000, Bytes(1, 16))}, {kEndRecord}},
         -1,
         false,
         {}},
        {"data just below the application",
         {{DataRecord(0x23FF, {0x55})}, {kEndRecord}},
         -1,
         false,
         {}},
        {"16 bytes at 0x2400 fill page 9",
         {{page9}, {kEndRecord}},
         -1,
         true,
         {9},
         {{0x23FF, 0xFF}, {0x2400, 0x10}, {0x240F, 0x1F}, {0x2410, 0xFF}}},
        {"16 bytes at 0x27F8 touch pages 9 and 10",
         {{DataRecord(0x27F8, Bytes(0, 16))}, {kEndRecord}},
         -1,
         true,
         {9, 10},
         {{0x27F8, 0x00}, {0x27FF, 0x07}, {0x2800, 0x08}, {0x2807, 0x0F}}},
        {"a later record wins",
         {{page9}, {DataRecord(0x2404, {0xAA, 0xBB})}, {kEndRecord}},
         -1,
         true,
         {9},
         {{0x2403, 0x13}, {0x2404, 0xAA}, {0x2405, 0xBB}, {0x2406, 0x16}}},
        {"bank -1 keeps 0x8000 where it is",
         {{DataRecord(0x8000, Bytes(1, 16))}, {kEndRecord}},
         -1,
         true,
         {32},
         {{0x8000, 0x01}, {0x10000, 0xFF}}},
        {"bank 0 skips 0x8000 and does not test its checksum",
         {{page9}, {BadChecksum(DataRecord(0x8000, Bytes(1, 16)))}, {kEndRecord}},
         0,
         true,
         {9},
         {{0x8000, 0xFF}}},
        {"bank 0 skips even an end record at 0x8000",
         {{page9}, {Record(0x8000, pw::kRecordEndOfFile, {})}},
         0,
         false,
         {}},
        {"bank 1 keeps 0x8000",
         {{DataRecord(0x8000, Bytes(1, 16))}, {kEndRecord}},
         1,
         true,
         {32},
         {{0x8000, 0x01}}},
        {"bank 2 moves 0x8000 to 0x10000",
         {{DataRecord(0x8000, Bytes(1, 16))}, {kEndRecord}},
         2,
         true,
         {64},
         {{0x8000, 0xFF}, {0x10000, 0x01}, {0x1000F, 0x10}}},
        {"bank 3 moves 0xFFF0 to 0x1FFF0",
         {{DataRecord(0xFFF0, Bytes(1, 16))}, {kEndRecord}},
         3,
         true,
         {127},
         {{0x1FFF0, 0x01}, {0x1FFFF, 0x10}}},
        {"bank 3 cannot place 16 bytes at 0xFFF8",
         {{DataRecord(0xFFF8, Bytes(1, 16))}, {kEndRecord}},
         3,
         false,
         {}},
        // A record that starts below 0x8000 and runs past it would put its
        // upper bytes into the shared part (or another bank) with a bank
        // chosen: it fails with every bank, and stays whole without one.
        {"without a bank, 0x7FF8 + 16 runs on to 0x8007",
         {{DataRecord(0x7FF8, Bytes(1, 16))}, {kEndRecord}},
         -1,
         true,
         {31, 32},
         {{0x7FF8, 0x01}, {0x8007, 0x10}, {0x10000, 0xFF}}},
        {"bank 0: 0x7FF8 + 16 across 0x8000 fails",
         {{page9}, {DataRecord(0x7FF8, Bytes(1, 16))}, {kEndRecord}},
         0,
         false,
         {}},
        {"bank 1: 0x7FFF + 2 across 0x8000 fails",
         {{DataRecord(0x7FFF, Bytes(1, 2))}, {kEndRecord}},
         1,
         false,
         {}},
        {"bank 2: 0x7FF8 + 16 across 0x8000 fails",
         {{DataRecord(0x7FF8, Bytes(1, 16))}, {kEndRecord}},
         2,
         false,
         {}},
        {"bank 3: 0x7FF0 + 32 across 0x8000 fails",
         {{DataRecord(0x7FF0, Bytes(1, 32))}, {kEndRecord}},
         3,
         false,
         {}},
        {"bank 2: a record that ends at 0x7FFF stays",
         {{DataRecord(0x7FF0, Bytes(1, 16))}, {kEndRecord}},
         2,
         true,
         {31},
         {{0x7FFF, 0x10}, {0x8000, 0xFF}, {0x10000, 0xFF}}},
        {"records below 0x8000 stay whatever the bank",
         {{page9}, {kEndRecord}},
         3,
         true,
         {9},
         {{0x2400, 0x10}}},
        {"lower-case digits count as 0 and spoil the checksum",
         {{":0424100001020304be"}, {kEndRecord}},
         -1,
         false,
         {}},
        {"lower-case digits count as 0",
         {{":012400000aDB"}, {kEndRecord}},
         -1,
         true,
         {9},
         {{0x2400, 0x00}}},
        {"a wrong checksum", {{BadChecksum(page9)}, {kEndRecord}}, -1, false, {}},
        {"the end record's checksum is not examined", {{page9}, {":00000001AA"}}, -1, true, {9}},
        {"type 2", {{Record(0x2400, 2, {0x10, 0x00})}, {kEndRecord}}, -1, false, {}},
        {"type 3", {{Record(0x2400, 3, {0, 0, 0x24, 0})}, {kEndRecord}}, -1, false, {}},
        {"type 4", {{Record(0x2400, 4, {0x00, 0x01})}, {kEndRecord}}, -1, false, {}},
        {"type 5", {{Record(0x2400, 5, {0, 0, 0x24, 0})}, {kEndRecord}}, -1, false, {}},
        {"plain text that is not a record", {{"hello"}, {kEndRecord}}, -1, false, {}},
        {"LF-only lines decode the same",
         {{page9}, {kEndRecord}},
         -1,
         true,
         {9},
         {{0x2400, 0x10}},
         {},
         "\n"},
        {"the end record without its LF",
         {{page9}, {kEndRecord}},
         -1,
         false,
         {},
         {},
         {},
         "\r\n",
         false},
        {"no end record", {{page9}}, -1, false, {}},
        {"an empty file", {}, -1, false, {}},
        {"lines after the end record are never read",
         {{page9}, {kEndRecord}, Raw("not a cipher line"), {DataRecord(0x0000, {1})}},
         -1,
         true,
         {9}},
        {"a blank line repeats the record before it",
         {{page9}, Raw(""), {DataRecord(0x2410, {0x42})}, Raw("\r"), {kEndRecord}},
         -1,
         true,
         {9},
         {{0x240F, 0x1F}, {0x2410, 0x42}}},
        {"a blank first line", {Raw(""), {page9}, {kEndRecord}}, -1, false, {}},
        // Lines the component does not decipher fail the decode, rather than
        // repeating the record before them as a blank line does.
        {"a cipher line of odd length", {{page9}, Raw(cipher9 + "0"), {kEndRecord}}, -1, false, {}},
        {"a cipher line shorter than one block",
         {{page9}, Raw("0123456789ABCD"), {kEndRecord}},
         -1,
         false,
         {}},
        // Plain records shorter than the positions they are read at fail, even
        // where the longer record before them would fill the gap.
        {"a lone ':'", {{":"}, {kEndRecord}}, -1, false, {}},
        {"a header cut short", {{":102400"}, {kEndRecord}}, -1, false, {}},
        {"fewer data digits than the count",
         {{DataRecord(0x2400, Bytes(0x05, 16))}, {":10240000"}, {kEndRecord}},
         -1,
         false,
         {}},
        {"no checksum",
         {{DataRecord(0x2400, {0x05, 0})}, {":01240000AA"}, {kEndRecord}},
         -1,
         false,
         {}},
    };
    CheckCases(cases);
}

// Lines the component refuses with an error of its own: it shows the error in
// its own box (the system's box in the Windows build, where a test's presenter
// does not see it), and the decode fails.
TEST_F(DecoderTest, LinesTheComponentRefusesWithItsOwnBox) {
    const std::string page9 = DataRecord(0x2400, Bytes(0x10, 16));
    const std::string cipher9 = Encipher(page9);
    CheckCases({
        {"a cipher line with a pair that is not hexadecimal",
         {{page9}, Raw("G0" + cipher9.substr(2)), {kEndRecord}},
         -1,
         false,
         {},
         {},
         {"VeloraUtilities: Type mismatch"}},
        {"a cipher line too long for the component",
         {{page9}, Raw(std::string(32768, '0')), {kEndRecord}},
         -1,
         false,
         {},
         {},
         {"VeloraUtilities: Overflow"}},
    });
}

TEST_F(DecoderTest, ALineOfMoreThan64KCharactersFailsUnread) {
    // Characters after a record are not looked at, so a padded record is a
    // good line up to the limit.
    PlainCipher cipher;
    PlainCipher::Use(&cipher);
    const std::string record = DataRecord(0x2400, {0x42});
    const std::string longest = record + std::string(pw::kMaxLineLength - record.size(), ' ');
    EXPECT_TRUE(Decode(CipherFile({Raw(longest), Raw(kEndRecord)}), -1, PlainCipher::Create));
    EXPECT_EQ(cipher.Calls(), 2);

    EXPECT_FALSE(
        Decode(CipherFile({Raw(longest + " "), Raw(kEndRecord)}), -1, PlainCipher::Create));
    EXPECT_EQ(cipher.Calls(), 2) << "the over-long line reached the cipher";
    PlainCipher::Use(nullptr);
}

TEST_F(DecoderTest, TheLoadBarCountsCarriageReturns) {
    struct Case {
        const char* name;
        std::string data;
        int high; // range 0..high
        int finalPos;
    };
    const std::string rec1 = Encipher(DataRecord(0x2400, {1}));
    const std::string rec2 = Encipher(DataRecord(0x2401, {2}));
    const std::string end = Encipher(kEndRecord);
    const std::vector<Case> cases{
        {"CR LF lines", rec1 + "\r\n" + rec2 + "\r\n" + end + "\r\n", 5, 3},
        // LF only: the range is 0..2, so the bar is full after two lines.
        {"LF lines", rec1 + "\n" + rec2 + "\n" + end + "\n", 2, 2},
        // Every CR counts, wherever it stands, also after the end record.
        {"stray CRs", rec1 + "\r\r\n" + "\r" + end + "\n\r\r\r", 8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int, int>> ranges;
        loadBar.SetPos(50);
        loadBar.onSetRange = [&] { ranges.push_back({loadBar.Low(), loadBar.High()}); };
        EXPECT_TRUE(Decode(c.data, -1));
        EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{0, c.high}}));
        EXPECT_EQ(loadBar.GetPos(), c.finalPos);
    }
}

// Whatever way the decode ends, the object is released, the strings freed
// (the sanitizer build finds a leak) and the apartment left; one output
// string is handed from call to call.
TEST_F(DecoderTest, EveryWayOutReleasesWhatTheDecodeHeld) {
    const std::string good = CipherFile(
        {Raw(DataRecord(0x2400, {1})), Raw(""), Raw(DataRecord(0x2401, {2})), Raw(kEndRecord)});
    struct Case {
        const char* name;
        std::string data; // empty: no file at all
        bool decoded;
        int calls;
        bool removeAfterCounting = false;
    };
    const std::vector<Case> cases{
        {"decoded", good, true, 4},
        {"no such file", "", false, 0},
        {"gone after the counting pass", good, false, 0, true},
        {"ends before the end record", CipherFile({Raw(DataRecord(0x2400, {1}))}), false, 1},
        {"a bad record", CipherFile({Raw(":0"), Raw(kEndRecord)}), false, 1},
        {"a line refused", CipherFile({Raw("?"), Raw(kEndRecord)}), false, 1},
        {"a failed call", CipherFile({Raw("!"), Raw(kEndRecord)}), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlainCipher cipher;
        PlainCipher::Use(&cipher);
        const std::string path =
            c.data.empty() ? (dir.path() / "missing.hex").string() : dir.Write("fw.hex", c.data);
        loadBar.onSetRange = [&] {
            if (c.removeAfterCounting) {
                fs::remove(path);
            }
        };
        EXPECT_EQ(pw::DecodeHexFile(path, -1, image, loadBar, PlainCipher::Create), c.decoded);
        EXPECT_EQ(cipher.References(), 0);
        EXPECT_EQ(cipher.Calls(), c.calls);
        EXPECT_EQ(cipher.ForeignOutputs(), 0);
        // The thread's initialisation count is back at 0: the next one is the first.
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
    }
    PlainCipher::Use(nullptr);
    EXPECT_FALSE(Decode(good, -1, PlainCipher::Create)) << "no object to create";
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

// Every way a decode fails says why, for the command line (the window shows
// one box whatever it is): the file's kind of trouble with the system's
// reason, the line of a failing record, and a missing cipher component as
// the installation's fault. A file too large for any firmware is refused
// before a byte of it is read.
TEST_F(DecoderTest, AFailureSaysWhy) {
    const std::string good = CipherFile({{DataRecord(0x2400, {1})}, {kEndRecord}});
    const fs::path folder = dir.path() / "folder.hex";
    fs::create_directories(folder);
    // Sparse: one byte over the limit costs nothing on the disk.
    const fs::path huge = dir.path() / "huge.hex";
    std::ofstream(huge, std::ios::binary) << good;
    fs::resize_file(huge, pw::kMaxFirmwareFileSize + 1);
    const fs::path largest = dir.path() / "largest.hex";
    std::ofstream(largest, std::ios::binary) << good;
    fs::resize_file(largest, pw::kMaxFirmwareFileSize);
    const std::string crossing = dir.Write(
        "crossing.hex",
        CipherFile({{DataRecord(0x2400, {1})}, {DataRecord(0x7FFC, Bytes(1, 8))}, {kEndRecord}}));
    struct Case {
        const char* name;
        std::string path;
        int bank;
        pw::DecodeFault fault;
        std::string reason;
        uint64_t line = 0;
        pw::CipherFactory factory = pw::CreateEncryptionObject;
    };
    std::vector<Case> cases{
        {"missing", (dir.path() / "missing.hex").string(), -1, pw::DecodeFault::CannotOpen,
         "No such file or directory"},
        {"a folder", folder.string(), -1, pw::DecodeFault::NotRegular,
         "not a regular file (a directory, a FIFO or a device)"},
        {"one byte over 64 MB", huge.string(), -1, pw::DecodeFault::TooLarge,
         "larger than 64 MB, more than any firmware file"},
        {"exactly 64 MB is read (NUL bytes after the end record)", largest.string(), -1,
         pw::DecodeFault::None, ""},
        {"a record across 0x8000 with bank 1", crossing, 1, pw::DecodeFault::Content,
         "line 2: a record from 0x7FFC runs past 0x8000 into the banked half", 2},
        {"the same without a bank", crossing, -1, pw::DecodeFault::None, ""},
        {"the end before an end record",
         dir.Write("short.hex", CipherFile({{DataRecord(0x2400, {1})}})), -1,
         pw::DecodeFault::Content,
         "line 2: the file ends before an end record ended by a line feed", 2},
        {"no cipher component", dir.Write("fw.hex", good), -1, pw::DecodeFault::ComponentMissing,
         "the cipher component cannot be created (0x80040111)", 0, PlainCipher::Create},
    };
#ifndef _WIN32
    // The kinds of file the Windows build's file system does not make.
    const fs::path fifo = dir.path() / "fifo.hex";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path loop = dir.path() / "loop.hex";
    fs::create_symlink(loop, loop);
    cases.push_back({"a FIFO", fifo.string(), -1, pw::DecodeFault::NotRegular,
                     "not a regular file (a directory, a FIFO or a device)"});
    cases.push_back({"a symbolic link loop", loop.string(), -1, pw::DecodeFault::CannotOpen,
                     "Too many levels of symbolic links"});
#endif
    PlainCipher::Use(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pw::DecodeFailure failure;
        failure.reason = "left from before";
        const bool decoded = pw::DecodeHexFile(c.path, c.bank, image, loadBar, c.factory, &failure);
        EXPECT_EQ(decoded, c.fault == pw::DecodeFault::None);
        EXPECT_EQ(failure.fault, c.fault);
        EXPECT_EQ(failure.reason, c.reason);
        EXPECT_EQ(failure.line, c.line);
    }
}

} // namespace
} // namespace firmware_test
