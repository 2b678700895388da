// pagewright-flash over libcomlane.so: --list-ports and --serial against a
// fake sysfs tree (tests/comlane's FakePorts) whose port node is the pty of
// pagewright-sim --serial-pty. The program looks at /sys and /dev, so it runs
// in a mount namespace of its own (unshare, mapped to root) where the fake
// tree is mounted over them; without namespaces the tests are skipped.
#include "fake_ports.h"
#include "flash_fixture.h"
#include "port_namespace.h"
#include "sim_process.h"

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

} // namespace
} // namespace flashtest
