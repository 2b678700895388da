// fwcrypt: turns a plain Intel-HEX file into the encrypted line format the
// programmer reads, and back. The cipher is the VeloraUtilities component,
// created through component services and called through its interface table,
// as the programmer does.
#include "VeloraUtilities.h"
#include "firmware/hex_record.h"
#include "platform/com.h"
#include "platform/com_holders.h"
#include "platform/messagebox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kDefaultKey = "tarnlow";

void usage(FILE* out) {
    std::fprintf(
        out,
        "Usage: fwcrypt encrypt [--key TEXT] IN OUT\n"
        "       fwcrypt decrypt [--key TEXT] IN OUT\n"
        "\n"
        "encrypt  reads the plain Intel-HEX file IN and writes OUT in the encrypted line\n"
        "         format the programmer reads: every record enciphered into one line of\n"
        "         uppercase hexadecimal, lines ended by CR LF. Blank lines are dropped,\n"
        "         lowercase hexadecimal digits are written in uppercase.\n"
        "decrypt  reads an encrypted file IN and writes the plain records to OUT, one per\n"
        "         line, each ended by LF.\n"
        "\n"
        "In both directions CR bytes are ignored, blank lines are dropped, every record must\n"
        "be a correct data (00) or end-of-file (01) record whose data lies at 0x2400 or\n"
        "above, and the end-of-file record must be the last one. A bad line is reported as\n"
        "IN:LINE and nothing is written: OUT is replaced only when the whole file converted.\n"
        "\n"
        "  --key TEXT  the cipher key, 1 to 56 printable ASCII characters (default: %s)\n"
        "  -h, --help  show this text\n"
        "\n"
        "The component is found through the component store ($PAGEWRIGHT_COMPONENT_STORE,\n"
        "else share/pagewright/components beside the platform library).\n"
        "Exit status: 0 done, 1 bad input or failure, 2 bad usage.\n",
        kDefaultKey);
}

struct Line {
    unsigned number; // 1-based line of the input file
    std::string text;
};

// Lines end at LF; CR bytes are dropped wherever they stand; blank lines are skipped.
std::vector<Line> splitLines(const std::string& data) {
    std::vector<Line> lines;
    std::string current;
    unsigned number = 1;
    for (char c : data) {
        if (c == '\r') {
            continue;
        }
        if (c == '\n') {
            if (!current.empty()) {
                lines.push_back({number, current});
            }
            current.clear();
            ++number;
            continue;
        }
        current.push_back(c);
    }
    if (!current.empty()) {
        lines.push_back({number, current});
    }
    return lines;
}

// A character of a cipher line: a hexadecimal digit in either case.
bool cipherDigit(char c) { return pw::HexDigitValue(c) >= 0 || (c >= 'a' && c <= 'f'); }

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// Checks one plain record as the programmer's decoder will read it, strictly
// (pw::CheckRecord); ALLOWLOWER takes lowercase digits as their uppercase
// ones. Returns an empty text when it is good, else why not. Record type 1
// ends the file: *END is set.
std::string checkRecord(const std::string& record, bool allowLower, bool& end) {
    const pw::CheckedRecord checked = pw::CheckRecord(allowLower ? upper(record) : record);
    end = checked.fault == pw::RecordFault::None && checked.header.type == pw::kRecordEndOfFile;
    char text[96];
    switch (checked.fault) {
    case pw::RecordFault::None:
        return {};
    case pw::RecordFault::NotARecord:
        return "not an Intel-HEX record (it does not start with ':')";
    case pw::RecordFault::BadLength:
        return "Intel-HEX record of the wrong length";
    case pw::RecordFault::NotHexDigit:
        return allowLower ? "Intel-HEX record with a character that is not a hexadecimal digit"
                          : "Intel-HEX record with a character that is not an uppercase "
                            "hexadecimal digit";
    case pw::RecordFault::CountMismatch:
        return "Intel-HEX record whose length does not match its byte count";
    case pw::RecordFault::BadChecksum:
        return "Intel-HEX record with a wrong checksum";
    case pw::RecordFault::UnsupportedType:
        std::snprintf(text, sizeof text,
                      "record type %02X is not supported (only data 00 and end-of-file 01)",
                      checked.header.type);
        return text;
    case pw::RecordFault::BootloaderArea:
        std::snprintf(text, sizeof text,
                      "data at address 0x%04X lies in the bootloader's area (below 0x%04X)",
                      checked.header.Address(), pw::kApplicationStart);
        return text;
    }
    return "Intel-HEX record that cannot be checked";
}

pw::Bstr asciiToBstr(const std::string& text) {
    std::u16string wide(text.begin(), text.end());
    return pw::Bstr(wide.data(), static_cast<uint32_t>(wide.size()));
}

// The string's text when every code unit is ASCII.
std::optional<std::string> bstrToAscii(BSTR text) {
    std::string out;
    uint32_t n = SysStringLen(text);
    for (uint32_t i = 0; i < n; ++i) {
        if (text[i] >= 0x80) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(text[i]));
    }
    return out;
}

// What the component shows when decrypt meets an error; it is reported with
// the line instead of in a box.
std::string lastBoxText;
int capturePresenter(void*, void*, const char* text, const char*, uint32_t) {
    lastBoxText = text != nullptr ? text : "";
    return IDOK;
}

struct Failure {
    std::string message;
};

class Converter {
  public:
    explicit Converter(const std::string& key) : key_(asciiToBstr(key)) {}

    void create() {
        if (!apartment_.Initialised()) {
            throw Failure{"cannot initialise component services"};
        }
        const HRESULT hr =
            CoCreateInstance(velora_com::CLSID_Encryption, nullptr, CLSCTX_INPROC_SERVER,
                             velora_com::IID__Encryption, object_.PutVoid());
        if (FAILED(hr)) {
            char text[512];
            std::snprintf(text, sizeof text, "cannot create %s (0x%08X%s); component store: %s",
                          velora_com::kProgId, static_cast<unsigned>(hr),
                          hr == REGDB_E_CLASSNOTREG ? ": the class is not registered" : "",
                          PwGetComponentStore());
            throw Failure{text};
        }
    }

    // One line through encrypt (slot 7). Empty optional with WHY on failure.
    std::optional<std::string> encrypt(const std::string& line, std::string& why) {
        return call(line, why, true);
    }
    // One line through decrypt (slot 8).
    std::optional<std::string> decrypt(const std::string& line, std::string& why) {
        return call(line, why, false);
    }

  private:
    std::optional<std::string> call(const std::string& line, std::string& why, bool forward) {
        const pw::Bstr text = asciiToBstr(line);
        pw::Bstr out;
        int16_t status = 0;
        lastBoxText.clear();
        const HRESULT hr = forward ? object_->encrypt(key_.Get(), text.Get(), out.InOut(), &status)
                                   : object_->decrypt(key_.Get(), text.Get(), out.InOut(), &status);
        if (FAILED(hr)) {
            int32_t number = 0;
            pw::Bstr description;
            if (PwGetErrorInfo(&number, nullptr, description.Out()) == S_OK) {
                char buffer[256];
                PwSysStringToUtf8(description.Get(), buffer, sizeof buffer);
                why = std::string(buffer) + " (error " + std::to_string(number) + ")";
            } else {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(hr));
                why = std::string("the cipher call failed: ") + buffer;
            }
            return std::nullopt;
        }
        if (status != 1) {
            why = lastBoxText.empty() ? "the cipher refused the line" : lastBoxText;
            return std::nullopt;
        }
        std::optional<std::string> result = bstrToAscii(out.Get());
        if (!result) {
            why = "deciphered into text that is not ASCII (wrong key?)";
        }
        return result;
    }

    // Declared so that the strings go first, then the object, then the apartment.
    pw::ComApartment apartment_;
    pw::ComPtr<_Encryption> object_;
    pw::Bstr key_;
};

std::string describeLine(const std::string& file, unsigned line) {
    return file + ":" + std::to_string(line) + ": ";
}

std::string convert(bool encrypting, const std::string& key, const std::string& inPath,
                    const std::string& data) {
    std::vector<Line> lines = splitLines(data);
    Converter cipher(key);
    cipher.create();
    std::string output;
    bool ended = false;
    unsigned endLine = 0;
    for (const Line& line : lines) {
        if (ended) {
            throw Failure{describeLine(inPath, line.number) +
                          "line after the end-of-file record (line " + std::to_string(endLine) +
                          ")"};
        }
        bool end = false;
        std::string why;
        if (encrypting) {
            why = checkRecord(line.text, true, end);
            if (!why.empty()) {
                throw Failure{describeLine(inPath, line.number) + why};
            }
            auto cipherText = cipher.encrypt(upper(line.text), why);
            if (!cipherText) {
                throw Failure{describeLine(inPath, line.number) + why};
            }
            output += *cipherText + "\r\n";
        } else {
            const std::string& text = line.text;
            bool hex = true;
            for (char c : text) {
                hex = hex && cipherDigit(c);
            }
            if (!hex) {
                throw Failure{describeLine(inPath, line.number) +
                              "not a cipher line (only hexadecimal digits are allowed)"};
            }
            if (text.size() < 16 || text.size() % 16 != 0) {
                throw Failure{describeLine(inPath, line.number) + "not a cipher line (its length " +
                              std::to_string(text.size()) + " is not a multiple of 16 digits)"};
            }
            auto plain = cipher.decrypt(text, why);
            if (!plain) {
                throw Failure{describeLine(inPath, line.number) + why};
            }
            why = checkRecord(*plain, false, end);
            if (!why.empty()) {
                throw Failure{describeLine(inPath, line.number) + "deciphered into " + why +
                              " (wrong key?)"};
            }
            output += *plain + "\n";
        }
        if (end) {
            ended = true;
            endLine = line.number;
        }
    }
    if (!ended) {
        throw Failure{inPath + ": no end-of-file record"};
    }
    return output;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Failure{path + ": cannot open: " + std::strerror(errno)};
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw Failure{path + ": cannot read"};
    }
    return data;
}

// Writes DATA to a temporary file beside PATH and renames it over PATH, so
// PATH is either the old file or the whole new one.
void writeFileAtomically(const std::string& path, const std::string& data) {
    std::string dir = ".";
    std::string name = path;
    if (auto slash = path.rfind('/'); slash != std::string::npos) {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    std::string temp = dir + "/." + name + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        throw Failure{path + ": cannot create a file in " + dir + ": " + std::strerror(errno)};
    }
    mode_t mask = umask(0);
    umask(mask);
    const char* p = data.data();
    size_t left = data.size();
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    while (ok && left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        if (ok) {
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
    int error = errno;
    ok = ok && fsync(fd) == 0;
    if (close(fd) != 0) {
        ok = false;
    }
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
        unlink(temp.c_str());
        throw Failure{path + ": cannot write: " + std::strerror(error)};
    }
}

bool validKey(const std::string& key) {
    if (key.empty() || key.size() > 56) {
        return false;
    }
    for (char c : key) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string key = kDefaultKey;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(stdout);
            return 0;
        }
        if (arg == "--key") {
            if (++i >= argc) {
                std::fprintf(stderr, "fwcrypt: --key needs a text\n");
                return 2;
            }
            key = argv[i];
        } else if (arg.rfind("--key=", 0) == 0) {
            key = arg.substr(6);
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "fwcrypt: unknown option %s\n", argv[i]);
            usage(stderr);
            return 2;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 3 || (positional[0] != "encrypt" && positional[0] != "decrypt")) {
        usage(stderr);
        return 2;
    }
    if (!validKey(key)) {
        std::fprintf(stderr, "fwcrypt: the key must be 1 to 56 printable ASCII characters\n");
        return 2;
    }
    SetMessageBoxPresenter(capturePresenter, nullptr);
    try {
        const std::string& in = positional[1];
        std::string output = convert(positional[0] == "encrypt", key, in, readFile(in));
        writeFileAtomically(positional[2], output);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "fwcrypt: %s\n", failure.message.c_str());
        return 1;
    }
    return 0;
}
