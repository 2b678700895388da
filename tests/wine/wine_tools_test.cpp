// pagewright-flash.exe and fwcrypt.exe, the Windows builds, run under Wine
// from the Linux side, as a Windows PC next to a target: pagewright-flash.exe
// updates the Linux pagewright-sim on loopback (127.72.N.1, one N per test)
// and is held to the same request list as the Linux program
// (update_fixture.h); fwcrypt.exe writes the same bytes as the Linux fwcrypt.
//
// Over a serial line, the simulator serves a pty of its own that the test
// maps as a COM port of the prefix (COM11; COM12 stays unmapped).
//
// The Windows build's CTest runs this program (the Linux build makes it) with
// PW_WINE_RUN, its wine-run, and PW_WINDOWS_BIN, its bin/ folder (and
// PW_WINE_PREFIX, the prefix wine-run uses); without them every case is
// skipped. The cipher component is registered in the prefix by the Windows
// tests' fixture.
#include "command_process.h"
#include "sim_process.h"
#include "temp_dir.h"
#include "update_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testutil::Flash;
using testutil::SimProcess;
using testutil::TempDir;

constexpr uint32_t kLastPage85 = 126;
constexpr char kSample85[] = "sample-85-v2.1";

// One Intel HEX record of TYPE at ADDRESS holding BYTES.
std::string HexRecord(uint8_t type, uint16_t address, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> record{static_cast<uint8_t>(bytes.size()),
                                static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                                type};
    record.insert(record.end(), bytes.begin(), bytes.end());
    uint8_t sum = 0;
    for (uint8_t byte : record) {
        sum = static_cast<uint8_t>(sum + byte);
    }
    record.push_back(static_cast<uint8_t>(-sum));
    std::string line = ":";
    char hex[3];
    for (uint8_t byte : record) {
        std::snprintf(hex, sizeof hex, "%02X", byte);
        line += hex;
    }
    return line + "\n";
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A Linux path as a Windows program names it: on Wine's drive Z:, with the
// system's own separators.
std::string WindowsPath(const fs::path& path) {
    std::string text = "Z:" + fs::absolute(path).string();
    for (char& c : text) {
        c = c == '/' ? '\\' : c;
    }
    return text;
}

class WineTools : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* run = std::getenv("PW_WINE_RUN");
        const char* bin = std::getenv("PW_WINDOWS_BIN");
        if (run == nullptr || bin == nullptr) {
            GTEST_SKIP() << "run by the Windows build's CTest (PW_WINE_RUN, PW_WINDOWS_BIN)";
        }
        wineRun_ = run;
        bin_ = bin;
    }

    // PROGRAM (e.g. "pagewright-flash.exe") of the Windows build under Wine,
    // with the two-part records in a folder of the test's own (or, without
    // STATEDIR, in the user's default place).
    // ENVIRONMENT's entries come on top.
    testutil::CommandResult Run(const std::string& program, std::vector<std::string> args,
                                bool stateDir = true,
                                std::map<std::string, std::string> environment = {}) {
        args.insert(args.begin(), {wineRun_, (bin_ / program).string()});
        fs::create_directories(dir_ / "state");
        // Wine reads the Linux side's words and names as the locale says: UTF-8.
        environment["LC_ALL"] = "C.UTF-8";
        testutil::ChildSetup setup;
        if (stateDir) {
            environment["PAGEWRIGHT_STATE_DIR"] = WindowsPath(dir_ / "state");
        } else {
            setup.unset = {"PAGEWRIGHT_STATE_DIR"};
        }
        return testutil::RunCommand(args, environment, 120000, setup);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    std::string wineRun_;
    fs::path bin_;
    TempDir dir_{"pwwine"};
};

using WineFlash = WineTools;
using WineFwcrypt = WineTools;

// The port the serial tests map, and one nobody maps. Never COM1..COM4 (Wine
// maps those to the machine's own ttyS ports), nor comlane's COM5..COM9.
constexpr char kMappedPort[] = "COM11";
constexpr char kUnmappedPort[] = "COM12";

// A pty of the Linux side as a COM port of the Wine prefix: the link
// dosdevices/comN, as Wine looks a port's device up when it is opened; gone
// with the object.
class MappedPort {
  public:
    MappedPort(const std::string& port, const std::string& pty) {
        const char* prefix = std::getenv("PW_WINE_PREFIX");
        if (prefix == nullptr) {
            return;
        }
        std::string name(port);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        link_ = fs::path(prefix) / "dosdevices" / name;
        std::error_code ignored;
        fs::remove(link_, ignored); // left by a test that was killed
        fs::create_symlink(pty, link_);
    }
    ~MappedPort() {
        std::error_code ignored;
        if (!link_.empty()) {
            fs::remove(link_, ignored);
        }
    }
    MappedPort(const MappedPort&) = delete;
    MappedPort& operator=(const MappedPort&) = delete;

    // False without PW_WINE_PREFIX.
    bool mapped() const { return !link_.empty(); }

  private:
    fs::path link_;
};

// A target in its bootloader that holds firmware 1.7 gets the 0x85 sample:
// exactly the requests the Linux program sends, and the image in its flash.
TEST_F(WineFlash, AWholeUpdateSendsExactlyTheLinuxProgramsRequests) {
    // A name beyond the system's ANSI code page: carried as UTF-16 throughout.
    const std::string file = Path("prüfung-ß-2.1.hex");
    fs::copy_file(testutil::Sample(kSample85), file);
    const pw::FlashImage image = testutil::Decoded(file, -1);
    const Flash field = testutil::FieldFlash(image, 1, 7, kLastPage85);
    testutil::WriteFile(Path("field.bin"), field);
    SimProcess sim({"--address", "127.72.1.1", "--mode", "bootloader", "--flash-in",
                    Path("field.bin"), "--flash-out", Path("out.bin"), "--transcript",
                    Path("t.txt")});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();

    const auto run =
        Run("pagewright-flash.exe", {"--address", "127.72.1.1", "--yes", WindowsPath(file)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "Firmware Update Complete!")) << run.err;
    EXPECT_TRUE(Contains(run.out, "success: 55 pages")) << run.out;
    // No console: plain lines, a line per tenth, nothing redrawn or coloured.
    // (Lines end in CR LF, as the C runtime writes them on Windows.)
    EXPECT_TRUE(Contains(run.err, "Writing  100%")) << run.err;
    EXPECT_FALSE(Contains(run.err, "\033")) << run.err;
    for (size_t at = run.err.find('\r'); at != std::string::npos; at = run.err.find('\r', at + 1)) {
        ASSERT_EQ(run.err.substr(at, 2), "\r\n") << "redrawn at " << at;
    }
    ASSERT_EQ(sim.Terminate(), 0);

    EXPECT_EQ(testutil::TranscriptLines(Path("t.txt")),
              testutil::WholeUpdateRequests(image, kLastPage85));
    testutil::ExpectFlashHolds(testutil::ReadFile(Path("out.bin")), image, kLastPage85, field);
}

// A target in the field is sent into its bootloader over Winsock (TCP 5001),
// then updated.
TEST_F(WineFlash, TheTriggerSendsARunningTargetIntoItsBootloader) {
    const std::string file = testutil::Sample(kSample85);
    const pw::FlashImage image = testutil::Decoded(file, -1);
    const Flash field = testutil::FieldFlash(image, 1, 7, kLastPage85);
    testutil::WriteFile(Path("field.bin"), field);
    SimProcess sim({"--address", "127.72.2.1", "--flash-in", Path("field.bin"), "--flash-out",
                    Path("out.bin")});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();

    const auto run = Run("pagewright-flash.exe", {"--trigger", "127.72.2.1", "--address",
                                                  "127.72.2.1", "--yes", WindowsPath(file)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "Device was sucessfully set to bootload mode")) << run.err;
    EXPECT_TRUE(Contains(run.err, "firmware 1.7")) << run.err;
    ASSERT_EQ(sim.Terminate(), 0);
    testutil::ExpectFlashHolds(testutil::ReadFile(Path("out.bin")), image, kLastPage85, field);

    // Nothing listens on the trigger port: the window's text, status 4.
    const auto refused = Run("pagewright-flash.exe", {"--trigger", "127.72.2.2", "--address",
                                                      "127.72.2.2", "--yes", WindowsPath(file)});
    EXPECT_EQ(refused.status, 4) << refused.err;
    EXPECT_TRUE(Contains(refused.err, "Cannot connect. Check IP Address.")) << refused.err;
}

// The second part of a banked firmware is due across runs: the record lies in
// the state folder (by default %LOCALAPPDATA%\pagewright), a B01 file is
// refused until the B02 part is downloaded, which removes the record.
TEST_F(WineFlash, TheSecondPartIsDueAcrossRuns) {
    SimProcess sim({"--address", "127.72.4.1", "--device-code", "0x84", "--mode", "bootloader"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    const std::string b01 = WindowsPath(testutil::Sample("sample-84-v3.0-B01"));
    const std::string b02 = WindowsPath(testutil::Sample("sample-84-v3.0-B02"));
    const fs::path record = dir_ / "state" / "awaiting-B02-udp-127.72.4.1";
    for (const bool ownFolder : {true, false}) {
        SCOPED_TRACE(ownFolder ? "PAGEWRIGHT_STATE_DIR" : "the default folder");
        const auto first = Run("pagewright-flash.exe", {"--address", "127.72.4.1", b01}, ownFolder);
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(fs::exists(record), ownFolder);
        const auto again = Run("pagewright-flash.exe", {"--address", "127.72.4.1", b01}, ownFolder);
        EXPECT_EQ(again.status, 3) << again.err;
        const std::string folder = ownFolder ? WindowsPath(dir_ / "state") : "\\pagewright";
        EXPECT_TRUE(Contains(again.err, "The B02 part is due for this target (")) << again.err;
        EXPECT_TRUE(Contains(again.err, folder + "\\awaiting-B02-udp-127.72.4.1)")) << again.err;
        const auto second =
            Run("pagewright-flash.exe", {"--address", "127.72.4.1", b02}, ownFolder);
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_FALSE(fs::exists(record));
    }
}

// A file that does not decode is refused after the identification alone,
// naming the path as Windows gives it; so is any file while the cipher
// component cannot be created.
TEST_F(WineFlash, ARefusedFileSendsNothingButTheIdentification) {
    SimProcess sim(
        {"--address", "127.72.3.1", "--mode", "bootloader", "--transcript", Path("t.txt")});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    const std::string junk = dir_.Write("junk.hex", "this is no firmware\n");

    const auto run = Run("pagewright-flash.exe", {"--address", "127.72.3.1", WindowsPath(junk)});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_TRUE(Contains(run.err, "Error Getting Data From Hex File")) << run.err;
    EXPECT_TRUE(Contains(run.err, WindowsPath(junk))) << run.err;
    const auto missing =
        Run("pagewright-flash.exe", {"--address", "127.72.3.1", WindowsPath(Path("none.hex"))});
    EXPECT_EQ(missing.status, 3) << missing.err;
    EXPECT_TRUE(Contains(missing.err, "none.hex")) << missing.err;
    // A cipher component that cannot be loaded is the installation's fault,
    // and the operator is told how it is registered here.
    const auto noComponent =
        Run("pagewright-flash.exe",
            {"--address", "127.72.3.1", WindowsPath(testutil::Sample(kSample85))}, true,
            {{"WINEDLLOVERRIDES", "VeloraUtilities="}});
    EXPECT_EQ(noComponent.status, 6) << noComponent.err;
    EXPECT_TRUE(Contains(noComponent.err,
                         "the installation is incomplete (is VeloraUtilities.dll registered "
                         "(regsvr32 VeloraUtilities.dll)?)"))
        << noComponent.err;
    ASSERT_EQ(sim.Terminate(), 0);
    EXPECT_EQ(testutil::TranscriptLines(Path("t.txt")),
              (std::vector<std::string>{"00", "00", "00"}));
}

// A usage error: status 2, and with --json the report's object all the same.
TEST_F(WineFlash, AUsageErrorIsStatusTwoWithItsJsonObject) {
    const auto run = Run("pagewright-flash.exe", {"--json", "--retries", "x", "fw.hex"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(Contains(run.err, "Try 'pagewright-flash --help'.")) << run.err;
    EXPECT_TRUE(Contains(run.out, "\"result\": \"usage\", \"status\": 2")) << run.out;
}

// --list-ports goes through comlane.dll beside the program; without it the
// program says so and ends with status 4.
TEST_F(WineFlash, TheSerialPortsComeFromComlane) {
    const auto listed = Run("pagewright-flash.exe", {"--list-ports"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    const fs::path alone = dir_ / "alone";
    fs::create_directories(alone);
    fs::copy_file(bin_ / "pagewright-flash.exe", alone / "pagewright-flash.exe");
    bin_ = alone;
    const auto missing = Run("pagewright-flash.exe", {"--list-ports"});
    EXPECT_EQ(missing.status, 4) << missing.err;
    EXPECT_TRUE(Contains(missing.err, "comlane.dll: it is not there")) << missing.err;
}

// A whole update over COM11, a pty of the simulator mapped in the prefix:
// exactly the requests of an update over the network, the image in the
// flash, and the port named as the operator wrote it, in any of the system's
// spellings (the device names know no case; \\.\ is the device namespace).
TEST_F(WineFlash, AWholeUpdateOverAComPort) {
    const std::string file = testutil::Sample(kSample85);
    const pw::FlashImage image = testutil::Decoded(file, -1);
    const Flash field = testutil::FieldFlash(image, 1, 7, kLastPage85);
    testutil::WriteFile(Path("field.bin"), field);
    // With --json the report names the port (as a JSON string); without, the
    // summary line says what was written.
    const struct {
        std::string given;
        std::string jsonPort; // empty: a run without --json
    } cases[] = {
        {"COM11", ""},
        {"com11", "\"com11\""},
        {R"(\\.\COM11)", R"("\\\\.\\COM11")"},
        {"//./COM11", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        fs::remove(Path("t.txt"));
        SimProcess sim({"--serial-pty", "--mode", "bootloader", "--flash-in", Path("field.bin"),
                        "--flash-out", Path("out.bin"), "--transcript", Path("t.txt")});
        ASSERT_TRUE(sim.ready()) << sim.Stderr();
        const MappedPort port(kMappedPort, sim.ptyPath());
        ASSERT_TRUE(port.mapped()) << "PW_WINE_PREFIX";

        std::vector<std::string> args{"--serial", c.given, "--baud", "115200", "--yes"};
        if (!c.jsonPort.empty()) {
            args.push_back("--json");
        }
        args.push_back(WindowsPath(file));
        const auto run = Run("pagewright-flash.exe", args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Contains(run.err, "Connecting to " + c.given + " at 115200 baud")) << run.err;
        EXPECT_TRUE(Contains(run.err, "Firmware Update Complete!")) << run.err;
        if (c.jsonPort.empty()) {
            EXPECT_TRUE(Contains(run.out, "success: 55 pages")) << run.out;
        } else {
            EXPECT_TRUE(Contains(run.out, "\"target\": {\"link\": \"serial\", \"port\": " +
                                              c.jsonPort + ", \"baud\": 115200"))
                << run.out;
            EXPECT_TRUE(Contains(run.out, "\"result\": \"success\"")) << run.out;
            EXPECT_TRUE(Contains(run.out, "\"pages_written\": 55")) << run.out;
        }
        ASSERT_EQ(sim.Terminate(), 0);
        EXPECT_EQ(testutil::TranscriptLines(Path("t.txt")),
                  testutil::WholeUpdateRequests(image, kLastPage85));
        testutil::ExpectFlashHolds(testutil::ReadFile(Path("out.bin")), image, kLastPage85, field);
    }
}

// Wine's SetupAPI lists no port: --list-ports shows the ports COMLANE_PORTS
// names that open as serial lines, and probing them sends nothing. A port
// that is not there is refused with its name and the system's reason.
TEST_F(WineFlash, ComPortsAreListedAsNamedAndAMissingOneIsNamed) {
    SimProcess sim({"--serial-pty", "--mode", "bootloader", "--transcript", Path("t.txt")});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    const MappedPort port(kMappedPort, sim.ptyPath());
    ASSERT_TRUE(port.mapped()) << "PW_WINE_PREFIX";
    const struct {
        std::string named;
        std::string listed;
    } cases[] = {
        {"COM11", "COM11\r\n"},
        {"COM12;com11", "COM11\r\n"}, // COM12 left out: it does not open
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const auto list =
            Run("pagewright-flash.exe", {"--list-ports"}, true, {{"COMLANE_PORTS", c.named}});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_EQ(list.out, c.listed);
    }

    const auto missing = Run("pagewright-flash.exe", {"--serial", kUnmappedPort, "--yes",
                                                      WindowsPath(testutil::Sample(kSample85))});
    EXPECT_EQ(missing.status, 4) << missing.err;
    EXPECT_TRUE(
        Contains(missing.err, R"x(pagewright-flash: COM12 (\\.\COM12) cannot be opened ()x"))
        << missing.err;
    ASSERT_EQ(sim.Terminate(), 0);
    EXPECT_EQ(testutil::TranscriptLines(Path("t.txt")), std::vector<std::string>{});
}

// cmake --install of the Windows build gives the programs and the libraries
// they load in bin/, and nothing else; the installed pagewright-flash.exe
// updates a target with the udplane.dll beside it.
TEST_F(WineFlash, TheInstalledTreeHoldsTheProgramsAndTheirLibraries) {
    const char* build = std::getenv("PW_WINDOWS_BUILD");
    const char* cmake = std::getenv("PW_CMAKE");
    ASSERT_TRUE(build != nullptr && cmake != nullptr) << "PW_WINDOWS_BUILD, PW_CMAKE";
    const fs::path prefix = dir_ / "installed";
    const auto install =
        testutil::RunCommand({cmake, "--install", build, "--prefix", prefix.string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    std::vector<std::string> installed;
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        if (entry.is_regular_file()) {
            installed.push_back(fs::relative(entry.path(), prefix).generic_string());
        }
    }
    std::sort(installed.begin(), installed.end());
    const std::vector<std::string> expected{"bin/VeloraUtilities.dll", "bin/comlane.dll",
                                            "bin/fwcrypt.exe",         "bin/pagewright-flash.exe",
                                            "bin/pagewright.exe",      "bin/udplane.dll"};
    EXPECT_EQ(installed, expected);

    SimProcess sim({"--address", "127.72.5.1", "--mode", "bootloader"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    bin_ = prefix / "bin";
    const auto run = Run("pagewright-flash.exe",
                         {"--address", "127.72.5.1", WindowsPath(testutil::Sample(kSample85))});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "Firmware Update Complete!")) << run.err;
}

// The same plain files encrypted (into one file, with another key, and per
// bank) and deciphered again by both programs: the same files, the same bytes.
TEST_F(WineFwcrypt, WritesTheSameBytesAsTheLinuxProgram) {
    const std::vector<uint8_t> sixteen(16, 0x5A);
    const std::string banked = dir_.Write(
        "banked.hex", HexRecord(0x00, 0x2400, sixteen) + HexRecord(0x00, 0x9000, sixteen) +
                          HexRecord(0x04, 0x0000, {0x00, 0x01}) + HexRecord(0x00, 0x1000, sixteen) +
                          HexRecord(0x01, 0x0000, {}));
    const std::string plain = std::string(PW_PLAIN_SAMPLES_DIR) + "/" + kSample85 + ".hex";
    struct Case {
        std::string name;
        std::vector<std::string> args; // before the input and the output
        std::string input;
    };
    const std::vector<Case> cases{
        {"encrypt", {"encrypt"}, plain},
        {"encrypt with a key", {"encrypt", "--key", "another key"}, plain},
        {"encrypt per bank", {"encrypt", "--banked"}, banked},
        {"decrypt", {"decrypt"}, testutil::Sample(kSample85)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir linuxDir("pwwine-linux");
        TempDir windowsDir("pwwine-windows");
        std::vector<std::string> linuxArgs{PW_LINUX_FWCRYPT};
        linuxArgs.insert(linuxArgs.end(), c.args.begin(), c.args.end());
        linuxArgs.insert(linuxArgs.end(), {c.input, (linuxDir / "out").string()});
        const auto linuxRun = testutil::RunCommand(linuxArgs);
        ASSERT_EQ(linuxRun.status, 0) << linuxRun.err;
        std::vector<std::string> windowsArgs = c.args;
        windowsArgs.insert(windowsArgs.end(),
                           {WindowsPath(c.input), WindowsPath(windowsDir / "out")});
        const auto windowsRun = Run("fwcrypt.exe", windowsArgs);
        ASSERT_EQ(windowsRun.status, 0) << windowsRun.err;
        size_t compared = 0;
        for (const auto& entry : fs::directory_iterator(linuxDir.path())) {
            const std::string name = entry.path().filename().string();
            SCOPED_TRACE(name);
            EXPECT_EQ(testutil::ReadFile(windowsDir / name), testutil::ReadFile(entry.path()));
            ++compared;
        }
        EXPECT_EQ(compared, static_cast<size_t>(
                                std::distance(fs::directory_iterator(windowsDir.path()), {})));
        EXPECT_GE(compared, c.name == "encrypt per bank" ? 2u : 1u);
    }
}

} // namespace
