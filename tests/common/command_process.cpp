/*
 * Runs one child program per object and collects what it printed. The constructor builds the
 * child's environment from the test's own, replacing or dropping entries as asked, and points its
 * standard streams at the given paths or at unlinked temporary files before spawning it. Ended
 * polls the child without blocking and, once it has been reaped, keeps its status and peak memory
 * use; Wait repeats that poll until a deadline. Stdout and Stderr read the temporary files at any
 * time, and the destructor kills and reaps a child that has not been reaped yet.
 */
#include "command_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testutil {
namespace {

// The file is unlinked at once, so it lives only as long as its descriptor does; it returns -1 if
// mkostemp fails.
int AnonymousFile() {
    const char* folder = std::getenv("TMPDIR");
    std::string path =
        std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/pwcommand-XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) {
        unlink(path.c_str());
    }
    return fd;
}

// pread leaves the file offset alone, so the child's writes, which go through the same offset,
// keep landing at the end while this reads from the start; a negative fd yields an empty string.
std::string Contents(int fd) {
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    ssize_t n;
    while (fd >= 0 && (n = pread(fd, buffer, sizeof buffer, offset)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    return text;
}

} // namespace

// If any of the three steps fails, side_ stays empty and ok() is false; an fd_ that was opened is
// still closed by the destructor.
Terminal::Terminal() {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ >= 0 && grantpt(fd_) == 0 && unlockpt(fd_) == 0) {
        side_ = ptsname(fd_);
    }
}

Terminal::~Terminal() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

CommandProcess::CommandProcess(const std::vector<std::string>& command,
                               const std::map<std::string, std::string>& environment,
                               const ChildSetup& setup) {
    out_ = AnonymousFile();
    err_ = AnonymousFile();
    // Returning here leaves pid_ at -1, so started() is false and Wait returns -1 at once.
    if (out_ < 0 || err_ < 0 || command.empty()) {
        return;
    }
    // The test's environment, with ENVIRONMENT's entries in place of its own.
    std::vector<std::string> entries;
    // An entry is dropped when ENVIRONMENT replaces its name or setup.unset lists it; the name is
    // the text before the first '=', e.g. "HOME=/x" is dropped for unset {"HOME"}.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        const bool unset =
            std::find(setup.unset.begin(), setup.unset.end(), name) != setup.unset.end();
        if (environment.count(name) == 0 && !unset) {
            entries.push_back(text);
        }
    }
    for (const auto& [name, value] : environment) {
        entries.push_back(name + "=" + value);
    }
    // envp and argv point into entries and args, which must outlive the spawn; args is a copy
    // because data() has to be non-const.
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, setup.in.c_str(), O_RDWR, 0);
    if (setup.out.empty()) {
        posix_spawn_file_actions_adddup2(&actions, out_, STDOUT_FILENO);
    } else {
        // The path is opened without O_CREAT, so it must already exist, as /dev/full does.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, setup.out.c_str(), O_WRONLY, 0);
    }
    if (setup.err.empty()) {
        posix_spawn_file_actions_adddup2(&actions, err_, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, setup.err.c_str(), O_WRONLY, 0);
    }
    // posix_spawnp looks argv[0] up in PATH and returns an error number rather than setting errno,
    // hence strerror(spawned) below.
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        // The reason goes into the stderr file, so Stderr() shows why nothing ran.
        const std::string why = "cannot start " + command[0] + ": " + std::strerror(spawned);
        (void)!write(err_, why.data(), why.size());
    }
}

CommandProcess::~CommandProcess() {
    // status_ below zero means not yet reaped, so a child still running is killed and reaped here.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {out_, err_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// Once the child is reaped, nothing is sent, so a pid the system has handed on is never signalled.
void CommandProcess::Signal(int signal) {
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, signal);
    }
}

bool CommandProcess::Ended() {
    if (pid_ <= 0 || status_ >= 0) {
        return true;
    }
    int raw = 0;
    rusage usage{};
    if (wait4(pid_, &raw, WNOHANG, &usage) != pid_) {
        return false;
    }
    // Exit code 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    maxRssKb_ = usage.ru_maxrss;
    return true;
}

// Polls every 5 ms; at the deadline it returns -1 with the child still running.
int CommandProcess::Wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Ended()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pid_ > 0 ? status_ : -1;
}

std::string CommandProcess::Stdout() const { return Contents(out_); }
std::string CommandProcess::Stderr() const { return Contents(err_); }

// On a timeout the output is read first, and the destructor then kills the child.
CommandResult RunCommand(const std::vector<std::string>& command,
                         const std::map<std::string, std::string>& environment, int timeoutMs,
                         const ChildSetup& setup) {
    CommandProcess process(command, environment, setup);
    CommandResult result;
    result.status = process.Wait(timeoutMs);
    result.out = process.Stdout();
    result.err = process.Stderr();
    result.maxRssKb = process.MaxRssKb();
    return result;
}

} // namespace testutil
