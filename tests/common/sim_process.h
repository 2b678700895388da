// pagewright-sim as a child process, for tests that talk to it over real
// sockets or a pty. The one launcher every test uses:
//
//   testutil::SimProcess sim({"--address", "127.63.0.1", "--mode", "bootloader"});
//   ASSERT_TRUE(sim.ready()) << sim.Stderr();
//   ...
//   EXPECT_EQ(sim.Terminate(), 0); // or let the destructor stop it
//
//   testutil::SimProcess line({"--serial-pty"});
//   ASSERT_TRUE(line.ready());
//   open(line.ptyPath().c_str(), ...);
//
// The constructor starts the executable (the build's pagewright-sim, linked in
// as PAGEWRIGHT_SIM_PATH) with ARGS and reads its standard output until the
// line "ready" (with --serial-pty the line "pty PATH" comes first), until the
// output ends, or for at most 10 s. Standard error goes to an unlinked
// temporary file, so a chatty simulator (-v) never blocks on a full pipe.
// The destructor stops a simulator still running: SIGTERM, then SIGKILL if it
// has not ended after 5 s.
#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testutil {

class SimProcess {
  public:
    explicit SimProcess(std::vector<std::string> args);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // True once "ready" was read (and, with --serial-pty, "pty PATH" before it).
    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    // The pty path the simulator printed, or the one given with --serial.
    const std::string& ptyPath() const { return ptyPath_; }
    // The lines of standard output read so far (up to "ready" or the line
    // last awaited, or all of them when the program ended, as --help does).
    const std::vector<std::string>& lines() const { return lines_; }
    // Everything written to standard error so far; never waits.
    std::string Stderr() const;

    // Reads standard output on until the line WANTED (true) or its end, or
    // for at most TIMEOUT_MS (false). E.g. "faults off" after SIGUSR1.
    bool AwaitLine(const std::string& wanted, int timeoutMs = 10000);

    // Sends SIGNAL and waits for the end; see Wait.
    int Terminate(int signal = SIGTERM);
    // Waits at most TIMEOUT_MS for the program to end. Returns its exit code,
    // 128 + the signal that ended it, or -1 if it is still running.
    int Wait(int timeoutMs = 10000);

  private:
    void ReadUntilReady(int timeoutMs);
    // The next line of standard output, or nothing at its end or DEADLINE.
    std::optional<std::string> ReadLine(int64_t deadline);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int status_ = -1; // exit code once reaped
    bool ready_ = false;
    std::string ptyPath_;
    std::vector<std::string> lines_;
    std::string pending_; // read from standard output, not yet a whole line
};

} // namespace testutil
