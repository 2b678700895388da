#include "options.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <strings.h>

namespace pw::flash {

namespace {

// Applies one option's value (empty for a switch) to OPTIONS; false with
// ERROR set when the value is not acceptable.
using Apply = bool (*)(FlashOptions& options, const std::string& value, std::string& error);

struct OptionSpec {
    const char* name;      // without the leading "--"
    const char* valueName; // nullptr for a switch
    const char* help;      // one or more lines, already wrapped
    Apply apply;
};

// A dotted IPv4 address, written back in its plain form ("127.0.0.1").
bool parseAddress(const std::string& text, std::string& out, std::string& error) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
        error = "not an IPv4 address: " + text;
        return false;
    }
    char plain[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &parsed, plain, sizeof plain);
    out = plain;
    return true;
}

// A decimal number as it stands: digits only (no sign, no spaces), and no
// larger than fits, so that no value wraps around into another.
bool parseDecimal(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        result = result * 10 + static_cast<uint64_t>(c - '0');
    }
    if (result > UINT32_MAX) {
        return false;
    }
    value = static_cast<uint32_t>(result);
    return true;
}

const OptionSpec kOptions[] = {
    {"address", "A", "bootloader address (default 192.168.1.250, the window's fixed address)",
     [](FlashOptions& o, const std::string& v, std::string& e) {
         return parseAddress(v, o.address, e);
     }},
    {"serial", "PORT",
     "reach the bootloader over the serial port PORT (as --list-ports\n"
     "names it) instead of UDP",
     [](FlashOptions& o, const std::string& v, std::string& e) {
         if (v.empty() || v.find('/') != std::string::npos) {
             e = "--serial takes a port name as --list-ports shows it, not a path: " + v;
             return false;
         }
         o.serialPort = v;
         return true;
     }},
    {"baud", "N",
     "line speed with --serial: 9600, 19200, 38400, 57600 or 115200\n"
     "(default 115200)",
     [](FlashOptions& o, const std::string& v, std::string& e) {
         uint32_t rate = 0;
         if (!parseDecimal(v, rate) || BaudIndex(rate) < 0) {
             e = "--baud takes 9600, 19200, 38400, 57600 or 115200, not " + v;
             return false;
         }
         o.baudRate = rate;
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
         for (int i = 0; i < static_cast<int>(std::size(kBankNames)); ++i) {
             if (strcasecmp(v.c_str(), kBankNames[i]) == 0) {
                 o.bankChoice = i;
                 return true;
             }
         }
         e = "--bank takes None, B00, B01, B02 or B03, not " + v;
         return false;
     }},
    {"yes", nullptr,
     "answer both version questions Yes; without it they are asked on the\n"
     "terminal, and refused when no terminal can answer",
     [](FlashOptions& o, const std::string&, std::string&) { return o.yes = true; }},
    {"reset", nullptr, "reset the target after a successful download",
     [](FlashOptions& o, const std::string&, std::string&) { return o.reset = true; }},
    {"quiet", nullptr, "no progress and no summary; messages only",
     [](FlashOptions& o, const std::string&, std::string&) {
         o.verbosity = Verbosity::kQuiet;
         return true;
     }},
    {"verbose", nullptr, "also the link's diagnostics and one line per step",
     [](FlashOptions& o, const std::string&, std::string&) {
         o.verbosity = Verbosity::kVerbose;
         return true;
     }},
    {"json", nullptr,
     "print one JSON object on standard output: result, messages, device\n"
     "identity before and after, pages written, bytes, seconds",
     [](FlashOptions& o, const std::string&, std::string&) { return o.json = true; }},
};

const OptionSpec* findOption(std::string_view name) {
    for (const OptionSpec& spec : kOptions) {
        if (name == spec.name) {
            return &spec;
        }
    }
    return nullptr;
}

// Combinations that the table's single options cannot judge.
bool checkCombination(const FlashOptions& options, bool addressGiven, bool baudGiven,
                      std::string& error) {
    if (options.listPorts) {
        return true; // lists and exits: files and the rest do not matter
    }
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

int BaudIndex(uint32_t rate) {
    for (int i = 0; i < static_cast<int>(std::size(kBaudRates)); ++i) {
        if (kBaudRates[i] == rate) {
            return i;
        }
    }
    return -1;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    FlashOptions& options = parsed.options;
    auto fail = [&parsed](std::string error) {
        parsed.outcome = ParsedCommandLine::Outcome::kUsageError;
        parsed.error = std::move(error);
        return parsed;
    };
    bool addressGiven = false;
    bool baudGiven = false;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            options.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            parsed.outcome = ParsedCommandLine::Outcome::kHelp;
            return parsed;
        }
        if (argument.rfind("--", 0) != 0) {
            return fail("unknown option " + argument);
        }
        std::string name = argument.substr(2);
        std::string value;
        size_t equals = name.find('=');
        bool valueAttached = equals != std::string::npos;
        if (valueAttached) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const OptionSpec* spec = findOption(name);
        if (spec == nullptr) {
            return fail("unknown option --" + name);
        }
        if (spec->valueName == nullptr && valueAttached) {
            return fail("--" + name + " takes no value");
        }
        if (spec->valueName != nullptr && !valueAttached) {
            if (i + 1 == arguments.size()) {
                return fail("--" + name + " needs a value " + spec->valueName);
            }
            value = arguments[++i];
        }
        std::string error;
        if (!spec->apply(options, value, error)) {
            return fail(error);
        }
        addressGiven |= name == "address";
        baudGiven |= name == "baud";
    }
    std::string error;
    if (!checkCombination(options, addressGiven, baudGiven, error)) {
        return fail(error);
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
    for (const OptionSpec& spec : kOptions) {
        std::string head = std::string("  --") + spec.name;
        if (spec.valueName != nullptr) {
            head += std::string(" ") + spec.valueName;
        }
        head.resize(std::max<size_t>(head.size() + 1, 20), ' ');
        std::string_view help(spec.help);
        for (bool first = true; !help.empty(); first = false) {
            size_t end = help.find('\n');
            std::string_view line = help.substr(0, end);
            text += (first ? head : std::string(20, ' ')) + std::string(line) + "\n";
            help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
        }
    }
    text += "  -h, --help        show this text\n"
            "\n"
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
