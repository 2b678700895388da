// The programmer's core in-process over the real udplane, against
// pagewright-sim on 127.65.5.N: the window's Open, identification, Browse...
// and Download, twice on the same socket. The link handle is the socket, so
// the test aims datagrams of another sender (127.65.6.N) at the port it has.
// The cases run one after the other: udplane's target address is
// process-wide.
#include "firmware_fixture.h"
#include "connection/connection.h"
#include "console_ports.h"
#include "firmware_files.h"
#include "flash_state.h"
#include "process_cases.h"
#include "sim_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace robustness {
namespace {

namespace fs = std::filesystem;
using testutil::SimProcess;

// A datagram of another sender, sent to the program's socket once the target
// has seen request AT.
struct Stray {
    // The stray waits until the target's transcript has at least AT lines, that is until the
    // target has logged request AT; with 0 it goes out at once.
    uint32_t at = 0;
    std::vector<uint8_t> bytes;
};

// One scenario: simArgs go to the simulator's first run only, repair says how the target is made
// fault-free between the two downloads, and the strays are sent in order during the first
// download.
struct UdpCoreCase {
    std::string name;
    std::vector<std::string> simArgs;
    // FaultsOff signals the running simulator to drop its faults; Restart waits for it to end and
    // starts a new one from the flash it wrote.
    enum class Repair { FaultsOff, Restart } repair = Repair::FaultsOff;
    std::vector<Stray> strays;
};

// The window's state for one link: what the dialog holds.
class Window {
  public:
    // The library is prepared before the link is opened, and the device is identified only after
    // the open; EXPECT rather than ASSERT records a failed step while the case still goes on to be
    // judged.
    explicit Window(const std::string& address) {
        pw::PrepareLinkLibrary(screen);
        EXPECT_EQ(pw::OpenLink(address, linkHandle, product, screen), pw::OpenOutcome::Opened);
        EXPECT_TRUE(identifier.IdentifyDevice());
    }
    ~Window() { pw::CloseLink(linkHandle, screen); }

    // The local port of the link's socket.
    uint16_t Port() const {
        // Asks the kernel for the address the link's socket is bound to; the port comes back in
        // network byte order, hence ntohs, and the stray sender aims at it.
        sockaddr_in local{};
        socklen_t length = sizeof local;
        getsockname(linkHandle, reinterpret_cast<sockaddr*>(&local), &length);
        return ntohs(local.sin_port);
    }

    // Runs one download and sums it up as success or failed, followed by each message box and
    // error recorded during this call only, e.g. a failed run that showed a box "Retry" reads
    // failed · "Retry". Two yes answers are queued for the screen and cleared afterwards, so none
    // is left for the next download.
    Attempt Download() {
        const size_t before = screen.events.size();
        screen.answers.assign(2, true);
        const pw::DownloadResult result =
            pw::DownloadFirmware(firmware, {linkHandle, deviceInfo, lastPage, identifier},
                                 {fileKind, awaitingB02}, screen.Ports());
        screen.answers.clear();
        Attempt attempt;
        attempt.success = result == pw::DownloadResult::Complete;
        attempt.text = attempt.success ? "success" : "failed";
        for (size_t i = before; i < screen.events.size(); ++i) {
            const std::string& event = screen.events[i];
            // rfind at position 0 is a starts-with test; the prefix is cut off before the text is
            // quoted.
            if (event.rfind("box: ", 0) == 0) {
                attempt.text += " · \"" + event.substr(5) + "\"";
            } else if (event.rfind("Error: ", 0) == 0) {
                attempt.text += " · Error: \"" + event.substr(7) + "\"";
            }
        }
        return attempt;
    }

    // Holds the recorded events, the queued answers and the file that Browse picks, and supplies
    // the ports the core calls.
    firmware_test::Screen screen;
    LK_HANDLE linkHandle = LK_INVALID_HANDLE;
    pw::DeviceInfo deviceInfo;
    uint8_t lastPage = pw::kFirstApplicationPage;
    // Declared after linkHandle, deviceInfo and lastPage, so those are initialized before it is
    // built from them; moving it above them would build it from uninitialized members.
    pw::LinkIdentifier identifier{linkHandle, deviceInfo, lastPage};
    std::string product;
    pw::LoadedFirmware firmware;
    // fileKind and awaitingB02 go together to ChooseFirmwareFile and then to DownloadFirmware, so
    // both calls see the same fields.
    int fileKind = 0;
    int awaitingB02 = 0;
};

// Sends each stray from ADDRESS to PORT once TRANSCRIPT has reached its request.
class StraySender {
  public:
    // The thread starts in the constructor. It binds to ADDRESS with port 0, so the kernel picks
    // the source port, and sends to PORT at that same address.
    StraySender(std::vector<Stray> strays, const std::string& address, uint16_t port,
                fs::path transcript)
        : thread_([this, strays, address, port, transcript] {
              const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
              sockaddr_in from{};
              from.sin_family = AF_INET;
              from.sin_addr.s_addr = inet_addr(address.c_str());
              bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
              sockaddr_in to = from;
              to.sin_port = htons(port);
              for (const Stray& stray : strays) {
                  // Polls the transcript every 200 µs; once stop_ is set the wait ends and any
                  // remaining strays go out at once, so the join cannot hang on a request the
                  // target never reached.
                  while (!stop_ && ReadLines(transcript).size() < stray.at) {
                      std::this_thread::sleep_for(std::chrono::microseconds(200));
                  }
                  sendto(fd, stray.bytes.data(), stray.bytes.size(), 0,
                         reinterpret_cast<sockaddr*>(&to), sizeof to);
              }
              close(fd);
          }) {}
    ~StraySender() {
        stop_ = true;
        thread_.join();
    }

  private:
    // Atomic because the thread reads it while the destructor writes it; declared before thread_
    // so it is initialized before the thread starts.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One simulator run in bootloader mode with device code 0x81, reading flash from IN, writing it to
// OUT and logging each request to TRANSCRIPT.
std::vector<std::string> SimArgs(const std::string& address, const fs::path& in,
                                 const fs::path& out, const fs::path& transcript) {
    return {"--address",   address,      "--device-code", "0x81",
            "--mode",      "bootloader", "--flash-in",    in.string(),
            "--flash-out", out.string(), "--transcript",  transcript.string()};
}

// Index i gives target 127.65.5.(i+1) and stray sender 127.65.6.(i+1), e.g. index 0 gives .1 for
// both.
CaseRecord RunUdpCore(const UdpCoreCase& c, const FirmwareSet& set, size_t index,
                      const fs::path& dir) {
    const std::string address = "127.65.5." + std::to_string(index + 1);
    const std::string strayAddress = "127.65.6." + std::to_string(index + 1);
    fs::create_directories(dir);
    WriteFlashFile(dir / "start.bin", set.startFlash);
    std::vector<std::string> args =
        SimArgs(address, dir / "start.bin", dir / "flash1.bin", dir / "t1.txt");
    args.insert(args.end(), c.simArgs.begin(), c.simArgs.end());
    auto sim = std::make_unique<SimProcess>(args);
    EXPECT_TRUE(sim->ready()) << sim->Stderr();

    Window window(address);
    // The fake screen hands this path to Browse..., so set.next is the firmware chosen.
    window.screen.file = set.next.path;
    EXPECT_EQ(pw::ChooseFirmwareFile(window.firmware, window.deviceInfo,
                                     {window.fileKind, window.awaitingB02}, window.screen.Ports()),
              pw::BrowseResult::Accepted);

    Attempt first;
    {
        const StraySender strays(c.strays, strayAddress, window.Port(), dir / "t1.txt");
        first = window.Download();
    }
    fs::path finalFlash = dir / "flash1.bin";
    // FaultsOff waits for the simulator to print faults off after SIGUSR1; Restart lets the old
    // process end first, then a fault-free one on the same address reads flash1.bin and writes
    // flash2.bin and t2.txt.
    if (c.repair == UdpCoreCase::Repair::FaultsOff) {
        kill(sim->pid(), SIGUSR1);
        EXPECT_TRUE(sim->AwaitLine("faults off"));
    } else {
        sim->Wait(10000);
        sim = std::make_unique<SimProcess>(
            SimArgs(address, dir / "flash1.bin", dir / "flash2.bin", dir / "t2.txt"));
        EXPECT_TRUE(sim->ready()) << sim->Stderr();
        finalFlash = dir / "flash2.bin";
    }
    // The flash after the first attempt is read from flash1.bin whichever repair was used.
    const FlashState afterFirst = Inspect(ReadFlashFile(dir / "flash1.bin"), set);
    // The same Download again, on the same socket.
    const Attempt next = window.Download();
    sim->Terminate();
    // Requests of both runs in order; t2.txt is written only in the Restart case.
    std::vector<std::string> requests = ReadLines(dir / "t1.txt");
    for (const std::string& line : ReadLines(dir / "t2.txt")) {
        requests.push_back(line);
    }
    // Judged on both attempts, the flash after each, and whether the requests of both runs select
    // the bootloader page.
    return Judge(c.name, first, afterFirst, next, Inspect(ReadFlashFile(finalFlash), set),
                 SelectsBootloaderPage(requests));
}

TEST(TransportFaults, OverTheRealUdplaneInProcess) {
    const testutil::TempDir dir("pwrobust");
    const FirmwareSet set = SmallSet(dir.path());
    // Requests as the target counts them: 1 the identification, 2 the keys, 8
    // and 9 the halves of page 9, 17 the last half 1, 18 the signature write,
    // 19 its read-back, 20 the lock.
    const std::vector<UdpCoreCase> cases{
        {"stray 00 from another sender at request 2 (keys)", {}, {}, {{2, {0x00}}}},
        {"stray 01 from another sender at request 8 (first half 0)", {}, {}, {{8, {0x01}}}},
        {"stray of 2 bytes at request 9 (first half 1)", {}, {}, {{9, {0x12, 0x34}}}},
        {"stray of 600 bytes at request 18 (signature write)",
         {},
         {},
         {{18, std::vector<uint8_t>(600, 0xAA)}}},
        {"strays of 9 bytes at requests 17 and 19",
         {},
         {},
         {{17, std::vector<uint8_t>(9, 0x00)}, {19, std::vector<uint8_t>(9, 0x00)}}},
        {"reply 1500 ms late at request 9 (first half 1)", {"--late-reply", "9=1500"}, {}, {}},
        {"reply duplicated at request 2 (keys)", {"--duplicate-reply", "2"}, {}, {}},
        {"reply oversized at request 19 (read-back)", {"--oversize-reply", "19"}, {}, {}},
        {"target gone after request 11 (port unreachable), then back",
         {"--exit-after", "11"},
         UdpCoreCase::Repair::Restart,
         {}},
    };
    ReportPart part("24-transport-udp-core", "transport",
                    "Transport faults over the real udplane, core in-process");
    part.Paragraph("The window's Open, Browse... and Download in the test process over "
                   "libudplane against pagewright-sim on 127.65.5.N (target in its bootloader, "
                   "holding an older signed image), then the same Download again on the same "
                   "socket. Strays come from another socket on 127.65.6.N, aimed at the port "
                   "getsockname gives for the link handle, once the target's transcript shows "
                   "the request named. With udplane's flush doing nothing, as it did, 7 of "
                   "these 9 next attempts failed (measured when the flush was changed): the "
                   "leftover datagram made every reply of the next download one request late.");
    // Each case gets directory dir/i and index i, which also picks its addresses.
    for (size_t i = 0; i < cases.size(); ++i) {
        part.Add(RunUdpCore(cases[i], set, i, dir.path() / std::to_string(i)));
    }
    part.Write();
    EXPECT_EQ(part.Totals().Broken(), 0u) << part.BrokenCases();
}

} // namespace
} // namespace robustness
