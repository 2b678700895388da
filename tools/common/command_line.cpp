/*
 * Turns a program's argument list into a CommandLine by walking it once against a table of option
 * rows, and hands each recognised option's value to a caller-supplied apply callback by row index.
 * The same rows, plus the built-in help and version rows, are laid out as aligned --help lines.
 * Answer and UsageError turn a parse outcome into printed text and an exit status. The strict
 * number and IPv4 readers give apply callbacks a common way to check values.
 */
#include "command_line.h"

#include "pagewright/version.h"
#include "tool_system.h"

#include <algorithm>
#include <cstdio>

namespace pwtools {

namespace {

// The built-in rows: every program answers them the same way.
constexpr OptionText kHelpRow{"help", nullptr, "show this text and exit", 'h'};
// These rows only feed OptionLines; ParseArguments recognises -h, --help, -V and --version by
// direct comparison, not through them.
constexpr OptionText kVersionRow{"version", nullptr, "show the version and exit", 'V'};

// The widest option column; a longer head stands on a line of its own.
constexpr size_t kMaxHeadWidth = 28;

// Both prefixes are eight characters wide, so long names line up whether or not a row has an
// alias; for {"address", "A", ..., 'a'} the head is "  -a, --address A", 17 characters.
std::string Head(const OptionText& row) {
    std::string head = row.alias != 0 ? std::string("  -") + row.alias + ", --" : "      --";
    head += row.name;
    if (row.valueName != nullptr) {
        head += std::string(" ") + row.valueName;
    }
    return head;
}

} // namespace

bool CommandLine::Given(std::string_view name) const {
    return std::find(given.begin(), given.end(), name) != given.end();
}

// Options are applied in order as they are met, so an earlier option's apply call has already run
// when a later fault ends the parse; help or version before "--" returns at once and skips
// everything after it.
CommandLine ParseArguments(std::span<const OptionText> table,
                           const std::vector<std::string>& arguments, const ApplyRow& apply,
                           ParseRules rules) {
    CommandLine parsed;
    // fail returns a copy of parsed, so operands and names gathered before the fault stay in the
    // result.
    auto fail = [&parsed](std::string error) {
        parsed.outcome = CommandLine::Outcome::kUsageError;
        parsed.error = std::move(error);
        return parsed;
    };
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" and an empty argument are operands, as is everything after "--".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            parsed.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            parsed.outcome = CommandLine::Outcome::kHelp;
            return parsed;
        }
        if (argument == "-V" || argument == "--version") {
            parsed.outcome = CommandLine::Outcome::kVersion;
            return parsed;
        }
        const bool isLong = argument.rfind("--", 0) == 0;
        std::string name; // as given: "--address" or "-a"
        std::string value;
        bool valueAttached = false;
        const OptionText* row = nullptr;
        if (isLong) {
            // Only the first '=' splits, so "--define=a=b" gives the value "a=b"; "--name="
            // attaches an empty value, which a switch rejects.
            const size_t equals = argument.find('=');
            valueAttached = equals != std::string::npos;
            name = argument.substr(0, equals);
            if (valueAttached) {
                value = argument.substr(equals + 1);
            }
            const std::string_view longName = std::string_view(name).substr(2);
            // The loop does not stop at a match, so if two rows share a name or alias the later
            // one is used.
            for (const OptionText& candidate : table) {
                if (longName == candidate.name) {
                    row = &candidate;
                }
            }
        } else {
            name = argument;
            for (const OptionText& candidate : table) {
                // Only a bare two-character argument can match an alias; forms such as "-ab" or
                // "-a5" match nothing.
                if (argument.size() == 2 && candidate.alias == argument[1]) {
                    row = &candidate;
                }
            }
            // Only single-dash arguments are passed on; an unknown long option is still an error.
            if (row == nullptr && rules.passForeignShortOptions) {
                parsed.operands.push_back(argument);
                continue;
            }
        }
        if (row == nullptr) {
            return fail("unknown option " + name);
        }
        if (row->valueName == nullptr && valueAttached) {
            return fail(name + " takes no value");
        }
        if (row->valueName != nullptr && !valueAttached) {
            if (i + 1 == arguments.size()) {
                return fail(name + " needs a value " + row->valueName);
            }
            // The next argument is taken whatever it looks like, so "-a -b" gives -a the value
            // "-b", and a "--" here is a value, not the end of options.
            value = arguments[++i];
        }
        std::string error;
        if (!apply(static_cast<size_t>(row - table.data()), value, error)) {
            return fail(error);
        }
        // The long name is recorded even when the alias was given, so Given("address") is true
        // after "-a".
        parsed.given.emplace_back(row->name);
    }
    return parsed;
}

std::string OptionLines(std::span<const OptionText> table) {
    std::vector<OptionText> rows(table.begin(), table.end());
    rows.push_back(kHelpRow);
    rows.push_back(kVersionRow);
    size_t width = 0;
    for (const OptionText& row : rows) {
        const size_t head = Head(row).size() + 2;
        // Heads too long for the column are left out of the width, so one long head does not push
        // every help text to the right.
        if (head <= kMaxHeadWidth) {
            width = std::max(width, head);
        }
    }
    std::string text;
    for (const OptionText& row : rows) {
        std::string head = Head(row);
        // A head that does not fit stands alone, and its help starts on the next line at the
        // column.
        if (head.size() + 2 > width) {
            text += head + "\n";
            head.clear();
        }
        head.resize(width, ' ');
        std::string_view help(row.help);
        // The loop runs at least once, so a row with empty help still prints its head; a trailing
        // '\n' adds no blank line, since the rest is then empty and ends the loop.
        for (bool first = true; first || !help.empty(); first = false) {
            const size_t end = help.find('\n');
            text +=
                (first ? head : std::string(width, ' ')) + std::string(help.substr(0, end)) + "\n";
            help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
        }
    }
    return text;
}

std::string VersionLine(std::string_view program) {
    return std::string(program) + " " + pw::kProductVersion + "\n";
}

int Answer(const CommandLine& line, const ProgramText& program) {
    switch (line.outcome) {
    case CommandLine::Outcome::kHelp:
        std::fputs(program.help().c_str(), stdout);
        return 0;
    case CommandLine::Outcome::kVersion:
        std::fputs(VersionLine(program.name).c_str(), stdout);
        return 0;
    case CommandLine::Outcome::kUsageError:
        return UsageError(line.error, program);
    case CommandLine::Outcome::kRun:
        break;
    }
    // -1 tells the caller to go on and run; every other outcome has already been printed.
    return -1;
}

int UsageError(std::string_view error, const ProgramText& program) {
    // The precision bounds the output to error.size() characters, since a string_view need not end
    // in a null.
    std::fprintf(stderr, "%s: %.*s\n", program.name, static_cast<int>(error.size()), error.data());
    if (program.helpAfterError) {
        std::fputs(program.help().c_str(), stderr);
    } else {
        std::fprintf(stderr, "Try '%s --help'.\n", program.name);
    }
    return 2;
}

std::vector<std::string> Arguments(int argc, char** argv) {
    return tool_system::Arguments(argc, argv);
}

namespace {

// DIGITS in BASE (10 or 16) up to MAX.
bool ParseDigits(std::string_view text, unsigned base, uint64_t max, uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    uint64_t result = 0;
    for (const char c : text) {
        uint64_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint64_t>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<uint64_t>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<uint64_t>(c - 'A' + 10);
        } else {
            return false;
        }
        // digit > max is tested first so max - digit cannot wrap; the second test keeps result *
        // base + digit within max: with max 255, "256" fails because result is 25 before the 6 and
        // (255 - 6) / 10 is 24, while "255" passes as (255 - 5) / 10 is 25.
        if (digit > max || result > (max - digit) / base) {
            return false;
        }
        result = result * base + digit;
    }
    // VALUE is written only on success.
    value = result;
    return true;
}

} // namespace

bool ParseNumber(std::string_view text, uint64_t max, uint64_t& value) {
    // The prefix needs a digit after it; "0x" alone falls to the decimal reading and fails on the
    // 'x'. Leading zeros pass in both bases, so "007" is 7.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return ParseDigits(text.substr(2), 16, max, value);
    }
    return ParseDigits(text, 10, max, value);
}

bool ParseDecimal(std::string_view text, uint64_t max, uint64_t& value) {
    return ParseDigits(text, 10, max, value);
}

bool ParseIpv4Address(std::string_view text, std::array<uint8_t, 4>& address) {
    // As inet_pton reads it on every platform: four decimal parts of one to
    // three digits, 0..255, without leading zeros.
    std::array<uint8_t, 4> parts{};
    for (size_t part = 0; part < parts.size(); ++part) {
        // The first three parts end at the next '.', the last takes the rest, so "1.2.3.4.5"
        // leaves "4.5", which fails as digits.
        const size_t end = part + 1 < parts.size() ? text.find('.') : text.size();
        const std::string_view digits = text.substr(0, end);
        uint64_t value = 0;
        if (end == std::string_view::npos || digits.empty() || digits.size() > 3 ||
            (digits.size() > 1 && digits[0] == '0') || !ParseDecimal(digits, 255, value)) {
            return false;
        }
        parts[part] = static_cast<uint8_t>(value);
        text.remove_prefix(part + 1 < parts.size() ? end + 1 : end);
    }
    address = parts;
    return true;
}

bool ParseIpv4Address(std::string_view text, std::string& plain) {
    std::array<uint8_t, 4> address{};
    if (!ParseIpv4Address(text, address)) {
        return false;
    }
    // Accepted parts have no leading zeros, so this rewritten form matches the accepted text.
    plain = std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
            std::to_string(address[2]) + "." + std::to_string(address[3]);
    return true;
}

} // namespace pwtools
