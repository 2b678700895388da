// fwcrypt info: what a firmware file holds and every reason the programmer
// would refuse it, without a target.
//
// The file's form is found from its first line that is not blank: a plain
// Intel-HEX file starts with ':', anything else is taken as encrypted lines.
// - A plain file is read as fwcrypt encrypt reads it (plain_hex.h): its
//   problems are those encrypt refuses it for; the image is its linear one.
// - An encrypted file is read line by line as the programmer's decoder reads
//   it (firmware/decoder.h), with the bank its name's tag gives: a line that
//   cannot be deciphered, a record the decoder fails on (not a record, a type
//   other than 00 and 01, bytes outside 0x2400..0x1FFFF after placement, a
//   wrong checksum), a record that starts below 0x8000 and runs past it in a
//   banked decode (B00..B03), a blank first line, a last line without its LF,
//   a line longer than the decoder reads, no end-of-file record. Unlike the
//   decoder it goes on after a problem, so that one run lists them all.
// On either image: a device code the programmer does not know, data beyond
// the last page of a target with that code, data on its two validation-
// signature bytes (the last two bytes of that page).
// A file larger than kMaxFirmwareFileBytes is refused before it is read.
#pragma once

#include "plain_hex.h"

#include "firmware/flash_image.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fwcrypt {

// The largest firmware file the programmer reads.
constexpr uint64_t kMaxFirmwareFileBytes = 64ull * 1024 * 1024;

enum class FileForm { Plain, Encrypted };

// Deciphers one cipher line into its plain record; nothing, with WHY, when
// it cannot.
using Decipher =
    std::function<std::optional<std::string>(const std::string& line, std::string& why)>;

struct FileInfo {
    std::string name; // as given
    FileForm form = FileForm::Plain;
    int kind = 0; // bank tag of the file's own name: 0 none, 1 B00 .. 4 B03
    unsigned lines = 0;
    unsigned blankLines = 0;
    unsigned linesAfterEnd = 0;
    unsigned recordsSkipped = 0; // at 0x8000.. with B00
    std::array<unsigned, 256> recordsByType{};
    bool ended = false;
    bool banked = false; // a plain image with data above 0xFFFF
    pw::FlashImage image;
    std::bitset<pw::kFlashImageSize> named; // bytes some record named
    std::vector<Problem> notes;
    std::vector<Problem> problems;
};

// The kind of NAME by the bank tag of its last path element, as the programmer
// finds it.
int KindOfFileName(std::string_view path);

// Inspects TEXT, the whole content of the file NAME. DECIPHER is used for an
// encrypted file. FORM, when given, is taken in place of the one found.
FileInfo Inspect(const std::string& name, std::string_view text, const Decipher& decipher,
                 std::optional<FileForm> form = std::nullopt);

// The problems a target with the device code HEX names would refuse its data
// for (the checks on either image above).
std::vector<Problem> TargetProblems(const PlainHex& hex);

// The report for a person, and one JSON object for scripts.
std::string InfoText(const FileInfo& info);
std::string InfoJson(const FileInfo& info);

} // namespace fwcrypt
