// fwcrypt as a user runs it: files in a temporary folder, the built program,
// its exit status and messages.
#include "Encryption.h"
#include "hostile_input.h"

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

struct Outcome {
    int status;
    std::string output;
};

class FwcryptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("pw-fwcrypt-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path file(const std::string& name) const { return dir_ / name; }

    void write(const std::string& name, const std::string& data) const {
        std::ofstream(file(name), std::ios::binary) << data;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    Outcome run(const std::string& args) const {
        std::string command = "cd '" + dir_.string() + "' && '" PW_FWCRYPT "' " + args + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        Outcome result{-1, {}};
        if (pipe == nullptr) {
            return result;
        }
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            result.output += buffer;
        }
        int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    fs::path dir_;
};

// The cipher line of TEXT under KEY, as the plain class makes it.
std::string cipherLine(const std::u16string& key, const std::string& text) {
    velora::Encryption cipher;
    std::u16string out;
    cipher.encrypt(key, std::u16string(text.begin(), text.end()), out);
    return std::string(out.begin(), out.end());
}

// An Intel-HEX record with its byte count and checksum, in uppercase.
std::string record(unsigned address, unsigned type, const std::vector<uint8_t>& data) {
    std::vector<unsigned> bytes{static_cast<unsigned>(data.size()), address >> 8, address & 0xFF,
                                type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (unsigned b : bytes) {
        sum += b;
    }
    bytes.push_back((0x100 - (sum & 0xFF)) & 0xFF);
    std::string text = ":";
    char digits[3];
    for (unsigned b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

const char* const kPlain = ":10240000000102030405060708090A0B0C0D0E0F54\r\n"
                           "\r\n"
                           ":0424100001020304be\n" // lowercase digits, LF only
                           ":00000001FF\r\n";

TEST_F(FwcryptTest, RoundTripGivesCrLfCipherLinesAndPlainRecords) {
    write("fw.hex", kPlain);
    Outcome enc = run("encrypt fw.hex fw.enc");
    ASSERT_EQ(enc.status, 0) << enc.output;

    // One CR LF line per record under the default key, uppercase as the programmer reads it.
    const std::string expected =
        cipherLine(u"tarnlow", ":10240000000102030405060708090A0B0C0D0E0F54") + "\r\n" +
        cipherLine(u"tarnlow", ":0424100001020304BE") + "\r\n" +
        cipherLine(u"tarnlow", ":00000001FF") + "\r\n";
    EXPECT_EQ(read("fw.enc"), expected);

    Outcome dec = run("decrypt fw.enc back.hex");
    ASSERT_EQ(dec.status, 0) << dec.output;
    EXPECT_EQ(read("back.hex"), ":10240000000102030405060708090A0B0C0D0E0F54\n"
                                ":0424100001020304BE\n"
                                ":00000001FF\n");
    EXPECT_EQ(folder(), (std::vector<std::string>{"back.hex", "fw.enc", "fw.hex"}));
}

TEST_F(FwcryptTest, KeyOptionChangesTheCipherAndAWrongKeyIsReported) {
    write("fw.hex", kPlain);
    ASSERT_EQ(run("encrypt --key s3cret fw.hex fw.enc").status, 0);
    EXPECT_EQ(read("fw.enc").substr(0, 96),
              cipherLine(u"s3cret", ":10240000000102030405060708090A0B0C0D0E0F54"));
    ASSERT_EQ(run("decrypt --key=s3cret fw.enc ok.hex").status, 0);

    Outcome wrong = run("decrypt fw.enc wrong.hex");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.output.find("fw.enc:1: "), std::string::npos) << wrong.output;
    EXPECT_FALSE(fs::exists(file("wrong.hex")));

    EXPECT_EQ(run("encrypt --key '' fw.hex x").status, 2);
    EXPECT_EQ(run("encrypt --key " + std::string(57, 'k') + " fw.hex x").status, 2);
}

TEST_F(FwcryptTest, BadLineNamesFileAndLineAndLeavesNoOutput) {
    const std::string dataLine = cipherLine(u"tarnlow", ":0424100001020304BE");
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
        if (!input.skipReason().empty()) {
            std::printf("skipped %s: %s\n", testutil::InputKindName(c.kind),
                        input.skipReason().c_str());
            continue;
        }
        Outcome r = run(std::string(c.mode) + " '" + input.path() + "' out");
        if (c.why.empty()) {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(read("out"), std::string(c.mode) == "encrypt" ? encrypted : decrypted);
            fs::remove(file("out"));
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_EQ(r.output, "fwcrypt: " + input.path() + c.why + "\n");
        EXPECT_FALSE(fs::exists(file("out")));
    }
}

// An OUT that is a pipe (or /dev/stdout, a device) gets the output written
// into it; it is not replaced by a file of that name.
TEST_F(FwcryptTest, AnOutputPipeIsWrittenIntoNotReplaced) {
    write("fw.hex", kPlain);
    ASSERT_EQ(run("encrypt fw.hex expected.enc").status, 0);
    ASSERT_EQ(mkfifo(file("out").c_str(), 0600), 0);
    const std::string command = "cd '" + dir_.string() +
                                "' && { '" PW_FWCRYPT
                                "' encrypt fw.hex out & timeout 10 cat out > got; wait $!; }";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read("got"), read("expected.enc"));
    EXPECT_TRUE(fs::is_fifo(file("out")));
}

// A data record's bytes must all lie within 0x2400..0xFFFF for decrypt (the
// decoder's format), and the end of the file is the one record :00000001FF.
// Encrypt takes data on past 0xFFFF as a banked image, which needs --banked.
TEST_F(FwcryptTest, RecordSpansAndTheEndRecordAreCheckedAtTheirEdges) {
    const std::string end = ":00000001FF";
    const char* const banked = "lies above 0xFFFF: a banked image; encrypt it with --banked";
    struct Case {
        std::string record;
        const char* why;        // nullptr: accepted
        const char* encryptWhy; // when encrypt says otherwise, without a line number
        bool empty = false;
    };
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
        const std::string plain =
            c.record + "\n" + (c.record.substr(7, 2) == "01" ? "" : end + "\n");
        write("in.hex", plain);
        write("in.enc",
              cipherLine(u"tarnlow", c.record) + "\r\n" + cipherLine(u"tarnlow", end) + "\r\n");
        Outcome enc = run("encrypt in.hex out.enc");
        Outcome dec = run("decrypt in.enc out.hex");
        if (c.why == nullptr) {
            EXPECT_EQ(enc.status, 0) << enc.output;
            EXPECT_EQ(read("out.enc"),
                      c.empty ? cipherLine(u"tarnlow", end) + "\r\n" : read("in.enc"));
            EXPECT_EQ(dec.status, 0) << dec.output;
            EXPECT_EQ(read("out.hex"), plain);
            continue;
        }
        EXPECT_EQ(enc.status, 1);
        if (c.encryptWhy != nullptr) {
            EXPECT_EQ(enc.output.rfind("fwcrypt: in.hex: ", 0), 0u) << enc.output;
            EXPECT_NE(enc.output.find(c.encryptWhy), std::string::npos) << enc.output;
        } else {
            EXPECT_EQ(enc.output.rfind("fwcrypt: in.hex:1: ", 0), 0u) << enc.output;
            EXPECT_NE(enc.output.find(c.why), std::string::npos) << enc.output;
        }
        EXPECT_EQ(dec.status, 1);
        EXPECT_EQ(dec.output.rfind("fwcrypt: in.enc:1: deciphered into ", 0), 0u) << dec.output;
        EXPECT_NE(dec.output.find(c.why), std::string::npos) << dec.output;
    }
}

} // namespace
