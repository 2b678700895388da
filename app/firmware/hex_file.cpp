/*
 * Owns the open descriptor and a kReadChunk buffer. Next drains the bytes between pos_ and end_,
 * and Refill reloads the buffer with one read when they run out.
 */
#include "firmware/hex_file.h"

#include "firmware/hex_file_system.h"

namespace pw {

HexFile::HexFile() : buffer_(new uint8_t[kReadChunk]) {}

HexFile::~HexFile() { Close(); }

bool HexFile::Open(const std::string& path) {
    // Closing first also zeroes pos_ and end_, so bytes still buffered from the previous file are
    // never returned.
    Close();
    problem_ = OpenProblem::None;
    error_ = 0;
    file_ = hex_file_system::Open(path, problem_, error_);
    return file_.Valid();
}

void HexFile::Close() {
    file_.Reset();
    pos_ = end_ = 0;
}

bool HexFile::Refill() {
    if (!file_.Valid()) {
        return false;
    }
    const long n = hex_file_system::Read(file_.Get(), buffer_.get(), kReadChunk);
    // A read of 0 (the end) or -1 (an error) leaves pos_ equal to end_, so Next returns false.
    if (n <= 0) {
        return false;
    }
    pos_ = 0;
    end_ = static_cast<size_t>(n);
    return true;
}

} // namespace pw
