// Inputs that a program reading a named file must turn down with a message,
// without crashing, hanging or taking memory without bound; and FIFOs fed by
// a writer thread. Each is made at a path of its own in a test's folder:
//
//   testutil::HostileInput input(testutil::InputKind::EndlessFifo, dir.path());
//   if (!input.skipReason().empty()) GTEST_SKIP() << input.skipReason();
//   run the program on input.path() ...
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace testutil {

enum class InputKind {
    Directory,      // a folder
    EndlessFifo,    // a FIFO whose writer repeats the given content (or LFs) for ever
    ShortFifo,      // a FIFO whose writer writes the given content, then closes
    DevZero,        // /dev/zero: a device that never ends
    HugeSparseFile, // a regular file of 16 GiB that takes no disk space
    Unreadable,     // a file without read permission (skipped as root)
};

const char* InputKindName(InputKind kind);

class HostileInput {
  public:
    // CONTENT is what a FIFO's writer writes: once (ShortFifo) or for ever.
    // Throws std::system_error when the input cannot be made.
    HostileInput(InputKind kind, const std::filesystem::path& folder, std::string content = {});
    // Stops a FIFO writer that still runs (also one whose reader never came)
    // and removes what it made.
    ~HostileInput();
    HostileInput(const HostileInput&) = delete;
    HostileInput& operator=(const HostileInput&) = delete;

    const std::string& path() const { return path_; }
    // Why this kind cannot be tested here (a permission test run as root), or
    // empty.
    const std::string& skipReason() const { return skipReason_; }

  private:
    void Feed(bool endless, std::string content);

    std::string path_;
    std::string skipReason_;
    bool made_ = false; // a path of its own, removed at the end
    std::atomic<bool> stop_{false};
    std::thread writer_;
};

} // namespace testutil
