// user32's own message box, the texts turned from UTF-8 into UTF-16.
#include "../system_box.h"

#include <windows.h>

#include <string>

namespace pw {
namespace {

std::wstring Wide(const char* text) {
    if (text == nullptr || *text == 0) {
        return {};
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

} // namespace

int ShowSystemBox(void* owner, const char* text, const char* caption, uint32_t type) {
    return MessageBoxW(static_cast<HWND>(owner), Wide(text).c_str(), Wide(caption).c_str(), type);
}

} // namespace pw
