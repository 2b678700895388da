// A catalogue of hostile firmware files, made here (none comes from a
// product): each given to pagewright-flash against a simulated target on
// 127.65.7.N, with the message the operator gets and a check that nothing but
// the identification (which the command makes before it reads the file)
// reached the target. Files accepted by design are downloaded, and the flash
// must then hold what the file says.
#include "firmware/decoder.h"
#include "firmware/hex_file.h"
#include "process_cases.h"
#include "sim_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace robustness {
namespace {

namespace fs = std::filesystem;
using testutil::SimProcess;

// What the 100 MB files may cost in memory above the most a small file cost:
// the file is read in chunks, never held.
constexpr long kMemorySlackKb = 32 * 1024;

// One catalogue entry. An empty accepted means the file must be refused, with only the
// identification reaching the target. extraArgs go on the command line before the file path.
struct HostileFile {
    std::string name;
    std::string path;
    // Accepted by design: the image the download must leave, and why.
    std::optional<pw::FlashImage> accepted;
    std::string note;
    std::vector<std::string> extraArgs;
    bool bigFile = false; // its peak memory is checked and shown
};

// Splits the plain hex text of the small sample into lines without their line ends. Catalogue
// keeps these lines so cases can replace a single record.
std::vector<std::string> PlainLines() {
    std::vector<std::string> lines;
    std::istringstream in(samples::PlainHex(SmallNext()));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// One cipher line (no line end).
std::string Cipher(const std::string& plain) { return Encipher(plain, ""); }

// Adds EOL after every line, including the last, so a joined file ends with a line end. An empty
// list gives an empty string.
std::string Join(const std::vector<std::string>& lines, const std::string& eol = "\r\n") {
    std::string text;
    for (const std::string& line : lines) {
        text += line + eol;
    }
    return text;
}

// Enciphers each plain line on its own, keeping the order, so replacing plain line i changes only
// cipher line i.
std::vector<std::string> CipherLines(const std::vector<std::string>& plain) {
    std::vector<std::string> lines;
    for (const std::string& line : plain) {
        lines.push_back(Cipher(line));
    }
    return lines;
}

// A record with a correct checksum.
std::string Record(uint32_t address, uint8_t type, const std::vector<uint8_t>& data) {
    return samples::Record(address, type, data);
}

// Collects HostileFile entries and writes their bytes into DIR. The plain lines are taken once, at
// construction, and every case copies them before changing them.
class Catalogue {
  public:
    explicit Catalogue(const fs::path& dir) : dir_(dir), plain_(PlainLines()) {}

    // A refused file from BYTES.
    void Refused(const std::string& name, const std::string& bytes, const std::string& note) {
        files_.push_back({name, Write(bytes), std::nullopt, note, {}, false});
    }
    // A refused file whose plain records are the good ones with line AT replaced.
    void RefusedRecord(const std::string& name, size_t at, const std::string& record,
                       const std::string& note) {
        // Works on a copy, so plain_ stays the good file for the next case. AT must be a valid
        // index into it.
        std::vector<std::string> plain = plain_;
        plain[at] = record;
        Refused(name, Join(CipherLines(plain)), note);
    }
    void Accepted(const std::string& name, const std::string& bytes, const pw::FlashImage& image,
                  const std::string& note) {
        files_.push_back({name, Write(bytes), image, note, {}, false});
    }
    void Add(HostileFile file) { files_.push_back(std::move(file)); }

    const std::vector<std::string>& plain() const { return plain_; }
    std::vector<std::string> cipher() const { return CipherLines(plain_); }
    const fs::path& dir() const { return dir_; }
    std::vector<HostileFile>& files() { return files_; }
    std::string Write(const std::string& bytes) {
        // The name uses the number of entries already listed. A file written before its entry is
        // pushed takes the next index. Entries added with their own path, such as big.hex, still
        // raise the count, so later names skip a number and never repeat.
        const fs::path path = dir_ / ("file-" + std::to_string(files_.size()) + ".hex");
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

  private:
    fs::path dir_;
    std::vector<std::string> plain_;
    std::vector<HostileFile> files_;
};

// The catalogue: refused by the decoder's rules, refused by the checks after
// it, and accepted by design.
void Fill(Catalogue& c, const FirmwareSet& set) {
    // Every refused record case replaces line mid (5) of the good file, so the plain sample must
    // have more than six lines.
    const std::vector<std::string> cipher = c.cipher();
    const size_t mid = 5; // a record in the middle: earlier ones already stored
    const std::string good = Join(cipher);
    const std::vector<uint8_t> data16(16, 0x5A);

    c.Refused("empty file", "", "no end record");
    // Drops the final CR LF and half the digits of the last line. If the last cipher line had 32
    // digits, 18 bytes are cut.
    c.Refused("truncated: the last line cut in half, no end record",
              good.substr(0, good.size() - cipher.back().size() / 2 - 2), "no end record");
    // Removes the last two bytes, which are the CR LF after the end record's line.
    c.Refused("truncated: the end record without its line feed", good.substr(0, good.size() - 2),
              "the end record's line must end with LF");
    // Every line but the last, so the file stops right before the end record.
    c.Refused("missing end record", Join({cipher.begin(), cipher.end() - 1}),
              "the file ends before an end record");
    {
        std::vector<std::string> lines = cipher;
        // One digit fewer gives an odd digit count.
        lines[mid] = lines[mid].substr(0, lines[mid].size() - 1);
        c.Refused("cipher text with an odd number of digits", Join(lines), "not deciphered");
        // Sixteen digits fewer keeps the length a multiple of 16 but breaks the padding.
        lines[mid] = cipher[mid].substr(0, cipher[mid].size() - 16);
        c.Refused("cipher text cut by 16 digits (a block short)", Join(lines),
                  "not deciphered: the padding is wrong");
        // Eight digits fewer leaves a length that is not a multiple of 16.
        lines[mid] = cipher[mid].substr(0, cipher[mid].size() - 8);
        c.Refused("cipher text whose length is no multiple of 16 digits", Join(lines),
                  "not deciphered");
        // Restores the line before lowering its case, so this case differs from the good file only
        // in letter case.
        lines[mid] = cipher[mid];
        for (char& ch : lines[mid]) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        c.Accepted("cipher text in lower-case digits", Join(lines), set.next.image,
                   "accepted by design: the cipher reads hexadecimal digits in either case (the "
                   "plain record's digits must be upper case)");
    }
    {
        std::string odd = c.plain()[mid];
        // Removes the digit at index 12, which leaves an odd digit count. The reader then takes
        // the checksum from the wrong place.
        odd.erase(12, 1);
        c.RefusedRecord("record with an odd number of digits", mid, odd,
                        "the checksum is read at the wrong place");
        std::string bad = c.plain()[mid];
        // Toggles the last checksum digit between '0' and '1'. Any other digit becomes '0', so the
        // checksum always changes.
        bad.back() = bad.back() == '0' ? '1' : '0';
        c.RefusedRecord("record with a bad checksum", mid, bad, "checksum");
        std::string lower = c.plain()[mid];
        for (char& ch : lower) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        c.RefusedRecord("record in lower-case digits", mid, lower,
                        "lower-case digits count as 0: the checksum fails");
        // Replaces the two count digits after ':' with 20, a claim of 0x20 = 32 data bytes over
        // the record's real data.
        c.RefusedRecord("record whose byte count is larger than its data", mid,
                        ":20" + c.plain()[mid].substr(3), "shorter than its count says");
        c.RefusedRecord("record of only ':'", mid, ":", "shorter than a record");
        c.RefusedRecord("record without ':'", mid, c.plain()[mid].substr(1), "no ':'");
    }
    // The in-process loop further down covers every type from 2 to 0xFF. This set goes through the
    // whole command.
    for (uint8_t type : {0x02, 0x03, 0x04, 0x05, 0x06, 0x7F, 0x80, 0xFF}) {
        char name[48];
        std::snprintf(name, sizeof name, "record type %02X", type);
        c.RefusedRecord(name, mid, Record(0x2500, type, {0x12, 0x34}), "types 0 and 1 only");
    }
    c.RefusedRecord("data record at 0x0000 (bootloader page 0)", mid, Record(0x0000, 0, data16),
                    "data below 0x2400");
    // Sixteen bytes from 0x23F8 end at 0x2407: the first eight bytes fall below 0x2400 and the
    // rest in page 9.
    c.RefusedRecord("data record from 0x23F8 across into page 9", mid, Record(0x23F8, 0, data16),
                    "data below 0x2400");
    {
        // The extra --bank B03 argument goes with the file. Sixteen bytes from 0xFFF8 run past
        // 0xFFFF, which the note counts as above 0x1FFFF.
        HostileFile past{"data record past the end of flash (bank B03, 0xFFF8 + 16)",
                         "",
                         std::nullopt,
                         "data above 0x1FFFF",
                         {"--bank", "B03"},
                         false};
        std::vector<std::string> plain = c.plain();
        plain[mid] = Record(0xFFF8, 0, data16);
        // Written after the struct is built, so the path comes from Write's numbering like every
        // other written case.
        past.path = c.Write(Join(CipherLines(plain)));
        c.Add(past);
    }
    {
        std::string bytes = good;
        // The offset skips the first cipher line and its CR LF, then goes 10 characters into the
        // second line.
        bytes.insert(cipher[0].size() + 2 + 10, std::string(1, '\0'));
        c.Refused("NUL byte inside a line", bytes, "not deciphered");
        bytes = good;
        bytes.insert(cipher[0].size() + 2 + 10, "\xE9\xFF");
        c.Refused("bytes above 0x7F inside a line", bytes, "not deciphered");
        // The three bytes are put before the first line, so the first record no longer starts
        // where the decipher step expects.
        c.Refused("UTF-8 byte-order mark", "\xEF\xBB\xBF" + good,
                  "the first line starts with the mark: not deciphered");
        // With CR dropped and no LF anywhere, the whole file reads as one line.
        c.Refused("CR-only line ends", Join(cipher, "\r"),
                  "CR is dropped wherever it stands: one line, no LF");
        c.Refused("a blank first line", "\r\n" + good,
                  "a blank line repeats the record before it; the first has none");
        // 1 << 20 = 1,048,576 'A' bytes on a single line before the good file.
        c.Refused("a line of one megabyte", std::string(1 << 20, 'A') + "\r\n" + good,
                  "longer than the longest line read (64 KB)");
    }
    c.Refused("the wrong key", Encipher(samples::PlainHex(SmallNext()), "\r\n", u"tarnhigh"),
              "not deciphered");
    {
        // Only an end record: no device code in the file.
        c.Refused("no identity block (only the end record)", Join({cipher.back()}),
                  "device code 0xFF is not recognised");
        // The simulator in RunHostile identifies as 0x81. A copy of the sample with a different
        // code tests both a known other device and an unknown one.
        samples::Sample other = SmallNext();
        other.name = "robust-85";
        other.deviceCode = 0x85;
        c.Refused("a file for another device (0x85 on a 0x81 target)",
                  Encipher(samples::PlainHex(other)), "device code mismatch");
        other.deviceCode = 0x86;
        c.Refused("a device code no bootloader knows (0x86)", Encipher(samples::PlainHex(other)),
                  "device code not recognised");
    }
    {
        // bigFile cases have their peak memory compared with the small files' peak after the runs.
        HostileFile big{"a file of 100 MB (sparse: NUL bytes)",
                        (c.dir() / "big.hex").string(),
                        std::nullopt,
                        "larger than any firmware file (64 MB): refused before it is read",
                        {},
                        true};
        // The temporary stream creates an empty file and closes at the end of the statement.
        // resize_file then extends it to 100u << 20 = 104,857,600 zero bytes.
        std::ofstream(big.path);
        fs::resize_file(big.path, 100u << 20);
        c.Add(big);
        HostileFile tail{"a good file followed by 100 MB after its end record (sparse)",
                         (c.dir() / "tail.hex").string(),
                         std::nullopt,
                         "larger than any firmware file (64 MB): refused before it is read, "
                         "good start or not",
                         {},
                         true};
        std::ofstream(tail.path, std::ios::binary) << good;
        // The good text followed by 100 MB of zero bytes, so the file is over the limit even
        // though it starts well.
        fs::resize_file(tail.path, good.size() + (100u << 20));
        c.Add(tail);
        HostileFile within{"a good file followed by 40 MB after its end record (sparse)",
                           (c.dir() / "within.hex").string(),
                           set.next.image,
                           "accepted by design: within 64 MB, and nothing after the end record "
                           "is read (the counting pass runs over it, in chunks)",
                           {},
                           true};
        std::ofstream(within.path, std::ios::binary) << good;
        // 40 MB of zero bytes after the good text keeps the file under the 64 MB limit, so it must
        // be downloaded.
        fs::resize_file(within.path, good.size() + (40u << 20));
        c.Add(within);
    }
    {
        c.Add({"a directory",
               (c.dir() / "folder.hex").string(),
               std::nullopt,
               "not a regular file",
               {},
               false});
        // Creates a directory at the entry's own path.
        fs::create_directories(c.files().back().path);
        c.Add({"a FIFO with no writer",
               (c.dir() / "fifo.hex").string(),
               std::nullopt,
               "not a regular file: refused at once instead of waiting for a writer",
               {},
               false});
        // No process ever opens the FIFO for writing, so a blocking open or read on it would not
        // return.
        mkfifo(c.files().back().path.c_str(), 0600);
        c.Add({"/dev/zero",
               "/dev/zero",
               std::nullopt,
               "not a regular file: refused instead of read without end",
               {},
               false});
        c.Add({"a file that does not exist",
               (c.dir() / "missing.hex").string(),
               std::nullopt,
               "cannot be opened",
               {},
               false});
        c.Add({"a dangling symbolic link",
               (c.dir() / "dangling.hex").string(),
               std::nullopt,
               "cannot be opened",
               {},
               false});
        // The link points to nowhere.hex, which is never created.
        fs::create_symlink(c.dir() / "nowhere.hex", c.files().back().path);
        // Root can open a mode 000 file, so this case is only listed when the test does not run as
        // root.
        if (geteuid() != 0) {
            c.Add({"a file that cannot be read (mode 000)",
                   c.Write(good),
                   std::nullopt,
                   "cannot be opened",
                   {},
                   false});
            // The bytes are written first; then every permission bit is removed.
            chmod(c.files().back().path.c_str(), 0);
        }
    }

    // Accepted by design.
    c.Accepted("data after the end record", good + Join({"garbage", "", ":00000001FF"}),
               set.next.image, "accepted by design: nothing after the end record is read");
    // Lines end in LF alone, with no CR.
    c.Accepted("LF line ends", Join(cipher, "\n"), set.next.image,
               "accepted by design: a line ends at LF");
    {
        std::string mixed;
        for (size_t i = 0; i < cipher.size(); ++i) {
            const char* eols[] = {"\r\n", "\n", "\r\r\n"};
            std::string line = cipher[i];
            if (i % 4 == 3) {
                line.insert(line.size() / 2, "\r"); // a CR inside a line is dropped
            }
            mixed += line + eols[i % 3];
        }
        c.Accepted("mixed CRLF, LF, CR CR LF and a CR inside lines", mixed, set.next.image,
                   "accepted by design: CR is dropped wherever it stands");
    }
    {
        // A later record over an earlier one: the later wins.
        std::vector<std::string> plain = c.plain();
        // Inserted before the end record, so it follows every image record. The expected image
        // takes 0x5A at 0x2410..0x241F.
        plain.insert(plain.end() - 1, Record(0x2410, 0, data16));
        pw::FlashImage image = set.next.image;
        for (uint32_t a = 0x2410; a < 0x2420; ++a) {
            image.Store(a, 0x5A);
        }
        c.Accepted("overlapping records (the later wins)", Join(CipherLines(plain)), image,
                   "accepted by design: the later record wins");
    }
    {
        std::vector<std::string> lines = cipher;
        // The blank line goes at index mid, between two records.
        lines.insert(lines.begin() + mid, "");
        c.Accepted("a blank line between records", Join(lines), set.next.image,
                   "accepted by design: a blank line repeats the record before it (no change)");
    }
}

// A case's verdict plus the peak resident memory of the command, used only for bigFile entries.
struct HostileRun {
    CaseRecord record;
    long peakKb = 0; // the program's peak resident memory
};

// Each case gets its own directory, simulator, transcript and state folder, so cases can run in
// parallel. The simulator starts in bootloader mode from the set's start flash.
HostileRun RunHostile(const HostileFile& file, const FirmwareSet& set, size_t index,
                      const fs::path& dir) {
    fs::create_directories(dir);
    WriteFlashFile(dir / "start.bin", set.startFlash);
    // The last part of the address is index + 1, so each case has a different target.
    const std::string address = "127.65.7." + std::to_string(index + 1);
    SimProcess sim({"--address", address, "--device-code", "0x81", "--mode", "bootloader",
                    "--flash-in", (dir / "start.bin").string(), "--flash-out",
                    (dir / "out.bin").string(), "--transcript", (dir / "t.txt").string()});
    EXPECT_TRUE(sim.ready()) << sim.Stderr();
    std::vector<std::string> command{PAGEWRIGHT_FLASH_PATH, "--address", address, "--yes",
                                     "--json"};
    command.insert(command.end(), file.extraArgs.begin(), file.extraArgs.end());
    command.push_back(file.path);
    const testutil::CommandResult run =
        testutil::RunCommand(command, {{"PAGEWRIGHT_STATE_DIR", (dir / "state").string()}}, 60000);
    sim.Terminate();
    const Flash flash = ReadFlashFile(dir / "out.bin");
    const std::vector<std::string> requests = ReadLines(dir / "t.txt");

    // For an accepted file, the file's own image takes the place of next, so Inspect's holdsNext
    // and Updated judge the flash against what the file says.
    FirmwareSet expected = set;
    if (file.accepted) {
        expected.next.image = *file.accepted;
    }
    const FlashState state = Inspect(flash, expected);
    const Attempt attempt = AttemptOf(run);
    CaseRecord record;
    record.name = file.name;
    record.afterFault = (file.accepted ? file.note : "refused: " + file.note) +
                        "; flash: " + (flash == set.startFlash ? "unchanged" : state.Describe());
    record.report = attempt.text;
    // True only when the transcript is exactly the single identification request "00".
    const bool onlyIdentified = requests == std::vector<std::string>{"00"};
    record.afterRetry =
        onlyIdentified ? "the identification only" : std::to_string(requests.size()) + " requests";
    record.bootloaderTouched = !state.bootloaderIntact || SelectsBootloaderPage(requests);
    record.wrongSignature = state.WrongSignature();
    if (file.accepted) {
        record.falseSuccess = attempt.success && !state.Updated();
        record.failedRecovery = !(attempt.success && state.Updated());
    } else {
        // For a refused file, any reported success counts as false.
        record.falseSuccess = attempt.success;
        // The target must be where the operator left it.
        record.failedRecovery = !onlyIdentified || flash != set.startFlash;
    }
    EXPECT_GE(run.status, 0) << file.name << ": still running after 60 s";
    // The peak memory comes from the run's maxRssKb.
    return {record, run.maxRssKb};
}

TEST(HostileFiles, CatalogueThroughTheCommandLine) {
    const testutil::TempDir dir("pwrobust");
    const FirmwareSet set = SmallSet(dir.path());
    Catalogue catalogue(dir.path());
    Fill(catalogue, set);
    ReportPart part("30-hostile-files", "hostile file", "Hostile firmware files");
    part.Columns("what the file is, and the flash afterwards", "what the operator gets",
                 "what reached the target");
    part.Paragraph(
        "Each file, made by the test, is given to pagewright-flash --address A --yes --json "
        "FILE against a target on 127.65.7.N in its bootloader. The command identifies the "
        "target before it reads the file, so for a refused file the target must have seen the "
        "identification (00) and nothing else, and its flash must be unchanged (counted as a "
        "failed recovery otherwise: the target would not be where the operator left it). A "
        "file accepted by design is downloaded and the flash must hold what the file says.");
    if (geteuid() == 0) {
        part.Paragraph("Not run here: a file without read permission. These tests run as root, "
                       "and root reads a file whatever its mode bits say.");
    }
    const std::vector<HostileFile>& files = catalogue.files();
    std::vector<HostileRun> runs(files.size());
    // At most 8 cases run at once. Each writes only its own runs[i] slot and uses its own
    // subdirectory and address.
    InParallel(runs.size(), 8, [&](size_t i) {
        runs[i] = RunHostile(files[i], set, i, dir.path() / std::to_string(i));
    });
    long smallPeakKb = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        // The largest peak among the files not marked bigFile. It stays 0 if every file is big.
        smallPeakKb = files[i].bigFile ? smallPeakKb : std::max(smallPeakKb, runs[i].peakKb);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].bigFile) {
            runs[i].record.report += " · peak memory " + std::to_string(runs[i].peakKb / 1024) +
                                     " MB (" + std::to_string(smallPeakKb / 1024) +
                                     " MB at most for the small files)";
            // A big file may use no more than 32 MB above the worst small file, because it is read
            // in chunks.
            EXPECT_LT(runs[i].peakKb, smallPeakKb + kMemorySlackKb) << files[i].name;
        }
        part.Add(std::move(runs[i].record));
    }

    // Every record type but 0 and 1, through the decoder in-process (no target).
    for (int type = 2; type <= 0xFF; ++type) {
        std::vector<std::string> plain = catalogue.plain();
        plain[5] = Record(0x2500, static_cast<uint8_t>(type), {0x12, 0x34});
        const fs::path path = dir.path() / ("type-" + std::to_string(type) + ".hex");
        std::ofstream(path, std::ios::binary) << Join(CipherLines(plain));
        pw::FlashImage image;
        pw::QuietBar bar;
        const bool decoded = pw::DecodeHexFile(path.string(), -1, image, bar);
        CaseRecord record;
        char name[64];
        std::snprintf(name, sizeof name, "record type %02X (decoder in-process)", type);
        record.name = name;
        record.afterFault = decoded ? "ACCEPTED" : "refused: types 0 and 1 only";
        record.report =
            decoded ? "decoded" : "decode failed (\"Error Getting Data From Hex File\")";
        record.afterRetry = "no link";
        // Every type here must be refused, so any successful decode is counted as a false success.
        record.falseSuccess = decoded;
        part.Add(record);
    }
    part.Write();
    // The test fails if any recorded case, from the command or in-process, counts as broken.
    EXPECT_EQ(part.Totals().Broken(), 0u) << part.BrokenCases();
}

// The reader behind the decoder takes regular files only, and never blocks.
TEST(HostileFiles, OnlyARegularFileOpens) {
    const testutil::TempDir dir("pwrobust");
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir / "folder");
    std::ofstream(dir / "file") << "x";
    pw::HexFile file;
    // Each refusal must come back at once. For the FIFO, a blocking open with no writer would hang
    // the test.
    EXPECT_FALSE(file.Open(fifo.string())) << "a FIFO with no writer, refused at once";
    EXPECT_FALSE(file.Open((dir / "folder").string()));
    EXPECT_FALSE(file.Open("/dev/zero"));
    EXPECT_FALSE(file.Open((dir / "missing").string()));
    ASSERT_TRUE(file.Open((dir / "file").string()));
    uint8_t byte = 0;
    // The file holds the single byte 'x'. One Next gives it, and the next Next reports the end.
    EXPECT_TRUE(file.Next(byte));
    EXPECT_EQ(byte, 'x');
    EXPECT_FALSE(file.Next(byte));
}

} // namespace
} // namespace robustness
