// The command line's table: what each option sets, and what is a usage error.
#include "options.h"

#include <gtest/gtest.h>

namespace pw::flash {
namespace {

using Outcome = ParsedCommandLine::Outcome;

// Takes the vector by value so each test can pass a braced list of string literals straight to
// ParseCommandLine.
ParsedCommandLine Parse(std::vector<std::string> args) { return ParseCommandLine(args); }

// Checks the defaults with a bare file name, then one command line that sets every field at once.
TEST(FlashOptions, DefaultsAreTheWindowsAndEveryOptionSetsItsField) {
    ParsedCommandLine plain = Parse({"fw.hex"});
    ASSERT_EQ(plain.outcome, Outcome::kRun) << plain.error;
    // With neither --address nor --serial given, the address still has this default value and the
    // serial port stays empty.
    EXPECT_EQ(plain.options.address, "192.168.1.250");
    EXPECT_TRUE(plain.options.serialPort.empty());
    EXPECT_EQ(plain.options.baudRate, 115200u);
    // -1 is what bankChoice holds when no --bank is given.
    EXPECT_EQ(plain.options.bankChoice, -1);
    EXPECT_EQ(plain.options.verbosity, Verbosity::kNormal);

    // Mixes the "--baud=57600" and the separate-value forms; the "--" ends option parsing, so
    // "--odd-B01.hex" after it is taken as a file, not an unknown option.
    ParsedCommandLine all =
        Parse({"--serial", "ttyUSB0", "--baud=57600", "--trigger", "127.0.0.1", "--bank", "b03",
               "--yes", "--reset", "--quiet", "--json", "--", "--odd-B01.hex"});
    ASSERT_EQ(all.outcome, Outcome::kRun) << all.error;
    EXPECT_EQ(all.options.serialPort, "ttyUSB0");
    EXPECT_EQ(all.options.baudRate, 57600u);
    EXPECT_EQ(all.options.triggerAddress, "127.0.0.1");
    // "b03" is accepted in lower case and stored as 4; with "B01" stored as 2 below, the stored
    // index is one above the bank's number.
    EXPECT_EQ(all.options.bankChoice, 4);
    EXPECT_TRUE(all.options.yes && all.options.reset && all.options.json);
    EXPECT_EQ(all.options.verbosity, Verbosity::kQuiet);
    EXPECT_EQ(all.options.files, (std::vector<std::string>{"--odd-B01.hex"}));

    // The default of 0 comes from the plain parse above, which never named --retries.
    EXPECT_EQ(plain.options.retries, 0) << "nothing retried unless asked";
    EXPECT_EQ(Parse({"--retries=3", "f"}).options.retries, 3);

    // A full /dev path, hyphens included, is kept as given and not reduced to a port name.
    ParsedCommandLine path = Parse({"--serial", "/dev/serial/by-id/usb-FTDI-if00-port0", "f"});
    ASSERT_EQ(path.outcome, Outcome::kRun) << path.error;
    EXPECT_EQ(path.options.serialPort, "/dev/serial/by-id/usb-FTDI-if00-port0");
}

// Each case must give kUsageError, and its text must contain the expected message somewhere, so
// only the stable start of each message is pinned down.
TEST(FlashOptions, UsageErrors) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{}, "no firmware file given"},
        {{"--nope", "f"}, "unknown option --nope"},
        {{"-x", "f"}, "unknown option -x"},
        {{"--address"}, "--address needs a value A"},
        {{"--address", "192.168.1", "f"}, "not an IPv4 address: 192.168.1"},
        {{"--baud", "4800", "--serial", "ttyS0", "f"}, "--baud takes 9600"},
        // Strictly decimal: nothing wraps around into a rate, no sign, no spaces.
        {{"--baud", "4294967296009600", "--serial", "ttyS0", "f"}, "--baud takes 9600"},
        {{"--baud", "4294976896", "--serial", "ttyS0", "f"}, "--baud takes 9600"},
        {{"--baud", " 9600", "--serial", "ttyS0", "f"}, "--baud takes 9600"},
        {{"--baud", "+9600", "--serial", "ttyS0", "f"}, "--baud takes 9600"},
        {{"--baud", "9600 ", "--serial", "ttyS0", "f"}, "--baud takes 9600"},
        {{"--baud", "0x2580", "--serial", "ttyS0", "f"}, "--baud takes 9600"},
        {{"--baud", "9600", "f"}, "--baud needs --serial"},
        {{"--serial", "", "f"}, "--serial needs a port name or a path"},
        {{"--serial", "ttyS0", "--address", "127.0.0.1", "f"}, "exclude each other"},
        {{"--bank", "B04", "f"}, "--bank takes None, B00, B01, B02 or B03"},
        {{"--bank", "B01", "a", "b"}, "--bank takes one file"},
        {{"a", "b", "c"}, "at most two files"},
        {{"--yes=1", "f"}, "--yes takes no value"},
        {{"--retries", "-1", "f"}, "--retries takes a number from 0 to 100"},
        {{"--retries", "101", "f"}, "--retries takes a number from 0 to 100"},
        {{"--retries", "2x", "f"}, "--retries takes a number from 0 to 100"},
        {{"--retries", "", "f"}, "--retries takes a number from 0 to 100"},
    };
    for (const auto& c : cases) {
        // Prints the case's arguments with any failure, since the baud cases share one message and
        // would otherwise be hard to tell apart.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ParsedCommandLine parsed = Parse(c.args);
        EXPECT_EQ(parsed.outcome, Outcome::kUsageError);
        // find is compared with npos, so the expected text may sit anywhere in the error, such as
        // after a program-name prefix.
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
}

// Short forms must reach the same fields and the same checks as the long forms.
TEST(FlashOptions, ShortAliasesSetTheSameFieldsAndVersionNeedsNothing) {
    ParsedCommandLine udp = Parse({"-a", "127.64.9.1", "-b", "B01", "-y", "-q", "f"});
    ASSERT_EQ(udp.outcome, Outcome::kRun) << udp.error;
    EXPECT_EQ(udp.options.address, "127.64.9.1");
    // "-b B01" gives 2, the same index "--bank B01" would give.
    EXPECT_EQ(udp.options.bankChoice, 2);
    EXPECT_TRUE(udp.options.yes);
    EXPECT_EQ(udp.options.verbosity, Verbosity::kQuiet);

    ParsedCommandLine serial = Parse({"-s", "ttyUSB0", "--baud", "9600", "-v", "f"});
    ASSERT_EQ(serial.outcome, Outcome::kRun) << serial.error;
    EXPECT_EQ(serial.options.serialPort, "ttyUSB0");
    EXPECT_EQ(serial.options.verbosity, Verbosity::kVerbose);

    // The combinations are judged whichever form gave the option.
    EXPECT_NE(Parse({"-s", "ttyS0", "-a", "127.0.0.1", "f"}).error.find("exclude each other"),
              std::string::npos);
    // The message names "--bank" even though "-b" was typed; the exclusion check above likewise
    // fires for "-s" with "-a".
    EXPECT_NE(Parse({"-b", "B01", "a", "b"}).error.find("--bank takes one file"),
              std::string::npos);
    // Unlike the one above, this compares the whole text: the missing-value error names the option
    // in the form it was given, here "-a".
    EXPECT_EQ(Parse({"-a"}).error, "-a needs a value A");

    // Both spellings give kVersion with no file, so the version check comes before the "no
    // firmware file given" rule.
    for (const char* version : {"--version", "-V"}) {
        EXPECT_EQ(Parse({version}).outcome, Outcome::kVersion) << version;
    }
    // The help text must list each short form beside its long form in one entry.
    const std::string help = HelpText();
    for (const char* line : {"-a, --address A", "-s, --serial PORT", "-b, --bank B", "-y, --yes",
                             "-q, --quiet", "-v, --verbose", "-V, --version"}) {
        EXPECT_NE(help.find(line), std::string::npos) << line;
    }
}

TEST(FlashOptions, HelpAndListPortsNeedNoFile) {
    EXPECT_EQ(Parse({"--help"}).outcome, Outcome::kHelp);
    // "-h" still gives kHelp when an unknown option follows it, so help wins over the usage error.
    EXPECT_EQ(Parse({"-h", "--nope"}).outcome, Outcome::kHelp);
    ParsedCommandLine list = Parse({"--list-ports"});
    // --list-ports gives kRun with no file at all, so it is exempt from the file rule.
    EXPECT_EQ(list.outcome, Outcome::kRun);
    EXPECT_TRUE(list.options.listPorts);
    // The help text is also checked for each long option and for the line that starts with 5.
    const std::string help = HelpText();
    for (const char* line :
         {"--address A", "--serial PORT", "--baud N", "--list-ports", "--trigger ADDR", "--bank B",
          "--yes", "--reset", "--quiet", "--verbose", "--json", "  5  a question refused"}) {
        EXPECT_NE(help.find(line), std::string::npos) << line;
    }
}

} // namespace
} // namespace pw::flash
