// pagewright-flash (or any command) as a child process for the command-line
// tests: testutil::CommandProcess (standard input from /dev/null, so
// questions are refused; standard output and error into unlinked files) with
// the two-part records in a folder of the test's own.
//
//   CliProcess run(FlashCommand({"--address", "127.64.1.1", file}), stateDir);
//   int status = run.Wait();          // exit code, or 128 + signal
//   run.Stderr(); run.Stdout();
#pragma once

#include "command_process.h"

#include <string>
#include <vector>

namespace flashtest {

// The build's pagewright-flash followed by ARGS.
std::vector<std::string> FlashCommand(std::vector<std::string> args);

class CliProcess : public testutil::CommandProcess {
  public:
    CliProcess(const std::vector<std::string>& command, const std::string& stateDir)
        : CommandProcess(command, {{"PAGEWRIGHT_STATE_DIR", stateDir}}) {}
};

// Runs COMMAND to its end: {status, stdout, stderr}.
using CliResult = testutil::CommandResult;
inline CliResult RunCli(const std::vector<std::string>& command, const std::string& stateDir) {
    return testutil::RunCommand(command, {{"PAGEWRIGHT_STATE_DIR", stateDir}});
}

} // namespace flashtest
