/*
 * Turns pagewright-flash's argument list into FlashOptions through one table, kOptions, whose rows
 * give an option's long name, its value name (null for a flag), its help text, a handler that
 * checks and stores the value, and for some options a short letter. ParseCommandLine hands the
 * table to the shared pwtools parser and passes help, version and usage outcomes straight through.
 * Only on kRun does it store the operands as files and run checkCombination for the rules that
 * span several options. HelpText renders the same table, so a new row reaches both the parser and
 * --help.
 */
#include "options.h"

#include "command_line.h"

#include <cstdint>
#include <iterator>
#include <strings.h>

namespace pw::flash {

namespace {

// A dotted IPv4 address, written back in its plain form ("127.0.0.1").
bool parseAddress(const std::string& text, std::string& out, std::string& error) {
    // The error carries the argument exactly as typed, so the usage line shows what was refused.
    if (!pwtools::ParseIpv4Address(text, out)) {
        error = "not an IPv4 address: " + text;
        return false;
    }
    return true;
}

// Each handler refuses a value by returning false with E set. Flag handlers ignore the value;
// several return the assignment itself, which is always true.
const pwtools::Option<FlashOptions> kOptions[] = {
    {"address", "A", "bootloader address (default 192.168.1.250, the window's fixed address)",
     [](FlashOptions& o, const std::string& v, std::string& e) {
         // --address and --trigger both go through parseAddress, so they accept and store the same
         // form.
         return parseAddress(v, o.address, e);
     },
     'a'},
    {"serial", "PORT",
     "reach the bootloader over the serial port PORT instead of UDP: a\n"
     "name as --list-ports shows it (ttyUSB0) or a path to the port\n"
     "(/dev/ttyUSB0, /dev/serial/by-id/..., a pty that socat made)",
     [](FlashOptions& o, const std::string& v, std::string& e) {
         // An empty value is refused here because an empty serialPort means UDP everywhere else
         // and would quietly choose that link.
         if (v.empty()) {
             e = "--serial needs a port name or a path";
             return false;
         }
         o.serialPort = v;
         return true;
     },
     's'},
    {"baud", "N",
     "line speed with --serial: 9600, 19200, 38400, 57600 or 115200\n"
     "(default 115200)",
     [](FlashOptions& o, const std::string& v, std::string& e) {
         // Strictly decimal: nothing wraps around into a rate, no sign, no spaces.
         uint64_t rate = 0;
         // The ceiling of UINT32_MAX keeps both casts lossless. BaudIndex below 0 means the rate
         // is not one of the listed speeds, so 4800 or 115201 is refused like any text that is not
         // a number.
         if (!pwtools::ParseDecimal(v, UINT32_MAX, rate) ||
             BaudIndex(static_cast<uint32_t>(rate)) < 0) {
             e = "--baud takes 9600, 19200, 38400, 57600 or 115200, not " + v;
             return false;
         }
         o.baudRate = static_cast<uint32_t>(rate);
         return true;
     }},
    {"list-ports", nullptr, "list the serial ports found, one a line, and exit",
     [](FlashOptions& o, const std::string&, std::string&) { return o.listPorts = true; }},
    {"trigger", "ADDR",
     "first send the bootload-mode request to ADDR (TCP 5001), then wait\n"
     "until the bootloader answers (at most 10 s)",
     [](FlashOptions& o, const std::string& v, std::string& e) {
         return parseAddress(v, o.triggerAddress, e);
     }},
    {"bank", "B",
     "None, B00, B01, B02 or B03 in place of the tag in the file's name: the\n"
     "bank it is decoded for, and the order of the two parts",
     [](FlashOptions& o, const std::string& v, std::string& e) {
         // strcasecmp makes the match case-insensitive, so b01 selects B01. What is stored is the
         // row's index in kBankNames; bankChoice stays -1 when --bank is absent.
         for (int i = 0; i < static_cast<int>(std::size(kBankNames)); ++i) {
             if (strcasecmp(v.c_str(), kBankNames[i]) == 0) {
                 o.bankChoice = i;
                 return true;
             }
         }
         e = "--bank takes None, B00, B01, B02 or B03, not " + v;
         return false;
     },
     'b'},
    {"yes", nullptr,
     "answer both version questions Yes; without it they are asked on the\n"
     "terminal, and refused when no terminal can answer",
     [](FlashOptions& o, const std::string&, std::string&) { return o.yes = true; }, 'y'},
    {"reset", nullptr, "reset the target after a successful download",
     [](FlashOptions& o, const std::string&, std::string&) { return o.reset = true; }},
    {"quiet", nullptr, "no progress and no summary; messages only",
     [](FlashOptions& o, const std::string&, std::string&) {
         // --quiet and --verbose write the same field, so whichever is handled last wins.
         o.verbosity = Verbosity::kQuiet;
         return true;
     },
     'q'},
    {"verbose", nullptr, "also the link's diagnostics and one line per step",
     [](FlashOptions& o, const std::string&, std::string&) {
         o.verbosity = Verbosity::kVerbose;
         return true;
     },
     'v'},
    {"retries", "N",
     "after a failed download (a lost or late reply, a CRC mismatch) run\n"
     "the whole download again from the start, at most N times (default 0)",
     [](FlashOptions& o, const std::string& v, std::string& e) {
         // kMaxRetries (100) caps the count, so the cast to int cannot overflow; 0 means a single
         // download.
         uint64_t count = 0;
         if (!pwtools::ParseDecimal(v, kMaxRetries, count)) {
             e = "--retries takes a number from 0 to " + std::to_string(kMaxRetries) + ", not " + v;
             return false;
         }
         o.retries = static_cast<int>(count);
         return true;
     }},
    {"json", nullptr,
     "print one JSON object on standard output: result, messages, device\n"
     "identity before and after, pages written, bytes, seconds",
     [](FlashOptions& o, const std::string&, std::string&) { return o.json = true; }},
};

// Combinations that the table's single options cannot judge.
bool checkCombination(const FlashOptions& options, bool addressGiven, bool baudGiven,
                      std::string& error) {
    if (options.listPorts) {
        return true; // lists and exits: files and the rest do not matter
    }
    // Only the first failing check sets ERROR. For example, --serial with --address and no file
    // reports the exclusion, not the missing file. One file with --bank passes, but two files with
    // any --bank fail, because bankChoice is then at least 0.
    if (!options.serialPort.empty() && addressGiven) {
        error = "--address and --serial exclude each other";
    } else if (options.serialPort.empty() && baudGiven) {
        error = "--baud needs --serial";
    } else if (options.files.empty()) {
        error = "no firmware file given";
    } else if (options.files.size() > 2) {
        error = "at most two files: a B01 file and then a B02 file";
    } else if (options.files.size() == 2 && options.bankChoice >= 0) {
        error = "--bank takes one file: two files are the parts B01 and B02 by their names";
    }
    return error.empty();
}

} // namespace

// Help, version and option errors return before any operand is stored or any combination is
// checked.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    FlashOptions& options = parsed.options;
    const pwtools::CommandLine line = pwtools::ParseCommandLine(kOptions, arguments, options);
    switch (line.outcome) {
    case pwtools::CommandLine::Outcome::kHelp:
        parsed.outcome = ParsedCommandLine::Outcome::kHelp;
        return parsed;
    case pwtools::CommandLine::Outcome::kVersion:
        parsed.outcome = ParsedCommandLine::Outcome::kVersion;
        return parsed;
    case pwtools::CommandLine::Outcome::kUsageError:
        parsed.outcome = ParsedCommandLine::Outcome::kUsageError;
        parsed.error = line.error;
        return parsed;
    case pwtools::CommandLine::Outcome::kRun:
        break;
    }
    // Operands are the arguments that are not options; their count is judged in checkCombination.
    options.files = line.operands;
    std::string error;
    // Given tells whether an option appeared at all, which the values cannot: address and baudRate
    // already hold their defaults, so comparing values would miss an explicit --address equal to
    // the fixed address.
    if (!checkCombination(options, line.Given("address"), line.Given("baud"), error)) {
        parsed.outcome = ParsedCommandLine::Outcome::kUsageError;
        parsed.error = std::move(error);
    }
    return parsed;
}

std::string HelpText() {
    std::string text =
        "Usage: pagewright-flash [options] FILE [FILE2]\n"
        "       pagewright-flash --list-ports\n"
        "\n"
        "Downloads the encrypted firmware FILE into a target's flash through its resident\n"
        "bootloader, with the decode, checks, two-part rules, download sequence and messages\n"
        "of the pagewright window. FILE2, a \"B02\" file after a \"B01\" file, downloads the\n"
        "second part in the same run. Messages go to standard error.\n"
        "\n"
        "Options:\n";
    // Only the option list comes from the table. The exit statuses after it are written out as
    // text, apart from the constants that ResultName uses.
    text += pwtools::OptionLines(kOptions);
    text += "\n"
            "The two parts of a banked firmware keep their order across runs too: after a B01\n"
            "download a B02 download of the same target is due, kept in\n"
            "$PAGEWRIGHT_STATE_DIR (default $XDG_STATE_HOME/pagewright or\n"
            "~/.local/state/pagewright).\n"
            "\n"
            "\n"
            "Ctrl+C, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE during a download stop it after the\n"
            "current page and lock the flash keys again; before the first flash operation\n"
            "(at a version question) nothing at all is sent.\n"
            "\n"
            "A datagram that the network duplicates and delivers more than a second late\n"
            "acts on the target when it arrives, and the protocol cannot tell: after a run\n"
            "over such a network, run the update again.\n"
            "\n"
            "Exit status:\n"
            "  0  success\n"
            "  1  download failed (or interrupted)\n"
            "  2  usage\n"
            "  3  file refused (bank order, decode, device code, data beyond the last page\n"
            "     or on the signature bytes)\n"
            "  4  connection or identification failed\n"
            "  5  a question refused\n"
            "  6  installation or environment error (a component missing, an unsafe state\n"
            "     folder)\n"
            "  7  downloaded, but what follows failed (--reset refused while B02 is due, the\n"
            "     two-part record or the report not written)\n";
    return text;
}

} // namespace pw::flash
