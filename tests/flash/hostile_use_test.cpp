// pagewright-flash as a careless or hostile operator uses it, against
// pagewright-sim over loopback (127.64.20.0 .. 127.64.29.255, one address per
// case): folder names that look like bank tags, files that are no firmware,
// signals at a question and during the pages, outputs that cannot be
// written, names that are no UTF-8, and a state folder with a planted link.
#include "flash_fixture.h"
#include "sim_process.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace flashtest {
namespace {

namespace fs = std::filesystem;
using testutil::ChildSetup;
using testutil::CommandProcess;
using testutil::CommandResult;
using testutil::SimProcess;
using testutil::TempDir;

constexpr char kComplete[] = "Firmware Update Complete!";
constexpr char kDecodeFailed[] = "Error Getting Data From Hex File";
constexpr uint32_t kLastPage85 = 126;

std::string Transcript(const std::string& path) {
    const Flash bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

bool SignatureValid(const Flash& flash, uint32_t lastPage) {
    return flash.size() == pw::kFlashImageSize && flash[SignatureLowerAddress(lastPage)] == 0xC2 &&
           flash[SignatureLowerAddress(lastPage) + 1] == 0x3D;
}

// Waits until TEXT() holds PART (at most 60 s).
template <typename Text> bool AwaitText(Text text, const std::string& part) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Contains(text(), part)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class HostileUse : public ::testing::Test {
  protected:
    std::string State() const { return (dir_ / "state").string(); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::map<std::string, std::string> Env() const { return {{"PAGEWRIGHT_STATE_DIR", State()}}; }

    TempDir dir_{"pwflash"};
};

// The bank tag is the file's own: a file under "lab03/" or "web01/" is no
// B03 or B01 part. Its data lands at its own addresses, the command line
// says which bank it used, and no B02 part becomes due.
TEST_F(HostileUse, FolderNamesDoNotTagAFile) {
    const pw::FlashImage image = Decoded(Sample("sample-85-v2.1"), -1);
    int n = 0;
    for (const char* folder : {"lab03", "web01", "B02"}) {
        SCOPED_TRACE(folder);
        const std::string address = "127.64.20." + std::to_string(++n);
        fs::create_directories(Path(folder));
        const std::string file = Path(std::string(folder) + "/fw-0x85.hex");
        fs::copy_file(Sample("sample-85-v2.1"), file);
        SimProcess sim(
            {"--address", address, "--mode", "bootloader", "--flash-out", Path("out.bin")});
        ASSERT_TRUE(sim.ready()) << sim.Stderr();

        CliResult run = RunCli(FlashCommand({"--address", address, file}), State());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Contains(run.err, "Bank: None (by the tag in the file's own name)")) << run.err;
        EXPECT_TRUE(Contains(run.err, kComplete)) << run.err;
        EXPECT_FALSE(fs::exists(State() + "/awaiting-B02-udp-" + address));
        ASSERT_EQ(sim.Terminate(), 0);
        const Flash out = ReadFile(Path("out.bin"));
        ASSERT_EQ(out.size(), pw::kFlashImageSize);
        EXPECT_TRUE(std::equal(image.flashImage.begin() + 0x2400,
                               image.flashImage.begin() + 0x10000, out.begin() + 0x2400))
            << "every page at the file's own address";
        EXPECT_TRUE(SignatureValid(out, kLastPage85));
    }
}

// Every file problem shows the window's one box; the command line adds the
// path and the reason. Nothing but the identification reaches the target. A
// missing cipher component is the installation's fault (status 6).
TEST_F(HostileUse, FileProblemsNameThePathAndTheReason) {
    SimProcess sim(
        {"--address", "127.64.21.1", "--mode", "bootloader", "--transcript", Path("t.txt")});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    fs::create_directories(Path("folder.hex"));
    ASSERT_EQ(mkfifo(Path("fifo.hex").c_str(), 0600), 0);
    fs::create_symlink(Path("loop.hex"), Path("loop.hex"));
    fs::copy_file(Sample("sample-85-v2.1"), Path("huge.hex"));
    fs::resize_file(Path("huge.hex"), (64u << 20) + 1); // sparse
    fs::create_directories(Path("no-components"));
    struct Case {
        std::string file;
        std::string reason;
        int status;
        std::map<std::string, std::string> env = {};
    };
    const std::vector<Case> cases{
        {Path("missing.hex"), "No such file or directory", 3},
        {Path("folder.hex"), "not a regular file (a directory, a FIFO or a device)", 3},
        {Path("fifo.hex"), "not a regular file (a directory, a FIFO or a device)", 3},
        {Path("loop.hex"), "Too many levels of symbolic links", 3},
        {Path("huge.hex"), "larger than 64 MB, more than any firmware file", 3},
        {Sample("sample-85-v2.1"),
         "the cipher component cannot be created (0x80040154): the installation is incomplete",
         6,
         {{"PAGEWRIGHT_COMPONENT_STORE", Path("no-components")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string before = Transcript(Path("t.txt"));
        std::map<std::string, std::string> env = Env();
        env.insert(c.env.begin(), c.env.end());
        const auto start = std::chrono::steady_clock::now();
        CommandResult run =
            testutil::RunCommand(FlashCommand({"--address", "127.64.21.1", c.file}), env);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(Contains(run.err, kDecodeFailed)) << run.err;
        const std::string named = c.status == 6 ? c.reason : c.file + ": " + c.reason;
        EXPECT_TRUE(Contains(run.err, "pagewright-flash: " + named)) << run.err;
        EXPECT_EQ(Transcript(Path("t.txt")), before + "00\n") << "only identified";
    }
}

// After the flash keys were set, every way out locks them again (the window
// keeps them set), and the report's device_after is the identity read after
// the failure, or null ("unknown") when the target does not answer.
TEST_F(HostileUse, EveryWayOutLocksTheKeysAndReadsTheTargetAgain) {
    struct Case {
        const char* name;
        std::vector<std::string> fault;
        const char* message;
        bool answers; // the target answers after the failure
        bool json = true;
    };
    // Requests: 1 identity, 2 keys, 3 select 126, 4 erase, 5 erase signature,
    // 6 select 9, 7 erase, 8 first half of page 9, 9 its second half.
    const std::vector<Case> cases{
        {"CRC mismatch", {"--corrupt-crc", "20"}, "CRC Mismatch on Page 20", true},
        {"signature not written", {"--force-ack", "7=0"}, "Validation Signature Mismatch", true},
        {"a dropped reply", {"--drop-reply", "8"}, "Error Writing Page 9", true},
        {"the target gone", {"--exit-after", "9"}, "Error Writing Page", false},
        {"the target gone, the text summary",
         {"--exit-after", "9"},
         "Error Writing Page",
         false,
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string address = "127.64.22." + std::to_string(++n);
        WriteFile(Path("field.bin"),
                  FieldFlash(Decoded(Sample("sample-85-v2.1"), -1), 1, 7, kLastPage85));
        std::vector<std::string> args{"--address", address,      "--flash-in",   Path("field.bin"),
                                      "--mode",    "bootloader", "--transcript", Path("t.txt")};
        args.insert(args.end(), c.fault.begin(), c.fault.end());
        SimProcess sim(args);
        ASSERT_TRUE(sim.ready()) << sim.Stderr();

        CliResult run = RunCli(FlashCommand({"--address", address, c.json ? "--json" : "--yes",
                                             Sample("sample-85-v2.1")}),
                               State());
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        sim.Terminate();
        const std::string transcript = Transcript(Path("t.txt"));
        const size_t after = run.out.find("\"device_after\": ");
        const std::string deviceAfter =
            after == std::string::npos ? ""
                                       : run.out.substr(after, run.out.find('}', after) - after);
        if (!c.json) {
            EXPECT_TRUE(Contains(run.out, "download failed: ")) << run.out;
            EXPECT_TRUE(Contains(run.out, "; target unknown")) << run.out;
        } else if (c.answers) {
            const size_t unlock = transcript.find("06 A5 F1");
            EXPECT_NE(transcript.find("06 00 00\n00\n", unlock), std::string::npos) << transcript;
            EXPECT_TRUE(Contains(deviceAfter, "\"device_code\": 133") &&
                        Contains(deviceAfter, "\"signature\": \"0xFFFF\""))
                << "read after the failure, not before: " << run.out;
        } else {
            EXPECT_TRUE(Contains(run.out, "\"device_after\": null")) << run.out;
        }
    }
}

// SIGTERM, SIGHUP (the terminal closed), SIGQUIT and SIGPIPE during the
// pages end the run as Ctrl+C does: after the current page, the keys locked
// (06 00 00), the interruption reported.
TEST_F(HostileUse, SignalsDuringThePagesStopLikeCtrlC) {
    int n = 0;
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string address = "127.64.23." + std::to_string(++n);
        SimProcess sim({"--address", address, "--mode", "bootloader", "--delay", "15",
                        "--transcript", Path("t.txt")});
        ASSERT_TRUE(sim.ready()) << sim.Stderr();
        CliProcess run(FlashCommand({"--address", address, "--json", Sample("sample-85-v2.1")}),
                       State());
        ASSERT_TRUE(AwaitText([&] { return run.Stderr(); }, "Writing")) << run.Stderr();
        run.Signal(signal);
        EXPECT_EQ(run.Wait(), 1) << run.Stderr();
        EXPECT_TRUE(Contains(run.Stderr(), "Stopping after the current page")) << run.Stderr();
        EXPECT_TRUE(Contains(run.Stdout(), "\"interrupted\": true")) << run.Stdout();
        sim.Terminate();
        const std::string transcript = Transcript(Path("t.txt"));
        EXPECT_EQ(transcript.substr(transcript.size() - 12), "06 00 00\n00\n") << transcript;
        EXPECT_EQ(transcript.find("07 C2 3D"), std::string::npos);
    }
}

// The reader of the program's output goes away (piped into `head`): the
// next write breaks the pipe, and the download ends as Ctrl+C ends it, the
// keys locked; the later writes fail quietly.
TEST_F(HostileUse, ABrokenPipeStopsTheDownloadSafely) {
    SimProcess sim({"--address", "127.64.24.1", "--mode", "bootloader", "--delay", "15",
                    "--transcript", Path("t.txt")});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    const int reader = open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ChildSetup setup;
    setup.err = Path("pipe");
    CommandProcess run(FlashCommand({"--address", "127.64.24.1", Sample("sample-85-v2.1")}), Env(),
                       setup);
    std::string seen;
    ASSERT_TRUE(AwaitText(
        [&] {
            char buffer[4096];
            const ssize_t got = read(reader, buffer, sizeof buffer);
            seen.append(buffer, got > 0 ? static_cast<size_t>(got) : 0);
            return seen;
        },
        "Writing"))
        << seen;
    close(reader);
    EXPECT_EQ(run.Wait(), 1);
    sim.Terminate();
    const std::string transcript = Transcript(Path("t.txt"));
    EXPECT_EQ(transcript.substr(transcript.size() - 12), "06 00 00\n00\n") << transcript;
    EXPECT_EQ(transcript.find("07 C2 3D"), std::string::npos);
}

// Ctrl+C while a version question waits for its answer ends the wait, and
// nothing more is sent; the working firmware keeps its signature.
TEST_F(HostileUse, CtrlCAtAQuestionSendsNothing) {
    const std::string file = Sample("sample-85-v2.1");
    WriteFile(Path("field.bin"), FieldFlash(Decoded(file, -1), 9, 0, kLastPage85));
    SimProcess sim({"--address", "127.64.25.1", "--mode", "bootloader", "--flash-in",
                    Path("field.bin"), "--flash-out", Path("out.bin"), "--transcript",
                    Path("t.txt")});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    const testutil::Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    ChildSetup setup;
    setup.in = terminal.side();
    CommandProcess run(FlashCommand({"--address", "127.64.25.1", "--json", file}), Env(), setup);
    ASSERT_TRUE(AwaitText([&] { return run.Stderr(); }, "[y/N]")) << run.Stderr();
    run.Signal(SIGINT);
    // No answer comes: the signal itself ends the wait.
    EXPECT_EQ(run.Wait(10000), 1) << run.Stderr();
    EXPECT_TRUE(Contains(run.Stderr(), "-> No (stopped before an answer came)")) << run.Stderr();
    EXPECT_TRUE(Contains(run.Stderr(), "Interrupted before the download began: nothing was sent"))
        << run.Stderr();
    EXPECT_TRUE(Contains(run.Stdout(), "\"interrupted\": true")) << run.Stdout();
    ASSERT_EQ(sim.Terminate(), 0);
    EXPECT_EQ(Transcript(Path("t.txt")), "00\n");
    EXPECT_TRUE(SignatureValid(ReadFile(Path("out.bin")), kLastPage85));
}

// A report that cannot be written is a failure, never "success" with exit 0;
// a file name that is no UTF-8 is escaped, so the JSON stays valid and gives
// the name back (Python's surrogateescape).
TEST_F(HostileUse, TheReportIsWrittenOrTheRunFails) {
    SimProcess sim({"--address", "127.64.26.1", "--mode", "bootloader"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    for (const char* format : {"--json", "--verbose"}) {
        SCOPED_TRACE(format);
        ChildSetup full;
        full.out = "/dev/full";
        CommandResult run = testutil::RunCommand(
            FlashCommand({"--address", "127.64.26.1", format, Sample("sample-85-v2.1")}), Env(),
            120000, full);
        EXPECT_EQ(run.status, 7) << run.err;
        EXPECT_TRUE(Contains(run.err, "cannot be written to standard output: No space left"))
            << run.err;
    }

    const std::string odd = Path("fw-\xE9\xFF-\xC3\xA9.hex");
    fs::copy_file(Sample("sample-85-v2.1"), odd);
    CliResult run =
        RunCli(FlashCommand({"--address", "127.64.26.1", "--json", "--quiet", odd}), State());
    ASSERT_EQ(run.status, 0) << run.err;
    WriteFile(Path("report.json"), Flash(run.out.begin(), run.out.end()));
    const std::string check = "python3 -c 'import json,os,sys; d=json.load(open(sys.argv[1], "
                              "encoding=\"utf-8\")); assert os.fsencode(d[\"files\"][0]) == "
                              "os.fsencode(sys.argv[2]), d[\"files\"]' " +
                              Path("report.json") + " '" + odd + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << run.out;
}

// The two-part record is never followed through a link planted in the state
// folder: the run refuses with a message, and the link's target is neither
// created nor emptied. A folder others may write to is refused as well.
TEST_F(HostileUse, TheStateFolderNeverFollowsALink) {
    SimProcess sim({"--address", "127.64.27.1", "--device-code", "0x84", "--mode", "bootloader"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    const std::string record = State() + "/awaiting-B02-udp-127.64.27.1";
    const std::string b01 = Sample("sample-84-v3.0-B01");
    WriteFile(Path("victim"), Flash{'k', 'e', 'e', 'p'});
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string message;
    };
    const std::vector<Case> cases{
        {"a link to a file the user may write", [&] { fs::create_symlink(Path("victim"), record); },
         "a symbolic link in the record's place: refused"},
        {"a link to a file not yet there", [&] { fs::create_symlink(Path("created"), record); },
         "a symbolic link in the record's place: refused"},
        {"the folder itself a link",
         [&] {
             fs::remove_all(State());
             fs::create_directories(Path("elsewhere"));
             fs::create_directory_symlink(Path("elsewhere"), State());
         },
         "not a folder (a symbolic link?): refused"},
        {"a folder others may write to", [&] { fs::permissions(State(), fs::perms::all); },
         "the state folder must be the user's own, not writable by all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(State());
        fs::create_directories(State());
        fs::permissions(State(), fs::perms::owner_all);
        c.plant();
        CliResult run = RunCli(FlashCommand({"--address", "127.64.27.1", b01}), State());
        EXPECT_EQ(run.status, 6) << run.err;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        EXPECT_EQ(ReadFile(Path("victim")), (Flash{'k', 'e', 'e', 'p'}));
        EXPECT_FALSE(fs::exists(Path("created")));
        EXPECT_FALSE(fs::exists(Path("elsewhere/awaiting-B02-udp-127.64.27.1")));
        fs::remove_all(State());
    }
}

// Without HOME (nor PAGEWRIGHT_STATE_DIR or XDG_STATE_HOME) the record goes
// into the home folder of the password database, never the current folder.
TEST_F(HostileUse, WithoutHomeTheRecordGoesHomeNotHere) {
    SimProcess sim({"--address", "127.64.28.1", "--device-code", "0x84", "--mode", "bootloader"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    const passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    const std::string record =
        std::string(entry->pw_dir) + "/.local/state/pagewright/awaiting-B02-udp-127.64.28.1";
    fs::remove(record);
    const fs::path here = fs::current_path() / ".local";
    const bool hereBefore = fs::exists(here);
    ChildSetup setup;
    setup.unset = {"HOME", "PAGEWRIGHT_STATE_DIR", "XDG_STATE_HOME"};
    CommandResult run = testutil::RunCommand(
        FlashCommand({"--address", "127.64.28.1", Sample("sample-84-v3.0-B01")}), {}, 120000,
        setup);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(record)) << record;
    EXPECT_EQ(fs::exists(here), hereBefore) << "nothing written into the current folder";
    fs::remove(record);
}

} // namespace
} // namespace flashtest
