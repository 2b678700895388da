// basBlfArrays: the cipher tables of the running thread, their initial values,
// and which key the tables were expanded from.
//
// Every thread that uses the engine has its own tables and its own note of the
// key they hold. The note is what lets a key setup with the same key as the
// last one keep the tables instead of expanding them again: it names a key
// only while the tables are exactly that key's schedule. Whatever rewrites the
// tables goes through scheduleTables(), which drops the note first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velora {

// The P-array and the four S-boxes. Each thread that uses the engine has its own
// instance; it is all zero until the thread's first accepted key.
struct BlowfishState {
    uint32_t pArray[18];
    uint32_t sBoxes[4][256];
};

// The standard initial tables: the fractional part of pi in hexadecimal, cut into
// 1042 words (18 for the P-array, then 256 for each S-box in turn).
extern const BlowfishState kInitialTables;

// The longest key the engine accepts, in bytes.
constexpr std::size_t kMaxKeyBytes = 56;

// The calling thread's tables, to read.
const BlowfishState& blowfishState() noexcept;

// The calling thread's tables, to rewrite: the note of their key is dropped.
BlowfishState& scheduleTables() noexcept;

// Overwrites the calling thread's tables with the initial values (no key).
void loadInitialTables() noexcept;

// Notes that the calling thread's tables now hold the schedule of KEY[0..n-1].
// A key longer than kMaxKeyBytes is not noted.
void noteScheduledKey(const uint8_t* key, std::size_t n) noexcept;

// True when the calling thread's tables hold the schedule of KEY[0..n-1], as
// noted since they were last rewritten.
bool holdsScheduleOf(const uint8_t* key, std::size_t n) noexcept;

} // namespace velora
