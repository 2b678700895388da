// The programmer's own messages as a port: boxes owned by the main window and
// captioned with the program's name in the window, lines on a command line,
// a recorder in the tests. The device connection and the firmware steps both
// report through it; neither knows who shows it.
#pragma once

#include <string_view>

namespace pw {

class Messages {
  public:
    // A message with an OK button only.
    virtual void Show(std::string_view text) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool Ask(std::string_view text) = 0;

  protected:
    ~Messages() = default;
};

} // namespace pw
