// pagewright-sim: a simulated target for the programmer. It serves the
// bootloader on UDP port 1024 and the running firmware's trigger on TCP port
// 5001 of one address, or the bootloader on a serial line or a pty.
#include "event_loop.h"
#include "front_ends.h"
#include "input_file.h"
#include "target.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char kHelp[] = R"(Usage: pagewright-sim --address A [options]
       pagewright-sim --serial PATH | --serial-pty [options]

A simulated flash target with a resident bootloader. With --address it serves
the bootloader on UDP port 1024 and the running firmware's bootload-mode
trigger on TCP port 5001 of address A, replying to each datagram's sender.
Use loopback addresses (127.x.y.z) outside a network namespace made for it.
It prints "ready" on standard output once it listens, and ends on SIGINT or
SIGTERM (writing --flash-out). Numbers are decimal or 0x-prefixed hex.

Target:
  --address A            IPv4 address to serve UDP 1024 and TCP 5001 on
  --serial PATH          serve the bootloader on the serial line or pty PATH
                         (raw, 8N1) instead of the network; ends when the line
                         hangs up
  --serial-pty           make a pty pair, serve its master side and print
                         "pty PATH" (the side to open) before "ready"
  --baud N               serial speed (default 115200)
  --device-code X        device code reported by the bootloader (default 0x85);
                         its last page holds the signature: 0x81,0x82 -> 29,
                         0x83 -> 62, 0x84 -> 124, 0x85 -> 126, others -> 127
  --mode firmware|bootloader
                         start mode (default: firmware when the loaded flash
                         holds a valid signature, else bootloader; a serial
                         target starts in the bootloader unless told otherwise)
  --reserved B0,B1,B2,B3 the four reserved bytes of the device information
  --flash-in FILE        load the flash from FILE (exactly 131072 bytes; a
                         pipe will do); default: all erased (0xFF)
  --flash-out FILE       write the flash to FILE at exit
  --transcript FILE      write one line per request to FILE as it comes
  -v, --verbose          log one line per request to standard error
  -h, --help             show this text

Faults (requests and flash operations are counted from 1):
  --drop-reply N         send no reply to request N
  --delay MS             send every reply unit MS milliseconds late
  --duplicate-reply N    send each reply unit of request N twice
  --corrupt-crc PAGE     report a wrong CRC for page PAGE
  --force-ack CMD[=V]    answer command CMD with the single acknowledgement V
                         (default 0x01) and do not carry it out
  --truncate-reply N     each reply unit of request N loses its last byte
  --oversize-reply N     each reply unit of request N gains a byte (0xEE)
  --loss RATE            lose each reply unit with chance RATE (0..1)
  --loss-seed SEED       seed of that loss (default 1)
  --silent-after N       neither answer nor act on any request after the Nth
  --power-cut-after N    cut the power at flash operation N (erase page,
                         program half page, write or erase signature): the
                         flash keeps what was done and nothing answers again
  --power-cut-halfway    a half-page program cut by the power keeps only its
                         first 256 bytes
  --late-reply N=MS      send the reply units of request N MS milliseconds late
  --replay-request N@M   deliver request N a second time just before request M,
                         as a datagram the network duplicated and held back:
                         carried out and answered (not counted as a request)
  --exit-after N         after answering request N, write --flash-out and end:
                         the target is gone (UDP requests meet a closed port)

Signals: SIGINT or SIGTERM end the program; SIGUSR1 turns every fault off
(the link repaired; the flash and a power cut stay), writes --flash-out and
prints "faults off".
)";

int g_signalPipe[2] = {-1, -1};

// What a signal asks of the event loop, as the byte it writes to the pipe.
constexpr char kSignalStop = 1;
constexpr char kSignalFaultsOff = 2;

void OnSignal(int signal) {
    const int saved = errno;
    const char byte = signal == SIGUSR1 ? kSignalFaultsOff : kSignalStop;
    [[maybe_unused]] ssize_t n = write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

struct Config {
    std::string address;
    std::string serialPath;
    bool serialPty = false;
    unsigned baud = 115200;
    std::string flashIn;
    std::string flashOut;
    std::string transcript;
    bool verbose = false;
    std::optional<uint32_t> exitAfter;
    pwsim::Options options;
};

int Usage(const std::string& message) {
    std::fprintf(stderr, "pagewright-sim: %s\nTry 'pagewright-sim --help'.\n", message.c_str());
    return 2;
}

bool Number(const std::string& text, uint64_t max, uint64_t& value, std::string& error,
            const std::string& flag) {
    if (!pwsim::ParseNumber(text, max, value)) {
        error = flag + ": not a number from 0 to " + std::to_string(max) + ": '" + text + "'";
        return false;
    }
    return true;
}

// "N<SEPARATOR>M" as two numbers up to MAX.
bool NumberPair(const std::string& text, char separator, uint64_t max, uint64_t& first,
                uint64_t& second, std::string& error, const std::string& flag) {
    const size_t at = text.find(separator);
    if (at == std::string::npos) {
        error = flag + ": N" + separator + "M, not '" + text + "'";
        return false;
    }
    return Number(text.substr(0, at), max, first, error, flag) &&
           Number(text.substr(at + 1), max, second, error, flag);
}

// Fills CONFIG from the arguments. Returns -1 to go on, else an exit code.
int Parse(int argc, char** argv, Config& config) {
    pwsim::FaultPlan& faults = config.options.faults;
    std::string error;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = flag + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        auto number = [&](uint64_t max, uint64_t& out) {
            std::string text;
            return value(text) && Number(text, max, out, error, flag);
        };
        uint64_t n = 0;
        std::string text;
        bool ok = true;
        if (flag == "-h" || flag == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (flag == "-v" || flag == "--verbose") {
            config.verbose = true;
        } else if (flag == "--address") {
            ok = value(config.address);
        } else if (flag == "--serial") {
            ok = value(config.serialPath);
        } else if (flag == "--serial-pty") {
            config.serialPty = true;
        } else if (flag == "--baud") {
            ok = number(4000000, n);
            config.baud = static_cast<unsigned>(n);
        } else if (flag == "--device-code") {
            ok = number(0xFF, n);
            config.options.deviceCode = static_cast<uint8_t>(n);
        } else if (flag == "--mode") {
            ok = value(text);
            if (ok && text == "firmware") {
                config.options.startMode = pwsim::Mode::Firmware;
            } else if (ok && text == "bootloader") {
                config.options.startMode = pwsim::Mode::Bootloader;
            } else if (ok) {
                error = "--mode: 'firmware' or 'bootloader', not '" + text + "'";
                ok = false;
            }
        } else if (flag == "--reserved") {
            ok = value(text);
            size_t start = 0;
            for (int b = 0; ok && b < 4; ++b) {
                const size_t comma = text.find(',', start);
                const bool last = b == 3;
                if (last != (comma == std::string::npos)) {
                    error = "--reserved: four bytes separated by commas, not '" + text + "'";
                    ok = false;
                    break;
                }
                ok = Number(text.substr(start, last ? std::string::npos : comma - start), 0xFF, n,
                            error, flag);
                config.options.reserved[b] = static_cast<uint8_t>(n);
                start = comma + 1;
            }
        } else if (flag == "--flash-in") {
            ok = value(config.flashIn);
        } else if (flag == "--flash-out") {
            ok = value(config.flashOut);
        } else if (flag == "--transcript") {
            ok = value(config.transcript);
        } else if (flag == "--drop-reply") {
            ok = number(UINT32_MAX, n);
            faults.dropReplyTo = static_cast<uint32_t>(n);
        } else if (flag == "--delay") {
            ok = number(600000, n);
            faults.replyDelayMs = static_cast<uint32_t>(n);
        } else if (flag == "--duplicate-reply") {
            ok = number(UINT32_MAX, n);
            faults.duplicateReplyTo = static_cast<uint32_t>(n);
        } else if (flag == "--corrupt-crc") {
            ok = number(127, n);
            faults.corruptCrcOfPage = static_cast<uint8_t>(n);
        } else if (flag == "--force-ack") {
            ok = value(text);
            const size_t equals = text.find('=');
            ok = ok && Number(text.substr(0, equals), 0xFF, n, error, flag);
            faults.forcedAckCommand = static_cast<uint8_t>(n);
            if (ok && equals != std::string::npos) {
                ok = Number(text.substr(equals + 1), 0xFF, n, error, flag);
                faults.forcedAckValue = static_cast<uint8_t>(n);
            }
        } else if (flag == "--truncate-reply") {
            ok = number(UINT32_MAX, n);
            faults.truncateReplyTo = static_cast<uint32_t>(n);
        } else if (flag == "--oversize-reply") {
            ok = number(UINT32_MAX, n);
            faults.oversizeReplyTo = static_cast<uint32_t>(n);
        } else if (flag == "--loss") {
            ok = value(text);
            char* end = nullptr;
            const double rate = ok ? std::strtod(text.c_str(), &end) : 0.0;
            if (ok && (text.empty() || *end != '\0' || !(rate >= 0.0 && rate <= 1.0))) {
                error = "--loss: a chance from 0 to 1, not '" + text + "'";
                ok = false;
            }
            faults.lossRate = rate;
        } else if (flag == "--loss-seed") {
            ok = number(UINT64_MAX, n);
            faults.lossSeed = n;
        } else if (flag == "--silent-after") {
            ok = number(UINT32_MAX, n);
            faults.silentAfter = static_cast<uint32_t>(n);
        } else if (flag == "--power-cut-after") {
            ok = number(UINT32_MAX, n);
            faults.powerCutAfterFlashOp = static_cast<uint32_t>(n);
        } else if (flag == "--power-cut-halfway") {
            faults.powerCutHalfway = true;
        } else if (flag == "--late-reply") {
            uint64_t ms = 0;
            ok = value(text) && NumberPair(text, '=', UINT32_MAX, n, ms, error, flag);
            if (ok && ms > 600000) {
                error = flag + ": at most 600000 ms, not " + std::to_string(ms);
                ok = false;
            }
            faults.lateReplyTo = static_cast<uint32_t>(n);
            faults.lateReplyMs = static_cast<uint32_t>(ms);
        } else if (flag == "--replay-request") {
            uint64_t before = 0;
            ok = value(text) && NumberPair(text, '@', UINT32_MAX, n, before, error, flag);
            if (ok && before <= n) {
                error = flag + ": request M comes after request N, not '" + text + "'";
                ok = false;
            }
            faults.replayRequest = static_cast<uint32_t>(n);
            faults.replayBefore = static_cast<uint32_t>(before);
        } else if (flag == "--exit-after") {
            ok = number(UINT32_MAX, n);
            config.exitAfter = static_cast<uint32_t>(n);
        } else {
            error = "unknown option '" + flag + "'";
            ok = false;
        }
        if (!ok) {
            return Usage(error);
        }
    }
    const int places = !config.address.empty() + !config.serialPath.empty() + config.serialPty;
    if (places != 1) {
        return Usage("give exactly one of --address, --serial and --serial-pty");
    }
    return -1;
}

// The flash file must hold exactly the flash: no more than one byte beyond
// it is ever read, whatever PATH is.
bool LoadFlash(const std::string& path, std::vector<uint8_t>& flash, std::string& error) {
    if (!pwtools::ReadWholeInput(path, pwsim::kFlashSize, flash, error)) {
        return false;
    }
    if (flash.size() != pwsim::kFlashSize) {
        error = path + ": holds " + std::to_string(flash.size()) + " bytes, not " +
                std::to_string(pwsim::kFlashSize);
        return false;
    }
    return true;
}

// Whether PATH can take the flash at exit: not a folder, and its folder there
// and writable. Checked at start, so that a run is not lost at its end.
bool FlashOutWritable(const std::string& path, std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = "--flash-out " + path + ": a folder, not a file";
        return false;
    }
    const size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "--flash-out " + path + ": no folder " + folder;
        return false;
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        error = "--flash-out " + path + ": the folder " + folder +
                " is not writable: " + std::strerror(errno);
        return false;
    }
    return true;
}

// Written beside the target and renamed over it, so a reader never sees half.
bool SaveFlash(const std::string& path, const std::vector<uint8_t>& flash) {
    const std::string temporary = path + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "pagewright-sim: cannot write %s: %s\n", temporary.c_str(),
                     std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(flash.data(), 1, flash.size(), out) == flash.size();
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "pagewright-sim: cannot write %s: %s\n", path.c_str(),
                     std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Config config;
    if (int code = Parse(argc, argv, config); code >= 0) {
        return code;
    }
    const bool serial = !config.serialPath.empty() || config.serialPty;
    if (serial && !config.options.startMode) {
        // No trigger port on a serial line: a firmware that runs there could
        // never be sent back into the bootloader.
        config.options.startMode = pwsim::Mode::Bootloader;
    }

    std::vector<uint8_t> flash;
    std::string error;
    if (!config.flashOut.empty() && !FlashOutWritable(config.flashOut, error)) {
        std::fprintf(stderr, "pagewright-sim: %s\n", error.c_str());
        return 1;
    }
    if (!config.flashIn.empty() && !LoadFlash(config.flashIn, flash, error)) {
        std::fprintf(stderr, "pagewright-sim: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> transcript(nullptr, &std::fclose);
    if (!config.transcript.empty()) {
        transcript.reset(std::fopen(config.transcript.c_str(), "w"));
        if (!transcript) {
            std::fprintf(stderr, "pagewright-sim: cannot write %s: %s\n", config.transcript.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }

    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("pagewright-sim: pipe");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGUSR1, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    pwsim::Target target(config.options, std::move(flash));
    pwsim::EventLoop loop;
    pwsim::Recorder recorder(target, transcript.get(), config.verbose);
    loop.Watch(g_signalPipe[0], [&loop, &target, &config] {
        char drained[16];
        ssize_t n;
        while ((n = read(g_signalPipe[0], drained, sizeof drained)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (drained[i] == kSignalFaultsOff) {
                    target.SetFaults({});
                    if (!config.flashOut.empty()) {
                        SaveFlash(config.flashOut, target.Flash());
                    }
                    std::printf("faults off\n");
                    std::fflush(stdout);
                } else {
                    loop.Stop();
                }
            }
        }
    });
    if (config.exitAfter) {
        recorder.StopAfter(*config.exitAfter, [&loop] { loop.Stop(); });
    }

    std::unique_ptr<pwsim::NetFront> net;
    std::unique_ptr<pwsim::SerialFront> line;
    bool opened = false;
    std::string where;
    if (!serial) {
        net = std::make_unique<pwsim::NetFront>(loop, target, recorder);
        opened = net->Open(config.address, error);
        where = config.address + " (UDP 1024, TCP 5001)";
    } else {
        line = std::make_unique<pwsim::SerialFront>(loop, recorder);
        if (config.serialPty) {
            opened = line->OpenPty(config.baud, where, error);
            if (opened) {
                std::printf("pty %s\n", where.c_str());
            }
        } else {
            opened = line->Open(config.serialPath, config.baud, error);
            where = config.serialPath;
        }
    }
    if (!opened) {
        std::fprintf(stderr, "pagewright-sim: %s\n", error.c_str());
        return 1;
    }
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", config.options.deviceCode);
    recorder.Note("serving " + where + ", device code " + code + ", " +
                  (target.mode() == pwsim::Mode::Firmware ? "firmware" : "bootloader") + " mode");
    std::printf("ready\n");
    std::fflush(stdout);

    loop.Run();

    net.reset();
    line.reset();
    recorder.Note("stopping");
    if (!config.flashOut.empty() && !SaveFlash(config.flashOut, target.Flash())) {
        return 1;
    }
    return 0;
}
