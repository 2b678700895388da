// The banks of a firmware file: the tags "B00".."B03" in a file's name and
// the bank dialog's entries, "None" first. An entry's index is the file's kind
// (0 no tag, 1 "B00" .. 4 "B03"); the bank the decoder is given is the index
// minus 1 (-1 for "None"). The one list of them: the bank dialog, the file
// choice, pagewright-flash's --bank and fwcrypt take it from here.
#pragma once

#include <array>

namespace pw {

inline constexpr std::array<const char*, 5> kBankNames{"None", "B00", "B01", "B02", "B03"};

} // namespace pw
