// pagewright-flash over libcomlane.so: --list-ports and --serial against a
// fake sysfs tree (tests/comlane's FakePorts) whose port node is the pty of
// pagewright-sim --serial-pty, and --serial with a path to a pty, which the
// system's scan never lists. The program looks at /sys and /dev, so it runs
// in a mount namespace of its own (unshare, mapped to root) where the fake
// tree is mounted over them (over /sys alone for a pty path: the fake tree
// lists no port, so the machine's own serial ports are never opened); without
// namespaces the tests are skipped.
#include "fake_ports.h"
#include "flash_fixture.h"
#include "port_namespace.h"
#include "sim_process.h"

#include <chrono>
#include <thread>

namespace flashtest {
namespace {

using comlanetest::FakePorts;
using testutil::SimProcess;
using testutil::TempDir;

// COMMAND run with the fake tree as /sys and /dev; PTY (if any) is the node
// of the port NAME.
std::vector<std::string> InFakePorts(const FakePorts& ports, const std::string& name,
                                     const std::string& pty,
                                     const std::vector<std::string>& command) {
    return testutil::InPortNamespace(ports.sys(), ports.dev(), name, pty, command);
}

class FlashSerial : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testutil::PortNamespacesWork()) {
            GTEST_SKIP() << "no mount namespace here";
        }
    }
    std::string State() const { return (dir_ / "state").string(); }

    TempDir dir_{"pwflash-serial"};
};

TEST_F(FlashSerial, ListPortsNamesThePortsFoundOneALine) {
    FakePorts ports;
    ports.usbSerial("ttyUSB0", "FT232R USB UART", "ftdi_sio");
    ports.usbSerial("ttyACM0", "Target Board", "cdc_acm");
    ports.tty("tty1", ""); // a virtual terminal: no device behind it
    CliResult run = RunCli(InFakePorts(ports, "", "", FlashCommand({"--list-ports"})), State());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "ttyACM0\nttyUSB0\n");
}

TEST_F(FlashSerial, UpdateOverTheSerialPort) {
    SimProcess sim({"--serial-pty", "--flash-out", (dir_ / "out.bin").string()});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    FakePorts ports;
    ports.usbSerial("ttyUSB0", "FT232R USB UART", "ftdi_sio");
    const std::string file = Sample("sample-85-v2.1");

    CliResult run = RunCli(
        InFakePorts(ports, "ttyUSB0", sim.ptyPath(),
                    FlashCommand({"--serial", "ttyUSB0", "--baud", "57600", "--json", file})),
        State());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "Firmware Update Complete!")) << run.err;
    EXPECT_TRUE(Contains(run.out, "\"pages_written\": 55")) << run.out;

    CliResult missing =
        RunCli(InFakePorts(ports, "", "", FlashCommand({"--serial", "ttyUSB7", file})), State());
    EXPECT_EQ(missing.status, 4) << missing.err;
    EXPECT_TRUE(Contains(missing.err, "no serial port ttyUSB7")) << missing.err;

    ASSERT_EQ(sim.Terminate(), 0);
    const Flash out = ReadFile((dir_ / "out.bin").string());
    const pw::FlashImage image = Decoded(file, -1);
    ASSERT_EQ(out.size(), pw::kFlashImageSize);
    EXPECT_TRUE(
        std::equal(out.begin() + 0x2400, out.begin() + 0x10000, image.flashImage.begin() + 0x2400));
}

// --serial takes a path as well as a name: the port's node, or a link to it
// as /dev/serial/by-id has them; the JSON names the port as it was given.
TEST_F(FlashSerial, SerialTakesAPathToThePort) {
    FakePorts ports;
    ports.usbSerial("ttyUSB0", "FT232R USB UART", "ftdi_sio");
    const std::filesystem::path byId = dir_ / "by-id";
    std::filesystem::create_directories(byId);
    std::filesystem::create_symlink("/dev/ttyUSB0", byId / "usb-FTDI_FT232R_A1-if00-port0");
    const std::string file = Sample("sample-85-v2.1");
    for (const std::string& port :
         {std::string("/dev/ttyUSB0"), (byId / "usb-FTDI_FT232R_A1-if00-port0").string()}) {
        SCOPED_TRACE(port);
        SimProcess sim({"--serial-pty"});
        ASSERT_TRUE(sim.ready()) << sim.Stderr();
        CliResult run = RunCli(InFakePorts(ports, "ttyUSB0", sim.ptyPath(),
                                           FlashCommand({"--serial", port, "--json", file})),
                               State());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Contains(run.err, "Connecting to " + port + " at 115200 baud")) << run.err;
        EXPECT_TRUE(Contains(run.out, "\"port\": \"" + port + "\"")) << run.out;
        EXPECT_EQ(ReportProblems(run.out, dir_.path().string(), "success"), "");
    }
    CliResult nowhere = RunCli(
        InFakePorts(ports, "", "", FlashCommand({"--serial", (byId / "gone").string(), file})),
        State());
    EXPECT_EQ(nowhere.status, 4) << nowhere.err;
    EXPECT_TRUE(Contains(nowhere.err, (byId / "gone").string() + ": No such file or directory"))
        << nowhere.err;
}

// COMMAND run where /sys is the fake tree of PORTS (no port in it) and /dev
// is the system's, with ENVIRONMENT on top of the two-part record's folder.
CliResult WithSystemDev(const FakePorts& ports, const std::vector<std::string>& command,
                        const std::string& state,
                        std::map<std::string, std::string> environment = {}) {
    environment["PAGEWRIGHT_STATE_DIR"] = state;
    return testutil::RunCommand(testutil::InPortNamespace(ports.sys(), "", "", "", command),
                                environment);
}

// A pty is no port the system's scan lists (no device behind it): a path to
// one, or a link to it, is named to the serial link library in COMLANE_PORTS,
// after what the operator named there, and a whole update runs over it.
TEST_F(FlashSerial, SerialTakesAPathToAPty) {
    const FakePorts ports;
    const std::string file = Sample("sample-85-v2.1");
    const pw::FlashImage image = Decoded(file, -1);
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "a link to the pty" : "the pty's node");
        const std::string out = (dir_ / "out.bin").string();
        SimProcess sim({"--serial-pty", "--flash-out", out});
        ASSERT_TRUE(sim.ready()) << sim.Stderr();
        const std::filesystem::path link = dir_ / "usb-Target_A1-if00";
        std::filesystem::remove(link);
        std::filesystem::create_symlink(sim.ptyPath(), link);
        const std::string port = throughLink ? link.string() : sim.ptyPath();

        // What the operator named stays named: its skipped entry shows in -v.
        CliResult run = WithSystemDev(ports, FlashCommand({"-v", "--serial", port, "--json", file}),
                                      State(), {{"COMLANE_PORTS", "/dev/null"}});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Contains(run.err, "Connecting to " + port + " at 115200 baud")) << run.err;
        EXPECT_TRUE(Contains(run.err, "COMLANE_PORTS: /dev/null skipped")) << run.err;
        EXPECT_EQ(ReportProblems(run.out, dir_.path().string(), "success"), "");
        EXPECT_TRUE(Contains(run.out, "\"pages_written\": 55")) << run.out;

        ASSERT_EQ(sim.Terminate(), 0);
        const Flash flash = ReadFile(out);
        ASSERT_EQ(flash.size(), pw::kFlashImageSize);
        EXPECT_TRUE(std::equal(flash.begin() + 0x2400, flash.begin() + 0x10000,
                               image.flashImage.begin() + 0x2400));
    }
}

TEST_F(FlashSerial, ListPortsShowsThePortsNamedInTheVariable) {
    const FakePorts ports;
    SimProcess sim({"--serial-pty"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    CliResult run = WithSystemDev(ports, FlashCommand({"--list-ports"}), State(),
                                  {{"COMLANE_PORTS", sim.ptyPath()}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, sim.ptyPath().substr(std::string("/dev/").size()) + "\n");
}

// A path that is no serial line is refused before anything is sent, naming
// the path and the system's reason.
TEST_F(FlashSerial, APathThatIsNoSerialLineIsRefusedWithTheReason) {
    const FakePorts ports;
    const std::string file = Sample("sample-85-v2.1");
    const std::filesystem::path link = dir_ / "null-link";
    std::filesystem::create_symlink("/dev/null", link);
    const struct {
        std::string port;
        std::string says;
    } cases[] = {
        {"/dev/null", "/dev/null is not a serial line (Inappropriate ioctl for device)"},
        {link.string(),
         link.string() + " (/dev/null) is not a serial line (Inappropriate ioctl for device)"},
        {file, file + " is not a serial line (Inappropriate ioctl for device)"},
        {dir_.path().string(), dir_.path().string() + " cannot be opened (Is a directory)"},
        {(dir_ / "gone").string(), (dir_ / "gone").string() + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        CliResult run = WithSystemDev(ports, FlashCommand({"--serial", c.port, file}), State());
        EXPECT_EQ(run.status, 4) << c.port << ": " << run.err;
        EXPECT_TRUE(Contains(run.err, "pagewright-flash: " + c.says)) << run.err;
    }
}

// A pty pair that socat made, as for a line that ser2net serves: the
// simulator on one side, pagewright-flash on a link to the other.
TEST_F(FlashSerial, UpdateOverASocatPtyPair) {
    if (testutil::RunCommand({"socat", "-V"}).status != 0) {
        GTEST_SKIP() << "no socat here";
    }
    const FakePorts ports;
    const std::string target = (dir_ / "target").string();
    const std::string host = (dir_ / "host").string();
    testutil::CommandProcess socat(
        {"socat", "pty,link=" + target + ",rawer", "pty,link=" + host + ",rawer"});
    // socat makes both links once it runs: wait for them (10 s at most).
    for (int i = 0; i < 200 && !(std::filesystem::exists(target) && std::filesystem::exists(host));
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(std::filesystem::exists(target) && std::filesystem::exists(host)) << socat.Stderr();
    SimProcess sim({"--serial", target});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();

    const std::string file = Sample("sample-85-v2.1");
    CliResult run = WithSystemDev(ports, FlashCommand({"--serial", host, "--json", file}), State());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "Firmware Update Complete!")) << run.err;
    EXPECT_EQ(ReportProblems(run.out, dir_.path().string(), "success"), "");
}

} // namespace
} // namespace flashtest
