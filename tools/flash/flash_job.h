// One run of pagewright-flash: the link library bound, the target sent into
// its bootloader (--trigger), the link opened and the target identified, then
// for each file the window's "Browse..." and "Download" steps through the
// firmware core, the reset (--reset) and the link closed. Every box the window
// would show goes to the console; the result is the exit status, and with
// --json one object on standard output.
#pragma once

#include "options.h"
#include "stop_signal.h"

namespace pw::flash {

int RunFlash(const FlashOptions& options, StopSignal& stop);

} // namespace pw::flash
