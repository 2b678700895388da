// pagewright-flash (or any command) as a child process for the command-line
// tests: standard input from /dev/null (no terminal, so questions are
// refused), standard output and error into unlinked files, the two-part
// records in a folder of the test's own.
//
//   CliProcess run(FlashCommand({"--address", "127.64.1.1", file}), stateDir);
//   int status = run.Wait();          // exit code, or 128 + signal
//   run.Stderr(); run.Stdout();
#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

namespace flashtest {

// The build's pagewright-flash followed by ARGS.
std::vector<std::string> FlashCommand(std::vector<std::string> args);

class CliProcess {
  public:
    CliProcess(const std::vector<std::string>& command, const std::string& stateDir);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void Signal(int signal);
    // Waits at most TIMEOUTMS; the exit code, 128 + the ending signal, or -1
    // when it is still running (it is then killed by the destructor).
    int Wait(int timeoutMs = 120000);
    std::string Stdout() const;
    std::string Stderr() const;

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int status_ = -1;
};

// Runs COMMAND to its end: {status, stdout, stderr}.
struct CliResult {
    int status;
    std::string out;
    std::string err;
};
CliResult RunCli(const std::vector<std::string>& command, const std::string& stateDir);

} // namespace flashtest
