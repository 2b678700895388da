// Windows only: a kernel object's HANDLE (a file, a port) held by the one
// handle owner (unique_handle.h), closed with CloseHandle.
#pragma once

#include "handle/unique_handle.h"

#include <windows.h>

namespace pw {

struct Win32HandleTraits {
    using Handle = HANDLE;
    static inline const HANDLE kInvalid = INVALID_HANDLE_VALUE;
    static void Close(HANDLE handle) noexcept { CloseHandle(handle); }
};

using UniqueWin32Handle = UniqueHandle<Win32HandleTraits>;

} // namespace pw
