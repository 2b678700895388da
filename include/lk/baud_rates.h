// The line speeds of the serial link library, in the order of the baud index
// that LK_SetBaudRate takes, and the speed a port starts at. The one table of
// them: comlane and pagewright-flash (--baud, its help) take it from here.
#pragma once

#include <cstdint>
#include <iterator>

namespace pw {

inline constexpr uint32_t kBaudRates[] = {9600, 19200, 38400, 57600, 115200};
inline constexpr uint32_t kDefaultBaudRate = 115200;

// The baud index of RATE in kBaudRates, or -1.
constexpr int BaudIndex(uint32_t rate) {
    for (int i = 0; i < static_cast<int>(std::size(kBaudRates)); ++i) {
        if (kBaudRates[i] == rate) {
            return i;
        }
    }
    return -1;
}

static_assert(BaudIndex(kDefaultBaudRate) >= 0, "the default speed is one of the table's");

} // namespace pw
