// pagewright-flash against pagewright-sim as real processes: power cuts,
// transport faults over UDP on loopback (127.65.0.0/16, one address per case,
// cases in parallel) and over a pty. Each case runs the operator's command,
// judges the flash, repairs what went wrong (the link, or the power) and runs
// the same command again.
#include "port_namespace.h"
#include "process_cases.h"
#include "sim_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

namespace robustness {
namespace {

namespace fs = std::filesystem;
using testutil::CommandProcess;
using testutil::SimProcess;

// Simultaneous cases: they mostly wait for replies that do not come.
constexpr size_t kWorkers = 24;
// The late replies' delay; the next attempt waits as long.
constexpr int kLateMs = 1500;

// How the target is put right before the next plain attempt.
enum class Repair {
    FaultsOff,     // the link repaired (SIGUSR1), the target as it stands
    PowerCycle,    // the target stopped and started again from its flash
    RestartAfter,  // the target went away by itself; started again from its flash
    RestartAtOnce, // the target goes away during the attempt and is started again at once
};

struct WireCase {
    std::string name;
    std::vector<std::string> simArgs; // the fault
    Repair repair = Repair::FaultsOff;
    // How long the operator's next attempt comes after the first ends. A
    // reply the target sends late still arrives then; on a serial line it
    // would land in the next download, which then sees a reply too many and
    // fails safely (one more attempt completes). An operator does not retry
    // within half a second, so the late cases wait for it.
    int retryAfterMs = 0;
};

std::string Hex(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// A target of the case: the simulator on ADDRESS (or a pty when ADDRESS is
// empty) from FLASHIN, writing FLASHOUT and TRANSCRIPT.
std::unique_ptr<SimProcess> StartTarget(const std::string& address, const FirmwareSet& set,
                                        const fs::path& flashIn, const fs::path& flashOut,
                                        const fs::path& transcript,
                                        const std::vector<std::string>& faults) {
    std::vector<std::string> args;
    if (address.empty()) {
        args = {"--serial-pty"};
    } else {
        args = {"--address", address};
    }
    for (const std::string& arg :
         {std::string("--device-code"), Hex(set.next.deviceCode), std::string("--flash-in"),
          flashIn.string(), std::string("--flash-out"), flashOut.string(),
          std::string("--transcript"), transcript.string()}) {
        args.push_back(arg);
    }
    args.insert(args.end(), faults.begin(), faults.end());
    return std::make_unique<SimProcess>(args);
}

// The operator's command for the target SIM; over a pty, the port tree for
// it goes into PORTS.
std::vector<std::string> Command(const std::string& address, const SimProcess& sim,
                                 const FirmwareSet& set, const fs::path& ports) {
    return address.empty() ? FlashOverPty(ports, sim.ptyPath(), set.next.path)
                           : FlashOverUdp(address, set.next.path);
}

// Runs one case on ADDRESS (a pty when empty) in DIR. FIRSTREQUESTS, when
// given, gets the requests of the first attempt.
CaseRecord RunCase(const WireCase& c, const FirmwareSet& set, const std::string& address,
                   const fs::path& dir, std::vector<std::string>* firstRequests = nullptr) {
    fs::create_directories(dir);
    WriteFlashFile(dir / "start.bin", set.startFlash);
    const fs::path flash1 = dir / "flash1.bin";
    const fs::path flash2 = dir / "flash2.bin";
    std::unique_ptr<SimProcess> sim =
        StartTarget(address, set, dir / "start.bin", flash1, dir / "t1.txt", c.simArgs);
    if (!sim->ready()) {
        ADD_FAILURE() << c.name << ": the target did not start: " << sim->Stderr();
        return CaseRecord{c.name, "", "the target did not start", "", false, false, false, true};
    }
    std::unique_ptr<SimProcess> again;
    auto restart = [&] {
        sim->Wait(10000);
        again = StartTarget(address, set, flash1, flash2, dir / "t2.txt", {});
        EXPECT_TRUE(again->ready()) << c.name << ": " << again->Stderr();
    };

    // 1. The attempt while something goes wrong.
    testutil::CommandResult first;
    {
        CommandProcess run(Command(address, *sim, set, dir / "ports1"),
                           {{"PAGEWRIGHT_STATE_DIR", (dir / "state").string()}});
        while (c.repair == Repair::RestartAtOnce && !again && !run.Ended()) {
            if (sim->Wait(5) >= 0) {
                restart();
            }
        }
        first.status = run.Wait(180000);
        first.out = run.Stdout();
        first.err = run.Stderr();
    }
    if (firstRequests != nullptr) {
        *firstRequests = ReadLines(dir / "t1.txt");
    }

    // 2. Put right; the flash as it stands before the next attempt.
    fs::path afterFirstFile = flash1;
    switch (c.repair) {
    case Repair::FaultsOff:
        kill(sim->pid(), SIGUSR1);
        EXPECT_TRUE(sim->AwaitLine("faults off")) << c.name;
        break;
    case Repair::PowerCycle:
        sim->Terminate();
        restart();
        break;
    case Repair::RestartAfter:
        restart();
        break;
    case Repair::RestartAtOnce:
        if (!again) {
            restart();
        }
        kill(again->pid(), SIGUSR1);
        EXPECT_TRUE(again->AwaitLine("faults off")) << c.name;
        afterFirstFile = flash2;
        break;
    }
    const FlashState afterFirst = Inspect(ReadFlashFile(afterFirstFile), set);
    SimProcess& target = again ? *again : *sim;
    std::this_thread::sleep_for(std::chrono::milliseconds(c.retryAfterMs));

    // 3. The operator's next plain attempt: the same command.
    const testutil::CommandResult next =
        RunFlash(Command(address, target, set, dir / "ports2"), dir / "state");
    target.Terminate();
    const FlashState afterNext = Inspect(ReadFlashFile(again ? flash2 : flash1), set);
    std::vector<std::string> requests = ReadLines(dir / "t1.txt");
    for (const std::string& line : ReadLines(dir / "t2.txt")) {
        requests.push_back(line);
    }
    return Judge(c.name, AttemptOf(first), afterFirst, AttemptOf(next), afterNext,
                 SelectsBootloaderPage(requests));
}

// The requests of one clean run of the operator's command, from the target's
// transcript.
std::vector<std::string> CleanRequests(const FirmwareSet& set, const std::string& address,
                                       const fs::path& dir) {
    std::vector<std::string> requests;
    const CaseRecord clean = RunCase({"no fault", {}}, set, address, dir, &requests);
    EXPECT_FALSE(clean.Broken()) << clean.report;
    EXPECT_EQ(clean.report.rfind("success", 0), 0u) << clean.report;
    return requests;
}

// The request number (from 1) of the OCCURRENCEth request LINE (negative: from
// the end), or 0.
uint32_t RequestNumber(const std::vector<std::string>& requests, const std::string& line,
                       int occurrence = 1) {
    int seen = 0;
    const int n = static_cast<int>(requests.size());
    for (int k = 0; k < n; ++k) {
        const int i = occurrence > 0 ? k : n - 1 - k;
        if (requests[static_cast<size_t>(i)] == line && ++seen == std::abs(occurrence)) {
            return static_cast<uint32_t>(i + 1);
        }
    }
    return 0;
}

struct Position {
    std::string what;
    uint32_t request;
};

std::string At(const Position& p) {
    return " at request " + std::to_string(p.request) + " (" + p.what + ")";
}

// Reply faults, a target gone and a target restarting, at positions of the
// download that COMMAND makes (REQUESTS: its clean transcript).
std::vector<WireCase> WireMatrix(const std::vector<std::string>& requests, bool udp) {
    const std::vector<Position> positions{
        {"identification", RequestNumber(requests, "00", udp ? 2 : 1)},
        {"flash keys", RequestNumber(requests, "06 A5 F1")},
        {"signature page erase", RequestNumber(requests, "02")},
        {"signature erase", RequestNumber(requests, "08")},
        {"first half 0", RequestNumber(requests, "03 00 +512")},
        {"first half 1, with its CRC", RequestNumber(requests, "03 01 +512")},
        {"last half 1, with its CRC", RequestNumber(requests, "03 01 +512", -1)},
        {"signature write", RequestNumber(requests, "07 C2 3D")},
        {"signature read back", RequestNumber(requests, "00", -1)},
        {"flash lock", RequestNumber(requests, "06 00 00")},
    };
    std::vector<WireCase> cases;
    for (const Position& p : positions) {
        EXPECT_NE(p.request, 0u) << p.what;
        const std::string r = std::to_string(p.request);
        cases.push_back({"reply dropped" + At(p), {"--drop-reply", r}});
        cases.push_back({"reply 1500 ms late" + At(p),
                         {"--late-reply", r + "=1500"},
                         Repair::FaultsOff,
                         kLateMs});
        cases.push_back({"reply duplicated" + At(p), {"--duplicate-reply", r}});
        cases.push_back({"reply truncated" + At(p), {"--truncate-reply", r}});
        cases.push_back({"reply oversized" + At(p), {"--oversize-reply", r}});
        if (p.request > 1) {
            const std::string before = std::to_string(p.request - 1);
            cases.push_back({"target gone (port unreachable)" + At(p),
                             {"--exit-after", before},
                             Repair::RestartAfter});
            cases.push_back(
                {"target restarting" + At(p), {"--exit-after", before}, Repair::RestartAtOnce});
        }
    }
    return cases;
}

// Runs CASES in parallel over UDP from the address block BLOCK on.
void RunOverUdp(const std::vector<WireCase>& cases, const FirmwareSet& set, int block,
                const fs::path& dir, ReportPart& part) {
    std::vector<CaseRecord> records(cases.size());
    InParallel(cases.size(), kWorkers, [&](size_t i) {
        records[i] = RunCase(cases[i], set, CaseAddress(block, i), dir / std::to_string(i));
    });
    for (CaseRecord& record : records) {
        part.Add(std::move(record));
    }
}

TEST(TransportFaults, FaultMatrixOverUdp) {
    const testutil::TempDir dir("pwrobust");
    const FirmwareSet set = SmallSet(dir.path());
    ReportPart part("21-transport-udp", "transport",
                    "Transport faults over UDP on loopback (pagewright-flash against "
                    "pagewright-sim)");
    const std::vector<std::string> requests =
        CleanRequests(set, CaseAddress(2, 0), dir.path() / "clean");
    part.Paragraph("Each case: pagewright-flash --address A --trigger A --yes --json (A in "
                   "127.65.2.0/24 and up, one per case) against a target holding an older "
                   "signed image; the fault; then the link repaired (SIGUSR1: faults off) or "
                   "the target started again from its flash; then the same command again. "
                   "Request 1 is the probe after the bootload-mode request, 2 the "
                   "identification; a clean run makes " +
                   std::to_string(requests.size()) + " requests.");
    RunOverUdp(WireMatrix(requests, true), set, 2, dir.path(), part);
    part.Write();
    EXPECT_EQ(part.Totals().Broken(), 0u) << part.BrokenCases();
}

TEST(TransportFaults, RandomLossOverUdp) {
    const testutil::TempDir dir("pwrobust");
    const FirmwareSet set = SmallSet(dir.path());
    const size_t seeds = FullRun() ? 400 : 70;
    ReportPart part("22-transport-loss", "transport", "Seeded random loss of replies over UDP");
    part.Paragraph("Each reply unit is lost with the given chance (pagewright-sim --loss RATE "
                   "--loss-seed S, the same losses on every machine) during the first attempt; "
                   "then the link is repaired and the same command runs again. " +
                   std::to_string(seeds) + " seeds per rate.");
    std::vector<WireCase> cases;
    for (const char* rate : {"0.01", "0.05", "0.2"}) {
        for (size_t seed = 1; seed <= seeds; ++seed) {
            cases.push_back({std::string("loss ") + rate + " seed " + std::to_string(seed),
                             {"--loss", rate, "--loss-seed", std::to_string(seed)}});
        }
    }
    RunOverUdp(cases, set, 10, dir.path(), part);
    part.Write();
    EXPECT_EQ(part.Totals().Broken(), 0u) << part.BrokenCases();
}

// Power cuts over real processes: the target's power cut at flash operation
// K; the simulator stopped (its flash written) and started again from that
// flash; the same command again.
std::vector<WireCase> PowerCutCases(const std::vector<std::string>& operations, bool every) {
    // A handful: the first erase, the signature erase, the first half-page
    // program cut halfway, the first half 1 completed, the last half-page
    // program cut halfway, the signature write.
    const auto first = [&](const std::string& prefix) {
        for (uint32_t k = 1; k <= operations.size(); ++k) {
            if (operations[k - 1].rfind(prefix, 0) == 0) {
                return k;
            }
        }
        return 0u;
    };
    uint32_t lastProgram = 0;
    for (uint32_t k = 1; k <= operations.size(); ++k) {
        if (operations[k - 1].rfind("program", 0) == 0) {
            lastProgram = k;
        }
    }
    const uint32_t firstHalf1 = first("program") + 1;
    const std::vector<std::pair<uint32_t, bool>> handful{{1, false},
                                                         {first("erase signature"), false},
                                                         {first("program"), true},
                                                         {firstHalf1, false},
                                                         {lastProgram, true},
                                                         {first("write signature"), false}};
    std::vector<WireCase> cases;
    for (uint32_t k = 1; k <= operations.size(); ++k) {
        for (bool halfway : {false, true}) {
            const bool chosen = std::find(handful.begin(), handful.end(),
                                          std::make_pair(k, halfway)) != handful.end();
            if (!every && !chosen) {
                continue;
            }
            WireCase c{"op " + std::to_string(k) + " (" + operations[k - 1] + "), " +
                           (halfway ? "halfway" : "completed"),
                       {"--power-cut-after", std::to_string(k)},
                       Repair::PowerCycle};
            if (halfway) {
                c.simArgs.push_back("--power-cut-halfway");
            }
            cases.push_back(c);
        }
    }
    return cases;
}

// The flash operations of a clean download, from a clean run's transcript.
std::vector<std::string> Operations(const std::vector<std::string>& requests) {
    std::vector<std::string> operations;
    std::string page = "?";
    for (const std::string& line : requests) {
        if (line.rfind("01 ", 0) == 0) {
            page = std::to_string(std::stoul(line.substr(3), nullptr, 16));
        } else if (line == "02") {
            operations.push_back("erase page " + page);
        } else if (line.rfind("03 0", 0) == 0) {
            operations.push_back("program page " + page + " half " + line.substr(4, 1));
        } else if (line.rfind("07 ", 0) == 0) {
            operations.push_back("write signature");
        } else if (line == "08") {
            operations.push_back("erase signature");
        }
    }
    return operations;
}

TEST(PowerCuts, OverRealProcesses) {
    const testutil::TempDir dir("pwrobust");
    ReportPart part("11-power-cut-udp", "power cut",
                    "Power cuts over real processes (pagewright-flash against pagewright-sim "
                    "over UDP)");
    part.Paragraph("The simulator cuts its power at flash operation K (--power-cut-after K, "
                   "--power-cut-halfway for half a half-page program), is stopped (its flash "
                   "written) and started again from that flash (its firmware runs when the "
                   "signature is valid; the command's --trigger sends it into the bootloader), "
                   "and the same command runs again. CI runs a handful; scripts/robustness "
                   "--full every operation of the 0x85 sample, both ways.");
    // Every operation of SET (or a handful), over addresses from BLOCK on.
    const auto sweep = [&](const FirmwareSet& set, const std::string& name, bool every, int block) {
        const std::vector<std::string> operations =
            Operations(CleanRequests(set, CaseAddress(block, 0), dir.path() / ("clean " + name)));
        std::vector<WireCase> cases = PowerCutCases(operations, every);
        for (WireCase& c : cases) {
            c.name = name + " " + c.name;
        }
        RunOverUdp(cases, set, block, dir.path() / name, part);
    };
    sweep(SmallSet(dir.path()), "small image", false, 1);
    if (FullRun()) {
        sweep(SampleSet(dir.path()), "0x85 sample", true, 3);
    }
    part.Write();
    EXPECT_EQ(part.Totals().Broken(), 0u) << part.BrokenCases();
}

TEST(TransportFaults, FaultMatrixOverAPty) {
    if (!testutil::PortNamespacesWork()) {
        GTEST_SKIP() << "no mount namespace here to offer a pty as a serial port";
    }
    const testutil::TempDir dir("pwrobust");
    const FirmwareSet set = SmallSet(dir.path());
    const std::vector<std::string> requests = CleanRequests(set, "", dir.path() / "clean");
    ReportPart part("23-transport-pty", "transport",
                    "Transport faults over a pty (pagewright-flash --serial against "
                    "pagewright-sim --serial-pty)");
    part.Paragraph("pagewright-flash --serial ttyPW0 --yes --json runs in a mount namespace "
                   "where the simulator's pty is the serial port ttyPW0 "
                   "(tests/common/port_namespace.h). A byte stream has no datagrams: a reply "
                   "too many or too long stays in the line's buffer until the next download "
                   "discards it. Request 1 is the identification.");
    // A smaller matrix: every third reply fault (so each kind meets several
    // positions); no target restarts (a new simulator is a new pty).
    std::vector<WireCase> cases;
    size_t n = 0;
    for (const WireCase& c : WireMatrix(requests, false)) {
        if (c.repair == Repair::FaultsOff && n++ % 3 == 0) {
            cases.push_back(c);
        }
    }
    for (const char* seed : {"1", "2", "3", "4", "5", "6"}) {
        cases.push_back(
            {std::string("loss 0.05 seed ") + seed, {"--loss", "0.05", "--loss-seed", seed}});
    }
    cases.push_back({"power cut at op 4 (program page 9 half 0), halfway",
                     {"--power-cut-after", "4", "--power-cut-halfway"},
                     Repair::PowerCycle});
    std::vector<CaseRecord> records(cases.size());
    InParallel(cases.size(), 3, [&](size_t i) {
        records[i] = RunCase(cases[i], set, "", dir.path() / std::to_string(i));
    });
    for (CaseRecord& record : records) {
        part.Add(std::move(record));
    }
    part.Write();
    EXPECT_EQ(part.Totals().Broken(), 0u) << part.BrokenCases();
}

} // namespace
} // namespace robustness
