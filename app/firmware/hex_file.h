// A firmware file opened for reading one byte at a time. The bytes come from
// a buffer that is refilled by one read of kReadChunk bytes when it runs dry,
// so a byte costs a copy, not a system call. The file is closed when the
// object goes (or by Close); Open may be called again to start over.
#pragma once

#include "handle/unique_handle.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pw {

namespace hex_file_system {
// The descriptor the system side opened (hex_file_system.h), closed by it.
void Close(int fd);
struct FileTraits {
    using Handle = int;
    static constexpr int kInvalid = -1;
    static void Close(int fd) noexcept { hex_file_system::Close(fd); }
};
using File = UniqueHandle<FileTraits>;
} // namespace hex_file_system

// Why Open refused a file.
enum class OpenProblem {
    None,
    CannotOpen, // missing, no permission, a symbolic link loop...: the errno says
    NotRegular, // a directory, a FIFO, a device
    TooLarge,   // larger than kMaxFirmwareFileSize
};

// More than any firmware file can hold: the 128 KB image as enciphered
// records takes a few megabytes. A larger file is refused before a byte of
// it is read.
constexpr uint64_t kMaxFirmwareFileSize = 64ull * 1024 * 1024;

class HexFile {
  public:
    static constexpr size_t kReadChunk = 64 * 1024;

    HexFile();
    ~HexFile();
    HexFile(const HexFile&) = delete;
    HexFile& operator=(const HexFile&) = delete;

    // Opens PATH for reading (closing whatever was open). False when it cannot
    // be opened, is not a regular file (a directory, a FIFO, a device) or is
    // larger than kMaxFirmwareFileSize: the call never blocks on a FIFO, and
    // reading never runs on without end. Problem() and Error() say why.
    bool Open(const std::string& path);
    OpenProblem Problem() const { return problem_; }
    // The errno of a CannotOpen problem.
    int Error() const { return error_; }
    void Close();
    bool IsOpen() const { return file_.Valid(); }

    // The next byte into BYTE; false at the end of the file (or when it cannot
    // be read further), BYTE then keeping its value.
    bool Next(uint8_t& byte) {
        if (pos_ == end_ && !Refill()) {
            return false;
        }
        byte = buffer_[pos_++];
        return true;
    }

  private:
    bool Refill();

    hex_file_system::File file_;
    OpenProblem problem_ = OpenProblem::None;
    int error_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
};

// Reads one byte of FILE into BYTE. Returns true when nothing could be read
// (the end of the file), in which case BYTE keeps its previous value.
inline bool ReadFileByte(HexFile& file, uint8_t& byte) { return !file.Next(byte); }

} // namespace pw
