// One run of pagewright-flash: the link library bound, with --trigger the
// files checked as far as they can be without a target and then the target
// sent into its bootloader, the link opened and the target identified, then
// for each file the window's "Browse..." and "Download" steps through the
// firmware core (a failed download run again from the start up to --retries
// times), the reset (--reset) and the link closed. Every box the window would
// show goes to the console, followed by the program's own guidance where
// there is something to try; the result is the exit status, and with --json
// one object on standard output (report.h), each phase timed.
#pragma once

#include "options.h"
#include "stop_signal.h"

namespace pw::flash {

int RunFlash(const FlashOptions& options, StopSignal& stop);

} // namespace pw::flash
