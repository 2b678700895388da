// fwcrypt: turns plain Intel HEX, as toolchains write it, into the encrypted
// line format the programmer reads (one file, or one per bank of a banked
// image), turns such a file back into its records, and tells what a firmware
// file holds and why the programmer would refuse it.
#include "cipher_client.h"
#include "command_line.h"
#include "failure.h"
#include "firmware/hex_record.h"
#include "input_file.h"
#include "inspect.h"
#include "layout.h"
#include "output_file.h"
#include "plain_hex.h"
#include "tool_system.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using fwcrypt::Failure;

// Used unless --key replaces it; validKey checks whichever key is in force before any command
// runs.
constexpr const char* kDefaultKey = "tarnlow";

// Bounds on what encrypt and decrypt read. The longest correct record (255
// data bytes) has 521 characters and its cipher line 1056 digits; a file that
// fills all 128 KB of flash with one-byte records stays below a few MB in
// either form.
constexpr size_t kMaxPlainLine = 600;
constexpr size_t kMaxCipherLine = 1200;
constexpr uint64_t kMaxInputBytes = 8 * 1024 * 1024;
// Kept in step with validKey and with the fixed text of the key error that main prints.
constexpr size_t kMaxKeyLength = 56;

enum class Command { Encrypt, Decrypt, Info };
// One bit per command, by enumerator value: Encrypt is bit 0 (mask 1) and Info bit 2 (mask 4). For
// --json with decrypt, 4 & (1 << 1) is 0, so main rejects the option.
constexpr unsigned kOnEncrypt = 1u << static_cast<unsigned>(Command::Encrypt);
constexpr unsigned kOnInfo = 1u << static_cast<unsigned>(Command::Info);

// Filled in by the option handlers while the command line is parsed, before the command word is
// known.
struct Settings {
    std::string key = kDefaultKey;
    bool banked = false;
    bool json = false;
    // The options given that only some commands take, with those commands.
    std::vector<std::pair<const char*, unsigned>> scoped;
};

// Each handler returns true to accept its option; --banked and --json return the result of
// assigning true, which is always true.
constexpr pwtools::Option<Settings> kOptions[] = {
    {"key", "TEXT", "the cipher key, 1 to 56 printable ASCII characters",
     [](Settings& s, const std::string& text, std::string&) {
         s.key = text;
         return true;
     }},
    {"banked", nullptr,
     "encrypt: write OUTPREFIX-B01.hex and OUTPREFIX-B02.hex, and\n"
     "OUTPREFIX-B03.hex when bank 3 (0x18000..0x1FFFF) holds data:\n"
     "each the shared part 0x2400..0x7FFF and its bank's 32 KB at\n"
     "0x8000..0xFFFF; it prints the order to program them in (B03\n"
     "last: every download erases the target's last page)",
     [](Settings& s, const std::string&, std::string&) {
         // Only recorded here; main checks the pairing once it has matched the command word.
         s.scoped.emplace_back("--banked", kOnEncrypt);
         return s.banked = true;
     }},
    {"json", nullptr, "info: one JSON object instead of the text",
     [](Settings& s, const std::string&, std::string&) {
         s.scoped.emplace_back("--json", kOnInfo);
         return s.json = true;
     }},
};

struct CommandName {
    const char* name;
    Command command;
};
// Looked up by exact, case-sensitive comparison with the first operand.
constexpr CommandName kCommands[] = {
    {"encrypt", Command::Encrypt}, {"decrypt", Command::Decrypt}, {"info", Command::Info}};

std::string helpText() {
    std::string text =
        "Usage: fwcrypt encrypt [--key TEXT] IN OUT\n"
        "       fwcrypt encrypt [--key TEXT] --banked IN OUTPREFIX\n"
        "       fwcrypt decrypt [--key TEXT] IN OUT\n"
        "       fwcrypt info [--key TEXT] [--json] FILE\n"
        "\n"
        "encrypt  reads IN, plain Intel HEX as avr-objcopy, objcopy or srec_cat write it, and\n"
        "         writes OUT in the encrypted line format the programmer reads: every record\n"
        "         enciphered into one line of uppercase hexadecimal, lines ended by CR LF.\n"
        "         Extended address records (02, 04) are applied and start address records\n"
        "         (03, 05) dropped with a note; the data becomes records with 16-bit\n"
        "         addresses, split so that none crosses 0x8000 or a 64 KB boundary. Data must\n"
        "         lie within 0x2400..0x1FFFF. Data above 0xFFFF makes a banked image, which\n"
        "         needs --banked.\n"
        "decrypt  reads an encrypted file IN and writes the plain records to OUT, one per\n"
        "         line, each ended by LF. Every record must be a correct data (00) record\n"
        "         within 0x2400..0xFFFF or the end-of-file record :00000001FF, the last one.\n"
        "info     tells what FILE holds, plain or encrypted: records by type, pages present\n"
        "         per bank, device code, firmware version, the bank tag of its name, and\n"
        "         every problem the programmer would refuse it for. No target is needed.\n"
        "\n"
        "CR bytes are ignored and blank lines dropped. A bad line is reported as IN:LINE and\n"
        "nothing is written: an output is replaced only when the whole file converted.\n"
        "An OUT that is a pipe, a device or /dev/stdout is written into, not replaced; a\n"
        "symbolic link has its target replaced; a folder that does not exist is an error\n"
        "before anything is read. IN may be a pipe; encrypt and decrypt read at most 8 MB\n"
        "of it (plain lines up to 600 characters, cipher lines up to 1200), info 64 MB.\n"
        "\n"
        "Options:\n";
    return text + pwtools::OptionLines(kOptions) + "\nThe key defaults to " + kDefaultKey +
           ", the key the programmer reads with. The component is\n"
           "found through the component store ($PAGEWRIGHT_COMPONENT_STORE, else\n"
           "share/pagewright/components beside the platform library).\n"
           "Exit status: 0 done (info: no problem found), 1 bad input, a problem found or a\n"
           "failure, 2 bad usage.\n";
}

constexpr pwtools::ProgramText kProgram{"fwcrypt", helpText, true};

std::string describeLine(const std::string& file, unsigned line) {
    return line == 0 ? file + ": " : file + ":" + std::to_string(line) + ": ";
}

// Why decrypt refuses a deciphered record (the decoder's format, strictly);
// empty when it is good. Record type 1 ends the file: *END is set.
std::string checkRecord(const std::string& record, bool& end) {
    // SyntaxFaultText answers the syntax faults and returns null for the rest, which the switch
    // below words with the record's own numbers.
    const pw::CheckedRecord checked = pw::CheckRecord(record);
    // END is set only for a faultless type-01 record, so a malformed end record never ends the
    // file.
    end = checked.fault == pw::RecordFault::None && checked.header.type == pw::kRecordEndOfFile;
    if (const char* why = fwcrypt::SyntaxFaultText(checked.fault, true)) {
        return why;
    }
    char text[112];
    switch (checked.fault) {
    case pw::RecordFault::UnsupportedType:
        std::snprintf(text, sizeof text,
                      "record type %02X is not supported (only data 00 and end-of-file 01)",
                      checked.header.type);
        return text;
    case pw::RecordFault::EndNotPlain:
        return "end-of-file record with data or an address (it must be :00000001FF)";
    case pw::RecordFault::BootloaderArea:
        std::snprintf(text, sizeof text,
                      "data at address 0x%04X lies in the bootloader's area (below 0x%04X)",
                      checked.header.Address(), pw::kApplicationStart);
        return text;
    // For a record at 0xFFF8 with 16 bytes, this reads "data from 0xFFF8 to 0x10007 runs past
    // address …".
    case pw::RecordFault::PastAddresses:
        std::snprintf(text, sizeof text, "data from 0x%04X to 0x%05X runs past address 0x%04X",
                      checked.header.Address(), checked.header.Address() + checked.header.count - 1,
                      pw::kLastRecordAddress);
        return text;
    default:
        return {};
    }
}

// The lines of the input at PATH, each handed to EACH(text, number).
template <typename Each> void readLines(const std::string& path, size_t maxLine, Each each) {
    pwtools::InputFile input;
    std::string error;
    if (!input.Open(path, kMaxInputBytes, error)) {
        throw Failure{error};
    }
    pwtools::LineReader lines(input, maxLine);
    std::string text;
    unsigned number = 0;
    while (lines.Next(text, number, error)) {
        each(text, number);
    }
    if (!error.empty()) {
        throw Failure{error};
    }
}

// The cipher lines of RECORDS for the output OUT, each ended by CR LF.
std::string encipher(fwcrypt::CipherClient& cipher, const std::vector<std::string>& records,
                     const std::string& out) {
    std::string output;
    for (const std::string& record : records) {
        std::string why;
        const auto line = cipher.Encrypt(record, why);
        if (!line) {
            throw Failure{out + ": cannot encipher " + record + ": " + why};
        }
        output += *line + "\r\n";
    }
    return output;
}

// For prefix "fw" and bank 2 this gives "fw-B02.hex".
std::string bankFileName(const std::string& prefix, int bank) {
    return prefix + "-B0" + std::to_string(bank) + ".hex";
}

void encrypt(const Settings& settings, const std::string& in, const std::string& out) {
    // Every output is checked before any work: a missing folder ends it here.
    std::vector<std::unique_ptr<fwcrypt::OutputFile>> outputs;
    if (settings.banked) {
        for (int bank = fwcrypt::kFirstBank; bank <= fwcrypt::kLastBank; ++bank) {
            const std::string name = bankFileName(out, bank);
            // A tag Bnn in a name has kind n + 1 (B00 is kind 1), so the check makes sure the
            // programmer would read each name as the bank meant for it.
            if (fwcrypt::KindOfFileName(name) != bank + 1) {
                throw Failure{out + ": the name holds a bank tag of its own, so " + name +
                              " would not be taken as bank " + std::to_string(bank)};
            }
            outputs.push_back(std::make_unique<fwcrypt::OutputFile>(name));
        }
    } else {
        outputs.push_back(std::make_unique<fwcrypt::OutputFile>(out));
    }

    fwcrypt::PlainHexReader reader;
    readLines(in, kMaxPlainLine,
              [&](const std::string& text, unsigned number) { reader.Add(text, number); });
    const fwcrypt::PlainHex hex = reader.Finish();
    if (!hex.problems.empty()) {
        const fwcrypt::Problem& first = hex.problems.front();
        throw Failure{describeLine(in, first.line) + first.reason};
    }
    // HIGHEST is looked at only when the file holds data, so a file without data never counts as
    // banked.
    const bool reachesBanks = hex.hasData && hex.highest > fwcrypt::kLastUnbankedAddress;
    char range[64];
    // For data ending at 0x1A3FF this gives "data up to 0x1A3FF".
    std::snprintf(range, sizeof range, "data up to 0x%05X", hex.highest);
    if (reachesBanks && !settings.banked) {
        throw Failure{describeLine(in, 0) + range +
                      " lies above 0xFFFF: a banked image; encrypt it with --banked IN "
                      "OUTPREFIX (one file per bank)"};
    }
    if (!reachesBanks && settings.banked) {
        throw Failure{describeLine(in, 0) +
                      "no data lies above 0xFFFF: not a banked image; encrypt it without "
                      "--banked"};
    }
    for (const fwcrypt::Problem& note : hex.notes) {
        std::fprintf(stderr, "fwcrypt: note: %s%s\n", describeLine(in, note.line).c_str(),
                     note.reason.c_str());
    }
    // Not refused here (the file is what it is), but said before it reaches a line.
    for (const fwcrypt::Problem& problem : fwcrypt::TargetProblems(hex)) {
        std::fprintf(stderr, "fwcrypt: warning: %s%s: the programmer will refuse the output\n",
                     describeLine(in, 0).c_str(), problem.reason.c_str());
    }

    // Component services start only once the input has parsed and matched the banking mode, so bad
    // input fails without them.
    fwcrypt::CipherClient cipher(settings.key);
    if (!settings.banked) {
        outputs.front()->Stage(encipher(cipher, fwcrypt::UnbankedRecords(hex), out));
        outputs.front()->Commit();
        return;
    }
    // The outputs were pushed from kFirstBank upward, and bank - 1 picks the one for BANK.
    const std::vector<int> banks = fwcrypt::BanksToWrite(hex);
    // Every bank is staged before any is committed, so a refusal while enciphering a later bank
    // leaves all files as they were.
    for (int bank : banks) {
        fwcrypt::OutputFile& output = *outputs[static_cast<size_t>(bank - 1)];
        output.Stage(encipher(cipher, fwcrypt::BankRecords(hex, bank), output.path()));
    }
    std::string order;
    // Commits follow BanksToWrite's order, and the printed order lists the same names, e.g.
    // "p-B01.hex, then p-B02.hex, then p-B03.hex".
    for (int bank : banks) {
        outputs[static_cast<size_t>(bank - 1)]->Commit();
        const std::string& name = outputs[static_cast<size_t>(bank - 1)]->path();
        std::printf("%s: the shared part and bank %d%s\n", name.c_str(), bank,
                    fwcrypt::BankHoldsData(hex, bank) ? "" : " (no data in this bank)");
        order += (order.empty() ? "" : ", then ") + name;
    }
    std::printf("program them in this order: %s\n", order.c_str());
}

void decrypt(const Settings& settings, const std::string& in, const std::string& out) {
    // Constructed before the cipher and before any reading, so an unusable output path fails
    // first.
    fwcrypt::OutputFile output(out);
    fwcrypt::CipherClient cipher(settings.key);
    std::string result;
    bool ended = false;
    unsigned endLine = 0;
    readLines(in, kMaxCipherLine, [&](std::string text, unsigned number) {
        // CR bytes are removed before the blank test, so a line holding only CR counts as blank.
        std::erase(text, '\r');
        if (text.empty()) {
            return;
        }
        // Coming after the blank test, this allows blank lines after the end record and refuses
        // any other line there.
        if (ended) {
            throw Failure{describeLine(in, number) + "line after the end-of-file record (line " +
                          std::to_string(endLine) + ")"};
        }
        for (char c : text) {
            // Lowercase a..f is let through even where HexDigitValue rejects it; any other
            // character ends the run at this line.
            if (pw::HexDigitValue(c) < 0 && !(c >= 'a' && c <= 'f')) {
                throw Failure{describeLine(in, number) +
                              "not a cipher line (only hexadecimal digits are allowed)"};
            }
        }
        // A line of 1056 digits (66 × 16) passes; one of 40 digits is refused, and so is an empty
        // one.
        if (text.size() < 16 || text.size() % 16 != 0) {
            throw Failure{describeLine(in, number) + "not a cipher line (its length " +
                          std::to_string(text.size()) + " is not a multiple of 16 digits)"};
        }
        std::string why;
        const auto plain = cipher.Decrypt(text, why);
        if (!plain) {
            throw Failure{describeLine(in, number) + why};
        }
        bool end = false;
        why = checkRecord(*plain, end);
        if (!why.empty()) {
            throw Failure{describeLine(in, number) + "deciphered into " + why + " (wrong key?)"};
        }
        result += *plain + "\n";
        // Remembered so that a later non-blank line can name the end record's line.
        if (end) {
            ended = true;
            endLine = number;
        }
    });
    // Nothing is staged unless the end-of-file record was seen.
    if (!ended) {
        throw Failure{in + ": no end-of-file record"};
    }
    output.Stage(result);
    output.Commit();
}

// Returns the exit status: 0 when no problem was found.
int info(const Settings& settings, const std::string& path) {
    std::vector<uint8_t> data;
    std::string error;
    if (!pwtools::ReadWholeInput(path, fwcrypt::kMaxFirmwareFileBytes, data, error)) {
        throw Failure{error};
    }
    std::unique_ptr<fwcrypt::CipherClient> cipher;
    // The cipher is created on the first line that needs deciphering, so inspecting a plain file
    // never starts component services, and a failure to create it throws out of Inspect.
    const fwcrypt::Decipher decipher = [&](const std::string& line, std::string& why) {
        if (!cipher) {
            cipher = std::make_unique<fwcrypt::CipherClient>(settings.key);
        }
        return cipher->Decrypt(line, why);
    };
    const fwcrypt::FileInfo result = fwcrypt::Inspect(
        path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), decipher);
    const std::string report =
        settings.json ? fwcrypt::InfoJson(result) : fwcrypt::InfoText(result);
    fwcrypt::OutputFile("/dev/stdout").Stage(report);
    return result.problems.empty() ? 0 : 1;
}

// A space (0x20) is allowed. Where char is signed, bytes of 0x80 and above are negative and fail
// the lower bound too.
bool validKey(const std::string& key) {
    if (key.empty() || key.size() > kMaxKeyLength) {
        return false;
    }
    for (char c : key) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

int usageError(const std::string& message) { return pwtools::UsageError(message, kProgram); }

} // namespace

int main(int argc, char** argv) {
    pwtools::tool_system::PrepareConsole();
    Settings settings;
    const pwtools::CommandLine parsed =
        pwtools::ParseCommandLine(kOptions, pwtools::Arguments(argc, argv), settings);
    // A non-negative answer is returned as the exit status at once; a negative one means the run
    // goes on with the operands.
    if (const int status = pwtools::Answer(parsed, kProgram); status >= 0) {
        return status;
    }
    const std::vector<std::string>& positional = parsed.operands;
    if (positional.empty()) {
        return usageError("no command");
    }
    const CommandName* command = nullptr;
    for (const CommandName& candidate : kCommands) {
        if (positional[0] == candidate.name) {
            command = &candidate;
        }
    }
    if (command == nullptr) {
        return usageError("unknown command " + positional[0]);
    }
    // The operands include the command word, so encrypt needs three in all and info two.
    const size_t files = command->command == Command::Info ? 1 : 2;
    if (positional.size() != files + 1) {
        return usageError(positional[0] + " takes " + (files == 1 ? "one file" : "two paths"));
    }
    // Rejects an option recorded in settings.scoped whose mask lacks the chosen command's bit.
    for (const auto& [option, commands] : settings.scoped) {
        if ((commands & (1u << static_cast<unsigned>(command->command))) == 0) {
            return usageError(std::string(option) + " does not go with " + positional[0]);
        }
    }
    // Checked after the usage checks and before any file is touched; a bad key exits with status
    // 2, like other usage errors.
    if (!validKey(settings.key)) {
        std::fprintf(stderr, "fwcrypt: the key must be 1 to 56 printable ASCII characters\n");
        return 2;
    }
    try {
        switch (command->command) {
        case Command::Encrypt:
            encrypt(settings, positional[1], positional[2]);
            return 0;
        case Command::Decrypt:
            decrypt(settings, positional[1], positional[2]);
            return 0;
        case Command::Info:
            return info(settings, positional[1]);
        }
    } catch (const Failure& failure) {
        // Flushed first so that lines already printed to stdout, such as the bank files committed,
        // come before the failure message.
        std::fflush(stdout);
        std::fprintf(stderr, "fwcrypt: %s\n", failure.message.c_str());
        return 1;
    }
    // Reached only if the command holds a value outside the three enumerators.
    return 1;
}
