// Any program as a child process for the tests, e.g. pagewright-flash:
// standard input from /dev/null (no terminal, so nothing can be asked),
// standard output and error into unlinked temporary files (a chatty child
// never blocks on a full pipe), extra environment entries on top of the
// test's own.
//
//   testutil::CommandProcess run({PAGEWRIGHT_FLASH_PATH, "--address", a, file},
//                                {{"PAGEWRIGHT_STATE_DIR", dir}});
//   int status = run.Wait();      // exit code, or 128 + the ending signal
//   run.Stdout(); run.Stderr(); run.MaxRssKb();
//
// The destructor kills a child still running (SIGKILL) and reaps it.
#pragma once

#include <csignal>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testutil {

// Where a child's standard streams lead, when not as above, and environment
// entries it must not have.
struct ChildSetup {
    std::string in = "/dev/null";   // e.g. a pty's side, for a child that asks
    std::string out;                // a path (e.g. /dev/full); empty: captured
    std::string err;                // likewise
    std::vector<std::string> unset; // e.g. "HOME"
};

// A pty for a child that asks on its terminal: its side, to give as
// ChildSetup::in, and the test's end to answer through. Closed when it goes.
class Terminal {
  public:
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    bool ok() const { return !side_.empty(); }
    const std::string& side() const { return side_; }
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    std::string side_;
};

class CommandProcess {
  public:
    CommandProcess(const std::vector<std::string>& command,
                   const std::map<std::string, std::string>& environment = {},
                   const ChildSetup& setup = {});
    ~CommandProcess();
    CommandProcess(const CommandProcess&) = delete;
    CommandProcess& operator=(const CommandProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void Signal(int signal);
    // Waits at most TIMEOUT_MS for the end. The exit code, 128 + the signal
    // that ended it, or -1 while it still runs.
    int Wait(int timeoutMs = 120000);
    // True once the child has ended (reaped here).
    bool Ended();
    std::string Stdout() const;
    std::string Stderr() const;
    // The child's peak resident set in KB, once it has ended (0 before).
    long MaxRssKb() const { return maxRssKb_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int status_ = -1;
    long maxRssKb_ = 0;
};

// Runs COMMAND to its end.
struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
    long maxRssKb = 0;
};
CommandResult RunCommand(const std::vector<std::string>& command,
                         const std::map<std::string, std::string>& environment = {},
                         int timeoutMs = 120000, const ChildSetup& setup = {});

} // namespace testutil
