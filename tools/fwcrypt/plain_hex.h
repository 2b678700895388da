// Plain Intel HEX as toolchains write it (avr-objcopy, objcopy, srec_cat), read
// into the linear flash addresses its data names.
//
// Record types read:
//   00 data; 01 end of file (only ":00000001FF", the last record);
//   02 extended segment address: base = value * 16, and a record's offset
//      wraps within its 64 KB segment (offset + i modulo 0x10000);
//   04 extended linear address: base = value * 0x10000, and a record's bytes
//      run on linearly past a 64 KB boundary;
//   03, 05 start address: dropped with a note (the bootloader has no entry
//      point to set).
// Before any 02 or 04 record the base is 0, linear. Every data byte must lie
// in kApplicationStart..kLastImageAddress (0x2400..0x1FFFF).
//
// Lines end at LF; CR bytes are dropped wherever they stand; blank lines are
// skipped; hexadecimal digits may be in either case. The reader goes on after
// a bad line, so that one pass finds every problem (fwcrypt info lists them;
// fwcrypt encrypt refuses the file on the first).
#pragma once

#include "firmware/hex_record.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fwcrypt {

// A run of data bytes at consecutive linear addresses, from one record.
struct Chunk {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
    unsigned line = 0;
};

// Why a line (or, with line 0, the whole file) cannot be used.
struct Problem {
    unsigned line = 0;
    std::string reason;
};

struct PlainHex {
    std::vector<Chunk> chunks; // in file order; a later byte wins over an earlier one
    std::array<unsigned, 256> recordsByType{};
    std::vector<Problem> notes;    // start-address records dropped
    std::vector<Problem> problems; // in line order; "no end-of-file record" last
    bool ended = false;
    unsigned endLine = 0;
    unsigned blankLines = 0;
    bool hasData = false;
    uint32_t lowest = 0; // the lowest and highest data address, when hasData
    uint32_t highest = 0;
};

class PlainHexReader {
  public:
    // One line as read (without its LF) and its number counted from 1.
    void Add(std::string_view line, unsigned number);
    // Ends the input: a missing end-of-file record becomes a problem.
    PlainHex Finish();

  private:
    void Record(const std::string& text, unsigned number);
    void Data(uint32_t address, const uint8_t* bytes, size_t count, unsigned number);
    void Refuse(unsigned number, std::string reason) {
        hex_.problems.push_back({number, std::move(reason)});
    }

    PlainHex hex_;
    uint32_t base_ = 0;
    bool segmented_ = false;
};

// Reads TEXT split at LF, as PlainHexReader does.
PlainHex ReadPlainHex(std::string_view text);

// Why a record failed the syntax part of pw::CheckRecord (the mark, length,
// digits, count, checksum), or nullptr for any other fault. UPPERCASEONLY:
// lowercase digits were not allowed.
const char* SyntaxFaultText(pw::RecordFault fault, bool upperCaseOnly);

// The upper-case form of TEXT's hexadecimal letters.
std::string UpperHex(std::string text);

} // namespace fwcrypt
