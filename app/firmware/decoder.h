// The encrypted firmware file decoder. Each line of the file is the cipher
// text of one plain Intel-HEX record (hex_record.h); the decoder has it
// deciphered by the cipher component's Encryption object under the fixed key,
// checks the record, places it in the flash image and flags its pages.
//
// File format: lines end at LF; CR bytes are dropped wherever they stand;
// every other byte is an ANSI character of the line. The last record read
// must be the end-of-file record, its line ended by LF; nothing after it is
// read.
//
// DecodeHexFile(path, bank, image, loadBar) returns true when it reached the
// end-of-file record with every record before it correct. It does not clear
// the image (the caller does) and shows no message. It fails when:
// - component services cannot be initialised, or the cipher object cannot be
//   created, or the file cannot be opened (or opened again after counting),
//   or is not a regular file (a directory, a FIFO, a device: HexFile), or is
//   larger than kMaxFirmwareFileSize (refused before it is read);
// - the file ends before an end-of-file record, or that record's line lacks
//   its LF; a line is longer than kMaxLineLength characters (it is not read
//   further);
// - a line that is not blank is not deciphered (the call fails or does not
//   return 1). A blank line is not deciphered either and leaves the previous
//   line's record in the output, which is then stored again; on the first line
//   that output is still empty, and the decode fails;
// - a plain record is empty, does not start with ':', or is shorter than the
//   positions it is read at (the header; for data, the bytes and checksum);
// - a record's type is neither data nor end of file (after bank placement);
// - a data byte's address lies outside kApplicationStart..kLastImageAddress
//   (so any byte for pages 0..8);
// - a data record's bytes do not sum to 0 (an end-of-file record's checksum is
//   not examined).
// On failure the bytes stored so far stay in the image; the caller treats it
// as unusable.
//
// Bank placement (BANK as the bank dialog confirmed it): a record whose start
// address is 0x8000 or above is skipped whole with bank 0 (no data, no
// checksum test), moved up by (bank - 1) * 0x8000 with bank 1 or more, and
// stored at its own address with a negative bank. Records below 0x8000 stay.
// With a bank (0 or more), a data record that starts below 0x8000 and runs
// past it fails the decode: its upper bytes would land in the shared part
// below the banks (or in another bank) instead of in the bank chosen.
//
// Progress: a first pass counts the CR bytes (c) and sets the load bar's range
// to 0..c + 2 and its position to 0; then each line read advances it by one.
//
// On every way out the strings are freed, the cipher object released, the file
// closed and the component initialisation undone.
#pragma once

#include "firmware/flash_image.h"
#include "firmware/ports.h"
#include "platform/com.h"

#include <cstddef>
#include <string>

class _Encryption;

namespace pw {

// The key every line is deciphered with.
inline constexpr char16_t kFirmwareKey[] = u"tarnlow";
// The longest line read; a longer one fails the decode.
constexpr size_t kMaxLineLength = 65536;
// Records at or above this address are placed by the bank argument.
constexpr uint32_t kBankedAddress = 0x8000;
constexpr uint32_t kBankSize = 0x8000;

// Why a decode failed, for a caller that names the reason (a command line);
// the window shows one box whatever it is.
enum class DecodeFault {
    None,
    ComponentMissing, // component services or the cipher object: the installation
    CannotOpen,       // missing, no permission, a symbolic link loop (errno in `error`)
    NotRegular,       // a directory, a FIFO, a device
    TooLarge,         // larger than kMaxFirmwareFileSize
    Content,          // a line or record of the file (`line`)
};

struct DecodeFailure {
    DecodeFault fault = DecodeFault::None;
    int error = 0;      // errno, for CannotOpen
    uint64_t line = 0;  // from 1, for Content
    std::string reason; // one line: "is a directory", "line 7: record type 02"
};

// Creates the cipher object for one decode into *OBJECT (one reference).
using CipherFactory = HRESULT (*)(_Encryption** object);

// The programmer's factory: CoCreateInstance of the Encryption class
// (in-process server) for its default interface _Encryption.
HRESULT CreateEncryptionObject(_Encryption** object);

// FAILURE, when given, says why the decode failed (and is reset when it succeeds).
bool DecodeHexFile(const std::string& path, int bank, FlashImage& image, ProgressBar& loadBar,
                   CipherFactory createCipher = CreateEncryptionObject,
                   DecodeFailure* failure = nullptr);

} // namespace pw
