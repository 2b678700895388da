// The firmware file reader on Windows: what it opens, what it refuses, and
// that an open file stays the operator's to delete.
#include "firmware/hex_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(WindowsHexFile, OnlyADiskFileOpens) {
    testutil::TempDir dir("pw-hexfile");
    const auto file = dir / "fw.hex";
    std::ofstream(file, std::ios::binary) << ":00000001FF\r\n";
    const struct {
        const char* what;
        std::string path;
        bool opens;
    } cases[] = {
        {"a file", file.string(), true},
        {"a folder", dir.path().string(), false},
        {"the null device", "NUL", false},
        {"the console", "CONIN$", false},
        {"no such file", (dir / "missing.hex").string(), false},
        {"an empty name", "", false},
    };
    for (const auto& c : cases) {
        pw::HexFile reader;
        EXPECT_EQ(reader.Open(c.path), c.opens) << c.what;
        EXPECT_EQ(reader.IsOpen(), c.opens) << c.what;
    }
}

TEST(WindowsHexFile, ReadsEveryByteAndCanBeDeletedWhileOpen) {
    testutil::TempDir dir("pw-hexfile");
    const auto file = dir / "fw.hex";
    using namespace std::string_literals;
    const std::string content = ":00000001FF\r\n\x1A\x00\xFF"s;
    std::ofstream(file, std::ios::binary).write(content.data(), std::streamsize(content.size()));
    pw::HexFile reader;
    ASSERT_TRUE(reader.Open(file.string()));
    std::string read;
    for (uint8_t byte = 0; reader.Next(byte);) {
        read.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(read, content) << "binary: CR, ^Z and NUL bytes pass unchanged";

    std::error_code error;
    EXPECT_TRUE(std::filesystem::remove(file, error)) << error.message();
    reader.Close();
    EXPECT_FALSE(reader.Open(file.string()));
}

} // namespace
