// Reading an input that a user names on a command line, whatever it turns out
// to be: a regular file, a pipe or FIFO, a character device such as
// /dev/zero, a directory, a file without read permission, something endless
// or huge. No more than a stated number of bytes is ever taken in, so memory
// stays bounded, and every failure is one line for the user: "PATH: reason".
// A FIFO is opened as usual: the open waits for a writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pwtools {

class InputFile {
  public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens PATH to read at most LIMIT bytes of it. Refused here, before
    // anything is read: a path that cannot be opened, a directory, and a
    // regular file larger than LIMIT.
    bool Open(const std::string& path, uint64_t limit, std::string& error);

    // Reads the next bytes into BUFFER (at most SIZE of them) and returns how
    // many; 0 at the end of the input. -1, with ERROR set, when reading fails
    // or the input goes on past LIMIT (found by reading one byte beyond it).
    ssize_t Read(char* buffer, size_t size, std::string& error);

    const std::string& path() const { return path_; }
    uint64_t limit() const { return limit_; }

  private:
    int fd_ = -1;
    std::string path_;
    uint64_t limit_ = 0;
    uint64_t taken_ = 0;
};

// The whole of PATH when it holds at most LIMIT bytes.
bool ReadWholeInput(const std::string& path, uint64_t limit, std::vector<uint8_t>& data,
                    std::string& error);

// An input split into lines at LF, each at most MAX_LINE bytes (a CR before
// the LF counts), read in chunks as the lines are asked for.
class LineReader {
  public:
    LineReader(InputFile& input, size_t maxLine) : input_(input), maxLine_(maxLine) {}

    // The next line without its LF, and its number counted from 1; a last
    // line without LF counts too. False at the end of the input, or with
    // ERROR set ("PATH:LINE: reason" for an over-long line) when it fails.
    bool Next(std::string& line, unsigned& number, std::string& error);

  private:
    InputFile& input_;
    size_t maxLine_;
    std::vector<char> chunk_ = std::vector<char>(64 * 1024);
    size_t at_ = 0;
    size_t end_ = 0;
    unsigned number_ = 0;
    bool finished_ = false;
};

} // namespace pwtools
