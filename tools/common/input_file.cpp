/*
 * Reads an input under a byte limit: Open rejects directories, unopenable paths and regular files
 * whose reported size exceeds the limit, and Read holds whatever the stream delivers to the same
 * limit, which covers inputs without a known size. ReadWholeInput collects a whole file this way,
 * and LineReader splits the same reads into numbered lines.
 */
#include "input_file.h"

#include "tool_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pwtools {

InputFile::~InputFile() {
    if (fd_ >= 0) {
        tool_system::CloseInput(fd_);
    }
}

bool InputFile::Open(const std::string& path, uint64_t limit, std::string& error) {
    path_ = path;
    limit_ = limit;
    taken_ = 0;
    tool_system::InputKind kind = tool_system::InputKind::kOther;
    uint64_t size = 0;
    int failure = 0;
    fd_ = tool_system::OpenInput(path, kind, size, failure);
    // The directory check comes first so a directory gets its own message rather than an open
    // failure.
    if (kind == tool_system::InputKind::kFolder) {
        error = path + ": is a directory";
        return false;
    }
    if (fd_ < 0) {
        error = path + ": cannot open: " + std::strerror(failure);
        return false;
    }
    // Only regular files are checked here; other inputs are held to the limit by Read. On this
    // failure fd_ stays open until the destructor closes it.
    if (kind == tool_system::InputKind::kRegular && size > limit) {
        error = path + ": too large (" + std::to_string(size) + " bytes, at most " +
                std::to_string(limit) + ")";
        return false;
    }
    return true;
}

ssize_t InputFile::Read(char* buffer, size_t size, std::string& error) {
    // One byte beyond the limit tells a longer input from one that ends there.
    const uint64_t room = limit_ - taken_ + 1;
    const size_t asked = static_cast<size_t>(std::min<uint64_t>(size, room));
    const long got = tool_system::ReadInput(fd_, buffer, asked);
    if (got < 0) {
        error = path_ + ": cannot read: " + std::strerror(errno);
        return -1;
    }
    taken_ += static_cast<uint64_t>(got);
    if (taken_ > limit_) {
        error = path_ + ": too large (more than " + std::to_string(limit_) + " bytes)";
        return -1;
    }
    return got;
}

bool ReadWholeInput(const std::string& path, uint64_t limit, std::vector<uint8_t>& data,
                    std::string& error) {
    InputFile input;
    if (!input.Open(path, limit, error)) {
        return false;
    }
    // data is cleared only once the file is open; a failed read leaves what was read so far.
    data.clear();
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = input.Read(buffer, sizeof buffer, error);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        data.insert(data.end(), buffer, buffer + got);
    }
}

// Lines come without their LF (a CR before it is kept), numbered from 1; false with an empty error
// means the end, false with an error set means a failure.
bool LineReader::Next(std::string& line, unsigned& number, std::string& error) {
    line.clear();
    error.clear();
    if (finished_) {
        return false;
    }
    for (;;) {
        if (at_ == end_) {
            const ssize_t got = input_.Read(chunk_.data(), chunk_.size(), error);
            if (got < 0) {
                return false;
            }
            at_ = 0;
            end_ = static_cast<size_t>(got);
            if (got == 0) {
                finished_ = true;
                // An input ending in LF leaves nothing here, so it yields no extra empty line.
                if (line.empty()) {
                    return false;
                }
                number = ++number_; // a last line without LF
                return true;
            }
        }
        const char* begin = chunk_.data() + at_;
        const char* stop = chunk_.data() + end_;
        const char* feed = std::find(begin, stop, '\n');
        line.append(begin, feed);
        at_ = static_cast<size_t>(feed - chunk_.data());
        // The check runs on each piece appended, before the LF is seen, so an over-long line fails
        // even when split across chunks.
        if (line.size() > maxLine_) {
            error = input_.path() + ":" + std::to_string(number_ + 1) + ": line longer than " +
                    std::to_string(maxLine_) + " characters";
            finished_ = true;
            return false;
        }
        if (feed != stop) {
            ++at_; // past the LF
            number = ++number_;
            return true;
        }
    }
}

} // namespace pwtools
