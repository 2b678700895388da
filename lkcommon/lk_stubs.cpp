// The members of the link family that nothing in this system needs (the STUB
// rows of lk/lk_family.h): each returns success at once, reads no argument and
// writes through no pointer. Both link libraries link them.
#include "lk/lk.h"
#include "lk/lk_family.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

#define LK_STUB_DEFINITION(name, parameters, arguments, libraries, use, kind)                      \
    LK_IF_STUB(                                                                                    \
        kind, LK_STATUS LK_CALL LK_##name parameters { return LK_OK; })

extern "C" {
LK_FAMILY(LK_STUB_DEFINITION)
} // extern "C"

#pragma GCC diagnostic pop
