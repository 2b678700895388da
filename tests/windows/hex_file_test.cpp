// The firmware file reader on Windows: what it opens, what it refuses, and
// that an open file stays the operator's to delete.
#include "firmware/hex_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

TEST(WindowsHexFile, OnlyADiskFileOpens) {
    testutil::TempDir dir("pw-hexfile");
    const auto file = dir / "fw.hex";
    std::ofstream(file, std::ios::binary) << ":00000001FF\r\n";
    using pw::OpenProblem;
    const struct {
        const char* what;
        std::string path;
        bool opens;
        // Why it is refused (not checked for the console, which a prefix
        // without one may not open at all), and the errno of CannotOpen.
        std::optional<OpenProblem> problem;
        int error = 0;
    } cases[] = {
        {"a file", file.string(), true, OpenProblem::None},
        {"a folder", dir.path().string(), false, OpenProblem::NotRegular},
        {"the null device", "NUL", false, OpenProblem::NotRegular},
        {"the console", "CONIN$", false, std::nullopt},
        {"no such file", (dir / "missing.hex").string(), false, OpenProblem::CannotOpen, ENOENT},
        {"no such folder", (dir / "missing" / "fw.hex").string(), false, OpenProblem::CannotOpen,
         ENOENT},
        {"an empty name", "", false, OpenProblem::CannotOpen, ENOENT},
    };
    for (const auto& c : cases) {
        pw::HexFile reader;
        EXPECT_EQ(reader.Open(c.path), c.opens) << c.what;
        EXPECT_EQ(reader.IsOpen(), c.opens) << c.what;
        if (c.problem) {
            EXPECT_EQ(reader.Problem(), *c.problem) << c.what;
            EXPECT_EQ(reader.Error(), c.error) << c.what;
        }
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
