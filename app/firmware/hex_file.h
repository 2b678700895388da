// A firmware file opened for reading one byte at a time. The bytes come from
// a buffer that is refilled by one read of kReadChunk bytes when it runs dry,
// so a byte costs a copy, not a system call. The file is closed when the
// object goes (or by Close); Open may be called again to start over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pw {

class HexFile {
  public:
    static constexpr size_t kReadChunk = 64 * 1024;

    HexFile();
    ~HexFile();
    HexFile(const HexFile&) = delete;
    HexFile& operator=(const HexFile&) = delete;

    // Opens PATH for reading (closing whatever was open). False when it cannot
    // be opened or is not a regular file (a directory, a FIFO, a device): the
    // call never blocks on a FIFO, and reading never runs on without end.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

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

    int fd_ = -1;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
};

// Reads one byte of FILE into BYTE. Returns true when nothing could be read
// (the end of the file), in which case BYTE keeps its previous value.
inline bool ReadFileByte(HexFile& file, uint8_t& byte) { return !file.Next(byte); }

} // namespace pw
