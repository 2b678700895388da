// pagewright-flash's command line: the options as one table, parsed into
// FlashOptions, and the help text made from the same table. Parsing checks
// what can be checked without a file or a target: values, combinations and
// the number of files. Nothing here touches a link or a file.
#pragma once

#include "connection/connection.h"
#include "flash/banks.h"
#include "lk/baud_rates.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pw::flash {

// The default address is the window's fixed one (kFixedLinkAddress,
// connection/connection.h).
// The line speeds (kBaudRates, kDefaultBaudRate, BaudIndex) are the serial
// link library's (lk/baud_rates.h); the banks (kBankNames) the firmware
// files' (flash/banks.h).

enum class Verbosity { kQuiet, kNormal, kVerbose };

struct FlashOptions {
    std::string address = DottedAddress(kFixedLinkAddress); // dotted quad
    std::string serialPort;                          // empty: UDP
    uint32_t baudRate = kDefaultBaudRate;
    bool listPorts = false;
    std::string triggerAddress; // empty: no bootload-mode request
    int bankChoice = -1;        // index into kBankNames; -1: the file name's tag
    bool yes = false;
    bool reset = false;
    Verbosity verbosity = Verbosity::kNormal;
    bool json = false;
    int retries = 0;                // failed downloads run again from the start, at most this often
    std::vector<std::string> files; // FILE, and FILE2 for the second part
};

struct ParsedCommandLine {
    enum class Outcome { kRun, kHelp, kVersion, kUsageError };
    Outcome outcome = Outcome::kRun;
    std::string error; // for kUsageError: one line, without the program name
    FlashOptions options;
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The --help text: usage, every option of the table, exit statuses.
std::string HelpText();

// The most --retries takes.
inline constexpr int kMaxRetries = 100;

} // namespace pw::flash
