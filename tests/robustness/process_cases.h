// The operator and the target as real processes: pagewright-flash against
// pagewright-sim, over UDP on loopback (127.65.0.0/16, one address per case)
// or over a pty. A case runs the same command twice: once while something
// goes wrong, then as the operator's next plain attempt.
#pragma once

#include "command_process.h"
#include "flash_state.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace robustness {

// The operator's command over UDP: the bootload-mode request to ADDRESS first
// (a target whose firmware runs goes into its bootloader), the bootloader at
// ADDRESS, questions answered Yes, the JSON report on standard output.
std::vector<std::string> FlashOverUdp(const std::string& address, const std::string& file);
// The same over the serial port ttyPW0, which a port namespace made of the
// one-port tree in PORTS (testutil::OnePortTree) leads to PTY.
std::vector<std::string> FlashOverPty(const std::filesystem::path& ports, const std::string& pty,
                                      const std::string& file);

// Runs COMMAND with its two-part records in STATEDIR.
testutil::CommandResult RunFlash(const std::vector<std::string>& command,
                                 const std::filesystem::path& stateDir);

// An attempt as pagewright-flash reported it: its result and exit status, then
// every box it showed (from its --json report).
Attempt AttemptOf(const testutil::CommandResult& run);

// Runs EACH(0) .. EACH(COUNT - 1) on up to WORKERS threads.
void InParallel(size_t count, size_t workers, const std::function<void(size_t)>& each);

// Loopback address number INDEX of a series that starts at 127.65.BLOCK.1
// (254 addresses per block).
std::string CaseAddress(int block, size_t index);

std::vector<std::string> ReadLines(const std::filesystem::path& path);

} // namespace robustness
