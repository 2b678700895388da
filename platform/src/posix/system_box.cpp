// Without a window system of its own, a box is written to standard error and
// answered at once: OK for an OK box, No for a question, Cancel for OK/Cancel.
#include "../system_box.h"

#include "platform/messagebox.h"

#include <cstdio>

namespace pw {

int ShowSystemBox(void*, const char* text, const char* caption, uint32_t type) {
    std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    switch (type & 0xF) {
    case MB_YESNO:
        return IDNO;
    case MB_OKCANCEL:
        return IDCANCEL;
    default:
        return IDOK;
    }
}

} // namespace pw
