// pagewright-flash against pagewright-sim over loopback UDP and TCP
// (127.64.N.1, one N per test): the whole update, the two parts of a banked
// firmware, the bank option, the questions, every exit status, the
// simulator's faults, Ctrl+C and the JSON report.
#include "flash_fixture.h"
#include "sim_process.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace flashtest {
namespace {

using testutil::SimProcess;
using testutil::TempDir;

constexpr char kComplete[] = "Firmware Update Complete!";
constexpr char kFirstPart[] = "Successfully downloaded B01 firmware.  Download B02 firmware now!";
constexpr char kLoadFailed[] = "Failed to Load Image Properly\nPlease Check Settings and Try Again";
constexpr char kWrongBank[] = "Incorrect bank selected!";
constexpr uint32_t kLastPage85 = 126;

class FlashCli : public ::testing::Test {
  protected:
    std::string State() const { return (dir_ / "state").string(); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    TempDir dir_{"pwflash"};
};

// The update as a production line runs it: a target in the field running
// firmware 1.7 is sent into its bootloader and gets the 0x85 sample (2.1).
TEST_F(FlashCli, TriggerThenUpdateWritesTheImageAndLeavesTheBootloaderAlone) {
    const std::string file = Sample("sample-85-v2.1");
    const pw::FlashImage image = Decoded(file, -1);
    const Flash field = FieldFlash(image, 1, 7, kLastPage85);
    WriteFile(Path("field.bin"), field);
    SimProcess sim({"--address", "127.64.1.1", "--flash-in", Path("field.bin"), "--flash-out",
                    Path("out.bin")});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();

    CliResult run = RunCli(
        FlashCommand({"--trigger", "127.64.1.1", "--address", "127.64.1.1", "--reset", file}),
        State());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "Device was sucessfully set to bootload mode")) << run.err;
    EXPECT_TRUE(Contains(run.err, "firmware 1.7")) << run.err;
    EXPECT_TRUE(Contains(run.err, kComplete)) << run.err;
    EXPECT_TRUE(Contains(run.out, "success: 55 pages")) << run.out;
    ASSERT_EQ(sim.Terminate(), 0);

    const Flash out = ReadFile(Path("out.bin"));
    ASSERT_EQ(out.size(), pw::kFlashImageSize);
    for (uint32_t page = 0; page < pw::kPageCount; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const uint32_t first = page * pw::kPageSize;
        const bool written = image.pagePresent[page] != 0;
        const Flash& expected =
            written ? Flash(image.flashImage.begin(), image.flashImage.end()) : field;
        if (page == kLastPage85) {
            continue; // erased, then the signature alone
        }
        EXPECT_TRUE(std::equal(out.begin() + first, out.begin() + first + pw::kPageSize,
                               expected.begin() + first));
    }
    EXPECT_EQ(out[SignatureLowerAddress(kLastPage85)], 0xC2);
    EXPECT_EQ(out[SignatureLowerAddress(kLastPage85) + 1], 0x3D);
}

// A target in its bootloader that holds firmware 1.7 gets exactly the requests
// of a whole update of the 0x85 sample (pagewright-flash.exe under Wine is
// held to the same list), and ends holding the image.
TEST_F(FlashCli, AWholeUpdateSendsExactlyTheDownloadsRequests) {
    const std::string file = Sample("sample-85-v2.1");
    const pw::FlashImage image = Decoded(file, -1);
    const Flash field = FieldFlash(image, 1, 7, kLastPage85);
    WriteFile(Path("field.bin"), field);
    SimProcess sim({"--address", "127.64.11.1", "--mode", "bootloader", "--flash-in",
                    Path("field.bin"), "--flash-out", Path("out.bin"), "--transcript",
                    Path("t.txt")});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();

    CliResult run = RunCli(FlashCommand({"--address", "127.64.11.1", "--yes", file}), State());
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(sim.Terminate(), 0);

    EXPECT_EQ(testutil::TranscriptLines(Path("t.txt")),
              testutil::WholeUpdateRequests(image, kLastPage85));
    testutil::ExpectFlashHolds(ReadFile(Path("out.bin")), image, kLastPage85, field);
}

// Both parts in one run, in their order, leave no part due.
TEST_F(FlashCli, BothPartsInOneRun) {
    SimProcess sim({"--address", "127.64.2.1", "--device-code", "0x84", "--mode", "bootloader",
                    "--flash-out", Path("out.bin")});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    const std::string b01 = Sample("sample-84-v3.0-B01");
    const std::string b02 = Sample("sample-84-v3.0-B02");

    CliResult run = RunCli(FlashCommand({"--address", "127.64.2.1", b01, b02}), State());
    EXPECT_EQ(run.status, 0) << run.err;
    const size_t first = run.err.find(kFirstPart);
    ASSERT_NE(first, std::string::npos) << run.err;
    EXPECT_NE(run.err.find(kComplete, first), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(State() + "/awaiting-B02-udp-127.64.2.1"));
    ASSERT_EQ(sim.Terminate(), 0);

    // Bank 1 at 0x8000.., bank 2 at 0x10000.., the common pages from the second part.
    const Flash out = ReadFile(Path("out.bin"));
    const pw::FlashImage one = Decoded(b01, 1);
    const pw::FlashImage two = Decoded(b02, 2);
    EXPECT_TRUE(std::equal(one.flashImage.begin() + 0x8000, one.flashImage.begin() + 0xA000,
                           out.begin() + 0x8000));
    EXPECT_TRUE(std::equal(two.flashImage.begin() + 0x10000, two.flashImage.begin() + 0x12000,
                           out.begin() + 0x10000));
}

// In two runs the record carries the due second part from one to the next,
// with the window's order: B01 again is refused, so is --reset (the part
// downloaded, the reset not done: status 7, never a success), B02 clears it.
TEST_F(FlashCli, BothPartsInTwoRunsKeepTheirOrder) {
    SimProcess sim({"--address", "127.64.3.1", "--device-code", "0x84", "--mode", "bootloader"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    const std::string b01 = Sample("sample-84-v3.0-B01");
    const std::string b02 = Sample("sample-84-v3.0-B02");
    const std::string record = State() + "/awaiting-B02-udp-127.64.3.1";
    auto run = [this](std::vector<std::string> args) {
        args.insert(args.begin(), {"--address", "127.64.3.1"});
        return RunCli(FlashCommand(args), State());
    };

    CliResult second = run({b02});
    EXPECT_EQ(second.status, 3) << "B02 before B01: " << second.err;
    EXPECT_TRUE(Contains(second.err, kWrongBank));

    CliResult first = run({"--reset", "--json", b01});
    EXPECT_EQ(first.status, 7) << first.err;
    EXPECT_TRUE(Contains(first.out, "\"result\": \"incomplete\", \"status\": 7")) << first.out;
    EXPECT_TRUE(Contains(first.err, kFirstPart)) << first.err;
    EXPECT_TRUE(Contains(first.err, "Download B02 firmware before resetting!")) << first.err;
    EXPECT_TRUE(std::filesystem::exists(record));

    CliResult again = run({b01});
    EXPECT_EQ(again.status, 3) << again.err;
    EXPECT_TRUE(Contains(again.err, kWrongBank)) << again.err;

    second = run({b02});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(Contains(second.err, kComplete)) << second.err;
    EXPECT_FALSE(std::filesystem::exists(record));
}

// --bank stands for the tag in the file's name: it decides the bank the data
// is placed for and the part order. A file without a tag given --bank B03
// lands where the B03 tag would put it; given --bank B02 first (no B01 part
// downloaded) it is refused as a "B02" file would be.
TEST_F(FlashCli, BankOptionStandsForTheTag) {
    SimProcess sim({"--address", "127.64.4.1", "--device-code", "0x84", "--mode", "bootloader",
                    "--flash-out", Path("out.bin")});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    const std::string file = Path("untagged.hex");
    std::filesystem::copy_file(Sample("sample-84-v3.0-B03"), file);

    CliResult refused =
        RunCli(FlashCommand({"--address", "127.64.4.1", "--bank", "B02", file}), State());
    EXPECT_EQ(refused.status, 3) << refused.err;
    EXPECT_TRUE(Contains(refused.err, kWrongBank)) << refused.err;

    CliResult run =
        RunCli(FlashCommand({"--address", "127.64.4.1", "--bank", "B03", file}), State());
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(sim.Terminate(), 0);

    const Flash out = ReadFile(Path("out.bin"));
    const pw::FlashImage asB03 = Decoded(file, 3);
    EXPECT_TRUE(std::equal(asB03.flashImage.begin() + 0x18000, asB03.flashImage.begin() + 0x1A000,
                           out.begin() + 0x18000));
    EXPECT_TRUE(std::all_of(out.begin() + 0x8000, out.begin() + 0xA000, [](uint8_t b) {
        return b == 0xFF;
    })) << "nothing at the file's own addresses";
}

// The two questions: refused without a terminal and without --yes (status 5,
// nothing written), answered Yes with --yes.
TEST_F(FlashCli, VersionQuestionsRefusedWithoutTerminalAnsweredByYes) {
    struct Case {
        const char* name;
        const char* sample;
        const char* deviceCode;
        uint8_t deviceMajor;
        const char* question;
    };
    const Case cases[] = {
        {"older file", "sample-85-v2.1", "0x85", 9,
         "Are you sure you want to replace device firmware version 9.0 with 2.1?"},
        {"no version", "sample-81-noversion", "0x81", 1,
         "does not have a valid version number.\nAre you sure you want to proceed?"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string address = "127.64.5." + std::to_string(++n);
        const std::string file = Sample(c.sample);
        const uint32_t lastPage = std::string(c.deviceCode) == "0x85" ? kLastPage85 : 29;
        WriteFile(Path("field.bin"), FieldFlash(Decoded(file, -1), c.deviceMajor, 0, lastPage));
        SimProcess sim({"--address", address, "--device-code", c.deviceCode, "--mode", "bootloader",
                        "--flash-in", Path("field.bin"), "--transcript", Path("t.txt")});
        ASSERT_TRUE(sim.ready()) << sim.Stderr();

        CliResult refused = RunCli(FlashCommand({"--address", address, file}), State());
        EXPECT_EQ(refused.status, 5) << refused.err;
        EXPECT_TRUE(Contains(refused.err, c.question)) << refused.err;
        EXPECT_TRUE(Contains(refused.err, "-> No (no terminal to answer")) << refused.err;
        const Flash transcript = ReadFile(Path("t.txt"));
        EXPECT_EQ(std::string(transcript.begin(), transcript.end()), "00\n") << "only identified";

        CliResult yes = RunCli(FlashCommand({"--address", address, "--yes", file}), State());
        EXPECT_EQ(yes.status, 0) << yes.err;
        EXPECT_TRUE(Contains(yes.err, "-> Yes (--yes)")) << yes.err;
        EXPECT_TRUE(Contains(yes.err, kComplete)) << yes.err;
    }
}

// Refusals and failures before the first page, one row per exit status and
// message; the 0x85 target has firmware 0xFF.0xFF, so nothing is asked.
TEST_F(FlashCli, ExitStatusesAndTheirMessages) {
    SimProcess sim({"--address", "127.64.6.1", "--mode", "bootloader"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    WriteFile(Path("junk-B00.hex"), Flash(3000, 'Z'));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"--address", "127.64.6.1", Sample("sample-85-v2.1")}, 0, kComplete},
        {{"--address", "127.64.6.1", "--frobnicate", "x.hex"}, 2, "unknown option --frobnicate"},
        {{"--address", "127.64.6.1"}, 2, "no firmware file given"},
        {{"--address", "127.64.6.1", Sample("sample-84-v3.0-B02"), Sample("sample-84-v3.0-B01")},
         2,
         "two files are a \"B01\" file and then a \"B02\" file"},
        {{"--address", "127.64.6.1", Sample("sample-81-v1.4")},
         3,
         "The device code in the hex file does not match the selected device!"},
        {{"--address", "127.64.6.1", Path("junk-B00.hex")}, 3, "Error Getting Data From Hex File"},
        {{"--address", "127.64.6.9", Sample("sample-85-v2.1")},
         4,
         "Error reading device bootloader version\nFailed to read device info!"},
        {{"--trigger", "127.64.6.9", "--address", "127.64.6.1", Sample("sample-85-v2.1")},
         4,
         "Cannot connect. Check IP Address."},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) {
            line += " " + arg;
        }
        SCOPED_TRACE(line);
        CliResult run = RunCli(FlashCommand(c.args), State());
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        if (c.status != 0) {
            EXPECT_FALSE(Contains(run.err, kComplete));
        }
    }
}

// The simulator's faults: a dropped reply, a corrupted CRC and a power cut
// each end in a failure with the window's message, never in a success, and
// the target holds no valid signature.
TEST_F(FlashCli, FaultsEndInFailureWithTheWindowsMessages) {
    struct Case {
        const char* name;
        std::vector<std::string> fault;
        const char* message;
    };
    // Requests: 1 identity, 2 keys, 3 select 126, 4 erase, 5 erase signature,
    // 6 select 9, 7 erase, 8 first half of page 9.
    const Case cases[] = {
        {"dropped reply", {"--drop-reply", "8"}, "Error Writing Page 9"},
        {"corrupted CRC", {"--corrupt-crc", "20"}, "CRC Mismatch on Page 20"},
        {"power cut", {"--power-cut-after", "30"}, "Error Writing Page"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string address = "127.64.7." + std::to_string(++n);
        std::vector<std::string> args = {"--address",  address,       "--mode",
                                         "bootloader", "--flash-out", Path("out.bin")};
        args.insert(args.end(), c.fault.begin(), c.fault.end());
        SimProcess sim(args);
        ASSERT_TRUE(sim.ready()) << sim.Stderr();

        CliResult run = RunCli(
            FlashCommand({"--address", address, "--json", Sample("sample-85-v2.1")}), State());
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        EXPECT_TRUE(Contains(run.err, kLoadFailed)) << run.err;
        EXPECT_FALSE(Contains(run.err, kComplete)) << run.err;
        EXPECT_TRUE(Contains(run.out, "\"result\": \"download failed\"")) << run.out;
        ASSERT_EQ(sim.Terminate(), 0);
        const Flash out = ReadFile(Path("out.bin"));
        ASSERT_EQ(out.size(), pw::kFlashImageSize);
        EXPECT_FALSE(out[SignatureLowerAddress(kLastPage85)] == 0xC2 &&
                     out[SignatureLowerAddress(kLastPage85) + 1] == 0x3D);
    }
}

// Ctrl+C between pages: the download stops after the page it is writing,
// the flash keys are locked again, and the operator is told.
TEST_F(FlashCli, InterruptStopsAfterThePageAndLocksTheKeys) {
    SimProcess sim({"--address", "127.64.8.1", "--mode", "bootloader", "--delay", "15",
                    "--transcript", Path("t.txt")});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    CliProcess run(FlashCommand({"--address", "127.64.8.1", "--json", Sample("sample-85-v2.1")}),
                   State());
    ASSERT_TRUE(run.started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Contains(run.Stderr(), "Writing") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.Signal(SIGINT);
    EXPECT_EQ(run.Wait(), 1) << run.Stderr();
    const std::string err = run.Stderr();
    EXPECT_TRUE(Contains(err, "Stopping after the current page")) << err;
    EXPECT_TRUE(Contains(err, "flash keys are locked again (00 00); the target holds no valid "
                              "signature"))
        << err;
    EXPECT_FALSE(Contains(err, kComplete));
    EXPECT_TRUE(Contains(run.Stdout(), "\"interrupted\": true")) << run.Stdout();

    ASSERT_EQ(sim.Terminate(), 0);
    const Flash bytes = ReadFile(Path("t.txt"));
    const std::string transcript(bytes.begin(), bytes.end());
    // The keys locked, then the identity read again for the report.
    EXPECT_EQ(transcript.substr(transcript.size() - 12), "06 00 00\n00\n") << transcript;
    EXPECT_EQ(transcript.find("07 C2 3D"), std::string::npos) << "no signature written";
    EXPECT_LT(std::count(transcript.begin(), transcript.end(), '+'), 2 * 55) << "stopped early";
}

// The JSON object, parsed by a real parser: the fields a script reads.
TEST_F(FlashCli, JsonReportParses) {
    WriteFile(Path("field.bin"),
              FieldFlash(Decoded(Sample("sample-85-v2.1"), -1), 1, 7, kLastPage85));
    SimProcess sim(
        {"--address", "127.64.9.1", "--flash-in", Path("field.bin"), "--mode", "bootloader"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    CliResult run = RunCli(
        FlashCommand({"--address", "127.64.9.1", "--json", "--quiet", Sample("sample-85-v2.1")}),
        State());
    ASSERT_EQ(run.status, 0) << run.err;
    WriteFile(Path("report.json"), Flash(run.out.begin(), run.out.end()));
    const std::string check =
        "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
        "assert d[\"result\"]==\"success\" and d[\"status\"]==0, d; "
        "assert d[\"pages_written\"]==55 and d[\"bytes\"]==55*1024, d; "
        "assert d[\"seconds\"]>0, d; "
        "b,a=d[\"device_before\"],d[\"device_after\"]; "
        "assert (b[\"device_code\"],b[\"firmware_major\"],b[\"firmware_minor\"])==(0x85,1,7), b; "
        "assert (a[\"firmware_major\"],a[\"firmware_minor\"],a[\"signature\"])==(2,1,\"0x3DC2\"), "
        "a; "
        "assert d[\"messages\"][-1]=={\"caption\":\"pagewright\",\"text\":\"" +
        std::string(kComplete) +
        "\",\"code\":\"update_complete\"}, d; assert d[\"interrupted\"] is False' " +
        Path("report.json");
    EXPECT_EQ(std::system(check.c_str()), 0) << run.out;
}

// Several instances at once, each against its own target.
TEST_F(FlashCli, ParallelInstancesUpdateTheirOwnTargets) {
    SimProcess one({"--address", "127.64.10.1", "--mode", "bootloader"});
    SimProcess two({"--address", "127.64.10.2", "--mode", "bootloader"});
    ASSERT_TRUE(one.ready() && two.ready());
    CliProcess a(FlashCommand({"--address", "127.64.10.1", Sample("sample-85-v2.1")}), State());
    CliProcess b(FlashCommand({"--address", "127.64.10.2", Sample("sample-85-v2.1")}), State());
    EXPECT_EQ(a.Wait(), 0) << a.Stderr();
    EXPECT_EQ(b.Wait(), 0) << b.Stderr();
}

} // namespace
} // namespace flashtest
