// Windows only: UTF-8 text (the system's own text type everywhere else) to the
// UTF-16 that Win32's W functions take, and back.
#pragma once

#include <string>
#include <string_view>

namespace pw {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

} // namespace pw
