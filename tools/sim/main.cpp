// pagewright-sim: a simulated target for the programmer. It serves the
// bootloader on UDP port 1024 and the running firmware's trigger on TCP port
// 5001 of one address, or the bootloader on a serial line or a pty.
#include "command_line.h"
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

// The help text around the option table's lines.
const char kHelpHead[] = R"(Usage: pagewright-sim --address A [options]
       pagewright-sim --serial PATH | --serial-pty [options]

A simulated flash target with a resident bootloader. With --address it serves
the bootloader on UDP port 1024 and the running firmware's bootload-mode
trigger on TCP port 5001 of address A, replying to each datagram's sender.
Use loopback addresses (127.x.y.z) outside a network namespace made for it.
It prints "ready" on standard output once it listens, and ends on SIGINT or
SIGTERM (writing --flash-out). Numbers are decimal or 0x-prefixed hex.
Faults count requests and flash operations from 1.

Options:
)";
const char kHelpTail[] = R"(
Signals: SIGINT or SIGTERM end the program; SIGUSR1 turns every fault off
(the link repaired; the flash and a power cut stay), writes --flash-out and
prints "faults off".
)";

// Self-pipe between OnSignal and the event loop: the handler writes one byte to end 1 and the loop
// watches end 0, so the work a signal asks for runs in the loop and not inside the handler. Both
// ends stay -1 until main creates the pipe, which it does before installing any handler.
int g_signalPipe[2] = {-1, -1};

// What a signal asks of the event loop, as the byte it writes to the pipe.
constexpr char kSignalStop = 1;
constexpr char kSignalFaultsOff = 2;

// Does only async-signal-safe work: one write(2), with errno saved and restored so the interrupted
// code keeps its own. SIGUSR1 becomes kSignalFaultsOff, and each other signal routed here (SIGINT,
// SIGTERM) becomes kSignalStop. The pipe is nonblocking, so when it is full the write fails and
// that byte is lost instead of the handler blocking.
void OnSignal(int signal) {
    const int saved = errno;
    const char byte = signal == SIGUSR1 ? kSignalFaultsOff : kSignalStop;
    [[maybe_unused]] ssize_t n = write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// Everything the command line asks for, filled row by row by kOptions; once Parse accepts it,
// exactly one of address, serialPath and serialPty is set, and options goes to the Target
// unchanged.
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

// Number stores through Store: for an optional field the second, more specialized overload is
// chosen and sets it to the value cast to the contained type. Each max given to Number in kOptions
// fits its field (0xFF for bytes, 127 for a page, UINT32_MAX for counts), so the cast never cuts a
// value.
template <typename T> void Store(T& out, uint64_t value) { out = static_cast<T>(value); }
template <typename T> void Store(std::optional<T>& out, uint64_t value) {
    out = static_cast<T>(value);
}

// TEXT as a number up to MAX into OUT; ERROR names OPTION otherwise.
template <typename T>
bool Number(const char* option, const std::string& text, uint64_t max, T& out, std::string& error) {
    uint64_t value = 0;
    // Per the help text, the text is decimal or 0x-prefixed hex; on failure OUT keeps what it
    // held, since Store runs only on success.
    if (!pwtools::ParseNumber(text, max, value)) {
        error = std::string(option) + ": not a number from 0 to " + std::to_string(max) + ": '" +
                text + "'";
        return false;
    }
    Store(out, value);
    return true;
}

// "N<SEPARATOR>M" as two numbers up to MAX.
template <typename First, typename Second>
bool NumberPair(const char* option, const std::string& text, char separator, uint64_t max,
                First& first, Second& second, std::string& error) {
    // Splits at the first SEPARATOR: '7@9' gives 7 and 9, while '7' alone fails with the N@M form
    // in the error. FIRST is already stored when SECOND turns out bad.
    const size_t at = text.find(separator);
    if (at == std::string::npos) {
        error = std::string(option) + ": N" + separator + "M, not '" + text + "'";
        return false;
    }
    return Number(option, text.substr(0, at), max, first, error) &&
           Number(option, text.substr(at + 1), max, second, error);
}

// --device-code's help, with the last page (the signature page) of each code
// from the models' table.
std::string DeviceCodeHelp() {
    std::string help = "device code reported by the bootloader (default 0x85);\n"
                       "its last page holds the signature:";
    // A code divisible by 3 starts a new line, so lines break every three codes; for example, 0x87
    // (135) opens the line after 0x86.
    for (unsigned code = pw::kFirstDeviceCode; code <= pw::kLastDeviceCode; ++code) {
        // The longest entry, '\n0xFF -> 255,', takes 14 bytes with its terminator, within 24.
        char entry[24];
        std::snprintf(entry, sizeof entry, "%s0x%02X -> %u,", code % 3 == 0 ? "\n" : " ", code,
                      pwsim::Target::LastPageFor(static_cast<uint8_t>(code)));
        help += entry;
    }
    // Codes outside the table all get kUnknownDeviceLastPage (127), shown once at the end.
    return help + " others -> " + std::to_string(pwsim::kUnknownDeviceLastPage);
}
// Built at static initialization; the option row keeps only its c_str pointer, so this string must
// outlive kOptions, which it does by being defined before it in this file.
const std::string kDeviceCodeHelp = DeviceCodeHelp();

using Row = pwtools::Option<Config>;
using Faults = pwsim::FaultPlan;

Faults& F(Config& c) { return c.options.faults; }

// Each row's setter gets the option's text and fills Config, returning false with an error text
// for a bad value; flags (a null value name) ignore the text and return the true they assign.
// Rules that span several options are checked in Parse and main, not here.
const Row kOptions[] = {
    // The target.
    {"address", "A", "IPv4 address to serve UDP 1024 and TCP 5001 on",
     [](Config& c, const std::string& v, std::string& e) {
         if (!pwtools::ParseIpv4Address(v, c.address)) {
             e = "not an IPv4 address: " + v;
             return false;
         }
         return true;
     }},
    {"serial", "PATH",
     "serve the bootloader on the serial line or pty PATH\n"
     "(raw, 8N1) instead of the network; ends when the line\n"
     "hangs up",
     [](Config& c, const std::string& v, std::string&) {
         c.serialPath = v;
         return true;
     }},
    {"serial-pty", nullptr,
     "make a pty pair, serve its master side and print\n"
     "\"pty PATH\" (the side to open) before \"ready\"",
     [](Config& c, const std::string&, std::string&) { return c.serialPty = true; }},
    {"baud", "N", "serial speed (default 115200)",
     [](Config& c, const std::string& v, std::string& e) {
         return Number("--baud", v, 4000000, c.baud, e);
     }},
    {"device-code", "X", kDeviceCodeHelp.c_str(),
     [](Config& c, const std::string& v, std::string& e) {
         return Number("--device-code", v, 0xFF, c.options.deviceCode, e);
     }},
    {"mode", "firmware|bootloader",
     "start mode (default: firmware when the loaded flash\n"
     "holds a valid signature, else bootloader; a serial\n"
     "target starts in the bootloader unless told otherwise)",
     [](Config& c, const std::string& v, std::string& e) {
         if (v == "firmware") {
             c.options.startMode = pwsim::Mode::Firmware;
         } else if (v == "bootloader") {
             c.options.startMode = pwsim::Mode::Bootloader;
         } else {
             e = "--mode: 'firmware' or 'bootloader', not '" + v + "'";
             return false;
         }
         return true;
     }},
    {"reserved", "B0,B1,B2,B3", "the four reserved bytes of the device information",
     [](Config& c, const std::string& v, std::string& e) {
         size_t start = 0;
         // Exactly four comma-separated bytes: a comma must follow each of the first three and
         // none may follow the fourth, so '1,2,3' fails at b=2 and '1,2,3,4,5' fails at b=3. On
         // '1,2,3,4' the last step finds no comma and parses '4' to the end; start then wraps to
         // npos+1, that is 0, but the loop is over.
         for (int b = 0; b < 4; ++b) {
             const size_t comma = v.find(',', start);
             const bool last = b == 3;
             if (last != (comma == std::string::npos)) {
                 e = "--reserved: four bytes separated by commas, not '" + v + "'";
                 return false;
             }
             if (!Number("--reserved", v.substr(start, last ? std::string::npos : comma - start),
                         0xFF, c.options.reserved[b], e)) {
                 return false;
             }
             start = comma + 1;
         }
         return true;
     }},
    {"flash-in", "FILE",
     "load the flash from FILE (exactly 131072 bytes; a\n"
     "pipe will do); default: all erased (0xFF)",
     [](Config& c, const std::string& v, std::string&) {
         c.flashIn = v;
         return true;
     }},
    {"flash-out", "FILE", "write the flash to FILE at exit",
     [](Config& c, const std::string& v, std::string&) {
         c.flashOut = v;
         return true;
     }},
    {"transcript", "FILE", "write one line per request to FILE as it comes",
     [](Config& c, const std::string& v, std::string&) {
         c.transcript = v;
         return true;
     }},
    {"verbose", nullptr, "log one line per request to standard error",
     [](Config& c, const std::string&, std::string&) { return c.verbose = true; }, 'v'},
    // Faults.
    {"drop-reply", "N", "send no reply to request N",
     [](Config& c, const std::string& v, std::string& e) {
         return Number("--drop-reply", v, UINT32_MAX, F(c).dropReplyTo, e);
     }},
    {"delay", "MS", "send every reply unit MS milliseconds late",
     [](Config& c, const std::string& v, std::string& e) {
         return Number("--delay", v, 600000, F(c).replyDelayMs, e);
     }},
    {"duplicate-reply", "N", "send each reply unit of request N twice",
     [](Config& c, const std::string& v, std::string& e) {
         return Number("--duplicate-reply", v, UINT32_MAX, F(c).duplicateReplyTo, e);
     }},
    {"corrupt-crc", "PAGE", "report a wrong CRC for page PAGE",
     [](Config& c, const std::string& v, std::string& e) {
         return Number("--corrupt-crc", v, 127, F(c).corruptCrcOfPage, e);
     }},
    {"force-ack", "CMD[=V]",
     "answer command CMD with the single acknowledgement V\n"
     "(default 0x01) and do not carry it out",
     [](Config& c, const std::string& v, std::string& e) {
         const size_t equals = v.find('=');
         // Without '=' only the command is set and forcedAckValue keeps its default 0x01: '0x05'
         // forces 0x01, while '0x05=0x80' forces 0x80.
         return Number("--force-ack", v.substr(0, equals), 0xFF, F(c).forcedAckCommand, e) &&
                (equals == std::string::npos ||
                 Number("--force-ack", v.substr(equals + 1), 0xFF, F(c).forcedAckValue, e));
     }},
    {"truncate-reply", "N", "each reply unit of request N loses its last byte",
     [](Config& c, const std::string& v, std::string& e) {
         return Number("--truncate-reply", v, UINT32_MAX, F(c).truncateReplyTo, e);
     }},
    {"oversize-reply", "N", "each reply unit of request N gains a byte (0xEE)",
     [](Config& c, const std::string& v, std::string& e) {
         return Number("--oversize-reply", v, UINT32_MAX, F(c).oversizeReplyTo, e);
     }},
    {"loss", "RATE", "lose each reply unit with chance RATE (0..1)",
     [](Config& c, const std::string& v, std::string& e) {
         char* end = nullptr;
         const double rate = std::strtod(v.c_str(), &end);
         // strtod must consume the whole text, and the range test is negated so that NaN, for
         // which every comparison is false, is refused too: '0.25' passes, while '1.5' and '0.5x'
         // do not.
         if (v.empty() || *end != '\0' || !(rate >= 0.0 && rate <= 1.0)) {
             e = "--loss: a chance from 0 to 1, not '" + v + "'";
             return false;
         }
         F(c).lossRate = rate;
         return true;
     }},
    {"loss-seed", "SEED", "seed of that loss (default 1)",
     [](Config& c, const std::string& v, std::string& e) {
         return Number("--loss-seed", v, UINT64_MAX, F(c).lossSeed, e);
     }},
    {"silent-after", "N", "neither answer nor act on any request after the Nth",
     [](Config& c, const std::string& v, std::string& e) {
         return Number("--silent-after", v, UINT32_MAX, F(c).silentAfter, e);
     }},
    {"power-cut-after", "N",
     "cut the power at flash operation N (erase page,\n"
     "program half page, write or erase signature): the\n"
     "flash keeps what was done and nothing answers again",
     [](Config& c, const std::string& v, std::string& e) {
         return Number("--power-cut-after", v, UINT32_MAX, F(c).powerCutAfterFlashOp, e);
     }},
    {"power-cut-halfway", nullptr,
     "a half-page program cut by the power keeps only its\n"
     "first 256 bytes",
     [](Config& c, const std::string&, std::string&) { return F(c).powerCutHalfway = true; }},
    {"late-reply", "N=MS", "send the reply units of request N MS milliseconds late",
     [](Config& c, const std::string& v, std::string& e) {
         if (!NumberPair("--late-reply", v, '=', UINT32_MAX, F(c).lateReplyTo, F(c).lateReplyMs,
                         e)) {
             return false;
         }
         // The milliseconds are parsed up to UINT32_MAX and only then bounded to 600000, the
         // ceiling --delay also uses, so the error can show the number given.
         if (F(c).lateReplyMs > 600000) {
             e = "--late-reply: at most 600000 ms, not " + std::to_string(F(c).lateReplyMs);
             return false;
         }
         return true;
     }},
    {"replay-request", "N@M",
     "deliver request N a second time just before request M,\n"
     "as a datagram the network duplicated and held back:\n"
     "carried out and answered (not counted as a request)",
     [](Config& c, const std::string& v, std::string& e) {
         if (!NumberPair("--replay-request", v, '@', UINT32_MAX, F(c).replayRequest,
                         F(c).replayBefore, e)) {
             return false;
         }
         // Both optionals were just set, so this compares the numbers: M must be greater than N,
         // and '3@3' or '5@2' is refused.
         if (F(c).replayBefore <= F(c).replayRequest) {
             e = "--replay-request: request M comes after request N, not '" + v + "'";
             return false;
         }
         return true;
     }},
    {"exit-after", "N",
     "after answering request N, write --flash-out and end:\n"
     "the target is gone (UDP requests meet a closed port)",
     [](Config& c, const std::string& v, std::string& e) {
         uint32_t n = 0;
         if (!Number("--exit-after", v, UINT32_MAX, n, e)) {
             return false;
         }
         c.exitAfter = n;
         return true;
     }},
};

std::string HelpText() { return kHelpHead + pwtools::OptionLines(kOptions) + kHelpTail; }

constexpr pwtools::ProgramText kProgram{"pagewright-sim", HelpText, false};

int Usage(const std::string& message) { return pwtools::UsageError(message, kProgram); }

// Fills CONFIG from the arguments. Returns -1 to go on, else an exit code.
int Parse(int argc, char** argv, Config& config) {
    const pwtools::CommandLine parsed =
        pwtools::ParseCommandLine(kOptions, pwtools::Arguments(argc, argv), config);
    // A status of 0 or more from Answer is the exit code and is returned as it is; a negative one
    // lets the checks below go on.
    if (const int status = pwtools::Answer(parsed, kProgram); status >= 0) {
        return status;
    }
    if (!parsed.operands.empty()) {
        return Usage("unknown option '" + parsed.operands.front() + "'");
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
    // Any size but kFlashSize (131072 by --flash-in's help) is refused, so the Target gets either
    // a full flash or, when --flash-in is absent, an empty vector meaning all erased.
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
    // The folder of PATH: 'out.bin' gives '.', '/out.bin' gives '/', and 'runs/a/out.bin' gives
    // 'runs/a'.
    const size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "--flash-out " + path + ": no folder " + folder;
        return false;
    }
    // Only the folder is tested: SaveFlash creates PATH.tmp there and renames it over PATH, which
    // needs write access to the folder, not to an existing PATH.
    if (::access(folder.c_str(), W_OK) != 0) {
        error = "--flash-out " + path + ": the folder " + folder +
                " is not writable: " + std::strerror(errno);
        return false;
    }
    return true;
}

// Written beside the target and renamed over it, so a reader never sees half.
bool SaveFlash(const std::string& path, const std::vector<uint8_t>& flash) {
    // Kept in the folder of PATH, so the rename stays on one file system and replaces PATH in one
    // step.
    const std::string temporary = path + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "pagewright-sim: cannot write %s: %s\n", temporary.c_str(),
                     std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(flash.data(), 1, flash.size(), out) == flash.size();
    // fclose is checked as well, since bytes still buffered are written at close and that write
    // can fail.
    const bool closed = std::fclose(out) == 0;
    // On any failure the temporary file is removed and PATH keeps what it held before.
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
    // --flash-out is checked before anything is loaded or served, so a run that could not save its
    // flash fails at once with exit code 1.
    if (!config.flashOut.empty() && !FlashOutWritable(config.flashOut, error)) {
        std::fprintf(stderr, "pagewright-sim: %s\n", error.c_str());
        return 1;
    }
    if (!config.flashIn.empty() && !LoadFlash(config.flashIn, flash, error)) {
        std::fprintf(stderr, "pagewright-sim: %s\n", error.c_str());
        return 1;
    }
    // Closes the transcript on every return from here on, including the early error returns.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> transcript(nullptr, &std::fclose);
    if (!config.transcript.empty()) {
        transcript.reset(std::fopen(config.transcript.c_str(), "w"));
        if (!transcript) {
            std::fprintf(stderr, "pagewright-sim: cannot write %s: %s\n", config.transcript.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }

    // Created before the handlers are installed, so a handler never writes to -1. Nonblocking, so
    // the drain loop below ends once the pipe is empty instead of waiting; close-on-exec keeps
    // both ends out of any program started by exec.
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("pagewright-sim: pipe");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // A handled signal interrupts poll with EINTR; Run then loops round and finds the pipe's byte
    // readable.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGUSR1, &action, nullptr);
    // Writes to a peer that has gone then fail with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    pwsim::Target target(config.options, std::move(flash));
    pwsim::EventLoop loop;
    // Declared after target and loop, with the front ends after it, so each is destroyed before
    // what it refers to.
    pwsim::Recorder recorder(target, transcript.get(), config.verbose);
    loop.Watch(g_signalPipe[0], [&loop, &target, &config] {
        char drained[16];
        ssize_t n;
        // Drains every queued byte, as several signals may arrive before one pass; each byte acts
        // on its own, so two SIGUSR1 signals save the flash twice. The default FaultPlan set here
        // has every fault off.
        while ((n = read(g_signalPipe[0], drained, sizeof drained)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (drained[i] == kSignalFaultsOff) {
                    target.SetFaults({});
                    if (!config.flashOut.empty()) {
                        // A failed save is reported on stderr by SaveFlash, and the run goes on.
                        SaveFlash(config.flashOut, target.Flash());
                    }
                    std::printf("faults off\n");
                    // Flushed at once, since stdout to a pipe is block-buffered and a script may
                    // be waiting for this line.
                    std::fflush(stdout);
                } else {
                    loop.Stop();
                }
            }
        }
    });
    if (config.exitAfter) {
        // Stop takes effect once the current action returns; the flash is then saved below, as
        // after SIGINT.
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
            // OpenPty puts the client side's path in where, which is then printed as 'pty PATH'
            // ahead of 'ready'.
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
    // Printed only after the ports or the line are open, so a script waiting for 'ready' can send
    // at once.
    std::printf("ready\n");
    std::fflush(stdout);

    loop.Run();

    // The front ends close their descriptors first, while the loop and recorder they use still
    // exist, and before the flash is written.
    net.reset();
    line.reset();
    recorder.Note("stopping");
    // A failed final save makes the exit code 1, even though the run itself ended normally.
    if (!config.flashOut.empty() && !SaveFlash(config.flashOut, target.Flash())) {
        return 1;
    }
    return 0;
}
