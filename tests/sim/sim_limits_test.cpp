// pagewright-sim at its limits: floods of large datagrams, a process without
// free descriptors, flash files that are no files. Every test serves its own
// address 127.63.0.N and sends from 127.63.1.N.
#include "hostile_input.h"
#include "sim_peers.h"
#include "sim_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using simtest::Bytes;
using simtest::Client;
using simtest::ReadLines;
using simtest::Trigger;
using testutil::HostileInput;
using testutil::InputKind;
using testutil::SimProcess;
using testutil::TempDir;

// What --flash-in must hold: the whole 128 KB flash.
constexpr size_t kFlashBytes = 128 * 1024;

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

// --flash-in reads at most one byte more than the flash holds, whatever it is
// given, and names the file and the reason when it is not exactly the flash;
// a pipe that carries a whole flash image is as good as a file.
TEST(SimProcess, FlashInIsReadWithinBoundsOrRefusedWithItsReason) {
    const TempDir dir("pwsim");
    const std::string flash(kFlashBytes, '\x5A');
    const struct {
        InputKind kind;
        std::string content; // what a FIFO carries
        std::string why;     // after "PATH"; empty: the simulator starts
    } cases[] = {
        {InputKind::Directory, "", ": is a directory"},
        {InputKind::EndlessFifo, "", ": too large (more than 131072 bytes)"},
        {InputKind::DevZero, "", ": too large (more than 131072 bytes)"},
        {InputKind::HugeSparseFile, "", ": too large (17179869184 bytes, at most 131072)"},
        {InputKind::Unreadable, "", ": cannot open: Permission denied"},
        {InputKind::ShortFifo, "short", ": holds 5 bytes, not 131072"},
        {InputKind::ShortFifo, flash + "!", ": too large (more than 131072 bytes)"},
        {InputKind::ShortFifo, flash, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testutil::InputKindName(c.kind));
        HostileInput input(c.kind, dir.path(), c.content);
        if (!input.skipReason().empty()) {
            std::printf("skipped %s: %s\n", testutil::InputKindName(c.kind),
                        input.skipReason().c_str());
            continue;
        }
        SimProcess sim({"--address", "127.63.0.20", "--mode", "bootloader", "--flash-in",
                        input.path(), "--flash-out", (dir / "out.bin").string()});
        if (c.why.empty()) {
            ASSERT_TRUE(sim.ready()) << sim.Stderr();
            EXPECT_EQ(sim.Terminate(), 0);
            EXPECT_EQ(simtest::ReadFile(dir / "out.bin"), Bytes(flash.begin(), flash.end()));
            continue;
        }
        EXPECT_FALSE(sim.ready());
        EXPECT_EQ(sim.Wait(), 1);
        EXPECT_EQ(sim.Stderr(), "pagewright-sim: " + input.path() + c.why + "\n");
    }
}

// A --flash-out the simulator could not write at its end is refused at its
// start, so that no run is lost.
TEST(SimProcess, FlashOutIsCheckedAtStart) {
    const TempDir dir("pwsim");
    std::filesystem::create_directories(dir / "folder");
    const struct {
        std::string path;
        std::string why; // empty: the simulator starts
    } cases[] = {
        {(dir / "missing" / "out.bin").string(), ": no folder " + (dir / "missing").string()},
        {(dir / "folder").string(), ": a folder, not a file"},
        {(dir / "out.bin").string(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SimProcess sim({"--address", "127.63.0.21", "--mode", "bootloader", "--flash-out", c.path});
        if (c.why.empty()) {
            ASSERT_TRUE(sim.ready()) << sim.Stderr();
            EXPECT_EQ(sim.Terminate(), 0);
            EXPECT_EQ(std::filesystem::file_size(c.path), kFlashBytes);
            continue;
        }
        EXPECT_FALSE(sim.ready());
        EXPECT_EQ(sim.Wait(), 1);
        EXPECT_EQ(sim.Stderr(), "pagewright-sim: --flash-out " + c.path + c.why + "\n");
    }
}

// The descriptor numbers PID has open.
std::vector<int> Descriptors(pid_t pid) {
    std::vector<int> numbers;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        numbers.push_back(std::stoi(entry.path().filename().string()));
    }
    return numbers;
}

// User and system CPU time PID has used so far, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Fields after the command name in parentheses: state is the 3rd field,
    // utime the 14th, stime the 15th.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> values;
    for (std::string field; fields >> field;) {
        values.push_back(field);
    }
    if (values.size() < 13) {
        return -1;
    }
    return static_cast<double>(std::stoull(values[11]) + std::stoull(values[12])) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

int ConnectTo(const std::string& address, uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target = simtest::Endpoint(address, port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// With every descriptor it may have in use, connections wait in the trigger
// port's queue. The simulator waits for a descriptor to come free instead of
// asking for the pending connection again and again, and takes connections
// again once it has one.
TEST(SimProcess, OutOfDescriptorsItWaitsInsteadOfSpinning) {
    const std::string address = "127.63.0.30";
    SimProcess sim({"--address", address, "--mode", "firmware"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    // Room for two descriptors above those in use (and any gaps below them);
    // more connections than that.
    const std::vector<int> used = Descriptors(sim.pid());
    const int room = *std::max_element(used.begin(), used.end()) + 3;
    const int free = room - static_cast<int>(used.size());
    ASSERT_LE(free, 10) << "too many gaps to fill with connections";
    const rlimit limit{static_cast<rlim_t>(room), static_cast<rlim_t>(room)};
    ASSERT_EQ(prlimit(sim.pid(), RLIMIT_NOFILE, &limit, nullptr), 0) << std::strerror(errno);

    std::vector<int> clients;
    for (int i = 0; i < free + 6; ++i) {
        clients.push_back(ConnectTo(address, 5001));
        ASSERT_GE(clients.back(), 0) << i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double before = CpuSeconds(sim.pid());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double spent = CpuSeconds(sim.pid()) - before;
    ASSERT_GE(before, 0);
    EXPECT_LT(spent, 0.5) << "CPU seconds in 2 s with connections it cannot accept";

    for (int fd : clients) {
        close(fd);
    }
    EXPECT_EQ(Trigger(address, "#BLD"), std::optional<std::string>("OK"));
    EXPECT_EQ(sim.Terminate(), 0) << sim.Stderr();
}

} // namespace
