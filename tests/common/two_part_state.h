// The window's two-part state (pw::fileKind, pw::awaitingB02) is the
// program's own, global: every test that makes the main dialog starts from
// "no file chosen, nothing due" and leaves it so for the next one, however it
// ends. Hold one of these (as the fixture's first member) for that.
#pragma once

#include "ui/programmer_dialog.h"

namespace testutil {

class TwoPartStateReset {
  public:
    TwoPartStateReset() { Reset(); }
    ~TwoPartStateReset() { Reset(); }
    TwoPartStateReset(const TwoPartStateReset&) = delete;
    TwoPartStateReset& operator=(const TwoPartStateReset&) = delete;

    static void Reset() {
        pw::fileKind = pw::kFileKindNone;
        pw::awaitingB02 = 0;
    }
};

} // namespace testutil
