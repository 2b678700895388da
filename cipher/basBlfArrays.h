// basBlfArrays: the cipher tables of the running thread and their initial values.
#pragma once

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

// The calling thread's tables.
BlowfishState& blowfishState() noexcept;

// Overwrites the calling thread's tables with the initial values.
void loadInitialTables() noexcept;

} // namespace velora
