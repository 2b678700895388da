// One option table per program drives both the parsing of its command line
// and the option lines of its --help: a row names the option (a long name,
// an optional one-letter alias, the name of its value), says what it does in
// --help, and applies its value to the program's settings. The rows stay with
// each program; the engine here is the same for all.
//
// The rules, the same in every program:
//   --name VALUE, --name=VALUE, -a VALUE   an option with a value
//   --name, -a                             a switch (a value is an error)
//   -h, --help / -V, --version             end the parse: the program prints
//                                          its help or its version line
//   --                                     everything after it is an operand
//   anything else not starting with '-'    an operand (so is a lone "-")
// The first fault ends the parse with one line (without the program's name).
//
// Numbers and addresses are read strictly (ParseNumber, ParseIpv4Address):
// no spaces, no sign, no value beyond the bound, nothing left over.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pwtools {

// What --help shows of a row.
struct OptionText {
    const char* name;      // the long name, without the leading "--"
    const char* valueName; // the value's name in --help; nullptr for a switch
    const char* help;      // one or more lines, separated by '\n', already wrapped
    char alias;            // the one-letter alias ('a' for -a), or 0
};

// One row of a program's table:
//   {"address", "A", "bootloader address", applyAddress, 'a'}
// The alias comes last and may be left out.
template <typename Settings> struct Option {
    const char* name;
    const char* valueName;
    const char* help;
    // Applies VALUE (empty for a switch) to SETTINGS; false with ERROR set (one
    // line, naming the option) when the value is not acceptable.
    bool (*apply)(Settings& settings, const std::string& value, std::string& error);
    char alias = 0;

    OptionText Text() const { return {name, valueName, help, alias}; }
};

struct ParseRules {
    // Options with a single '-' that the table does not know belong to
    // someone else (the window's toolkit): they are passed on as operands
    // instead of being an error.
    bool passForeignShortOptions = false;
};

struct CommandLine {
    enum class Outcome { kRun, kHelp, kVersion, kUsageError };
    Outcome outcome = Outcome::kRun;
    std::string error;                 // for kUsageError: one line, without the program name
    std::vector<std::string> operands; // what is not an option, in order
    std::vector<std::string> given;    // the long names of the options given, in order

    bool Given(std::string_view name) const;
};

// The engine itself, on a table seen through its texts; APPLY(row, value,
// error) carries out row ROW.
using ApplyRow = std::function<bool(size_t row, const std::string& value, std::string& error)>;
CommandLine ParseArguments(std::span<const OptionText> table,
                           const std::vector<std::string>& arguments, const ApplyRow& apply,
                           ParseRules rules = {});

// The option lines of --help: every row, then -h, --help and -V, --version.
std::string OptionLines(std::span<const OptionText> table);

// The --version line: "PROGRAM VERSION" with the product's one version.
std::string VersionLine(std::string_view program);

// How a program answers what is not a run.
struct ProgramText {
    const char* name;      // in the version line and before each error
    std::string (*help)(); // the whole --help text
    bool helpAfterError;   // a usage error is followed by the help text; else by
                           // "Try 'NAME --help'."
};

// For kHelp the help text on standard output, for kVersion the version line
// (both: 0); for kUsageError what UsageError prints (2); -1 for kRun.
int Answer(const CommandLine& line, const ProgramText& program);

// A usage error (also one found after the parse): "NAME: ERROR" and the help
// text or the hint on standard error; 2.
int UsageError(std::string_view error, const ProgramText& program);

// argv[1..argc) as strings.
std::vector<std::string> Arguments(int argc, char** argv);

// A number up to MAX, decimal or 0x-prefixed hexadecimal: digits only (no
// spaces, no sign), nothing left over, never beyond MAX (no wrap-around).
// ParseDecimal takes decimal digits only.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t& value);
bool ParseDecimal(std::string_view text, uint64_t max, uint64_t& value);

// A dotted IPv4 address as inet_pton reads it (four decimal parts), in
// network order (a.b.c.d), and written back in its plain form.
bool ParseIpv4Address(std::string_view text, std::array<uint8_t, 4>& address);
bool ParseIpv4Address(std::string_view text, std::string& plain);

template <typename Settings, size_t N>
std::array<OptionText, N> Texts(const Option<Settings> (&table)[N]) {
    std::array<OptionText, N> texts{};
    for (size_t i = 0; i < N; ++i) {
        texts[i] = table[i].Text();
    }
    return texts;
}

// Parses ARGUMENTS (without the program's name) against TABLE into SETTINGS.
template <typename Settings, size_t N>
CommandLine ParseCommandLine(const Option<Settings> (&table)[N],
                             const std::vector<std::string>& arguments, Settings& settings,
                             ParseRules rules = {}) {
    const std::array<OptionText, N> texts = Texts(table);
    return ParseArguments(
        texts, arguments,
        [&table, &settings](size_t row, const std::string& value, std::string& error) {
            return table[row].apply(settings, value, error);
        },
        rules);
}

template <typename Settings, size_t N> std::string OptionLines(const Option<Settings> (&table)[N]) {
    const std::array<OptionText, N> texts = Texts(table);
    return OptionLines(std::span<const OptionText>(texts));
}

} // namespace pwtools
