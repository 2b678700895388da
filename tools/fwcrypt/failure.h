// What ends a fwcrypt command: one line for the user, "PATH: reason" or
// "PATH:LINE: reason", printed after "fwcrypt: ".
#pragma once

#include <string>

namespace fwcrypt {

struct Failure {
    std::string message;
};

} // namespace fwcrypt
