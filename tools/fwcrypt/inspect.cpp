/*
 * Reads a firmware file the way the programmer's decoder would and gathers a FileInfo: record
 * counts by type, a flash image with a bitset of the addresses the file actually named, notes and
 * problems. Inspect picks plain or encrypted form from the first non-blank line. A plain file goes
 * through the plain-HEX reader; an encrypted one is deciphered line by line and each record placed
 * by inspectRecord using the bank tag of the file's name. The device code found in the image then
 * drives the target checks, and InfoText and InfoJson render the same FileInfo. TargetProblems and
 * KindOfFileName give encrypt the same checks and name parsing.
 */
#include "inspect.h"

#include "firmware/decoder.h"
#include "firmware/hex_record.h"
#include "firmware/selection.h"
#include "flash/banks.h"
#include "flash/geometry.h"
#include "layout.h"

#include <cstdio>
#include <memory>

namespace fwcrypt {
namespace {

// The two bytes that end a target's last page: with last page L the signature sits at L *
// kPageSize + kPageSize - 2 and the byte after it.
constexpr uint32_t kSignatureOffset = pw::kPageSize - 2; // within the last page
constexpr uint32_t kPagesPerBank = kBankSpan / pw::kPageSize;
// The tag of a file's name as info shows it: "none" or "B00".."B03".
const char* tagName(int kind) {
    // Kinds 1..4 index kBankNames directly, so kind 1 is "B00" and kind 4 "B03".
    return kind == 0 ? "none" : pw::kBankNames[static_cast<size_t>(kind)];
}

// Always passes four unsigned values, and a pattern uses as many as it needs; text past 199
// characters is cut off by snprintf.
std::string format(const char* pattern, unsigned a = 0, unsigned b = 0, unsigned c = 0,
                   unsigned d = 0) {
    char text[200];
    std::snprintf(text, sizeof text, pattern, a, b, c, d);
    return text;
}

const char* typeName(unsigned type) {
    switch (type) {
    case 0x00:
        return "data";
    case 0x01:
        return "end of file";
    case 0x02:
        return "extended segment address";
    case 0x03:
        return "start segment address";
    case 0x04:
        return "extended linear address";
    case 0x05:
        return "start linear address";
    default:
        return "unknown";
    }
}

struct Line {
    std::string_view text;
    bool ended; // by an LF
};

// "a\nb" gives {"a", ended} and {"b", not ended}; "a\n" gives only {"a", ended}, with no empty
// line after it, and empty text gives no lines.
std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.push_back({text.substr(0, end), end != std::string_view::npos});
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

std::string withoutCr(std::string_view line) {
    std::string text;
    for (char c : line) {
        if (c != '\r') {
            text.push_back(c);
        }
    }
    return text;
}

// NAMED marks the bytes the file supplied, so the checks can tell a byte the file wrote from one
// it never wrote, whatever value that byte holds.
void store(FileInfo& info, uint32_t address, uint8_t byte) {
    info.image.Store(address, byte);
    info.named.set(address);
}

// A plain file, as encrypt reads it.
void inspectPlain(FileInfo& info, std::string_view text) {
    const PlainHex hex = ReadPlainHex(text);
    info.recordsByType = hex.recordsByType;
    info.blankLines = hex.blankLines;
    info.ended = hex.ended;
    info.notes = hex.notes;
    info.problems = hex.problems;
    for (const Chunk& chunk : hex.chunks) {
        for (size_t i = 0; i < chunk.bytes.size(); ++i) {
            store(info, chunk.address + static_cast<uint32_t>(i), chunk.bytes[i]);
        }
    }
    // As in encrypt, a file is banked only when it holds data above kLastUnbankedAddress.
    info.banked = hex.hasData && hex.highest > kLastUnbankedAddress;
    info.notes.push_back({0, "plain Intel HEX: the programmer reads encrypted files only ("
                             "fwcrypt encrypt makes one)"});
    if (info.banked) {
        info.notes.push_back({0, "banked image (data above 0xFFFF): fwcrypt encrypt --banked "
                                 "writes its B01, B02 and B03 files"});
    }
}

// The decoder's reading of one plain record with BANK (decoder.h); problems
// are those it fails the decode for, plus a record across 0x8000 in a banked
// decode.
void inspectRecord(FileInfo& info, const std::string& record, unsigned number, int bank) {
    const std::optional<pw::RecordHeader> header = pw::ReadRecordHeader(record);
    if (!header) {
        info.problems.push_back({number, "deciphered into something that is not an Intel-HEX "
                                         "record (the decode fails)"});
        return;
    }
    // Every record with a readable header is counted by type before any check, even one that is
    // then skipped or refused.
    ++info.recordsByType[header->type];
    const uint32_t start = header->Address();
    uint32_t address = start;
    // BANK is the name's kind minus 1: no tag gives -1 and every address is kept, B00 gives 0 and
    // records at 0x8000 and above are skipped, and B01..B03 move them up by (bank - 1) banks, so
    // 0x8000 in a B02 file lands at 0x10000.
    if (start >= pw::kBankedAddress) {
        if (bank == 0) {
            ++info.recordsSkipped;
            return;
        }
        if (bank > 0) {
            address += static_cast<uint32_t>(bank - 1) * pw::kBankSize;
        }
    }
    // The end record is taken before the type and address checks, so any end record ends the
    // reading here.
    if (header->type == pw::kRecordEndOfFile) {
        info.ended = true;
        return;
    }
    if (header->type != pw::kRecordData) {
        info.problems.push_back(
            {number, format("record type %02X: the programmer reads only data (00) and end of "
                            "file (01) records",
                            header->type)});
        return;
    }
    if (record.size() < pw::RecordLength(header->count)) {
        info.problems.push_back({number, "record shorter than its byte count"});
        return;
    }
    // With a count of 0 this wraps below ADDRESS, but the two checks below use it only when the
    // count is above 0.
    const uint32_t last = address + header->count - 1;
    if (header->count > 0 && address < pw::kApplicationStart) {
        info.problems.push_back({number, format("data at address 0x%04X lies in the bootloader's "
                                                "pages 0..8 (below 0x%04X)",
                                                address, pw::kApplicationStart)});
        return;
    }
    if (header->count > 0 && last > pw::kLastImageAddress) {
        info.problems.push_back(
            {number, format("data from 0x%05X to 0x%05X runs beyond the flash's last address "
                            "0x%05X",
                            address, last, pw::kLastImageAddress)});
        return;
    }
    // Header bytes, data bytes and the checksum byte must add up to 0 modulo 256.
    uint32_t sum = header->Sum();
    for (uint32_t i = 0; i < header->count; ++i) {
        sum += pw::RecordByte(record, pw::kDataPos + 2 * i);
    }
    sum += pw::RecordByte(record, pw::ChecksumPos(header->count));
    if ((sum & 0xFF) != 0) {
        info.problems.push_back({number, "record with a wrong checksum"});
        return;
    }
    // Only a tagged file is checked: a record at 0x7FF8 with 16 bytes ends at 0x8007 and is
    // refused, though an untagged file would keep it as it is.
    if (bank >= 0 && header->count > 0 && start < pw::kBankedAddress &&
        start + header->count - 1 >= pw::kBankedAddress) {
        info.problems.push_back(
            {number, format("record from 0x%04X to 0x%04X runs across 0x8000: decoded with a bank "
                            "tag (B00..B03) it would put bank data into the shared part",
                            start, start + header->count - 1)});
        return;
    }
    for (uint32_t i = 0; i < header->count; ++i) {
        store(info, address + i, pw::RecordByte(record, pw::kDataPos + 2 * i));
    }
}

// An encrypted file, as the programmer's decoder reads it.
void inspectEncrypted(FileInfo& info, std::string_view text, const Decipher& decipher) {
    // Fixed for the whole file, since the tag comes from the name and not from the contents.
    const int bank = info.kind - 1;
    bool anyRecord = false;
    unsigned lastRecordLine = 0;
    for (const Line& line : splitLines(text)) {
        // Lines are counted from 1, those after the end record included, so LINES is the file's
        // full line count.
        const unsigned number = ++info.lines;
        if (info.ended) {
            info.linesAfterEnd += withoutCr(line.text).empty() ? 0 : 1;
            continue;
        }
        const std::string cipherLine = withoutCr(line.text);
        // Leaves the whole scan at this line: the lines after it are neither counted nor read, and
        // the end-record and skipped-record notes below are not added.
        if (cipherLine.size() > pw::kMaxLineLength) {
            info.problems.push_back({number, format("line longer than %u characters: the decoder "
                                                    "stops there",
                                                    static_cast<unsigned>(pw::kMaxLineLength))});
            return;
        }
        // Reported, but the line is still read, since its record may still count.
        if (!line.ended) {
            info.problems.push_back(
                {number, "the last line has no LF at its end (the decode fails on it)"});
        }
        // A blank line before any record is a problem; after one, it is a note that the previous
        // record is stored again.
        if (cipherLine.empty()) {
            ++info.blankLines;
            if (!anyRecord) {
                info.problems.push_back(
                    {number, "blank line before the first record (the decode fails on it)"});
            } else {
                info.notes.push_back({number, "blank line: the decoder stores the record of line " +
                                                  std::to_string(lastRecordLine) + " again"});
            }
            continue;
        }
        std::string why;
        const std::optional<std::string> record = decipher(cipherLine, why);
        // A line that cannot be deciphered is reported and the scan goes on with the next line.
        if (!record) {
            info.problems.push_back({number, "cannot be deciphered: " + why});
            continue;
        }
        anyRecord = true;
        lastRecordLine = number;
        inspectRecord(info, *record, number, bank); // after an end record nothing is read
    }
    if (!info.ended) {
        info.problems.push_back({0, "no end-of-file record"});
    }
    if (info.linesAfterEnd > 0) {
        info.notes.push_back({0, std::to_string(info.linesAfterEnd) +
                                     " lines after the end-of-file record are not read"});
    }
    if (info.recordsSkipped > 0) {
        info.notes.push_back({0, std::to_string(info.recordsSkipped) +
                                     " records at 0x8000..0xFFFF are skipped (tag B00)"});
    }
}

// The checks against the target the file names by its device code.
std::vector<Problem> targetProblems(const pw::FlashImage& image,
                                    const std::bitset<pw::kFlashImageSize>& named) {
    std::vector<Problem> problems;
    // Read before the presence check; the value is used only when the file named that byte.
    const uint8_t code = image.flashImage[pw::kDeviceCodeAddress];
    if (!named[pw::kDeviceCodeAddress]) {
        problems.push_back(
            {0, format("no device code (nothing at 0x%04X)", pw::kDeviceCodeAddress)});
        return problems;
    }
    if (!pw::IsKnownDeviceCode(code)) {
        problems.push_back({0, format("device code 0x%02X is not one the programmer knows "
                                      "(0x%02X..0x%02X)",
                                      code, pw::kFirstDeviceCode, pw::kLastDeviceCode)});
        return problems;
    }
    const uint32_t lastPage = pw::LastPageOf(code);
    // Present pages past the target's last page are grouped into runs: pages 250, 251 and 252 give
    // one problem "250..252", and PAGE then jumps to the run's end.
    for (uint32_t page = lastPage + 1; page < pw::kPageCount; ++page) {
        if (image.pagePresent[page] != 0) {
            uint32_t end = page;
            while (end + 1 < pw::kPageCount && image.pagePresent[end + 1] != 0) {
                ++end;
            }
            problems.push_back(
                {0, format("data on pages %u..%u, beyond page %u, the last page of a 0x%02X "
                           "target",
                           page, end, lastPage, code)});
            page = end;
        }
    }
    // A problem only when the file names either signature byte, whatever the value.
    const uint32_t signature = lastPage * pw::kPageSize + kSignatureOffset;
    if (named[signature] || named[signature + 1]) {
        problems.push_back(
            {0, format("data on the validation-signature bytes 0x%05X..0x%05X of a 0x%02X target",
                       signature, signature + 1, code)});
    }
    return problems;
}

std::string tagMeaning(int kind) {
    switch (kind) {
    case pw::kFileKindB00:
        return "records at 0x8000..0xFFFF are skipped; only 0x2400..0x7FFF is programmed";
    case pw::kFileKindB01:
        return "records at 0x8000..0xFFFF go to bank 1 (0x08000..0x0FFFF); the first part of a "
               "banked update: a B02 file must follow";
    case pw::kFileKindB02:
        return "records at 0x8000..0xFFFF go to bank 2 (0x10000..0x17FFF); the second part, "
               "taken only after a B01 file";
    case pw::kFileKindB03:
        return "records at 0x8000..0xFFFF go to bank 3 (0x18000..0x1FFFF)";
    default:
        return "every record is stored at its own address";
    }
}

// The present pages of PAGES FIRST..LAST as "9..31" ranges.
std::vector<std::pair<uint32_t, uint32_t>> pageRanges(const FileInfo& info, uint32_t first,
                                                      uint32_t last) {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (uint32_t page = first; page <= last; ++page) {
        if (info.image.pagePresent[page] == 0) {
            continue;
        }
        if (!ranges.empty() && ranges.back().second + 1 == page) {
            ranges.back().second = page;
        } else {
            ranges.emplace_back(page, page);
        }
    }
    return ranges;
}

struct Area {
    const char* name;
    uint32_t first;
    uint32_t last;
};
// The shared area begins at the first application page, so bootloader pages are never listed; bank
// 3 runs to the last page of the flash.
constexpr Area kAreas[] = {
    {"shared", pw::kFirstApplicationPage, kPagesPerBank - 1},
    {"bank1", kPagesPerBank, 2 * kPagesPerBank - 1},
    {"bank2", 2 * kPagesPerBank, 3 * kPagesPerBank - 1},
    {"bank3", 3 * kPagesPerBank, pw::kPageCount - 1},
};

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            out += format("\\u%04x", c); // bytes of a name as Latin-1: valid JSON
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Gives "[]" for an empty list, otherwise objects with "line" (0 for the whole file) and "text".
std::string lineList(const std::vector<Problem>& list) {
    std::string out = "[";
    for (const Problem& p : list) {
        out += (out.size() > 1 ? ", " : "") + std::string("{\"line\": ") + std::to_string(p.line) +
               ", \"text\": " + quoted(p.reason) + "}";
    }
    return out + "]";
}

// One named byte is enough; the other is then shown with whatever value the image holds there.
bool hasVersion(const FileInfo& info) {
    return info.named[pw::kFirmwareMajorAddress] || info.named[pw::kFirmwareMinorAddress];
}

} // namespace

// Builds an image and NAMED bitset from the plain reader's chunks, as inspectPlain does, so
// encrypt can warn through the same checks info uses.
std::vector<Problem> TargetProblems(const PlainHex& hex) {
    auto image = std::make_unique<pw::FlashImage>();
    auto named = std::make_unique<std::bitset<pw::kFlashImageSize>>();
    for (const Chunk& chunk : hex.chunks) {
        for (size_t i = 0; i < chunk.bytes.size(); ++i) {
            image->Store(chunk.address + static_cast<uint32_t>(i), chunk.bytes[i]);
            named->set(chunk.address + i);
        }
    }
    return targetProblems(*image, *named);
}

// Only the part after the last '/' is given to FileKindOf, so a tag in a folder name does not
// count.
int KindOfFileName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return pw::FileKindOf(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The first non-blank line (CR removed) decides: a leading record mark means plain, anything else
// encrypted. All-blank text keeps FileInfo's initial form, and FORM, when given, overrides either
// choice.
FileInfo Inspect(const std::string& name, std::string_view text, const Decipher& decipher,
                 std::optional<FileForm> form) {
    FileInfo info;
    info.name = name;
    info.kind = KindOfFileName(name);
    for (const Line& line : splitLines(text)) {
        const std::string first = withoutCr(line.text);
        if (!first.empty()) {
            info.form = first[0] == pw::kRecordMark ? FileForm::Plain : FileForm::Encrypted;
            break;
        }
    }
    info.form = form.value_or(info.form);
    if (info.form == FileForm::Plain) {
        // Counted here for plain text; inspectEncrypted counts its own lines as it goes.
        info.lines = static_cast<unsigned>(splitLines(text).size());
        inspectPlain(info, text);
    } else {
        inspectEncrypted(info, text, decipher);
    }
    // Target checks run on whatever image either path built and are added after the file's own
    // problems.
    const std::vector<Problem> problems = targetProblems(info.image, info.named);
    info.problems.insert(info.problems.end(), problems.begin(), problems.end());
    return info;
}

std::string InfoText(const FileInfo& info) {
    std::string out =
        info.name + ": " + (info.form == FileForm::Plain ? "plain Intel HEX" : "encrypted") + ", " +
        std::to_string(info.lines) + " lines (" + std::to_string(info.blankLines) + " blank)\n";
    out += "records:";
    bool any = false;
    for (unsigned type = 0; type < info.recordsByType.size(); ++type) {
        if (info.recordsByType[type] != 0) {
            out += format(" %02X ", type) + typeName(type) + " " +
                   std::to_string(info.recordsByType[type]) + ",";
            any = true;
        }
    }
    // Drops the trailing comma, e.g. "records: 00 data 12, 01 end of file 1", or writes " none"
    // when no type was counted.
    out = any ? out.substr(0, out.size() - 1) + "\n" : out + " none\n";
    out += std::string("bank tag: ") + tagName(info.kind) + " (" + tagMeaning(info.kind) + ")\n";
    out += "pages:";
    for (const Area& area : kAreas) {
        const auto ranges = pageRanges(info, area.first, area.last);
        unsigned count = 0;
        std::string list;
        for (const auto& [first, last] : ranges) {
            count += last - first + 1;
            list += (list.empty() ? "" : ",") +
                    (first == last ? std::to_string(first)
                                   : std::to_string(first) + ".." + std::to_string(last));
        }
        // The name's fifth character is '3' only for "bank3" ("shared" has 'e' there), so only the
        // last area ends the line and the others end with ';'.
        out += std::string(" ") + area.name + " " + std::to_string(count) +
               (count > 0 ? " (" + list + ")" : "") + (area.name[4] == '3' ? "\n" : ";");
    }
    const uint8_t code = info.image.flashImage[pw::kDeviceCodeAddress];
    if (!info.named[pw::kDeviceCodeAddress]) {
        out += "device code: none\n";
    } else if (pw::IsKnownDeviceCode(code)) {
        out +=
            format("device code: 0x%02X (last page %u, validation signature at 0x%05X)\n", code,
                   pw::LastPageOf(code), pw::LastPageOf(code) * pw::kPageSize + kSignatureOffset);
    } else {
        out += format("device code: 0x%02X (unknown)\n", code);
    }
    if (hasVersion(info)) {
        out += format("firmware version: %u.%u\n", info.image.flashImage[pw::kFirmwareMajorAddress],
                      info.image.flashImage[pw::kFirmwareMinorAddress]);
    } else {
        out += "firmware version: none (the programmer asks before it downloads)\n";
    }
    auto lineText = [](const Problem& p) {
        return p.line == 0 ? p.reason : "line " + std::to_string(p.line) + ": " + p.reason;
    };
    for (const Problem& note : info.notes) {
        out += "note: " + lineText(note) + "\n";
    }
    for (const Problem& problem : info.problems) {
        out += "problem: " + lineText(problem) + "\n";
    }
    // The final line gives the problem count in words, which matches info's exit status: 0 only
    // with "no problem found".
    const size_t count = info.problems.size();
    out += count == 0   ? std::string("no problem found\n")
           : count == 1 ? std::string("1 problem\n")
                        : std::to_string(count) + " problems\n";
    return out;
}

// Writes one JSON object on one line. Unlike the text report, pages are listed one by one rather
// than as ranges, and device_code is a decimal number, with last_page null when the code is
// missing or unknown.
std::string InfoJson(const FileInfo& info) {
    std::string out = "{\"file\": " + quoted(info.name) + ", \"form\": \"" +
                      (info.form == FileForm::Plain ? "plain" : "encrypted") + "\"";
    out += ", \"lines\": " + std::to_string(info.lines) +
           ", \"blank_lines\": " + std::to_string(info.blankLines) + ", \"records_by_type\": {";
    bool first = true;
    for (unsigned type = 0; type < info.recordsByType.size(); ++type) {
        if (info.recordsByType[type] != 0) {
            out += (first ? "" : ", ") + format("\"%02X\": ", type) +
                   std::to_string(info.recordsByType[type]);
            first = false;
        }
    }
    out +=
        "}, \"bank_tag\": " + (info.kind == 0 ? std::string("null") : quoted(tagName(info.kind))) +
        ", \"bank_tag_meaning\": " + quoted(tagMeaning(info.kind)) +
        ", \"end_record\": " + (info.ended ? "true" : "false") +
        ", \"banked\": " + (info.banked ? "true" : "false") + ", \"pages\": {";
    first = true;
    for (const Area& area : kAreas) {
        out += (first ? "\"" : ", \"") + std::string(area.name) + "\": [";
        first = false;
        bool firstPage = true;
        for (uint32_t page = area.first; page <= area.last; ++page) {
            if (info.image.pagePresent[page] != 0) {
                out += (firstPage ? "" : ", ") + std::to_string(page);
                firstPage = false;
            }
        }
        out += "]";
    }
    const uint8_t code = info.image.flashImage[pw::kDeviceCodeAddress];
    // KNOWN needs the byte to be named, so an unnamed byte never yields a last page.
    const bool known = info.named[pw::kDeviceCodeAddress] && pw::IsKnownDeviceCode(code);
    out +=
        "}, \"device_code\": " +
        (info.named[pw::kDeviceCodeAddress] ? std::to_string(code) : std::string("null")) +
        ", \"last_page\": " + (known ? std::to_string(pw::LastPageOf(code)) : std::string("null"));
    out += ", \"firmware_version\": " +
           (hasVersion(info) ? format("\"%u.%u\"", info.image.flashImage[pw::kFirmwareMajorAddress],
                                      info.image.flashImage[pw::kFirmwareMinorAddress])
                             : std::string("null"));
    out += ", \"notes\": " + lineList(info.notes) + ", \"problems\": " + lineList(info.problems) +
           "}\n";
    return out;
}

} // namespace fwcrypt
