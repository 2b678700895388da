// The records the programmer's decoder reads, laid out from a plain image's
// linear addresses (plain_hex.h).
//
// The decoder takes 16-bit record addresses and places a record by its start
// address alone: records at 0x8000..0xFFFF go where the file's bank tag says,
// records below 0x8000 stay. So every record written here lies wholly below
// or wholly above 0x8000: a chunk is split at every multiple of 0x8000 (which
// includes each 64 KB boundary). Chunks keep their file order, so a byte named
// twice ends as the later one, as in the input.
//
// An image up to 0xFFFF is written as it stands. A banked image (data above
// 0xFFFF) becomes one file per bank: the shared part 0x2400..0x7FFF and that
// bank's 32 KB (linear bank * 0x8000 ..) moved to 0x8000..0xFFFF, from where
// the decoder puts it back with the bank's tag ("B01" adds 0, "B02" 0x8000,
// "B03" 0x10000).
#pragma once

#include "plain_hex.h"

#include "firmware/decoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fwcrypt {

// Where the decoder starts placing records by bank, and a bank's size.
constexpr uint32_t kBankedStart = pw::kBankedAddress;
constexpr uint32_t kBankSpan = pw::kBankSize;
constexpr uint32_t kLastUnbankedAddress = 0xFFFF;
constexpr int kFirstBank = 1;
constexpr int kLastBank = 3;

// One record: ":" count, address, type 00, data, checksum, in upper case.
std::string DataRecord(uint16_t address, const uint8_t* bytes, size_t count);
inline constexpr char kEndRecord[] = ":00000001FF";

// The records of an image up to 0xFFFF, the end-of-file record last.
std::vector<std::string> UnbankedRecords(const PlainHex& hex);

// The bank (1..3) that linear ADDRESS at or above 0x8000 belongs to.
constexpr int BankOf(uint32_t address) { return static_cast<int>(address / kBankSpan); }

// Whether any data byte lies in bank BANK.
bool BankHoldsData(const PlainHex& hex, int bank);

// The records of bank BANK's file, the end-of-file record last.
std::vector<std::string> BankRecords(const PlainHex& hex, int bank);

// The banks to write, in the order to program them. B01 and B02 always: the
// programmer takes a B02 file only after a B01 file, and holds the target
// after B01 until a B02 comes. B03 when bank 3 holds data, last: each
// download erases the target's last page, which on a banked target lies in
// bank 3, so that part must come after the others.
std::vector<int> BanksToWrite(const PlainHex& hex);

} // namespace fwcrypt
