// pagewright-flash's command line: the options as one table, parsed into
// FlashOptions, and the help text made from the same table. Parsing checks
// what can be checked without a file or a target: values, combinations and
// the number of files. Nothing here touches a link or a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pw::flash {

// The window's fixed bootloader address.
inline constexpr const char* kDefaultBootloaderAddress = "192.168.1.250";
inline constexpr uint32_t kDefaultBaudRate = 115200;
// The line speeds of the serial link library, in the order of its baud index.
inline constexpr uint32_t kBaudRates[] = {9600, 19200, 38400, 57600, 115200};
// The bank dialog's entries, in list order: the index is the dialog's answer
// and the bank passed to the decoder is the index - 1.
inline constexpr const char* kBankNames[] = {"None", "B00", "B01", "B02", "B03"};

enum class Verbosity { kQuiet, kNormal, kVerbose };

struct FlashOptions {
    std::string address = kDefaultBootloaderAddress; // dotted quad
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
    enum class Outcome { kRun, kHelp, kUsageError };
    Outcome outcome = Outcome::kRun;
    std::string error; // for kUsageError: one line, without the program name
    FlashOptions options;
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The --help text: usage, every option of the table, exit statuses.
std::string HelpText();

// The most --retries takes.
inline constexpr int kMaxRetries = 100;

// The baud index of RATE in kBaudRates, or -1.
int BaudIndex(uint32_t rate);

} // namespace pw::flash
