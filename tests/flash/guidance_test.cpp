// pagewright-flash as it guides an operator, against pagewright-sim over
// loopback (127.64.30.0 .. 127.64.39.255, one address per case): files
// refused before the bootload-mode request, the lines that say where it
// connects and what to try, --retries, the JSON report against its schema in
// every outcome, and the terminal's conventions (NO_COLOR, TERM=dumb).
#include "flash_fixture.h"
#include "sim_process.h"

#include <chrono>
#include <filesystem>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace flashtest {
namespace {

namespace fs = std::filesystem;
using testutil::ChildSetup;
using testutil::CommandProcess;
using testutil::SimProcess;
using testutil::TempDir;

constexpr char kComplete[] = "Firmware Update Complete!";
constexpr uint32_t kLastPage85 = 126;
// The simulator's verbose line for a bootload-mode request it received.
constexpr char kTriggerSeen[] = "\"#BLD\"";

class Guidance : public ::testing::Test {
  protected:
    std::string State() const { return (dir_ / "state").string(); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // A target in the field: the 0x85 sample's pages at version 1.7 with a
    // valid signature, so that it starts running its firmware.
    std::string FieldFlashFile() const {
        const std::string path = Path("field.bin");
        WriteFile(path, FieldFlash(Decoded(Sample("sample-85-v2.1"), -1), 1, 7, kLastPage85));
        return path;
    }
    CliResult Run(std::vector<std::string> args) { return RunCli(FlashCommand(args), State()); }

    TempDir dir_{"pwflash-guide"};
};

// A file that would be refused is refused before the bootload-mode request:
// the target keeps running its firmware (the simulator saw no request), and
// the operator learns which file and why.
TEST_F(Guidance, FilesAreCheckedBeforeTheTargetIsTouched) {
    SimProcess sim({"--address", "127.64.30.1", "--flash-in", FieldFlashFile(), "-v"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    WriteFile(Path("junk.hex"), Flash(3000, 'Z'));
    fs::create_directory(Path("folder.hex"));
    struct Case {
        const char* name;
        std::vector<std::string> files;
        const char* message;
    };
    const Case cases[] = {
        {"a typo in the name", {Path("sampel-85-v2.1.hex")}, "Error Getting Data From Hex File"},
        {"no firmware", {Path("junk.hex")}, "Error Getting Data From Hex File"},
        {"a folder", {Path("folder.hex")}, "not a regular file"},
        {"B02 before B01", {Sample("sample-84-v3.0-B02")}, "Incorrect bank selected!"},
        {"the second part no firmware",
         {Sample("sample-84-v3.0-B01"), Path("junk-B02.hex")},
         "Error Getting Data From Hex File"},
    };
    WriteFile(Path("junk-B02.hex"), Flash(3000, 'Z'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--trigger", "127.64.30.1", "--address", "127.64.30.1"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        CliResult run = Run(args);
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        EXPECT_TRUE(Contains(run.err, "Nothing was sent")) << run.err;
        EXPECT_FALSE(Contains(run.err, "Connecting to")) << run.err;
        EXPECT_FALSE(Contains(sim.Stderr(), kTriggerSeen)) << sim.Stderr();
    }
    // The file the typo missed is named with the system's reason.
    CliResult typo =
        Run({"--trigger", "127.64.30.1", "--address", "127.64.30.1", Path("sampel-85-v2.1.hex")});
    EXPECT_TRUE(Contains(typo.err, Path("sampel-85-v2.1.hex") + ": No such file or directory"))
        << typo.err;

    // The same target takes the request once the file is sound.
    CliResult good = Run({"--trigger", "127.64.30.1", "--address", "127.64.30.1", "--yes",
                          Sample("sample-85-v2.1")});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_TRUE(Contains(sim.Stderr(), kTriggerSeen)) << sim.Stderr();
}

// Where the program connects, how long it waits, and what to try when
// nothing answers: the window's boxes first and unchanged, the guidance after.
TEST_F(Guidance, ConnectionLinesAndHints) {
    SimProcess sim({"--address", "127.64.31.1", "--flash-in", FieldFlashFile()});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::vector<const char*> lines; // in this order on standard error
    };
    const Case cases[] = {
        {"triggered and updated",
         {"--trigger", "127.64.31.1", "--address", "127.64.31.1", "--yes"},
         0,
         {"Sending the bootload-mode request to 127.64.31.1 (TCP 5001)",
          "Device was sucessfully set to bootload mode", "Connecting to 127.64.31.1 (UDP 1024)",
          "Waiting for the bootloader at 127.64.31.1 (UDP 1024) (up to 10 s)",
          "The bootloader answered after", "Target: device code 0x85, firmware 1.7", kComplete}},
        {"no bootloader at the address",
         {"--address", "127.64.31.9"},
         4,
         {"Connecting to 127.64.31.9 (UDP 1024)",
          "Error reading device bootloader version\nFailed to read device info!",
          "No bootloader answered at 127.64.31.9 (UDP 1024).", "--trigger ADDRESS",
          "192.168.1.0/24"}},
        {"nothing takes the request",
         {"--trigger", "127.64.31.8", "--address", "127.64.31.8"},
         4,
         {"Cannot connect. Check IP Address.",
          "Nothing accepted the bootload-mode request at 127.64.31.8 (TCP 5001)",
          "needs no --trigger"}},
        {"the bootloader elsewhere than --address",
         {"--trigger", "127.64.31.1", "--address", "127.64.31.7"},
         4,
         {"Waiting for the bootloader at 127.64.31.7 (UDP 1024) (up to 10 s)", "No answer after",
          "Failed to read device info!", "The bootload-mode request went to 127.64.31.1",
          "check that --address is the bootloader's address"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(Sample("sample-85-v2.1"));
        CliResult run = Run(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        size_t from = 0;
        for (const char* line : c.lines) {
            const size_t at = run.err.find(line, from);
            EXPECT_NE(at, std::string::npos) << "'" << line << "' in order in:\n" << run.err;
            from = at == std::string::npos ? from : at;
        }
    }
}

// An erased target reads as holding no valid firmware, never as 255.255.
TEST_F(Guidance, ErasedTargetHasNoValidFirmware) {
    SimProcess sim({"--address", "127.64.32.1", "--mode", "bootloader"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    CliResult run = Run({"--address", "127.64.32.1", Sample("sample-85-v2.1")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "Target: device code 0x85, no valid firmware (signature "
                                  "0xFFFF)"))
        << run.err;
    EXPECT_FALSE(Contains(run.err, "255.255")) << run.err;
    EXPECT_TRUE(Contains(run.out, "target firmware 2.1, signature 0x3DC2")) << run.out;
}

// --retries: a failed attempt runs the whole download again from the start;
// each attempt and its cause is reported, in the lines and in the JSON.
TEST_F(Guidance, RetriesRunTheDownloadAgainAndCountTheAttempts) {
    struct Case {
        const char* name;
        std::vector<std::string> fault;
        const char* retries;
        int status;
        const char* check; // Python over the report d
    };
    const Case cases[] = {
        {"one reply lost, then whole",
         {"--drop-reply", "20"},
         "3",
         0,
         "a=d['attempts']; assert [x['outcome'] for x in a]==['failed','success'], a; "
         "assert a[0]['cause_code']=='page_write_failed', a; "
         "assert a[1]['pages_written']==55 and d['pages_written']==55, d"},
        {"a lossy line",
         {"--loss", "0.004", "--loss-seed", "3"},
         "6",
         0,
         "a=d['attempts']; assert len(a)>=2 and a[-1]['outcome']=='success', a; "
         "assert all(x['outcome']=='failed' and x['cause'] for x in a[:-1]), a"},
        {"a page that never verifies",
         {"--corrupt-crc", "20"},
         "2",
         1,
         "a=d['attempts']; assert len(a)==3, a; "
         "assert all(x['cause']=='CRC Mismatch on Page 20' and x['cause_code']=='crc_mismatch' "
         "for x in a), a; assert d['retries']==2, d"},
        {"no retries asked",
         {"--corrupt-crc", "20"},
         "0",
         1,
         "a=d['attempts']; assert len(a)==1 and a[0]['outcome']=='failed', a"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string address = "127.64.33." + std::to_string(++n);
        std::vector<std::string> simArgs{"--address",  address,       "--mode",
                                         "bootloader", "--flash-out", Path("out.bin")};
        simArgs.insert(simArgs.end(), c.fault.begin(), c.fault.end());
        SimProcess sim(simArgs);
        ASSERT_TRUE(sim.ready()) << sim.Stderr();
        CliResult run =
            Run({"--address", address, "--retries", c.retries, "--json", Sample("sample-85-v2.1")});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(ReportProblems(run.out, dir_.path().string()), "");
        WriteFile(Path("report.json"), Flash(run.out.begin(), run.out.end()));
        const std::string check = "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); " +
                                  std::string(c.check) + "\" " + Path("report.json");
        EXPECT_EQ(std::system(check.c_str()), 0) << run.out;
        if (c.status == 0) {
            EXPECT_TRUE(Contains(run.err, "failed (")) << run.err;
            EXPECT_TRUE(Contains(run.err, "downloading again from the start")) << run.err;
            ASSERT_EQ(sim.Terminate(), 0);
            const Flash out = ReadFile(Path("out.bin"));
            ASSERT_EQ(out.size(), pw::kFlashImageSize);
            EXPECT_EQ(out[SignatureLowerAddress(kLastPage85)], 0xC2);
        } else if (std::string(c.retries) != "0") {
            EXPECT_TRUE(Contains(run.err, "no attempt left")) << run.err;
        }
    }
}

// The report in every outcome is one object the schema accepts, with the
// outcome's machine code; a usage error gets one too.
TEST_F(Guidance, JsonReportFollowsItsSchemaInEveryOutcome) {
    SimProcess sim({"--address", "127.64.34.1", "--mode", "bootloader", "--device-code", "0x84"});
    SimProcess faulty({"--address", "127.64.34.2", "--mode", "bootloader", "--corrupt-crc", "12"});
    ASSERT_TRUE(sim.ready() && faulty.ready());
    WriteFile(Path("older.bin"),
              FieldFlash(Decoded(Sample("sample-85-v2.1"), -1), 9, 0, kLastPage85));
    const std::string b01 = Sample("sample-84-v3.0-B01");
    const std::string b02 = Sample("sample-84-v3.0-B02");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* code;
    };
    const Case cases[] = {
        {{"--address", "127.64.34.1", b01, b02}, 0, "success"},
        {{"--address", "127.64.34.2", Sample("sample-85-v2.1")}, 1, "download_failed"},
        {{"--address", "127.64.34.1", "--nope", b01}, 2, "usage"},
        {{"--address", "127.64.34.1", "--retries", "many", b01}, 2, "usage"},
        {{"--address", "127.64.34.1", b02, b01}, 2, "usage"},
        {{"--address", "127.64.34.1", b02}, 3, "file_refused"},
        {{"--address", "127.64.34.9", b01}, 4, "connection_failed"},
        {{"--serial", "/nonexistent/ttyUSB0", b01}, 4, "connection_failed"},
        {{"--address", "127.64.34.1", "--reset", b01}, 7, "incomplete"},
        {{"--address", "127.64.34.1", b01}, 3, "file_refused"}, // B02 due from the run above
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) {
            line += " " + arg;
        }
        SCOPED_TRACE(line);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--json");
        CliResult run = Run(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(ReportProblems(run.out, dir_.path().string(), c.code), "");
    }
    // A question refused (the target's firmware newer than the file).
    SimProcess newer(
        {"--address", "127.64.34.4", "--flash-in", Path("older.bin"), "--mode", "bootloader"});
    ASSERT_TRUE(newer.ready());
    CliResult refused = Run({"--json", "--address", "127.64.34.4", Sample("sample-85-v2.1")});
    EXPECT_EQ(refused.status, 5) << refused.err;
    EXPECT_EQ(ReportProblems(refused.out, dir_.path().string(), "question_refused"), "");

    // Interrupted by Ctrl+C: said so, nothing about settings.
    SimProcess slow({"--address", "127.64.34.5", "--mode", "bootloader", "--delay", "15"});
    ASSERT_TRUE(slow.ready());
    CliProcess run(FlashCommand({"--json", "--address", "127.64.34.5", Sample("sample-85-v2.1")}),
                   State());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Contains(run.Stderr(), "Writing") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.Signal(SIGINT);
    EXPECT_EQ(run.Wait(), 1) << run.Stderr();
    EXPECT_EQ(ReportProblems(run.Stdout(), dir_.path().string(), "interrupted"), "");
    EXPECT_TRUE(Contains(run.Stderr(), "Interrupted")) << run.Stderr();
    EXPECT_FALSE(Contains(run.Stderr(), "Check Settings")) << run.Stderr();
}

// Everything the program writes to standard error on a terminal (a pty),
// until it ends.
std::string RunOnTerminal(const std::vector<std::string>& command,
                          const std::map<std::string, std::string>& environment,
                          const std::vector<std::string>& unset, int& status) {
    const testutil::Terminal terminal;
    if (!terminal.ok()) {
        status = -1;
        return {};
    }
    ChildSetup setup;
    setup.err = terminal.side();
    setup.unset = unset;
    CommandProcess process(command, environment, setup);
    std::string written;
    char buffer[4096];
    for (;;) {
        pollfd in{terminal.fd(), POLLIN, 0};
        if (::poll(&in, 1, 50) > 0) {
            const ssize_t n = ::read(terminal.fd(), buffer, sizeof buffer);
            if (n > 0) {
                written.append(buffer, static_cast<size_t>(n));
                continue;
            }
        }
        if (process.Ended()) {
            break;
        }
    }
    status = process.Wait();
    return written;
}

// On a terminal: the escapes only where the terminal's conventions allow
// them; the progress ends at 100 % in every style.
TEST_F(Guidance, NoColorAndDumbTerminalsGetNoEscapes) {
    SimProcess sim({"--address", "127.64.35.1", "--mode", "bootloader"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<std::string> unset;
        bool escapes;
        bool redrawn; // the progress line redrawn in place
    };
    const Case cases[] = {
        {"a colour terminal", {{"TERM", "xterm"}}, {"NO_COLOR"}, true, true},
        {"NO_COLOR", {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, {}, false, true},
        {"TERM=dumb", {{"TERM", "dumb"}}, {"NO_COLOR"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> environment = c.environment;
        environment["PAGEWRIGHT_STATE_DIR"] = State();
        int status = 0;
        const auto start = std::chrono::steady_clock::now();
        const std::string err =
            RunOnTerminal(FlashCommand({"--address", "127.64.35.1", Sample("sample-85-v2.1")}),
                          environment, c.unset, status);
        if (status == -1) {
            GTEST_SKIP() << "no pty here";
        }
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(err.find('\033') != std::string::npos, c.escapes) << err;
        const size_t last = err.rfind("Writing");
        ASSERT_NE(last, std::string::npos) << err;
        EXPECT_EQ(err.compare(last, 13, "Writing  100%"), 0) << err.substr(last);
        // Redrawn in place: a progress line that does not start a line of
        // its own (a pty turns each line feed into "\r\n").
        bool inPlace = false;
        for (size_t at = err.find("Writing"); at != std::string::npos;
             at = err.find("Writing", at + 1)) {
            inPlace |= at > 0 && err[at - 1] != '\n';
        }
        EXPECT_EQ(inPlace, c.redrawn) << err;
        // The time left is estimated, and a line is drawn at most ten times
        // a second (a decode line, the waits and the 100 % line may come
        // on top within one tenth).
        EXPECT_TRUE(Contains(err, " left")) << err;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        size_t lines = 0;
        for (size_t at = err.find("Writing"); at != std::string::npos;
             at = err.find("Writing", at + 1)) {
            ++lines;
        }
        EXPECT_LE(lines, static_cast<size_t>(seconds * 10) + 3) << err;
    }
}

} // namespace
} // namespace flashtest
