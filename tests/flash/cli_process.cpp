#include "cli_process.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace flashtest {
namespace {

int anonymousFile() {
    std::string path = "/tmp/pwflash-test-XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) {
        unlink(path.c_str());
    }
    return fd;
}

std::string contents(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    off_t offset = 0;
    while ((n = pread(fd, buffer, sizeof buffer, offset)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    return text;
}

} // namespace

std::vector<std::string> FlashCommand(std::vector<std::string> args) {
    args.insert(args.begin(), PAGEWRIGHT_FLASH_PATH);
    return args;
}

CliProcess::CliProcess(const std::vector<std::string>& command, const std::string& stateDir) {
    out_ = anonymousFile();
    err_ = anonymousFile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_, STDERR_FILENO);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string(*entry).rfind("PAGEWRIGHT_STATE_DIR=", 0) != 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back("PAGEWRIGHT_STATE_DIR=" + stateDir);
    std::vector<char*> argv;
    for (const std::string& arg : command) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

CliProcess::~CliProcess() {
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
}

void CliProcess::Signal(int signal) {
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, signal);
    }
}

int CliProcess::Wait(int timeoutMs) {
    if (pid_ <= 0 || status_ >= 0) {
        return status_;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string CliProcess::Stdout() const { return contents(out_); }
std::string CliProcess::Stderr() const { return contents(err_); }

CliResult RunCli(const std::vector<std::string>& command, const std::string& stateDir) {
    CliProcess process(command, stateDir);
    const int status = process.Wait();
    return {status, process.Stdout(), process.Stderr()};
}

} // namespace flashtest
