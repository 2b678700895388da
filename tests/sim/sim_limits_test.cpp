// pagewright-sim at its limits: floods of large datagrams, a process without
// free descriptors, flash files that are no files. Every test serves its own
// address 127.63.0.N and sends from 127.63.1.N.
#include "sim_peers.h"
#include "sim_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using simtest::Bytes;
using simtest::Client;
using simtest::ReadLines;
using simtest::Trigger;
using testutil::SimProcess;
using testutil::TempDir;

// A field of /proc/PID/status in kB ("VmRSS", "VmHWM"), or -1.
long StatusKb(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

struct FloodCase {
    std::string name;
    int host; // serves 127.63.0.HOST
    std::vector<std::string> flags;
    bool transcript;
    std::vector<Bytes> prelude; // sent before the flood
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class SimFlood : public ::testing::TestWithParam<FloodCase> {};

// 2000 datagrams of 65507 bytes (the largest a UDP datagram carries): the
// simulator keeps nothing of them, so its memory stays where it was after the
// first few, whatever its mode; with --transcript each is one short line in
// the file.
TEST_P(SimFlood, MemoryDoesNotGrowWithTheNumberOfRequests) {
    constexpr int kDatagrams = 2000;
    constexpr int kWarmUp = 50;
    // Before the records were bounded, this flood took the simulator from
    // 3 MB to 387 MB; a flat line leaves room for the allocator's moods.
    constexpr long kAllowedGrowthKb = 24 * 1024;

    const FloodCase& c = GetParam();
    const TempDir dir("pwsim");
    const std::string address = "127.63.0." + std::to_string(c.host);
    std::vector<std::string> args{"--address", address};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    if (c.transcript) {
        args.insert(args.end(), {"--transcript", (dir / "transcript").string()});
    }
    SimProcess sim(args);
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    Client client("127.63.1." + std::to_string(c.host), address);

    for (const Bytes& request : c.prelude) {
        client.Send(request);
    }
    Bytes frame(65507, 0x04); // an unknown command, refused for its length
    long baselineKb = 0;
    for (int i = 0; i < kDatagrams; ++i) {
        frame[1] = static_cast<uint8_t>(i);
        client.Send(frame);
        // A trigger request is handled after the datagram that came before
        // it, so none is lost to a full receive buffer, answered or not.
        ASSERT_EQ(Trigger(address, "?"), std::optional<std::string>("")) << i;
        if (i + 1 == kWarmUp) {
            baselineKb = StatusKb(sim.pid(), "VmRSS");
        }
    }
    const long peakKb = StatusKb(sim.pid(), "VmHWM");
    ASSERT_GT(baselineKb, 0);
    EXPECT_LT(peakKb - baselineKb, kAllowedGrowthKb)
        << "VmRSS " << baselineKb << " kB after " << kWarmUp << " datagrams, peak " << peakKb
        << " kB after " << kDatagrams;
    EXPECT_EQ(sim.Terminate(), 0) << sim.Stderr();

    if (c.transcript) {
        std::vector<std::string> lines = ReadLines(dir / "transcript");
        ASSERT_EQ(lines.size(), c.prelude.size() + kDatagrams);
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(c.prelude.size()));
        const std::string fill =
            " 04 04 04 04 04 04 04 04 04 04 04 04 04 04 04 04 04 04 04 04 04 04";
        EXPECT_EQ(lines[0], "04 00" + fill + " +65483");
        EXPECT_EQ(lines[255], "04 FF" + fill + " +65483");
        EXPECT_EQ(lines[256], lines[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SimFlood,
    ::testing::Values(
        FloodCase{"BootloaderWithTranscript", 1, {"--mode", "bootloader"}, true, {}},
        FloodCase{
            "BootloaderSilent", 2, {"--mode", "bootloader", "--silent-after", "0"}, false, {}},
        FloodCase{"Firmware", 3, {"--mode", "firmware"}, false, {}},
        FloodCase{"PoweredOff",
                  4,
                  {"--mode", "bootloader", "--power-cut-after", "1"},
                  true,
                  {{0x06, 0xA5, 0xF1}, {0x01, 0x09}, {0x02}}}),
    [](const auto& info) { return info.param.name; });

} // namespace
