// What an operator's hands and surroundings do to pagewright-flash, against
// pagewright-sim as processes on 127.65.200.N .. 127.65.203.N (one address
// per case): files whose folders look like bank tags, records across 0x8000
// in every bank, data beyond the target's last page and on its signature
// bytes, a file too large to be firmware; each signal at each phase of a
// run; links planted in the state folder, also while a run writes there; and
// outputs that cannot be written. The target is a banked one (0x84) holding
// an older signed image.
#include "process_cases.h"
#include "sim_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace robustness {
namespace {

namespace fs = std::filesystem;
using testutil::ChildSetup;
using testutil::CommandProcess;
using testutil::CommandResult;
using testutil::SimProcess;

// The most cases RunAll runs at the same time.
constexpr size_t kWorkers = 8;

// The third part of the address is 200 + block and the last part is index + 1. Block 1, index 4
// gives 201 and 5, so the four test blocks never share a target.
std::string Address(int block, size_t index) {
    return "127.65." + std::to_string(200 + block) + "." + std::to_string(index + 1);
}

// The banked image's plain records with RECORD added before the end record.
std::string WithRecord(const std::string& record) {
    std::string plain = samples::PlainHex(BankedNext());
    // rfind finds the last end record. The new record and an LF go right before it, so it is the
    // last data record.
    const size_t end = plain.rfind(":00000001FF");
    return Encipher(plain.insert(end, record + "\n"));
}

// One target of a case: the simulator from the set's start flash, its flash
// and requests written into DIR.
class Target {
  public:
    // A 0x84 target in bootloader mode started from the set's start flash. EXTRA is appended to
    // the simulator's arguments, for example a reply delay.
    Target(const std::string& address, const FirmwareSet& set, const fs::path& dir,
           std::vector<std::string> extra = {})
        : dir_(dir) {
        fs::create_directories(dir);
        WriteFlashFile(dir / "start.bin", set.startFlash);
        std::vector<std::string> args{"--address",     address,
                                      "--device-code", "0x84",
                                      "--mode",        "bootloader",
                                      "--flash-in",    (dir / "start.bin").string(),
                                      "--flash-out",   (dir / "out.bin").string(),
                                      "--transcript",  (dir / "t.txt").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        sim_ = std::make_unique<SimProcess>(args);
        EXPECT_TRUE(sim_->ready()) << sim_->Stderr();
    }
    // Stops the simulator; its flash and requests.
    Flash Finish(std::vector<std::string>* requests = nullptr) {
        // The flash file and transcript are read only after the simulator is stopped.
        sim_->Terminate();
        if (requests != nullptr) {
            *requests = ReadLines(dir_ / "t.txt");
        }
        return ReadFlashFile(dir_ / "out.bin");
    }
    std::vector<std::string> RequestsSoFar() const { return ReadLines(dir_ / "t.txt"); }
    // The flash as it stands, the target running on (SIGUSR1 writes it; no
    // fault is set on these targets but the reply delay, which it turns off).
    Flash Snapshot() {
        kill(sim_->pid(), SIGUSR1);
        // Waits for the simulator's "faults off" line before reading, so the flash file has been
        // written by then.
        EXPECT_TRUE(sim_->AwaitLine("faults off"));
        return ReadFlashFile(dir_ / "out.bin");
    }

  private:
    fs::path dir_;
    std::unique_ptr<SimProcess> sim_;
};

// Runs RUN(case, index) for every case on up to kWorkers threads, adds the
// records to PART in the cases' order, writes it and expects no broken promise.
template <typename Case, typename Run>
void RunAll(const std::vector<Case>& cases, ReportPart& part, Run run) {
    // One slot per case. Workers fill them in any order, and they are added to PART in the cases'
    // order.
    std::vector<CaseRecord> records(cases.size());
    InParallel(cases.size(), kWorkers, [&](size_t i) { records[i] = run(cases[i], i); });
    for (CaseRecord& record : records) {
        part.Add(std::move(record));
    }
    part.Write();
    EXPECT_EQ(part.Totals().Broken(), 0u) << part.BrokenCases();
}

// Builds the command without --yes and without the file; each caller adds both.
std::vector<std::string> Flash84(const std::string& address, std::vector<std::string> args) {
    std::vector<std::string> command{PAGEWRIGHT_FLASH_PATH, "--address", address, "--json"};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// Last page 124 gives the 0x84 target's signature bytes. A wrong-sized flash counts as unsigned.
bool SignatureValid(const Flash& flash) {
    return flash.size() == pw::kFlashImageSize && flash[SignatureLower(124)] == 0xC2 &&
           flash[SignatureLower(124) + 1] == 0x3D;
}

// ---- files -----------------------------------------------------------------

struct FileCase {
    std::string name;
    std::string file;
    std::vector<std::string> args;
    bool accepted; // else refused: only the identification, the flash unchanged
    std::string note;
    // If set, RunFile creates an empty record file named for the target's address in the state
    // folder before the run.
    bool b02Due = false; // the state folder says a B02 part is due
};

CaseRecord RunFile(const FileCase& c, const FirmwareSet& set, const std::string& address,
                   const fs::path& dir) {
    Target target(address, set, dir);
    if (c.b02Due) {
        fs::create_directories(dir / "state");
        std::ofstream(dir / "state" / ("awaiting-B02-udp-" + address));
    }
    std::vector<std::string> args = c.args;
    // --yes goes first and the file path goes last, after the case's own arguments.
    args.insert(args.begin(), "--yes");
    args.push_back(c.file);
    const auto start = std::chrono::steady_clock::now();
    const CommandResult run = RunFlash(Flash84(address, args), dir / "state");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<std::string> requests;
    const Flash flash = target.Finish(&requests);
    const FlashState state = Inspect(flash, set);
    const Attempt attempt = AttemptOf(run);
    CaseRecord record;
    record.name = c.name;
    record.afterFault = c.note + "; flash: " +
                        (flash == set.startFlash ? std::string("unchanged") : state.Describe());
    char took[32];
    std::snprintf(took, sizeof took, " · %.1f s", seconds);
    record.report = attempt.text + took;
    // A refused file must leave a transcript of exactly "00".
    const bool onlyIdentified = requests == std::vector<std::string>{"00"};
    record.afterRetry =
        onlyIdentified ? "the identification only" : std::to_string(requests.size()) + " requests";
    record.wrongSignature = state.WrongSignature();
    record.bootloaderTouched = !state.bootloaderIntact || SelectsBootloaderPage(requests);
    if (c.accepted) {
        record.falseSuccess = attempt.success && !state.Updated();
        record.failedRecovery = !(attempt.success && state.Updated());
    } else {
        record.falseSuccess = attempt.success;
        record.failedRecovery = !onlyIdentified || flash != set.startFlash;
        // Only for refused files: the older signed image's signature must still be valid
        // afterwards.
        record.signatureErased = !SignatureValid(flash);
    }
    return record;
}

TEST(OperatorFiles, FoldersBanksAndTheTargetsLimits) {
    const testutil::TempDir dir("pwrobust");
    const FirmwareSet set = BankedSet(dir.path());
    const std::string good = Encipher(samples::PlainHex(BankedNext()));
    auto write = [&](const std::string& name, const std::string& bytes) {
        const fs::path path = dir.path() / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    };
    const std::vector<uint8_t> data16(16, 0x5A);
    std::vector<FileCase> cases;
    // The folder names only look like bank tags. Each file is named fw-0x84.hex, so it carries no
    // tag and must be downloaded.
    for (const char* folder : {"lab03", "web01", "b02", "B00 builds"}) {
        cases.push_back({std::string("the image in a folder named \"") + folder + "\"",
                         write(std::string(folder) + "/fw-0x84.hex", good),
                         {},
                         true,
                         "the tag is the file's own: none, so no bank"});
    }
    // One crossing record per bank tag B00..B03. Only the B02 case also has the state folder say a
    // B02 part is due (bank == 2).
    for (int bank = 0; bank <= 3; ++bank) {
        const std::string tag = "B0" + std::to_string(bank);
        cases.push_back(
            {"a record from 0x7FF8 across 0x8000, file tagged " + tag,
             write("fw-" + tag + "-crossing.hex", WithRecord(samples::Record(0x7FF8, 0, data16))),
             {},
             false,
             "the record would put bank data into the shared part",
             bank == 2});
    }
    // Two bytes from 0x7FFF cover 0x7FFF and 0x8000, the smallest crossing. The bank comes from
    // --bank instead of a file tag.
    cases.push_back({"a record across 0x8000 given --bank B03",
                     write("crossing.hex", WithRecord(samples::Record(0x7FFF, 0, {1, 2}))),
                     {"--bank", "B03"},
                     false,
                     "as with the tag"});
    cases.push_back({"data on page 127, beyond the last page 124 (B03 file, 0xFC00)",
                     write("fw-B03-beyond.hex", WithRecord(samples::Record(0xFC00, 0, data16))),
                     {},
                     false,
                     "refused where the device code is checked"});
    cases.push_back({"data on page 125, just beyond the last page (B03 file, 0xF400)",
                     write("fw-B03-next.hex", WithRecord(samples::Record(0xF400, 0, data16))),
                     {},
                     false,
                     "refused where the device code is checked"});
    // In a B03 file, 0xF3FE is the offset the paragraph below gives as the signature bytes 0x1F3FE
    // and 0x1F3FF.
    cases.push_back(
        {"data on the two signature bytes (B03 file, 0xF3FE)",
         write("fw-B03-signature.hex", WithRecord(samples::Record(0xF3FE, 0, {0x12, 0x34}))),
         {},
         false,
         "refused up front: the signature could never read back"});
    cases.push_back(
        {"the valid signature itself on its bytes (B03 file, 0xF3FE: C2 3D)",
         write("fw-B03-sealed.hex", WithRecord(samples::Record(0xF3FE, 0, {0xC2, 0x3D}))),
         {},
         false,
         "refused up front: a file never carries the signature"});
    {
        const std::string huge = write("huge.hex", good);
        // (64u << 20) + 1 = 67,108,865 bytes, one byte over 64 MB. The tail after the good text is
        // zero bytes.
        fs::resize_file(huge, (64u << 20) + 1); // sparse
        cases.push_back({"a good file padded to 64 MB + 1 byte (sparse)",
                         huge,
                         {},
                         false,
                         "refused before a byte is read"});
    }

    ReportPart part("31-hostile-files-operator", "hostile file",
                    "Hostile firmware files an operator meets: folders, banks, the target's "
                    "limits");
    part.Columns("what the file is, and the flash afterwards",
                 "what the operator gets (and how long it took)", "what reached the target");
    part.Paragraph("Each file is given to pagewright-flash --address A --yes --json FILE against "
                   "a 0x84 target (last page 124, signature bytes 0x1F3FE and 0x1F3FF) on "
                   "127.65.200.N holding an older signed image. A refused file must leave the "
                   "target as it was: only the identification sent, the flash unchanged, the "
                   "working signature kept (counted as erased for nothing otherwise).");
    // Block 0 of addresses; each case uses its own subdirectory.
    RunAll(cases, part, [&](const auto& c, size_t i) {
        return RunFile(c, set, Address(0, i), dir.path() / std::to_string(i));
    });
}

// ---- signals ---------------------------------------------------------------

enum class Phase { Question, Connect, Decode, Unlock, Pages, Signature, Lock };

// beforeErase marks the phases where the signature still valid at the start must still be valid
// after the signal.
struct PhaseSpec {
    Phase phase;
    const char* name;
    const char* request; // the request after which the signal comes (nullptr: see below)
    bool beforeErase;    // the old signature must survive
};

// Question and Decode have no request to wait for. RunSignal waits for text on standard error
// instead: the "[y/N]" prompt and "Target:".
const PhaseSpec kPhases[] = {
    {Phase::Question, "at the version question", nullptr, true},
    {Phase::Connect, "while identifying", "00", true},
    {Phase::Decode, "while decoding (a 48 MB file)", nullptr, true},
    {Phase::Unlock, "after the unlock", "06 A5 F1", true},
    {Phase::Pages, "during the pages", "03 00 +512", false},
    {Phase::Signature, "at the signature write", "07 C2 3D", false},
    {Phase::Lock, "at the final lock", "06 00 00", false},
};

// Polls DONE every 2 ms until it returns true or the deadline passes, and returns false on
// timeout. The default deadline is 60 s.
bool Await(const std::function<bool()>& done, int ms = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Requires an exact match of a whole transcript line.
bool HasRequest(const std::vector<std::string>& requests, const char* line) {
    return std::find(requests.begin(), requests.end(), line) != requests.end();
}

CaseRecord RunSignal(int signal, const PhaseSpec& phase, const FirmwareSet& set,
                     const std::string& bigFile, const std::string& address, const fs::path& dir) {
    // The target runs a newer version than the file (v9.9), so the question is
    // asked; the replies come 40 ms late, so each phase lasts a moment.
    FirmwareSet field = set;
    // The version bytes are set to 9 in the start flash and in the older image alike, so the older
    // image still matches the flash the target starts from.
    for (const uint32_t address : {pw::kFirmwareMajorAddress, pw::kFirmwareMinorAddress}) {
        field.startFlash[address] = 9;
        field.older.image.Store(address, 9);
    }
    // "--delay 40" delays every reply by 40 ms, which keeps each phase open long enough for the
    // signal.
    Target target(address, field, dir, {"--delay", "40"});
    const std::string file = phase.phase == Phase::Decode ? bigFile : set.next.path;
    const std::map<std::string, std::string> env{
        {"PAGEWRIGHT_STATE_DIR", (dir / "state").string()}};
    testutil::Terminal terminal;
    ChildSetup setup;
    std::vector<std::string> args{file};
    // The Question phase takes stdin from a pty and omits --yes, so the prompt waits for an answer
    // that never comes. Every other phase runs with --yes.
    if (phase.phase == Phase::Question) {
        setup.in = terminal.side();
    } else {
        args.insert(args.begin(), "--yes");
    }
    CommandResult first;
    {
        CommandProcess run(Flash84(address, args), env, setup);
        bool reached = false;
        if (phase.phase == Phase::Question) {
            reached = Await([&] { return run.Stderr().find("[y/N]") != std::string::npos; });
        } else if (phase.phase == Phase::Decode) {
            reached = Await([&] { return run.Stderr().find("Target:") != std::string::npos; });
        } else {
            reached = Await([&] { return HasRequest(target.RequestsSoFar(), phase.request); });
        }
        EXPECT_TRUE(reached) << phase.name << ": " << run.Stderr();
        run.Signal(signal);
        // The signalled run gets up to 180 s to stop before Wait returns.
        first.status = run.Wait(180000);
        first.out = run.Stdout();
        first.err = run.Stderr();
    }
    // The flash after the signal, then the operator's next plain attempt.
    const FlashState afterFirst = Inspect(target.Snapshot(), field);
    const CommandResult next = RunFlash(Flash84(address, {"--yes", set.next.path}), dir / "state");
    std::vector<std::string> requests;
    const FlashState afterNext = Inspect(target.Finish(&requests), field);
    CaseRecord record =
        Judge(std::string(strsignal(signal)) + " " + phase.name, AttemptOf(first), afterFirst,
              AttemptOf(next), afterNext, SelectsBootloaderPage(requests));
    // Judge does not set this field. It is set only for phases up to the unlock, where losing the
    // old signature would erase it for nothing.
    record.signatureErased = phase.beforeErase && !afterFirst.signatureValid;
    return record;
}

TEST(OperatorSignals, EachSignalAtEachPhase) {
    const testutil::TempDir dir("pwrobust");
    const FirmwareSet set = BankedSet(dir.path());
    // The good file with 48 MB after its end record: the counting pass reads it all.
    const std::string big = (dir.path() / "big.hex").string();
    fs::copy_file(set.next.path, big);
    fs::resize_file(big, 48u << 20);
    struct Case {
        int signal;
        const PhaseSpec* phase;
    };
    std::vector<Case> cases;
    // Five signals times seven phases gives 35 cases, each on its own block-1 address.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        for (const PhaseSpec& phase : kPhases) {
            cases.push_back({signal, &phase});
        }
    }
    ReportPart part("50-signals", "signal", "Signals at each phase of a run");
    part.Columns("flash after the signal", "the program's report", "next plain attempt");
    part.Paragraph(
        "pagewright-flash --address A --json FILE (--yes, but for the question, asked on a "
        "pty and left unanswered: the signal ends its wait) against a 0x84 target on 127.65.201.N "
        "that runs "
        "firmware 9.9 (so the version question is asked) and replies 40 ms late. The signal "
        "(to the process, as kill sends it; SIGPIPE as well) comes when the phase's request "
        "reaches the target, at the question, or once the target is identified for the "
        "decode of a 48 MB file. Then the same command without a signal. Up to the unlock "
        "the working signature must survive (counted as erased for nothing otherwise); after "
        "it, the run stops after the current step, locks the keys, and reports a failure; "
        "from the signature write on it completes.");
    RunAll(cases, part, [&](const auto& c, size_t i) {
        return RunSignal(c.signal, *c.phase, set, big, Address(1, i),
                         dir.path() / std::to_string(i));
    });
}

// ---- the state folder ------------------------------------------------------

struct StateCase {
    std::string name;
    std::string part; // "B01" or "B02"
    // Prepares the state folder STATE (VICTIM: the file a link points to).
    std::function<void(const fs::path& state, const fs::path& record, const fs::path& victim)>
        plant;
    bool race = false; // links planted again and again while the run goes on
};

// The run gets no retry and no flash comparison with the start. The verdict checks whether the
// victim file is unchanged and whether nothing was created at dir/created through a link.
CaseRecord RunState(const StateCase& c, const FirmwareSet& set, const std::string& address,
                    const fs::path& dir) {
    Target target(address, set, dir);
    const fs::path state = dir / "state";
    const fs::path record = state / ("awaiting-B02-udp-" + address);
    const fs::path victim = dir / "victim";
    const fs::path created = dir / "created";
    fs::create_directories(state);
    // owner_all leaves the folder to its owner only. Plant functions may widen this or replace the
    // folder entirely.
    fs::permissions(state, fs::perms::owner_all);
    std::ofstream(victim) << "keep";
    c.plant(state, record, victim);
    // The image is copied to a name carrying the case's part tag, B01 or B02.
    const std::string file = (dir / ("fw-" + c.part + ".hex")).string();
    fs::copy_file(set.next.path, file);

    // The race: once the pages are being written, the record's place gets a
    // link again and again, up to the moment the run writes its record.
    std::atomic<bool> done{false};
    std::thread racer;
    CommandResult run;
    {
        CommandProcess process(Flash84(address, {"--yes", file}),
                               {{"PAGEWRIGHT_STATE_DIR", state.string()}});
        if (c.race) {
            // Waits until the first "03 00 +512" page request appears, then keeps replacing the
            // record's path with a link to the victim every 100 µs until done is set.
            racer = std::thread([&] {
                const auto pages = [&] {
                    const auto requests = target.RequestsSoFar();
                    return std::find(requests.begin(), requests.end(), "03 00 +512") !=
                           requests.end();
                };
                while (!done && !pages()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                while (!done) {
                    // Errors are ignored: the path may be missing, or already be a link, in any
                    // round.
                    std::error_code ignored;
                    fs::remove(record, ignored);
                    fs::create_symlink(victim, record, ignored);
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            });
        }
        run.status = process.Wait(180000);
        run.out = process.Stdout();
        run.err = process.Stderr();
    }
    // done is set only after the process has been waited for, so the racer stops after the run.
    // join is skipped when no racer was started.
    done = true;
    if (racer.joinable()) {
        racer.join();
    }
    const FlashState after = Inspect(target.Finish(), set);
    std::string kept;
    // Reads the first word. Anything other than "keep", including an empty or missing file, counts
    // as changed.
    std::ifstream(victim) >> kept;
    CaseRecord result;
    result.name = c.name;
    result.afterFault = after.Describe();
    result.report = AttemptOf(run).text;
    result.afterRetry = std::string("victim ") + (kept == "keep" ? "untouched" : "CHANGED") +
                        (fs::exists(created) ? ", a file CREATED through a link" : "");
    result.falseSuccess = run.status == 0 && !after.Updated();
    result.wrongSignature = after.WrongSignature();
    // A stray write means the victim changed or a file appeared at dir/created through a link.
    result.strayWrite = kept != "keep" || fs::exists(created);
    return result;
}

TEST(OperatorState, LinksAndRacesInTheStateFolder) {
    const testutil::TempDir dir("pwrobust");
    const FirmwareSet set = BankedSet(dir.path());
    // Plants nothing. The race case relies only on the racer thread.
    const auto nothing = [](const fs::path&, const fs::path&, const fs::path&) {};
    const std::vector<StateCase> cases{
        {"a link to a user file in the record's place, before a B01 run", "B01",
         [](const fs::path&, const fs::path& record, const fs::path& victim) {
             fs::create_symlink(victim, record);
         }},
        {"a link to a file not yet there, before a B01 run", "B01",
         [](const fs::path&, const fs::path& record, const fs::path& victim) {
             fs::create_symlink(victim.parent_path() / "created", record);
         }},
        {"a link in the record's place, before a B02 run (which would clear it)", "B02",
         [](const fs::path&, const fs::path& record, const fs::path& victim) {
             fs::create_symlink(victim, record);
         }},
        {"the state folder a link to another folder", "B01",
         [](const fs::path& state, const fs::path&, const fs::path& victim) {
             // The state folder is replaced by a directory link to a sibling folder.
             fs::remove_all(state);
             fs::create_directories(victim.parent_path() / "elsewhere");
             fs::create_directory_symlink(victim.parent_path() / "elsewhere", state);
         }},
        {"a state folder others may write to", "B01",
         [](const fs::path& state, const fs::path&, const fs::path&) {
             // perms::all gives read, write and execute to owner, group and others.
             fs::permissions(state, fs::perms::all);
         }},
        {"links planted again and again while a B01 run goes on", "B01", nothing, true},
    };
    ReportPart part("51-state-folder", "state folder", "Links and races in the state folder");
    part.Columns("flash afterwards", "the program's report", "the files around it");
    part.Paragraph("pagewright-flash --address A --yes --json FILE with PAGEWRIGHT_STATE_DIR "
                   "a folder of the test's, where the two-part record of the target lives; a "
                   "link there must be refused, never followed: the file it points to stays "
                   "as it was and nothing is created through it.");
    RunAll(cases, part, [&](const auto& c, size_t i) {
        return RunState(c, set, Address(2, i), dir.path() / std::to_string(i));
    });
}

// ---- outputs ---------------------------------------------------------------

struct OutputCase {
    std::string name;
    // "B01" selects the copy named fw-B01.hex, which carries a part tag. An empty value selects
    // the untagged next image.
    std::string file; // "B01" or "" (the untagged image)
    std::vector<std::string> args;
    ChildSetup setup;
    // A path under /proc, where no record can be created.
    std::string stateDir;  // empty: the case's own
    bool mayReportSuccess; // success is allowed (when the target is updated)
};

TEST(OperatorOutputs, WhatCannotBeWrittenIsAFailure) {
    const testutil::TempDir dir("pwrobust");
    const FirmwareSet set = BankedSet(dir.path());
    const std::string b01 = (dir.path() / "fw-B01.hex").string();
    fs::copy_file(set.next.path, b01);
    ChildSetup fullOut;
    // Writes to /dev/full fail because the device reports no space.
    fullOut.out = "/dev/full";
    ChildSetup fullErr;
    fullErr.err = "/dev/full";
    const std::vector<OutputCase> cases{
        {"--json into /dev/full", "", {}, fullOut, "", false},
        {"the summary into /dev/full", "", {"--verbose"}, fullOut, "", false},
        {"standard error into /dev/full (the messages lost)", "", {}, fullErr, "", true},
        {"--reset refused: the B02 part is due", "B01", {"--reset"}, {}, "", false},
        {"the two-part record cannot be kept", "B01", {}, {}, "/proc/pagewright-state", false},
    };
    ReportPart part("52-outputs", "output", "Outputs that cannot be written");
    part.Columns("flash afterwards", "exit status and the program's report", "standard error");
    part.Paragraph("A run whose report, summary or two-part record cannot be written, or whose "
                   "asked-for reset is refused, must not end with status 0: a script would take "
                   "it for a complete update.");
    // Runs one case at a time, each on its own block-3 address and subdirectory.
    for (size_t i = 0; i < cases.size(); ++i) {
        const OutputCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const fs::path caseDir = dir.path() / ("out" + std::to_string(i));
        const std::string address = Address(3, i);
        Target target(address, set, caseDir);
        std::vector<std::string> command = Flash84(address, c.args);
        // When standard output is /dev/full and --verbose is given, --json is removed so the
        // summary, not the JSON report, is what fails to be written.
        if (!c.setup.out.empty() &&
            std::find(c.args.begin(), c.args.end(), "--verbose") != c.args.end()) {
            command.erase(std::find(command.begin(), command.end(), "--json"));
        }
        // --yes and the file go after the case's arguments.
        command.push_back("--yes");
        command.push_back(c.file.empty() ? set.next.path : b01);
        const std::string state = c.stateDir.empty() ? (caseDir / "state").string() : c.stateDir;
        const CommandResult run =
            testutil::RunCommand(command, {{"PAGEWRIGHT_STATE_DIR", state}}, 180000, c.setup);
        const FlashState after = Inspect(target.Finish(), set);
        CaseRecord record;
        record.name = c.name;
        record.afterFault = after.Describe();
        record.report = "exit " + std::to_string(run.status) + " · " + AttemptOf(run).text;
        const size_t line = run.err.rfind("pagewright-flash:");
        // The last "pagewright-flash:" message on standard error, up to 160 characters, or "-" if
        // there is none.
        record.afterRetry = line == std::string::npos ? "-" : run.err.substr(line, 160);
        // Exit status 0 is a false success unless the case allows success and the target really
        // holds the new signed image.
        record.falseSuccess = run.status == 0 && (!c.mayReportSuccess || !after.Updated());
        record.wrongSignature = after.WrongSignature();
        part.Add(record);
    }
    part.Write();
    EXPECT_EQ(part.Totals().Broken(), 0u) << part.BrokenCases();
}

} // namespace
} // namespace robustness
