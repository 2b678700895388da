// The debug lines (pw::DebugOutput) written while a DebugLines lives, caught
// by the platform's debug sink in the test program itself.
#pragma once

#include "platform/kernel.h"

#include <string>
#include <string_view>
#include <vector>

namespace testutil {

class DebugLines {
  public:
    DebugLines() : scoped_([this](std::string_view line) { lines.emplace_back(line); }) {}
    std::vector<std::string> lines;

  private:
    pw::ScopedDebugSink scoped_;
};

} // namespace testutil
