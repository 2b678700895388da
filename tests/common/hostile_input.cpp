#include "hostile_input.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace testutil {

namespace {

constexpr uint64_t kHugeFileBytes = 16ull << 30;
// How often a waiting writer looks whether it is to stop.
constexpr int kWriterPollMs = 20;

} // namespace

const char* InputKindName(InputKind kind) {
    switch (kind) {
    case InputKind::Directory:
        return "Directory";
    case InputKind::EndlessFifo:
        return "EndlessFifo";
    case InputKind::ShortFifo:
        return "ShortFifo";
    case InputKind::DevZero:
        return "DevZero";
    case InputKind::HugeSparseFile:
        return "HugeSparseFile";
    case InputKind::Unreadable:
        return "Unreadable";
    }
    return "?";
}

HostileInput::HostileInput(InputKind kind, const std::filesystem::path& folder,
                           std::string content) {
    path_ = (folder / (std::string("input-") + InputKindName(kind))).string();
    made_ = kind != InputKind::DevZero;
    std::filesystem::remove_all(path_);
    switch (kind) {
    case InputKind::Directory:
        std::filesystem::create_directories(path_);
        break;
    case InputKind::EndlessFifo:
    case InputKind::ShortFifo:
        if (mkfifo(path_.c_str(), 0600) != 0) {
            throw std::system_error(errno, std::generic_category(), "mkfifo " + path_);
        }
        writer_ = std::thread(&HostileInput::Feed, this, kind == InputKind::EndlessFifo,
                              std::move(content));
        break;
    case InputKind::DevZero:
        path_ = "/dev/zero";
        break;
    case InputKind::HugeSparseFile:
        std::ofstream(path_).close();
        std::filesystem::resize_file(path_, kHugeFileBytes);
        break;
    case InputKind::Unreadable:
        if (geteuid() == 0) {
            skipReason_ = "root reads any file";
            break;
        }
        std::ofstream(path_) << ":00000001FF\n";
        std::filesystem::permissions(path_, std::filesystem::perms::none);
        break;
    }
}

HostileInput::~HostileInput() {
    stop_ = true;
    if (writer_.joinable()) {
        writer_.join();
    }
    if (made_) {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
}

// The writer side of a FIFO: it waits for a reader without blocking (so it
// can stop when none comes), then writes CONTENT once, or without end.
void HostileInput::Feed(bool endless, std::string content) {
    // A reader that goes away makes write fail with EPIPE; the signal stays
    // pending on this thread and dies with it.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    int fd = -1;
    while (!stop_ && fd < 0) {
        fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno != ENXIO && errno != EINTR) {
            return;
        }
        if (fd < 0) {
            usleep(kWriterPollMs * 1000);
        }
    }
    // An endless writer repeats CONTENT (by default empty lines) for ever.
    const std::string data = endless && content.empty() ? std::string(4096, '\n') : content;
    size_t done = 0;
    while (!stop_ && fd >= 0) {
        if (done == data.size()) {
            if (!endless) {
                break;
            }
            done = 0;
        }
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd watch{fd, POLLOUT, 0};
            poll(&watch, 1, kWriterPollMs);
            continue;
        }
        break; // the reader has gone
    }
    if (fd >= 0) {
        close(fd);
    }
}

} // namespace testutil
