// fwcrypt as a user runs it: files in a temporary folder, the built program,
// its exit status and messages.
#include "Encryption.h"
#include "hostile_input.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testutil::HostileInput;
using testutil::InputKind;

namespace {

// Result of one run: status is the exit code, or -1 when the shell could not be started or the
// process did not exit normally; output holds standard output and standard error together, in the
// order the shell interleaves them.
struct Outcome {
    int status;
    std::string output;
};

// Each test gets a fresh temporary folder; folder_ is declared before dir_ so it is built before
// dir_ copies its path, and swapping the two declarations would read a member not yet constructed.
class FwcryptTest : public ::testing::Test {
  protected:
    fs::path file(const std::string& name) const { return dir_ / name; }

    // Binary mode writes CR, LF and every other byte as given; the temporary stream is closed at
    // the end of the statement, so the file is complete before the next run.
    void write(const std::string& name, const std::string& data) const {
        std::ofstream(file(name), std::ios::binary) << data;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        // The extra parentheses keep this from parsing as a function declaration; a file that
        // cannot be opened reads as an empty string.
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        // Only the folder's top level is listed, sorted so comparisons with expected name lists do
        // not depend on directory order.
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    Outcome run(const std::string& args) const {
        // The cd makes relative names in ARGS resolve inside the test folder; PW_FWCRYPT must be a
        // string literal, since it is joined to its neighbours at compile time; ARGS is left
        // unquoted so tests can pass redirections and pipes, and the trailing 2>&1 then applies to
        // the last command of such a pipeline.
        std::string command = "cd '" + dir_.string() + "' && '" PW_FWCRYPT "' " + args + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        Outcome result{-1, {}};
        // A failed popen returns the preset status -1 with no output.
        if (pipe == nullptr) {
            return result;
        }
        char buffer[512];
        // Output is gathered in 512-byte pieces; a longer line arrives in several pieces and is
        // still appended whole.
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            result.output += buffer;
        }
        int status = pclose(pipe);
        // pclose gives a wait status, not an exit code; a process ended by a signal maps to -1 so
        // it never equals 0, 1 or 2.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    testutil::TempDir folder_{"pw-fwcrypt"};
    const fs::path dir_ = folder_.path();
};

// The cipher line of TEXT under KEY, as the plain class makes it.
std::string cipherLine(const std::u16string& key, const std::string& text) {
    // Each char is widened to one UTF-16 unit and each output unit narrowed back to one char,
    // which keeps only its low byte; the test inputs are ASCII.
    velora::Encryption cipher;
    std::u16string out;
    cipher.encrypt(key, std::u16string(text.begin(), text.end()), out);
    return std::string(out.begin(), out.end());
}

// An Intel-HEX record with its byte count and checksum, in uppercase.
std::string record(unsigned address, unsigned type, const std::vector<uint8_t>& data) {
    // Byte count, address high and low bytes and type come first, so ADDRESS must fit in 16 bits
    // and DATA in 255 bytes for each field to print as two digits.
    std::vector<unsigned> bytes{static_cast<unsigned>(data.size()), address >> 8, address & 0xFF,
                                type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (unsigned b : bytes) {
        sum += b;
    }
    // The checksum is the two's complement of the low byte of the sum: for the end record 00 00 00
    // 01 the sum is 1 and the checksum 0xFF, giving :00000001FF; the outer & 0xFF turns a sum
    // ending in 00 into 00 rather than 0x100.
    bytes.push_back((0x100 - (sum & 0xFF)) & 0xFF);
    std::string text = ":";
    char digits[3];
    for (unsigned b : bytes) {
        // digits holds two characters and the terminator.
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

// Three records in mixed forms: the first with CR LF, then a blank line, the second in lowercase
// with LF only, then the end record; the second's bytes 04 24 10 00 01 02 03 04 sum to 0x42, so
// its checksum is 0x100 - 0x42 = 0xBE.
const char* const kPlain = ":10240000000102030405060708090A0B0C0D0E0F54\r\n"
                           "\r\n"
                           ":0424100001020304be\n" // lowercase digits, LF only
                           ":00000001FF\r\n";

// Encrypt drops the blank line and uppercases, writing one CR LF line per record; decrypt gives
// the records back with LF only.
TEST_F(FwcryptTest, RoundTripGivesCrLfCipherLinesAndPlainRecords) {
    write("fw.hex", kPlain);
    Outcome enc = run("encrypt fw.hex fw.enc");
    ASSERT_EQ(enc.status, 0) << enc.output;

    // One CR LF line per record under the default key, uppercase as the programmer reads it.
    const std::string expected =
        cipherLine(u"tarnlow", ":10240000000102030405060708090A0B0C0D0E0F54") + "\r\n" +
        cipherLine(u"tarnlow", ":0424100001020304BE") + "\r\n" +
        cipherLine(u"tarnlow", ":00000001FF") + "\r\n";
    // The expected file comes from the same Encryption class under the default key, so this checks
    // that the program enciphers with it, not the cipher itself.
    EXPECT_EQ(read("fw.enc"), expected);

    Outcome dec = run("decrypt fw.enc back.hex");
    ASSERT_EQ(dec.status, 0) << dec.output;
    EXPECT_EQ(read("back.hex"), ":10240000000102030405060708090A0B0C0D0E0F54\n"
                                ":0424100001020304BE\n"
                                ":00000001FF\n");
    // Exactly three names shows no temporary file is left beside the outputs.
    EXPECT_EQ(folder(), (std::vector<std::string>{"back.hex", "fw.enc", "fw.hex"}));
}

TEST_F(FwcryptTest, KeyOptionChangesTheCipherAndAWrongKeyIsReported) {
    write("fw.hex", kPlain);
    // The key is given here as a separate word and below as --key=TEXT; both forms must be
    // accepted.
    ASSERT_EQ(run("encrypt --key s3cret fw.hex fw.enc").status, 0);
    // This prefix comparison can hold only when the first record's cipher line is exactly 96
    // characters, the part before its CR LF.
    EXPECT_EQ(read("fw.enc").substr(0, 96),
              cipherLine(u"s3cret", ":10240000000102030405060708090A0B0C0D0E0F54"));
    ASSERT_EQ(run("decrypt --key=s3cret fw.enc ok.hex").status, 0);

    Outcome wrong = run("decrypt fw.enc wrong.hex");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.output.find("fw.enc:1: "), std::string::npos) << wrong.output;
    EXPECT_FALSE(fs::exists(file("wrong.hex")));

    // An empty key and a 57-character key are usage errors, exit 2, as against exit 1 for bad
    // files.
    EXPECT_EQ(run("encrypt --key '' fw.hex x").status, 2);
    EXPECT_EQ(run("encrypt --key " + std::string(57, 'k') + " fw.hex x").status, 2);
}

TEST_F(FwcryptTest, BadLineNamesFileAndLineAndLeavesNoOutput) {
    const std::string dataLine = cipherLine(u"tarnlow", ":0424100001020304BE");
    // A cipher line with its first 16 digits cut off; decrypt must report it with the message
    // "Subscript out of range".
    const std::string allPadding = cipherLine(u"tarnlow", "12345678").substr(16);
    struct Case {
        const char* mode;
        std::string input;
        const char* where; // expected "IN:LINE:" prefix, or "IN:" for the whole file
        const char* why;
    };
    const Case cases[] = {
        {"encrypt", ":00000001FF\n:0424100001020304BF\n",
         "in.txt:2: ", "line after the end-of-file"},
        {"encrypt", "\n\n:0424100001020304BF\n:00000001FF\n", "in.txt:3: ", "wrong checksum"},
        {"encrypt", ":020000060001F7\n:00000001FF\n",
         "in.txt:1: ", "record type 06 cannot be mapped"},
        {"encrypt", ":0400000001020304F2\n:00000001FF\n", "in.txt:1: ", "bootloader"},
        {"encrypt", "0424100001020304BE\n", "in.txt:1: ", "does not start with ':'"},
        {"encrypt", ":0424100001020304BE\n", "in.txt: ", "no end-of-file record"},
        {"decrypt", dataLine + "\r\nXYZ\r\n", "in.txt:2: ", "hexadecimal"},
        {"decrypt", "00112233445566778\r\n", "in.txt:1: ", "multiple of 16"},
        {"decrypt", cipherLine(u"tarnlow", "hello") + "\n", "in.txt:1: ", "does not start"},
        {"decrypt", allPadding + "\n", "in.txt:1: ", "Subscript out of range"},
    };
    // Each case runs twice, once into a new name, which must not appear, and once into an existing
    // file, which must keep its old contents, so a refused input leaves neither a new file nor a
    // changed one.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.input);
        write("in.txt", c.input);
        write("kept.out", "old contents");
        Outcome r = run(std::string(c.mode) + " in.txt new.out");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.where), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.why), std::string::npos) << r.output;
        EXPECT_EQ(folder(), (std::vector<std::string>{"in.txt", "kept.out"}))
            << "no output and no temporary file";

        r = run(std::string(c.mode) + " in.txt kept.out");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read("kept.out"), "old contents") << "an existing output stays as it was";
    }
}

TEST_F(FwcryptTest, HelpAndUsage) {
    // --help exits 0 and names the default key; a missing argument or an unknown mode exits 2, and
    // a missing input exits 1 naming the file.
    Outcome help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("fwcrypt encrypt [--key TEXT] IN OUT"), std::string::npos);
    EXPECT_NE(help.output.find("tarnlow"), std::string::npos);
    EXPECT_EQ(run("encrypt onlyone").status, 2);
    EXPECT_EQ(run("scramble a b").status, 2);
    Outcome missing = run("encrypt nosuch.hex out");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("nosuch.hex: cannot open"), std::string::npos);
}

// Whatever IN is, fwcrypt reads a bounded amount of it and ends with one line
// naming IN and the reason (exit 1), writing nothing; a pipe that carries a
// good file is read like the file.
TEST_F(FwcryptTest, AnyInputIsReadWithinBoundsOrRefusedWithItsReason) {
    write("fw.hex", kPlain);
    // The program's own ciphertext of kPlain is the expected output for encrypting through a pipe
    // and the input for the decrypt cases.
    ASSERT_EQ(run("encrypt fw.hex fw.enc").status, 0);
    const std::string encrypted = read("fw.enc");
    const std::string decrypted = ":10240000000102030405060708090A0B0C0D0E0F54\n"
                                  ":0424100001020304BE\n"
                                  ":00000001FF\n";
    // A line that is blank once its CRs are dropped: the stream never ends the
    // file, and each line is long enough to keep the count of lines low.
    const std::string blankLine = std::string(500, '\r') + "\n";
    struct Case {
        InputKind kind;
        const char* mode;
        std::string content; // what a FIFO carries
        std::string why;     // after "IN"; empty: the conversion succeeds
    };
    // 8388608 is 8 × 1024 × 1024 and 17179869184 is 16 × 1024 × 1024 × 1024, a sparse file far
    // over the limit; decrypt allows lines of 1200 characters where encrypt allows 600, and the
    // endless pipe of end-record cipher lines fails on its second line, before the size limit.
    const Case cases[] = {
        {InputKind::Directory, "encrypt", "", ": is a directory"},
        {InputKind::Directory, "decrypt", "", ": is a directory"},
        {InputKind::EndlessFifo, "encrypt", blankLine, ": too large (more than 8388608 bytes)"},
        {InputKind::EndlessFifo, "decrypt", blankLine, ": too large (more than 8388608 bytes)"},
        {InputKind::EndlessFifo, "decrypt", cipherLine(u"tarnlow", ":00000001FF") + "\r\n",
         ":2: line after the end-of-file record (line 1)"},
        {InputKind::DevZero, "encrypt", "", ":1: line longer than 600 characters"},
        {InputKind::DevZero, "decrypt", "", ":1: line longer than 1200 characters"},
        {InputKind::HugeSparseFile, "encrypt", "",
         ": too large (17179869184 bytes, at most 8388608)"},
        {InputKind::HugeSparseFile, "decrypt", "",
         ": too large (17179869184 bytes, at most 8388608)"},
        {InputKind::Unreadable, "encrypt", "", ": cannot open: Permission denied"},
        {InputKind::ShortFifo, "encrypt", kPlain, ""},
        {InputKind::ShortFifo, "decrypt", encrypted, ""},
        {InputKind::ShortFifo, "decrypt", encrypted.substr(0, 40),
         ":1: not a cipher line (its length 40 is not a multiple of 16 digits)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(testutil::InputKindName(c.kind)) + " " + c.mode);
        HostileInput input(c.kind, dir_, c.content);
        // A kind that HostileInput cannot set up here reports a skip reason; the case is then
        // printed as skipped instead of failing.
        if (!input.skipReason().empty()) {
            std::printf("skipped %s: %s\n", testutil::InputKindName(c.kind),
                        input.skipReason().c_str());
            continue;
        }
        // The path is single-quoted because ARGS goes to the shell unquoted.
        Outcome r = run(std::string(c.mode) + " '" + input.path() + "' out");
        if (c.why.empty()) {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(read("out"), std::string(c.mode) == "encrypt" ? encrypted : decrypted);
            fs::remove(file("out"));
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.output;
        // The whole output must be this one line: the program name, IN as given, and the reason.
        EXPECT_EQ(r.output, "fwcrypt: " + input.path() + c.why + "\n");
        // A refused input leaves no output file.
        EXPECT_FALSE(fs::exists(file("out")));
    }
}

// An OUT that is a pipe (or /dev/stdout, a device) gets the output written
// into it; it is not replaced by a file of that name.
TEST_F(FwcryptTest, AnOutputPipeIsWrittenIntoNotReplaced) {
    write("fw.hex", kPlain);
    ASSERT_EQ(run("encrypt fw.hex expected.enc").status, 0);
    // The named pipe "out" stands for an output that is not a regular file.
    ASSERT_EQ(mkfifo(file("out").c_str(), 0600), 0);
    // fwcrypt runs in the background because opening the pipe for writing blocks until cat opens
    // it for reading; timeout stops cat after 10 seconds if no writer ever comes, and wait $!
    // makes fwcrypt's exit status the status of the whole command.
    const std::string command = "cd '" + dir_.string() +
                                "' && { '" PW_FWCRYPT
                                "' encrypt fw.hex out & timeout 10 cat out > got; wait $!; }";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read("got"), read("expected.enc"));
    // The name still being a FIFO shows the output was not put in place by replacing it.
    EXPECT_TRUE(fs::is_fifo(file("out")));
}

// A data record's bytes must all lie within 0x2400..0xFFFF for decrypt (the
// decoder's format), and the end of the file is the one record :00000001FF.
// Encrypt takes data on past 0xFFFF as a banked image, which needs --banked.
TEST_F(FwcryptTest, RecordSpansAndTheEndRecordAreCheckedAtTheirEdges) {
    const std::string end = ":00000001FF";
    // Encrypt's reason for data above 0xFFFF, given without a line number.
    const char* const banked = "lies above 0xFFFF: a banked image; encrypt it with --banked";
    struct Case {
        std::string record;
        const char* why;        // nullptr: accepted
        const char* encryptWhy; // when encrypt says otherwise, without a line number
        bool empty = false;
    };
    // 0xFFF0 plus 16 bytes ends at 0xFFFF and is accepted, plus 17 ends at 0x10000, and plus 255
    // ends at 0xFFF0 + 0xFE = 0x100EE; 0x2400 is the first address outside the bootloader's area,
    // so 0x23FF is refused.
    const Case cases[] = {
        {record(0x2400, 0, std::vector<uint8_t>(255, 0xA5)), nullptr, nullptr}, // the longest
        {record(0xFFF0, 0, std::vector<uint8_t>(16, 1)), nullptr, nullptr},     // ends at 0xFFFF
        {record(0xFFFF, 0, {7}), nullptr, nullptr},
        {record(0x2400, 0, {}), nullptr, nullptr, true}, // carries nothing: not written
        {record(0xFFF0, 0, std::vector<uint8_t>(255, 1)),
         "data from 0xFFF0 to 0x100EE runs past address 0xFFFF", banked},
        {record(0xFFF0, 0, std::vector<uint8_t>(17, 1)),
         "data from 0xFFF0 to 0x10000 runs past address 0xFFFF", banked},
        {record(0xFFFF, 0, {7, 8}), "data from 0xFFFF to 0x10000 runs past", banked},
        {record(0x23FF, 0, {7, 8}), "data at address 0x23FF lies in the bootloader's area",
         nullptr},
        {record(0x0000, 1, {0x41}), "end-of-file record with data or an address", nullptr},
        {record(0x1234, 1, {}), "end-of-file record with data or an address", nullptr},
        {record(0xFF00, 1, std::vector<uint8_t>(255, 0)), "end-of-file record with data", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.substr(0, 20));
        // Characters 7 and 8 of a record are its type; a case that is itself an end record (type
        // 01) gets no second end record.
        const std::string plain =
            c.record + "\n" + (c.record.substr(7, 2) == "01" ? "" : end + "\n");
        write("in.hex", plain);
        // The cipher file is built directly with the cipher class, so decrypt's checks run even on
        // records encrypt refuses.
        write("in.enc",
              cipherLine(u"tarnlow", c.record) + "\r\n" + cipherLine(u"tarnlow", end) + "\r\n");
        Outcome enc = run("encrypt in.hex out.enc");
        Outcome dec = run("decrypt in.enc out.hex");
        if (c.why == nullptr) {
            EXPECT_EQ(enc.status, 0) << enc.output;
            // An accepted record enciphers exactly as built by hand, except the empty data record,
            // which encrypt leaves out.
            EXPECT_EQ(read("out.enc"),
                      c.empty ? cipherLine(u"tarnlow", end) + "\r\n" : read("in.enc"));
            EXPECT_EQ(dec.status, 0) << dec.output;
            // Decrypt writes every record back, the empty one included, so its output equals the
            // plain input.
            EXPECT_EQ(read("out.hex"), plain);
            continue;
        }
        EXPECT_EQ(enc.status, 1);
        // For data past 0xFFFF encrypt names the file without a line, while decrypt still reports
        // the span; rfind(..., 0) == 0 is a starts-with test.
        if (c.encryptWhy != nullptr) {
            EXPECT_EQ(enc.output.rfind("fwcrypt: in.hex: ", 0), 0u) << enc.output;
            EXPECT_NE(enc.output.find(c.encryptWhy), std::string::npos) << enc.output;
        } else {
            EXPECT_EQ(enc.output.rfind("fwcrypt: in.hex:1: ", 0), 0u) << enc.output;
            EXPECT_NE(enc.output.find(c.why), std::string::npos) << enc.output;
        }
        EXPECT_EQ(dec.status, 1);
        // Decrypt prefixes its reason with what the line deciphered into, then gives the same
        // reason as for plain input.
        EXPECT_EQ(dec.output.rfind("fwcrypt: in.enc:1: deciphered into ", 0), 0u) << dec.output;
        EXPECT_NE(dec.output.find(c.why), std::string::npos) << dec.output;
    }
}

// A record of BYTES at ADDRESS with the identity block's place at 0x24A0: a
// 0x85 target (or CODE), firmware 2.1.
std::string identity(uint8_t code = 0x85) {
    // Filler 0x11 everywhere except 0x24AB, which holds CODE, and 0x24AC and 0x24AD, which hold 2
    // and 1.
    std::vector<uint8_t> bytes(16, 0x11);
    bytes[0x0B] = code;
    bytes[0x0C] = 2;
    bytes[0x0D] = 1;
    return record(0x24A0, 0, bytes);
}

// Each record is followed by END, LF by default; nothing is trimmed, so a record ending in CR
// gives CR LF.
std::string lines(const std::vector<std::string>& records, const char* end = "\n") {
    std::string text;
    for (const std::string& r : records) {
        text += r + end;
    }
    return text;
}

// What toolchains write maps onto the records the decoder reads: extended
// addresses applied (a segment's offset wraps within it, a linear one runs
// on), start addresses dropped with a note, records split at 0x8000.
TEST_F(FwcryptTest, EncryptMapsToolchainRecordsOntoTheDecodersRecords) {
    const std::vector<uint8_t> sixteen{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // low is bytes 0..7 and high bytes 8..15 of sixteen, the two halves a split produces.
    const std::vector<uint8_t> low(sixteen.begin(), sixteen.begin() + 8);
    const std::vector<uint8_t> high(sixteen.begin() + 8, sixteen.end());
    const std::string end = ":00000001FF";
    struct Case {
        const char* what;
        std::vector<std::string> input;
        std::vector<std::string> expected; // decrypted, end record included
        const char* note;                  // on standard error, or nullptr
    };
    // Sixteen bytes at 0x7FF8 cover 0x7FF8..0x8007, so 0x7FF8..0x7FFF stay in one record and the
    // rest start at 0x8000; a segment base of 0x0800 times 16 is 0x8000, plus offset 0x0010 gives
    // 0x8010; start-address bytes 00 00 24 00 read as 0x00002400.
    const Case cases[] = {
        {"a record across 0x8000 is split there",
         {record(0x7FF8, 0, sixteen), end},
         {record(0x7FF8, 0, low), record(0x8000, 0, high), end},
         nullptr},
        {"a segment base of 0x0800 places offset 0x0010 at 0x8010",
         {record(0, 2, {0x08, 0x00}), record(0x0010, 0, low), end},
         {record(0x8010, 0, low), end},
         nullptr},
        {"a linear base of 0 changes nothing; the start address is dropped",
         {record(0, 4, {0, 0}), record(0x2400, 0, low), record(0, 5, {0, 0, 0x24, 0}), end},
         {record(0x2400, 0, low), end},
         "in.hex:3: start address record (type 05, 0x00002400) dropped"},
        {"a segment start address is dropped too",
         {record(0x2400, 0, low), record(0, 3, {0, 0, 0x24, 0}), end},
         {record(0x2400, 0, low), end},
         "in.hex:2: start address record (type 03, 0000:2400) dropped"},
        {"later bytes at the same address stay later; lowercase and CR LF are read",
         {record(0x3000, 0, low), "\r", record(0x3004, 0, high) + "\r", ":00000001ff"},
         {record(0x3000, 0, low), record(0x3004, 0, high), end},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("in.hex", lines(c.input));
        Outcome enc = run("encrypt in.hex out.enc");
        ASSERT_EQ(enc.status, 0) << enc.output;
        // A note must appear exactly when one is expected, so a stray note also fails the case.
        EXPECT_EQ(enc.output.find("note") != std::string::npos, c.note != nullptr) << enc.output;
        if (c.note != nullptr) {
            EXPECT_NE(enc.output.find(c.note), std::string::npos) << enc.output;
        }
        // The result is checked by decrypting, so expectations are plain records, not cipher text.
        ASSERT_EQ(run("decrypt out.enc back.hex").status, 0);
        EXPECT_EQ(read("back.hex"), lines(c.expected));
    }
}

// What cannot be mapped is refused with its line and reason, nothing written.
TEST_F(FwcryptTest, EncryptRefusesWhatItCannotMap) {
    const std::string end = ":00000001FF";
    struct Case {
        std::vector<std::string> input;
        const char* message;
    };
    // Linear base 0x0002 puts offset 0 at 0x20000, past 0x1FFFF; base 0x0001 with two bytes at
    // 0xFFFF gives 0x1FFFF and 0x20000, the second reported; segment base 0 with sixteen bytes at
    // 0xFFF8 wraps within the segment, so bytes past 0xFFFF land at 0x0000. The other cases give
    // type 02, 04 or 05 records too few data bytes or a nonzero address.
    const Case cases[] = {
        {{record(0, 4, {0, 2}), record(0x0000, 0, {1}), end},
         "in.hex:2: data at address 0x20000 lies beyond the flash's last address 0x1FFFF"},
        {{record(0, 4, {0, 1}), record(0xFFFF, 0, {1, 2}), end},
         "in.hex:2: data at address 0x20000 lies beyond"},
        {{record(0, 2, {0, 0}), record(0xFFF8, 0, std::vector<uint8_t>(16, 1)), end},
         "in.hex:2: data at address 0x0000 lies in the bootloader's area"},
        {{record(0, 2, {0}), end}, "in.hex:1: extended address record (type 02) without its 2"},
        {{record(0x10, 4, {0, 0}), end}, "in.hex:1: extended address record (type 04)"},
        {{record(0, 5, {0, 0}), end}, "in.hex:1: start address record (type 05) without its 4"},
        {{record(0, 0x06, {}), end}, "in.hex:1: record type 06 cannot be mapped"},
        {{record(0x2400, 0, {1}), end, record(0x2400, 0, {1})},
         "in.hex:3: line after the end-of-file record (line 2)"},
    };
    for (const Case& c : cases) {
        // The second-to-last line is the one at fault in most cases.
        SCOPED_TRACE(c.input[c.input.size() - 2]);
        write("in.hex", lines(c.input));
        Outcome enc = run("encrypt in.hex out.enc");
        EXPECT_EQ(enc.status, 1) << enc.output;
        // A starts-with test: the message must open the output.
        EXPECT_EQ(enc.output.rfind(std::string("fwcrypt: ") + c.message, 0), 0u) << enc.output;
        EXPECT_FALSE(fs::exists(file("out.enc")));
    }
}

// What the target would refuse is not encrypt's to refuse, but it is said.
TEST_F(FwcryptTest, EncryptWarnsOfWhatTheTargetWouldRefuse) {
    // For the 0x81 target, 16 bytes at 0x77F0 reach 0x77FF, covering the signature bytes
    // 0x77FE..0x77FF, and the byte at 0x7C00 is on page 31 with 0x400-byte pages (31 × 0x400 =
    // 0x7C00).
    write("in.hex", lines({identity(0x81), record(0x77F0, 0, std::vector<uint8_t>(16, 1)),
                           record(0x7C00, 0, {1}), ":00000001FF"}));
    Outcome enc = run("encrypt in.hex out.enc");
    EXPECT_EQ(enc.status, 0);
    // Both warnings come in this order, yet the exit status stays 0 and the output is written.
    EXPECT_EQ(enc.output, "fwcrypt: warning: in.hex: data on pages 31..31, beyond page 29, the "
                          "last page of a 0x81 target: the programmer will refuse the output\n"
                          "fwcrypt: warning: in.hex: data on the validation-signature bytes "
                          "0x077FE..0x077FF of a 0x81 target: the programmer will refuse the "
                          "output\n");
    EXPECT_TRUE(fs::exists(file("out.enc")));
}

// A banked image becomes one file per bank: the shared part and the bank's
// 32 KB at 0x8000.., in the order to program them; B01 and B02 always (the
// programmer takes B02 only after B01), B03 when bank 3 holds data.
TEST_F(FwcryptTest, BankedImageIsWrittenPerBankInItsOrder) {
    const std::vector<uint8_t> sixteen(16, 0x5A);
    const std::vector<uint8_t> eight(8, 0x5A);
    const std::string end = ":00000001FF";
    struct Case {
        const char* what;
        std::vector<std::string> input;
        std::vector<std::vector<std::string>> files; // B01, B02, B03 decrypted; empty: none
        const char* order;
    };
    // Linear base 0 puts sixteen bytes at 0xFFF8..0x10007 and base 1 puts sixteen at
    // 0x17FF8..0x18007; bank 1 holds 0x8000..0xFFFF, bank 2 0x10000..0x17FFF and bank 3 from
    // 0x18000, each stored at 0x8000.., so the halves land as listed and the shared identity
    // record goes into each file. In the second case segment base 0x1000 × 16 = 0x10000, plus
    // 0x0100 puts data at bank 2's 0x8100, and no B03 is written.
    const Case cases[] = {
        {"records across 0xFFFF and 0x17FFF, linear",
         {record(0, 4, {0, 0}), identity(), record(0xFFF8, 0, sixteen), record(0, 4, {0, 1}),
          record(0x7FF8, 0, sixteen), end},
         {{identity(), record(0xFFF8, 0, eight), end},
          {identity(), record(0x8000, 0, eight), record(0xFFF8, 0, eight), end},
          {identity(), record(0x8000, 0, eight), end}},
         "program them in this order: out-B01.hex, then out-B02.hex, then out-B03.hex"},
        {"data in bank 2 only, by a segment base",
         {identity(), record(0, 2, {0x10, 0x00}), record(0x0100, 0, eight), end},
         {{identity(), end}, {identity(), record(0x8100, 0, eight), end}, {}},
         "program them in this order: out-B01.hex, then out-B02.hex\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied per case so bank files of the previous case cannot pass or fail
        // this one.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        write("in.hex", lines(c.input));
        // Without --banked the same image is refused and nothing is written.
        Outcome refused = run("encrypt in.hex out.hex");
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.output.find("a banked image; encrypt it with --banked"),
                  std::string::npos)
            << refused.output;
        EXPECT_EQ(folder(), std::vector<std::string>{"in.hex"});

        // The name "out" is a prefix; each bank file is named out-B0N.hex.
        Outcome enc = run("encrypt --banked in.hex out");
        ASSERT_EQ(enc.status, 0) << enc.output;
        EXPECT_NE(enc.output.find(c.order), std::string::npos) << enc.output;
        for (size_t bank = 0; bank < 3; ++bank) {
            const std::string name = "out-B0" + std::to_string(bank + 1) + ".hex";
            ASSERT_EQ(fs::exists(file(name)), !c.files[bank].empty()) << name;
            if (!c.files[bank].empty()) {
                ASSERT_EQ(run("decrypt " + name + " back.hex").status, 0);
                EXPECT_EQ(read("back.hex"), lines(c.files[bank])) << name;
            }
        }
    }
    // A prefix whose own name holds a tag would give the files the wrong one.
    Outcome tagged = run("encrypt --banked in.hex fwB00");
    EXPECT_EQ(tagged.status, 1);
    EXPECT_NE(tagged.output.find("holds a bank tag of its own"), std::string::npos);
    // Data only in the shared part is refused as not banked.
    write("small.hex", lines({identity(), end}));
    Outcome small = run("encrypt --banked small.hex s");
    EXPECT_EQ(small.status, 1);
    EXPECT_NE(small.output.find("not a banked image"), std::string::npos) << small.output;
}

// Where the output goes: a link's target is replaced (the link stays), a
// device or /dev/stdout is written into (an appending shell keeps what it
// had), an existing file keeps its permissions; a folder that does not exist
// is refused before anything is read, and a folder is no output.
TEST_F(FwcryptTest, OutputsAreWrittenWhereThePathLeads) {
    // Only the identity record and the end record: encrypt prints nothing, which the log check
    // below depends on.
    write("fw.hex", lines({identity(), ":00000001FF"})); // nothing to warn of
    ASSERT_EQ(run("encrypt fw.hex expected.enc").status, 0);
    const std::string expected = read("expected.enc");

    write("real.enc", "old");
    // A link to real.enc: the target gets the new contents and the link itself is kept.
    fs::create_symlink("real.enc", file("link.enc"));
    ASSERT_EQ(run("encrypt fw.hex link.enc").status, 0);
    EXPECT_TRUE(fs::is_symlink(file("link.enc")));
    EXPECT_EQ(read("real.enc"), expected);

    // A dangling link: its missing target is created.
    fs::create_symlink("made.enc", file("dangling.enc"));
    ASSERT_EQ(run("encrypt fw.hex dangling.enc").status, 0);
    EXPECT_TRUE(fs::is_symlink(file("dangling.enc")));
    EXPECT_EQ(read("made.enc"), expected);

    write("kept.enc", "old");
    // Mode 0600 must survive the replacement.
    fs::permissions(file("kept.enc"), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(run("encrypt fw.hex kept.enc").status, 0);
    EXPECT_EQ(fs::status(file("kept.enc")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    write("log.txt", "before\n");
    // With the shell appending, the program must write into the open stream without truncating it;
    // since 2>&1 follows, any message would land in log.txt too and break the equality.
    ASSERT_EQ(run("encrypt fw.hex /dev/stdout >> log.txt").status, 0);
    EXPECT_EQ(read("log.txt"), "before\n" + expected);
    EXPECT_EQ(run("encrypt fw.hex /dev/null").status, 0);
    // /dev/null must remain a character device after being written into.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    fs::create_directory(file("sub"));
    // Snapshot to show the refused runs below create nothing.
    const auto before = folder();
    // nosuch.hex does not exist, yet the message names the output folder, so the output path is
    // checked before the input is opened.
    Outcome missing = run("encrypt nosuch.hex nodir/out.enc");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "fwcrypt: nodir/out.enc: the folder nodir does not exist\n");
    Outcome missingBanked = run("encrypt --banked nosuch.hex nodir/out");
    // In banked mode the first bank file's name is reported.
    EXPECT_EQ(missingBanked.output,
              "fwcrypt: nodir/out-B01.hex: the folder nodir does not exist\n");
    Outcome isFolder = run("decrypt expected.enc sub");
    // A folder as OUT is refused.
    EXPECT_EQ(isFolder.output, "fwcrypt: sub: is a folder\n");
    EXPECT_EQ(folder(), before);
}

// fwcrypt info names every reason the programmer would refuse a file for,
// with the line, reading the bank tag from the file's own name.
TEST_F(FwcryptTest, InfoReportsWhatTheProgrammerWouldRefuse) {
    const std::string end = ":00000001FF";
    // An empty string gives a blank CR LF line, a record starting with ':' is enciphered, and
    // anything else is written raw, which makes lines that cannot be deciphered.
    auto enc = [](const std::vector<std::string>& records) {
        std::string text;
        for (const std::string& r : records) {
            text += r.empty() ? "\r\n" : (r[0] == ':' ? cipherLine(u"tarnlow", r) : r) + "\r\n";
        }
        return text;
    };
    const std::vector<uint8_t> sixteen(16, 0x33);
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> expected; // lines of the report
    };
    // Page numbers fit 1 KB pages: 0x24A0 is on page 9, and 0x8000 is page 32 in bank 1 or 64 when
    // a B02 tag sends it to bank 2; in fw-B03.enc, 0xFBF8..0xFC07 of bank 3 lies at
    // 0x1FBF8..0x1FC07, reaching page 127 and the signature bytes 0x1FBFE..0x1FBFF.
    const Case cases[] = {
        {"good.enc",
         enc({identity(), record(0x8000, 0, sixteen), end}),
         {"good.enc: encrypted, 3 lines (0 blank)", "records: 00 data 2, 01 end of file 1",
          "bank tag: none (every record is stored at its own address)",
          "pages: shared 1 (9); bank1 1 (32); bank2 0; bank3 0",
          "device code: 0x85 (last page 126, validation signature at 0x1FBFE)",
          "firmware version: 2.1", "no problem found"}},
        {"fw-B02.enc",
         enc({identity(), record(0x8000, 0, sixteen), end}),
         {"bank tag: B02 (records at 0x8000..0xFFFF go to bank 2",
          "pages: shared 1 (9); bank1 0; bank2 1 (64); bank3 0", "no problem found"}},
        {"fw-B01.enc",
         enc({identity(), record(0x7FF8, 0, sixteen), end}),
         {"problem: line 2: record from 0x7FF8 to 0x8007 runs across 0x8000", "1 problem\n"}},
        {"lab03/untagged.enc", // a tag in a folder's name does not count
         enc({identity(), record(0x7FF8, 0, sixteen), end}),
         {"bank tag: none", "no problem found"}},
        {"boot.enc",
         enc({identity(), record(0x2300, 0, sixteen), "XYZ", end, "0011"}),
         {"problem: line 2: data at address 0x2300 lies in the bootloader's pages 0..8",
          "problem: line 3: cannot be deciphered", "note: 1 lines after the end-of-file record",
          "2 problems"}},
        {"fw-B03.enc",
         enc({identity(), record(0xFBF8, 0, sixteen), end}),
         {"problem: data on pages 127..127, beyond page 126, the last page of a 0x85 target",
          "problem: data on the validation-signature bytes 0x1FBFE..0x1FBFF of a 0x85 target"}},
        {"blank.enc",
         enc({"", identity(), "", end}),
         {"problem: line 1: blank line before the first record",
          "note: line 3: blank line: the decoder stores the record of line 2 again"}},
        {"noend.enc",
         enc({identity(0x42)}) + cipherLine(u"tarnlow", end),
         {"device code: 0x42 (unknown)", "problem: device code 0x42 is not one the programmer",
          "problem: line 2: the last line has no LF at its end"}},
        {"plain.hex",
         lines({record(0, 4, {0, 0}), identity(), record(0, 4, {0, 1}), record(0x0000, 0, sixteen),
                record(0, 5, {0, 0, 0x24, 0}), end}),
         {"plain.hex: plain Intel HEX, 6 lines (0 blank)",
          "records: 00 data 2, 01 end of file 1, 04 extended linear address 2, 05 start linear "
          "address 1",
          "pages: shared 1 (9); bank1 0; bank2 1 (64); bank3 0",
          "note: line 5: start address record (type 05, 0x00002400) dropped",
          "note: banked image (data above 0xFFFF): fwcrypt encrypt --banked", "no problem found"}},
        {"badplain.hex",
         lines({identity(), record(0x2400, 7, {})}),
         {"problem: line 2: record type 07 cannot be mapped", "problem: no end-of-file record"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Creates lab03 for the case whose name includes a folder.
        fs::create_directories(file(c.name).parent_path());
        write(c.name, c.content);
        Outcome info = run(std::string("info ") + c.name);
        // The exit status is 0 exactly when the report says no problem found.
        const bool clean = info.output.find("no problem found") != std::string::npos;
        EXPECT_EQ(info.status, clean ? 0 : 1) << info.output;
        for (const std::string& line : c.expected) {
            EXPECT_NE(info.output.find(line), std::string::npos) << line << "\n" << info.output;
        }
        Outcome json = run(std::string("info --json ") + c.name);
        EXPECT_EQ(json.status, info.status);
        // The JSON report must start with the file name as given.
        EXPECT_EQ(json.output.rfind(std::string("{\"file\": \"") + c.name + "\"", 0), 0u)
            << json.output;
        EXPECT_EQ(json.output.find("\"problems\": []") != std::string::npos, clean);
        // The pipeline's status is python's, which is nonzero if the JSON does not parse.
        EXPECT_EQ(run("info --json " + std::string(c.name) +
                      " | python3 -c 'import json, sys; json.load(sys.stdin)'")
                      .status,
                  0)
            << json.output;
    }

    // A file larger than the programmer reads is refused before it is read.
    { std::ofstream(file("huge.enc")); }
    // 64 × 1024 × 1024 + 1 = 67108865 bytes, sparse, one over info's limit, which is eight times
    // the 8388608 of encrypt and decrypt.
    fs::resize_file(file("huge.enc"), 64ull * 1024 * 1024 + 1);
    Outcome huge = run("info huge.enc");
    EXPECT_EQ(huge.status, 1);
    EXPECT_EQ(huge.output, "fwcrypt: huge.enc: too large (67108865 bytes, at most 67108864)\n");
    // --banked belongs to encrypt and --json to info; given to another mode, each is a usage
    // error, exit 2.
    EXPECT_EQ(run("info --banked good.enc").status, 2);
    EXPECT_EQ(run("encrypt --json good.enc x").status, 2);
}

} // namespace
