// What every platform's port scan shares: the order of port names.
#include "comlane_internal.h"

namespace comlane {

bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t iEnd = i;
            size_t jEnd = j;
            while (iEnd < a.size() && digit(a[iEnd])) {
                ++iEnd;
            }
            while (jEnd < b.size() && digit(b[jEnd])) {
                ++jEnd;
            }
            // Compare the runs as numbers: without leading zeros, the longer
            // run is the larger number.
            size_t iStart = i;
            size_t jStart = j;
            while (iStart + 1 < iEnd && a[iStart] == '0') {
                ++iStart;
            }
            while (jStart + 1 < jEnd && b[jStart] == '0') {
                ++jStart;
            }
            if (iEnd - iStart != jEnd - jStart) {
                return iEnd - iStart < jEnd - jStart;
            }
            int order = a.compare(iStart, iEnd - iStart, b, jStart, jEnd - jStart);
            if (order != 0) {
                return order < 0;
            }
            i = iEnd;
            j = jEnd;
        } else {
            if (a[i] != b[j]) {
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            }
            ++i;
            ++j;
        }
    }
    if (i < a.size() || j < b.size()) {
        return j < b.size();
    }
    return a < b; // equal as numbers (ttyS01 and ttyS1): any fixed order
}

} // namespace comlane
