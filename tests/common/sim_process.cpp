/*
 * Runs pagewright-sim as a child with posix_spawn. Its standard output goes to a pipe that the
 * parent reads line by line, and its standard error goes to an unlinked temporary file that is
 * read back with pread. ReadLine collects pipe data in pending_ and hands out whole lines, keeping
 * each one in lines_; ReadUntilReady and AwaitLine loop over it against a single deadline. Wait
 * polls waitpid without blocking and caches the exit code in status_, which Terminate and the
 * destructor check before they signal. A descriptor of -1 marks one never opened or already
 * closed.
 */
#include "sim_process.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// Passed to posix_spawn, so the simulator inherits the test's environment.
extern char** environ;

namespace testutil {

namespace {

// How long the destructor gives SIGTERM before it sends SIGKILL.
constexpr int kTermGraceMs = 5000;
// How long the constructor waits for "ready".
constexpr int kReadyTimeoutMs = 10000;

constexpr const char kPtyPrefix[] = "pty ";

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An unlinked file in the temporary folder, open for reading and writing.
int AnonymousFile() {
    // If TMPDIR is unset or empty, the file goes in /tmp.
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                       "/pwsim-stderr-XXXXXX";
    // mkostemp fills in the XXXXXX in place, which is why path is a mutable string; O_CLOEXEC
    // keeps the descriptor out of children, while the dup2 below still gives the simulator its own
    // copy as stderr.
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) {
        // Unlinked at once, so the file lasts only as long as its descriptors and nothing is left
        // in the folder.
        unlink(path.c_str());
    }
    return fd;
}

int ExitCode(int status) {
    // E.g. exit(3) gives 3, and death by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

SimProcess::SimProcess(std::vector<std::string> args) {
    err_ = AnonymousFile();
    int out[2] = {-1, -1};
    // On this early return pid_ stays -1 and ready_ stays false, so ready() reports the failure
    // and the destructor only closes descriptors.
    if (err_ < 0 || pipe2(out, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "SimProcess: cannot make its output: %s\n", std::strerror(errno));
        return;
    }
    std::vector<std::string> all{PAGEWRIGHT_SIM_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, which is left unchanged until posix_spawn has used it.
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // --serial PATH sets the pty path up front; a "pty " line read later replaces it.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--serial") {
            ptyPath_ = args[i + 1];
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_, STDERR_FILENO);
    // Only what a shell would give it: no descriptor the test process holds.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    const int spawned =
        posix_spawn(&pid_, PAGEWRIGHT_SIM_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that read reports end of file once the child's copies are
    // gone; otherwise ReadLine would only ever time out.
    close(out[1]);
    out_ = out[0];
    if (spawned != 0) {
        // pid_ is reset to -1 after a failed spawn, and the reason is written into the stderr file
        // so that Stderr() explains it.
        pid_ = -1;
        const std::string why =
            std::string("cannot start " PAGEWRIGHT_SIM_PATH ": ") + std::strerror(spawned) + "\n";
        (void)!write(err_, why.data(), why.size());
        return;
    }
    // If the deadline passes or the output ends before "ready", ready_ stays false.
    ReadUntilReady(kReadyTimeoutMs);
}

SimProcess::~SimProcess() {
    // status_ below zero means the child has not been reaped; a reaped pid may already belong to
    // another process.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGTERM);
        if (Wait(kTermGraceMs) < 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            // The blocking waitpid reaps the killed child, so no zombie is left.
            waitpid(pid_, &status, 0);
        }
    }
    for (int fd : {out_, err_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

std::optional<std::string> SimProcess::ReadLine(int64_t deadline) {
    for (;;) {
        // Buffered whole lines are handed out first, even after the pipe has closed.
        if (const size_t end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            lines_.push_back(line);
            return line;
        }
        if (out_ < 0) {
            return std::nullopt;
        }
        const int64_t left = deadline - NowMs();
        pollfd watch{out_, POLLIN, 0};
        // Once past the deadline, poll gets 0 and makes a single check without waiting.
        const int polled = poll(&watch, 1, static_cast<int>(left > 0 ? left : 0));
        // Retrying after EINTR recomputes the time left from the same deadline.
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            return std::nullopt; // timed out
        }
        char buffer[512];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of file, and any read error other than EINTR, counts as the end of the output.
        if (n <= 0) {
            // The output ended: the program is done or dying.
            if (!pending_.empty()) {
                // A last line without a newline is kept in lines_ but is not returned.
                lines_.push_back(std::exchange(pending_, {}));
            }
            close(out_);
            out_ = -1;
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

void SimProcess::ReadUntilReady(int timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    while (const std::optional<std::string> line = ReadLine(deadline)) {
        // rfind at position 0 tests whether the line starts with "pty ".
        if (line->rfind(kPtyPrefix, 0) == 0) {
            // sizeof counts the terminating NUL, so subtracting one skips exactly the four
            // characters "pty ".
            ptyPath_ = line->substr(sizeof kPtyPrefix - 1);
        }
        if (*line == "ready") {
            ready_ = true;
            return;
        }
    }
}

bool SimProcess::AwaitLine(const std::string& wanted, int timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    // Lines read before WANTED are consumed here; they survive only in lines_.
    while (const std::optional<std::string> line = ReadLine(deadline)) {
        if (*line == wanted) {
            return true;
        }
    }
    return false;
}

std::string SimProcess::Stderr() const {
    std::string text;
    if (err_ < 0) {
        return text;
    }
    char buffer[4096];
    for (off_t at = 0;;) {
        // pread leaves the file offset alone, and the child shares that offset through its dup for
        // its own writes.
        const ssize_t n = pread(err_, buffer, sizeof buffer, at);
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    return text;
}

int SimProcess::Terminate(int signal) {
    // After the child has been reaped, this sends nothing and returns the cached code.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, signal);
    }
    return Wait();
}

int SimProcess::Wait(int timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    while (pid_ > 0 && status_ < 0) {
        int status = 0;
        // WNOHANG keeps the deadline in force; the loop checks again every 10 ms.
        const pid_t ended = waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            status_ = ExitCode(status);
            break;
        }
        if (ended < 0 && errno != EINTR) {
            // Here status_ stays -1, so Wait returns -1.
            break; // not our child any more: nothing to wait for
        }
        if (NowMs() >= deadline) {
            break;
        }
        usleep(10000);
    }
    return status_;
}

} // namespace testutil
