// user32's own message box, the texts turned from UTF-8 into UTF-16.
#include "../system_box.h"
#include "platform/wide_text.h"

#include <windows.h>

namespace pw {

int ShowSystemBox(void* owner, const char* text, const char* caption, uint32_t type) {
    return MessageBoxW(static_cast<HWND>(owner), WideFromUtf8(text != nullptr ? text : "").c_str(),
                       WideFromUtf8(caption != nullptr ? caption : "").c_str(), type);
}

} // namespace pw
