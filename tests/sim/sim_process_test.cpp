// pagewright-sim as a child process, spoken to over real loopback sockets and
// ptys. Every test serves its own address 127.40.0.N and sends from
// 127.40.1.N, so tests running in parallel never share a port.
#include "sim_peers.h"
#include "sim_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using simtest::Bytes;
using simtest::Client;
using simtest::ReadFile;
using simtest::ReadLines;
using simtest::Trigger;
using testutil::SimProcess;
using testutil::TempDir;

// Builds a 514-byte half-page write frame: command 0x03, the half number, then 512 copies of FILL,
// so 2 + 512 bytes matches the frame length the simulator expects for 0x03.
Bytes HalfFrame(uint8_t half, uint8_t fill) {
    Bytes frame(514, fill);
    frame[0] = 0x03;
    frame[1] = half;
    return frame;
}

// Bitwise CRC-16/KERMIT (reflected polynomial 0x8408, start value 0, no final XOR), computed in
// the test itself so the expected CRC reply does not come from the simulator's own code.
uint16_t Kermit(const Bytes& bytes) {
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
        }
    }
    return crc;
}

// Info reply: the four --reserved bytes (the hex 0x03 is read as 3), FF FF from the blank version
// bytes, FF FF for the blank signature, then device code 0x83.
TEST(SimProcess, ServesTheBootloaderOverUdp) {
    const TempDir dir("pwsim");
    SimProcess sim({"--address", "127.40.0.1", "--device-code", "0x83", "--reserved", "1,2,0x03,4",
                    "--mode", "bootloader", "--transcript", (dir / "transcript").string(), "-v"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    Client client("127.40.1.1", "127.40.0.1");

    client.Send({0x00});
    // Collect(1) gets one datagram and then listens 300 ms more, so a second, unwanted reply would
    // make the vector unequal.
    EXPECT_EQ(client.Collect(1), (std::vector<Bytes>{{1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0x83}}));
    client.Send({0x06, 0xA5, 0xF1});
    EXPECT_EQ(client.Receive(), Bytes{0x00});
    client.Send({0x01, 0x0A});
    EXPECT_EQ(client.Receive(), Bytes{0x00});
    client.Send({0x02});
    EXPECT_EQ(client.Receive(), Bytes{0x00});
    client.Send(HalfFrame(0, 0x12));
    client.Send(HalfFrame(1, 0x34));
    Bytes page(1024, 0x12);
    std::fill(page.begin() + 512, page.end(), 0x34);
    // Page 10 after the erase and both halves: 512 bytes of 0x12, then 512 of 0x34; the CRC goes
    // out high byte first.
    const uint16_t crc = Kermit(page);
    // Each reply unit is a datagram of its own.
    EXPECT_EQ(client.Collect(5),
              (std::vector<Bytes>{{0}, {0}, {0}, {0}, {uint8_t(crc >> 8), uint8_t(crc & 0xFF)}}));
    // 0x04 is an unknown command and is refused with 0x01.
    client.Send({0x04});
    EXPECT_EQ(client.Receive(), Bytes{0x01});
    client.Send({});
    EXPECT_EQ(client.Receive(), Bytes{0x01}) << "an empty datagram is a frame of the wrong length";

    // The transcript is written as requests come, before the simulator ends.
    EXPECT_EQ(ReadLines(dir / "transcript"),
              (std::vector<std::string>{"00", "06 A5 F1", "01 0A", "02", "03 00 +512", "03 01 +512",
                                        "04", ""}));
    EXPECT_EQ(sim.Terminate(), 0);
    // -v: one line per request, naming the sender.
    const std::string log = sim.Stderr();
    // Counts the stderr lines naming the client's address; moving one past each match keeps the
    // search from finding the same one twice.
    size_t requests = 0;
    for (size_t at = 0; (at = log.find(": udp 127.40.1.1:", at)) != std::string::npos; ++at) {
        ++requests;
    }
    // Eight requests were sent: 00, 06, 01, 02, two half frames, 04 and the empty one.
    EXPECT_EQ(requests, 8u) << log;
}

// In firmware mode the bootloader is silent; only the exact four bytes "#BLD" on TCP switch it on,
// anything else is closed without an answer ("").
TEST(SimProcess, TriggerOnTcpSendsTheFirmwareIntoTheBootloader) {
    SimProcess sim({"--address", "127.40.0.2", "--mode", "firmware"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    Client client("127.40.1.2", "127.40.0.2");
    client.Send({0x00});
    // Collect(0) skips the waiting loop and only listens for 300 ms, so any reply at all fails.
    EXPECT_EQ(client.Collect(0), std::vector<Bytes>{}) << "a running firmware: no bootloader";

    EXPECT_EQ(Trigger("127.40.0.2", "#bld"), std::optional<std::string>(""));
    EXPECT_EQ(Trigger("127.40.0.2", "#BLD\r\n"), std::optional<std::string>(""));
    // The one accepted trigger answers "OK" and moves the simulator into the bootloader, so the
    // next identical trigger meets no firmware and gets a close.
    EXPECT_EQ(Trigger("127.40.0.2", "#BLD"), std::optional<std::string>("OK"));
    EXPECT_EQ(Trigger("127.40.0.2", "#BLD"), std::optional<std::string>(""))
        << "the bootloader runs now";

    client.Send({0x00});
    const auto info = client.Receive();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size(), 9u);
    // Reset without a valid signature: the bootloader stays.
    client.Send({0x05});
    client.Send({0x00});
    EXPECT_EQ(client.Collect(1).size(), 1u);
    EXPECT_EQ(sim.Terminate(), 0);
}

// Loads a 128 KiB image with version bytes and a signature in the last two bytes of page 29, the
// last page for device code 0x81, so the simulator starts in firmware and the trigger answers
// "OK".
TEST(SimProcess, LoadsFlashAndWritesItOnSigint) {
    const TempDir dir("pwsim");
    Bytes flash(128 * 1024, 0xFF);
    flash[0x24AC] = 3;
    flash[0x24AD] = 9;
    flash[29 * 1024 + 1022] = 0xC2; // signed for device code 0x81
    flash[29 * 1024 + 1023] = 0x3D;
    std::ofstream(dir / "in.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(flash.data()), std::streamsize(flash.size()));
    SimProcess sim({"--address", "127.40.0.3", "--device-code", "0x81", "--flash-in",
                    (dir / "in.bin").string(), "--flash-out", (dir / "out.bin").string()});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    Client client("127.40.1.3", "127.40.0.3");
    // A valid signature in the loaded flash: the firmware runs.
    ASSERT_EQ(Trigger("127.40.0.3", "#BLD"), std::optional<std::string>("OK"));
    client.Send({0x00});
    // Reserved bytes default to zero; the signature is reported with the byte from offset 1023
    // first (3D C2).
    EXPECT_EQ(client.Receive(), (Bytes{0, 0, 0, 0, 3, 9, 0x3D, 0xC2, 0x81}));
    client.Send({0x06, 0xA5, 0xF1});
    client.Send({0x08});
    client.Send({0x01, 0x0B});
    client.Send(HalfFrame(1, 0x0F));
    // One reply each for the keys, the signature erase and the page select, three for half 1 (two
    // acknowledgements and the CRC): 6 in all.
    EXPECT_EQ(client.Collect(6).size(), 6u);
    // On SIGINT the simulator writes --flash-out and exits with 0.
    EXPECT_EQ(sim.Terminate(SIGINT), 0);

    // Expected image: the signature erased back to FF, and the second half of page 11 (offsets
    // 11776 to 12287) programmed to 0x0F over the blank FF.
    flash[29 * 1024 + 1022] = 0xFF;
    flash[29 * 1024 + 1023] = 0xFF;
    std::fill(flash.begin() + 11 * 1024 + 512, flash.begin() + 12 * 1024, 0x0F);
    EXPECT_EQ(ReadFile(dir / "out.bin"), flash);
    EXPECT_FALSE(fs::exists(dir / "out.bin.tmp"));
}

// A reply delayed by 30000 ms must not block the TCP trigger port or the event loop.
TEST(SimProcess, DelayedRepliesDoNotHoldUpOtherTraffic) {
    SimProcess slow({"--address", "127.40.0.4", "--mode", "bootloader", "--delay", "30000"});
    ASSERT_TRUE(slow.ready()) << slow.Stderr();
    Client client("127.40.1.4", "127.40.0.4");
    client.Send({0x00});
    // The trigger port answers (with a close: no firmware runs) at once,
    // although a reply is pending for 30 s.
    EXPECT_EQ(Trigger("127.40.0.4", "#BLD"), std::optional<std::string>(""));
    // Receive(0) polls without waiting: the delayed reply is not there yet.
    EXPECT_FALSE(client.Receive(0));
    EXPECT_EQ(slow.Terminate(), 0);

    SimProcess sim({"--address", "127.40.0.5", "--mode", "bootloader", "--delay", "100"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    Client other("127.40.1.5", "127.40.0.5");
    // With a 100 ms delay, replies still come in request order: 01 80 is refused (page above 127),
    // 01 09 is accepted.
    other.Send({0x01, 0x80});
    other.Send({0x01, 0x09});
    EXPECT_EQ(other.Collect(2), (std::vector<Bytes>{{0x01}, {0x00}}));
    EXPECT_EQ(sim.Terminate(), 0);
}

// Fault flags, each reaching the target: requests and the datagrams expected
// for each.
struct FaultCase {
    // Also the test's name, through PrintTo and the name generator of the instantiation.
    std::string name;
    // The client uses 127.40.1.HOST, so each case has its own pair of addresses.
    int host; // 127.40.0.HOST
    std::vector<std::string> flags;
    std::vector<Bytes> requests;
    // REPLIES[i] is the exact list of datagrams for REQUESTS[i]; its size is how many Collect
    // waits for.
    std::vector<std::vector<Bytes>> replies;
};

// Lets gtest print a failing case by its name instead of dumping its bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SimFaultFlags : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SimFaultFlags, ShapeTheReplies) {
    const FaultCase& c = GetParam();
    const std::string address = "127.40.0." + std::to_string(c.host);
    const std::string own = "127.40.1." + std::to_string(c.host);
    std::vector<std::string> args{"--address", address, "--mode", "bootloader"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    SimProcess sim(args);
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    Client client(own, address);
    // Each request's replies are collected before the next request goes out, so a reply cannot be
    // counted against the wrong request.
    for (size_t i = 0; i < c.requests.size(); ++i) {
        client.Send(c.requests[i]);
        EXPECT_EQ(client.Collect(c.replies[i].size()), c.replies[i]) << "request " << i + 1;
    }
    EXPECT_EQ(sim.Terminate(), 0);
}

// Info reply of a blank flash with no --device-code given: zero reserved bytes, FF FF version, FF
// FF signature, code 0x85.
const Bytes kInfo{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x85};

// Drop 1 loses the first reply only; Duplicate takes a hex number and doubles reply 2; Truncate
// cuts the last byte; Oversize appends 0xEE; ForceAck accepts decimal and hex forms of the same
// COMMAND=REPLY; SilentAfter answers only the first request; Loss 1 loses everything. CorruptCrc
// 9: half 1 of 0xFF into blank page 9 gives CRC 0x2103, sent inverted as DE FC. PowerCut after 1:
// the first half write gets only its first acknowledgement, then nothing is answered.
INSTANTIATE_TEST_SUITE_P(
    Cli, SimFaultFlags,
    ::testing::Values(
        FaultCase{"Drop", 20, {"--drop-reply", "1"}, {{0x00}, {0x00}}, {{}, {kInfo}}},
        FaultCase{"Duplicate",
                  21,
                  {"--duplicate-reply", "0x2"},
                  {{0x00}, {0x00}},
                  {{kInfo}, {kInfo, kInfo}}},
        FaultCase{"Truncate",
                  22,
                  {"--truncate-reply", "1"},
                  {{0x00}},
                  {{Bytes(kInfo.begin(), kInfo.end() - 1)}}},
        FaultCase{"Oversize",
                  23,
                  {"--oversize-reply", "1"},
                  {{0x00}},
                  {{{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x85, 0xEE}}}},
        FaultCase{"ForceAck",
                  24,
                  {"--force-ack", "7=3", "--force-ack", "0x07=0x03"},
                  {{0x06, 0xA5, 0xF1}, {0x07, 0xC2, 0x3D}},
                  {{{0x00}}, {{0x03}}}},
        FaultCase{"SilentAfter", 25, {"--silent-after", "1"}, {{0x00}, {0x00}}, {{kInfo}, {}}},
        FaultCase{"LossOfAll", 26, {"--loss", "1", "--loss-seed", "7"}, {{0x00}}, {{}}},
        FaultCase{"CorruptCrc",
                  27,
                  {"--corrupt-crc", "9"},
                  {{0x06, 0xA5, 0xF1}, {0x01, 0x09}, HalfFrame(1, 0xFF)},
                  {{{0}}, {{0}}, {{0}, {0}, {0xDE, 0xFC}}}}, // 0x2103 inverted
        FaultCase{"PowerCutHalfway",
                  28,
                  {"--power-cut-after", "1", "--power-cut-halfway"},
                  {{0x06, 0xA5, 0xF1}, {0x01, 0x09}, HalfFrame(0, 0x00), {0x00}},
                  {{{0}}, {{0}}, {{0}}, {}}}),
    [](const auto& info) { return info.param.name; });

// With the cut after 2, half 0 is written in full and half 1 is written to its midpoint before
// everything goes silent.
TEST(SimProcess, PowerCutKeepsHalfAWriteInTheSavedFlash) {
    const TempDir dir("pwsim");
    SimProcess sim({"--address", "127.40.0.6", "--mode", "bootloader", "--power-cut-after", "2",
                    "--power-cut-halfway", "--flash-out", (dir / "out.bin").string()});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    Client client("127.40.1.6", "127.40.0.6");
    // Frames are sent without waiting; the simulator answers them in order.
    for (const Bytes& frame : {Bytes{0x06, 0xA5, 0xF1}, Bytes{0x01, 0x09}, HalfFrame(0, 0x00),
                               HalfFrame(1, 0x00), Bytes{0x00}}) {
        client.Send(frame);
    }
    EXPECT_EQ(client.Collect(5).size(), 5u) << "keys, page, half 0 (two), half 1 (first ack)";
    // After the cut no firmware runs, so the trigger is closed without an answer.
    EXPECT_EQ(Trigger("127.40.0.6", "#BLD"), std::optional<std::string>(""));
    EXPECT_EQ(sim.Terminate(), 0);
    const Bytes flash = ReadFile(dir / "out.bin");
    ASSERT_EQ(flash.size(), 128u * 1024);
    const auto page = flash.begin() + 9 * 1024;
    // 512 zero bytes from half 0 plus 256 from the first half of half 1; the last 256 bytes stay
    // FF.
    EXPECT_EQ(std::count(page, page + 1024, 0x00), 512 + 256);
    EXPECT_EQ(page[512 + 255], 0x00);
    EXPECT_EQ(page[512 + 256], 0xFF);
}

// Opens a pty pair; the slave side's path is what the simulator opens.
struct Pty {
    // grantpt and unlockpt must succeed before the slave path from ptsname can be opened; O_NOCTTY
    // keeps the master from becoming the test's controlling terminal.
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(master);
        unlockpt(master);
        slave = ptsname(master);
    }
    // A master set to -1 was closed by hand (the hang-up test), so it is not closed twice.
    ~Pty() {
        if (master >= 0) {
            close(master);
        }
    }
    int master = -1;
    std::string slave;
};

// Raw mode stops the terminal layer from echoing, translating CR/NL or holding bytes until a
// newline, so binary frames pass unchanged.
void MakeRaw(int fd) {
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
}

void WriteAll(int fd, const Bytes& bytes) {
    // An ASSERT in this void helper only returns from the helper; the calling test goes on with a
    // failure recorded.
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads COUNT bytes (or what arrives within 3 s).
Bytes ReadBytes(int fd, size_t count) {
    // Returns fewer than COUNT bytes if nothing arrives for 3 s or the read ends with EOF or an
    // error.
    Bytes data;
    while (data.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 3000) <= 0) {
            break;
        }
        uint8_t buffer[256];
        // Never asks for more than is still missing, so bytes after COUNT stay unread for the next
        // call.
        ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - data.size()));
        if (n <= 0) {
            break;
        }
        data.insert(data.end(), buffer, buffer + n);
    }
    return data;
}

// True only when nothing becomes readable within 300 ms; a poll error also gives false.
bool NothingToRead(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 300) == 0;
}

TEST(SimProcess, SpeaksTheBootloaderOnASerialLine) {
    const TempDir dir("pwsim");
    Pty pty;
    MakeRaw(pty.master);
    SimProcess sim({"--serial", pty.slave, "--flash-out", (dir / "out.bin").string(),
                    "--transcript", (dir / "transcript").string()});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();

    WriteAll(pty.master, {0x00});
    // Without --device-code the serial simulator reports the same blank info as kInfo.
    EXPECT_EQ(ReadBytes(pty.master, 9), kInfo);
    // Frames split and joined at will: the command byte tells the length.
    WriteAll(pty.master, {0x06, 0xA5});
    usleep(50000);
    // The bytes F1 complete the keys; then page 12 is selected, 0x04 is refused as a single byte
    // and the erase still parses: replies 00, 00, 01, 00.
    WriteAll(pty.master, {0xF1, 0x01, 0x0C, 0x04, 0x02});
    EXPECT_EQ(ReadBytes(pty.master, 4), (Bytes{0x00, 0x00, 0x01, 0x00}));
    Bytes frame = HalfFrame(1, 0x00);
    WriteAll(pty.master, Bytes(frame.begin(), frame.begin() + 300));
    usleep(50000);
    // The half frame arrives in two pieces 50 ms apart and is still read as one 514-byte frame.
    WriteAll(pty.master, Bytes(frame.begin() + 300, frame.end()));
    Bytes page(1024, 0xFF);
    std::fill(page.begin() + 512, page.end(), 0x00);
    const uint16_t crc = Kermit(page);
    // On the serial line replies are one byte stream: two acknowledgements, then the CRC high byte
    // and low byte.
    EXPECT_EQ(ReadBytes(pty.master, 4), (Bytes{0x00, 0x00, uint8_t(crc >> 8), uint8_t(crc)}));
    EXPECT_TRUE(NothingToRead(pty.master));
    // A frame left unfinished for over a second is dropped, so the line gets
    // back in step with the next request.
    WriteAll(pty.master, {0x03, 0x00, 0x11, 0x22});
    // 1.3 s is over the one-second limit, so the four bytes are dropped and the 0x00 after them
    // starts a new frame; the transcript holds no line for them.
    usleep(1300000);
    WriteAll(pty.master, {0x00});
    EXPECT_EQ(ReadBytes(pty.master, 9), kInfo);

    // The line hangs up: the simulator ends and saves the flash.
    close(pty.master);
    // Keeps ~Pty from closing the descriptor again.
    pty.master = -1;
    // Wait, not Terminate: the hang-up alone must end the simulator with 0.
    EXPECT_EQ(sim.Wait(), 0) << sim.Stderr();
    EXPECT_EQ(
        ReadLines(dir / "transcript"),
        (std::vector<std::string>{"00", "06 A5 F1", "01 0C", "04", "02", "03 01 +512", "00"}));
    const Bytes flash = ReadFile(dir / "out.bin");
    ASSERT_EQ(flash.size(), 128u * 1024);
    // Page 12 after the erase and half 1 of zeros: the first half stays FF and the second half is
    // 00.
    EXPECT_EQ(flash[12 * 1024 + 511], 0xFF);
    EXPECT_EQ(flash[12 * 1024 + 512], 0x00);
}

TEST(SimProcess, ServesAPtyOfItsOwn) {
    // With --serial-pty the simulator opens a pty itself and prints "pty <path>" as the first of
    // two stdout lines; substr(4) strips "pty ".
    SimProcess sim({"--serial-pty", "--device-code", "0x82"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    ASSERT_EQ(sim.lines().size(), 2u);
    ASSERT_EQ(sim.lines()[0].rfind("pty /dev/", 0), 0u) << sim.lines()[0];
    const std::string path = sim.lines()[0].substr(4);
    // The pty is opened and closed twice, so the simulator keeps serving after a client hangs up.
    for (int round = 0; round < 2; ++round) { // a client may come and go
        int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0) << path;
        WriteAll(fd, {0x00});
        const Bytes info = ReadBytes(fd, 9);
        ASSERT_EQ(info.size(), 9u);
        EXPECT_EQ(info[8], 0x82);
        close(fd);
    }
    EXPECT_EQ(sim.Terminate(), 0);
}

// With --loss 1 every reply is lost, but the requests are still handled: the keys sent before
// SIGUSR1 stay armed afterwards.
TEST(SimProcess, Sigusr1TurnsTheFaultsOffAndWritesTheFlash) {
    const TempDir dir("pwsim");
    SimProcess sim({"--address", "127.40.0.9", "--mode", "bootloader", "--loss", "1",
                    "--flash-out", (dir / "out.bin").string()});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    Client client("127.40.1.9", "127.40.0.9");
    client.Send({0x06, 0xA5, 0xF1});
    EXPECT_FALSE(client.Receive(300)) << "everything is lost";
    kill(sim.pid(), SIGUSR1);
    // The flash file must already exist when "faults off" appears.
    ASSERT_TRUE(sim.AwaitLine("faults off"));
    EXPECT_EQ(ReadFile(dir / "out.bin").size(), 128u * 1024) << "written before the line";
    client.Send({0x01, 0x0A});
    EXPECT_EQ(client.Receive(), std::optional<Bytes>(Bytes{0x00}));
    client.Send({0x02});
    EXPECT_EQ(client.Receive(), std::optional<Bytes>(Bytes{0x00}))
        << "the keys armed before the repair still count";
    EXPECT_EQ(sim.Terminate(), 0);
}

// --exit-after 3 ends the simulator after it answers request 3, and --late-reply 2=200 holds reply
// 2 back 200 ms; 190 ms leaves room for clock slack.
TEST(SimProcess, ExitAfterLeavesAClosedPortAndTheFlashWritten) {
    const TempDir dir("pwsim");
    SimProcess sim({"--address", "127.40.0.10", "--mode", "bootloader", "--exit-after", "3",
                    "--flash-out", (dir / "out.bin").string(), "--late-reply", "2=200"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    Client client("127.40.1.10", "127.40.0.10");
    client.Send({0x06, 0xA5, 0xF1});
    EXPECT_EQ(client.Receive(), std::optional<Bytes>(Bytes{0x00}));
    const auto sent = std::chrono::steady_clock::now();
    client.Send({0x01, 0x0A});
    EXPECT_EQ(client.Receive(), std::optional<Bytes>(Bytes{0x00}));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(190))
        << "request 2 answered late";
    client.Send({0x02});
    EXPECT_EQ(client.Receive(), std::optional<Bytes>(Bytes{0x00})) << "request 3 is answered";
    // The simulator exits by itself with 0 and has written the flash file.
    EXPECT_EQ(sim.Wait(), 0);
    const Bytes flash = ReadFile(dir / "out.bin");
    ASSERT_EQ(flash.size(), 128u * 1024);
    // Nobody listens any more: the next request meets a closed port.
    client.Send({0x00});
    EXPECT_FALSE(client.Receive(300));
}

// Each bad argument list must stop the simulator before ready, with exit code 1 or 2 and the named
// message on stderr; "too short" is 9 bytes against the 131072 (128 KiB) the flash needs.
TEST(SimProcess, RefusesBadArguments) {
    const TempDir dir("pwsim");
    std::ofstream(dir / "short.bin") << "too short";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{}, "exactly one of"},
        {{"--address", "127.40.0.7", "--serial", "/dev/null"}, "exactly one of"},
        {{"--address", "127.40.0.7", "--frobnicate"}, "unknown option --frobnicate"},
        {{"--address"}, "--address needs a value"},
        {{"--address", "127.40.0.7", "--device-code", "0x100"}, "--device-code"},
        {{"--address", "127.40.0.7", "--device-code", "12a"}, "--device-code"},
        {{"--address", "127.40.0.7", "--mode", "running"}, "--mode"},
        {{"--address", "127.40.0.7", "--reserved", "1,2,3"}, "--reserved"},
        {{"--address", "127.40.0.7", "--reserved", "1,2,3,4,5"}, "--reserved"},
        {{"--address", "127.40.0.7", "--loss", "1.5"}, "--loss"},
        {{"--address", "127.40.0.7", "--corrupt-crc", "128"}, "--corrupt-crc"},
        {{"--address", "127.40.0.7", "--late-reply", "3"}, "--late-reply: N=M"},
        {{"--address", "127.40.0.7", "--late-reply", "3=700000"}, "at most 600000 ms"},
        {{"--address", "127.40.0.7", "--replay-request", "5@5"}, "comes after request N"},
        {{"--address", "127.40.0.7", "--replay-request", "x@5"}, "--replay-request"},
        {{"--address", "127.40.0.7", "--exit-after", "-1"}, "--exit-after"},
        {{"--address", "not-an-address"}, "not an IPv4 address"},
        {{"--address", "127.40.0.7", "--flash-in", (dir / "short.bin").string()},
         "holds 9 bytes, not 131072"},
        {{"--address", "127.40.0.7", "--flash-in", (dir / "missing.bin").string()}, "cannot open"},
    };
    for (const auto& [args, message] : cases) {
        SimProcess sim(args);
        EXPECT_FALSE(sim.ready());
        const int code = sim.Wait();
        EXPECT_TRUE(code == 1 || code == 2) << code;
        EXPECT_NE(sim.Stderr().find(message), std::string::npos) << message;
    }
}

// The second simulator cannot bind UDP port 1024 on the same address and exits with 1 while the
// first keeps running.
TEST(SimProcess, RefusesAnAddressInUse) {
    SimProcess first({"--address", "127.40.0.8"});
    ASSERT_TRUE(first.ready());
    SimProcess second({"--address", "127.40.0.8"});
    EXPECT_FALSE(second.ready());
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(second.Stderr().find("cannot bind 127.40.0.8:1024"), std::string::npos);
    EXPECT_EQ(first.Terminate(), 0);
}

TEST(SimProcess, HelpNamesEveryOption) {
    SimProcess sim({"--help"});
    // --help prints to stdout and exits 0 without ever becoming ready.
    EXPECT_FALSE(sim.ready()) << "help only";
    EXPECT_EQ(sim.Wait(), 0);
    std::string help;
    for (const std::string& line : sim.lines()) {
        help += line + "\n";
    }
    // "--serial " and "--loss " carry a trailing space so they are not found merely as the start
    // of --serial-pty or --loss-seed.
    const char* options[] = {
        "--address",     "--serial ",        "--serial-pty",      "--baud",
        "--device-code", "--mode",           "--reserved",        "--flash-in",
        "--flash-out",   "--transcript",     "--verbose",         "--help",
        "--drop-reply",  "--delay",          "--duplicate-reply", "--corrupt-crc",
        "--force-ack",   "--truncate-reply", "--oversize-reply",  "--loss ",
        "--loss-seed",   "--silent-after",   "--power-cut-after", "--power-cut-halfway",
        "--late-reply",  "--replay-request", "--exit-after",      "SIGUSR1"};
    for (const char* option : options) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

} // namespace
