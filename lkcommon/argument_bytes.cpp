// The argument byte count of each row of the family (LK_ARGUMENT_BYTES, the
// number in a decorated Windows name such as _LK_Read@20) checked against
// the parameter types lk.h declares: one 4-byte stack slot per parameter, and
// on a 32-bit target every parameter fits its slot. Compile-time only.
#include "lk/lk.h"
#include "lk/lk_family.h"

#include <cstddef>

namespace {

template <typename... Parameters>
constexpr size_t ArgumentBytes(LK_STATUS(LK_CALL*)(Parameters...)) {
    static_assert(sizeof(void*) != 4 || ((sizeof(Parameters) <= 4) && ...),
                  "every argument of the family is 32 bits wide");
    return 4 * sizeof...(Parameters);
}

#define LK_CHECK_ARGUMENT_BYTES(name, parameters, arguments, libraries, use, kind)                 \
    static_assert(ArgumentBytes(&LK_##name) == LK_ARGUMENT_BYTES arguments,                        \
                  "the row of LK_" #name " counts its arguments wrongly");
LK_FAMILY(LK_CHECK_ARGUMENT_BYTES)

} // namespace
