// The option-table engine the programs share: what a table row receives,
// what is a usage error, the help lines, strict numbers and addresses, and
// the --version of every program.
#include "command_line.h"
#include "command_process.h"
#include "pagewright/version.h"

#include <gtest/gtest.h>

namespace pwtools {
namespace {

using Outcome = CommandLine::Outcome;

// Receives what the table rows parse; each field is written only by its own row's handler, so a
// field not named on the command line keeps its default.
struct Settings {
    std::string address;
    uint64_t count = 0;
    bool yes = false;
};

// Each row gives a long name, a value name (nullptr means the option takes no value), help text
// whose newline becomes an indented continuation line, a handler that returns false and fills the
// error text to make a usage error, and an optional short letter; --count has none.
const Option<Settings> kTable[] = {
    {"address", "A", "an address\non two lines",
     [](Settings& s, const std::string& v, std::string& e) {
         if (!ParseIpv4Address(v, s.address)) {
             e = "not an IPv4 address: " + v;
             return false;
         }
         return true;
     },
     'a'},
    {"count", "N", "a number",
     [](Settings& s, const std::string& v, std::string& e) {
         // The message is written before parsing, but the run cases show it only surfaces when
         // ParseNumber returns false: "1001" exceeds the limit of 1000, while "0x10" is read as
         // 16.
         e = "--count: not a number: " + v;
         return ParseNumber(v, 1000, s.count);
     }},
    {"yes", nullptr, "a switch",
     [](Settings& s, const std::string&, std::string&) { return s.yes = true; }, 'y'},
};

// Parses with default rules unless a test passes its own.
CommandLine Parse(const std::vector<std::string>& args, Settings& settings, ParseRules rules = {}) {
    return ParseCommandLine(kTable, args, settings, rules);
}

// Covers the long form with a separate value, the = form, short letters, a hex count, "--" ending
// option parsing so that later words are operands, and a lone "-" taken as an operand.
TEST(CommandLine, EachFormOfAnOptionReachesItsRow) {
    const struct {
        std::vector<std::string> args;
        std::string address;
        uint64_t count;
        bool yes;
        std::vector<std::string> operands;
    } cases[] = {
        {{"--address", "127.0.0.1", "f"}, "127.0.0.1", 0, false, {"f"}},
        {{"--address=127.0.0.2"}, "127.0.0.2", 0, false, {}},
        {{"-a", "127.0.0.3", "-y", "x", "y"}, "127.0.0.3", 0, true, {"x", "y"}},
        {{"--count", "0x10", "--yes"}, "", 16, true, {}},
        {{"a", "--", "--yes", "-a", "-"}, "", 0, false, {"a", "--yes", "-a", "-"}},
        {{"-"}, "", 0, false, {"-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Settings settings;
        const CommandLine parsed = Parse(c.args, settings);
        ASSERT_EQ(parsed.outcome, Outcome::kRun) << parsed.error;
        EXPECT_EQ(settings.address, c.address);
        EXPECT_EQ(settings.count, c.count);
        EXPECT_EQ(settings.yes, c.yes);
        EXPECT_EQ(parsed.operands, c.operands);
        // Given("yes") agrees with the yes field because only --yes or -y ever sets it.
        EXPECT_EQ(parsed.Given("yes"), c.yes);
    }
}

// Help and version win over an unknown option in either order. "-ay" is not split into -a and -y,
// and --help is itself refused with "=1".
TEST(CommandLine, HelpVersionAndUsageErrors) {
    const struct {
        std::vector<std::string> args;
        Outcome outcome;
        const char* error;
    } cases[] = {
        {{"-h", "--nope"}, Outcome::kHelp, ""},
        {{"f", "--help"}, Outcome::kHelp, ""},
        {{"-V"}, Outcome::kVersion, ""},
        {{"--version", "--nope"}, Outcome::kVersion, ""},
        {{"--nope"}, Outcome::kUsageError, "unknown option --nope"},
        {{"--nope=1"}, Outcome::kUsageError, "unknown option --nope"},
        {{"-x"}, Outcome::kUsageError, "unknown option -x"},
        {{"-ay"}, Outcome::kUsageError, "unknown option -ay"},
        {{"--address"}, Outcome::kUsageError, "--address needs a value A"},
        {{"-a"}, Outcome::kUsageError, "-a needs a value A"},
        {{"--yes=1"}, Outcome::kUsageError, "--yes takes no value"},
        {{"--address", " 127.0.0.1"}, Outcome::kUsageError, "not an IPv4 address:  127.0.0.1"},
        {{"--count", "1001"}, Outcome::kUsageError, "--count: not a number: 1001"},
        {{"--help=1"}, Outcome::kUsageError, "unknown option --help"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Settings settings;
        const CommandLine parsed = Parse(c.args, settings);
        EXPECT_EQ(parsed.outcome, c.outcome);
        EXPECT_EQ(parsed.error, c.error);
    }
}

// With passForeignShortOptions, an unknown single-dash word such as -platform becomes an operand
// together with the plain word after it. Known options are still parsed.
TEST(CommandLine, ForeignShortOptionsArePassedOnWhenTheRulesSaySo) {
    ParseRules rules;
    rules.passForeignShortOptions = true;
    Settings settings;
    const CommandLine parsed =
        Parse({"-platform", "offscreen", "-y", "--address", "127.0.0.4"}, settings, rules);
    ASSERT_EQ(parsed.outcome, Outcome::kRun) << parsed.error;
    EXPECT_EQ(parsed.operands, (std::vector<std::string>{"-platform", "offscreen"}));
    EXPECT_TRUE(settings.yes);
    EXPECT_EQ(settings.address, "127.0.0.4");
    // The rule covers only single-dash words, so an unknown long option is still a usage error.
    EXPECT_EQ(Parse({"--platform"}, settings, rules).error, "unknown option --platform");
}

// Rows without a short letter are indented to the long-name column. The help column starts after "
// -a, --address A  " (19 characters), which is also the indent of the continuation line. The help
// and version lines always come last.
TEST(CommandLine, HelpLinesComeFromTheTable) {
    const std::string lines = OptionLines(kTable);
    EXPECT_EQ(lines, "  -a, --address A  an address\n"
                     "                   on two lines\n"
                     "      --count N    a number\n"
                     "  -y, --yes        a switch\n"
                     "  -h, --help       show this text and exit\n"
                     "  -V, --version    show the version and exit\n");
}

// Decimal or 0x/0X hex only, with the maximum inclusive; a sign, whitespace, an exponent, empty
// text or a value past 64 bits is refused.
TEST(CommandLine, NumbersAreStrict) {
    const struct {
        const char* text;
        uint64_t max;
        bool ok;
        uint64_t value;
    } cases[] = {
        {"9600", UINT32_MAX, true, 9600},
        {"0x1F", 0xFF, true, 31},
        {"0X1f", 0xFF, true, 31},
        {"0", 0, true, 0},
        {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, false, 0},
        {"4294967296009600", UINT32_MAX, false, 0}, // 9600 after a wrap to 32 bits
        {"256", 0xFF, false, 0},
        {"0x100", 0xFF, false, 0},
        {" 9600", UINT32_MAX, false, 0},
        {"9600 ", UINT32_MAX, false, 0},
        {"+9600", UINT32_MAX, false, 0},
        {"-1", UINT32_MAX, false, 0},
        {"12a", UINT32_MAX, false, 0},
        {"0x", UINT32_MAX, false, 0},
        {"", UINT32_MAX, false, 0},
        {"1e3", UINT32_MAX, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t value = 0;
        EXPECT_EQ(ParseNumber(c.text, c.max, value), c.ok);
        EXPECT_EQ(value, c.value);
        // The decimal reading takes the same, but for the 0x forms.
        const bool hex = std::string_view(c.text).starts_with("0x") ||
                         std::string_view(c.text).starts_with("0X");
        value = 0;
        // "0x" makes hex true, but it is refused by both readers anyway, so c.ok && !hex still
        // holds.
        EXPECT_EQ(ParseDecimal(c.text, c.max, value), c.ok && !hex);
        EXPECT_EQ(value, hex ? 0 : c.value);
    }
}

// Exactly four dot-separated parts, each 0 to 255, with no surrounding whitespace. The embedded
// NUL case is 14 characters long, so text after the NUL is seen and refused rather than cut off.
TEST(CommandLine, AddressesAreStrict) {
    const struct {
        std::string text;
        const char* plain; // nullptr: refused
    } cases[] = {
        {"127.65.0.1", "127.65.0.1"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {" 127.0.0.1", nullptr},
        {"127.0.0.1 ", nullptr},
        {"127.1", nullptr},
        {"127.0.0.256", nullptr},
        {"127.0.0.1.2", nullptr},
        {"localhost", nullptr},
        {std::string("127.0.0.1\0junk", 14), nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string plain = "unchanged";
        EXPECT_EQ(ParseIpv4Address(c.text, plain), c.plain != nullptr);
        // On refusal the output string keeps its previous contents.
        EXPECT_EQ(plain, c.plain != nullptr ? c.plain : "unchanged");
    }
    // The array overload stores the four parts in order, most significant first.
    std::array<uint8_t, 4> bytes{};
    ASSERT_TRUE(ParseIpv4Address("127.65.3.9", bytes));
    EXPECT_EQ(bytes, (std::array<uint8_t, 4>{127, 65, 3, 9}));
}

// Every program answers --version and -V with its name and the product's one
// version, before anything else (no display, no address, no file needed), and
// a usage error the same way.
TEST(CommandLine, EveryProgramTellsTheProductVersion) {
    const struct {
        const char* path;
        const char* name;
    } programs[] = {
        {PAGEWRIGHT_PATH, "pagewright"},
        {PAGEWRIGHT_FLASH_PATH, "pagewright-flash"},
        {PAGEWRIGHT_SIM_PATH, "pagewright-sim"},
        {FWCRYPT_PATH, "fwcrypt"},
        {PWREGSVR_PATH, "pwregsvr"},
    };
    // The program paths come from build-time macros; each program runs as a separate process.
    for (const auto& program : programs) {
        for (const char* option : {"--version", "-V"}) {
            SCOPED_TRACE(std::string(program.name) + " " + option);
            const testutil::CommandResult run = testutil::RunCommand({program.path, option});
            EXPECT_EQ(run.status, 0) << run.err;
            // Standard output must be exactly the name, a space, the product version and a
            // newline, with nothing else.
            EXPECT_EQ(run.out, std::string(program.name) + " " + PAGEWRIGHT_VERSION + "\n");
        }
        // Help must also exit 0 and list the version option.
        const testutil::CommandResult help = testutil::RunCommand({program.path, "--help"});
        EXPECT_EQ(help.status, 0) << program.name;
        EXPECT_NE(help.out.find("-V, --version"), std::string::npos) << program.name;
        // A usage error: one line naming the program, then help or a hint; 2.
        const testutil::CommandResult wrong = testutil::RunCommand({program.path, "--frob"});
        EXPECT_EQ(wrong.status, 2) << program.name;
        // rfind with position 0 only matches at the start, so this checks that standard error
        // begins with the one-line error. Whatever help or hint follows is not examined.
        EXPECT_EQ(wrong.err.rfind(std::string(program.name) + ": unknown option --frob\n", 0), 0u)
            << wrong.err;
        // Usage errors go entirely to standard error.
        EXPECT_TRUE(wrong.out.empty()) << wrong.out;
    }
}

} // namespace
} // namespace pwtools
