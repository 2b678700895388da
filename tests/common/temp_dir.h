// A temporary folder for one test, named after it (and numbered, so that a
// test may hold several), removed with everything in it when the object goes
// (also when the test fails). The one temporary folder of the tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace testutil {

class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "pwtest") {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        static std::atomic<unsigned> made{0};
        std::string name = prefix + "-" + (info != nullptr ? info->name() : "none") + "-" +
                           std::to_string(getpid()) + "-" + std::to_string(++made);
        std::replace(name.begin(), name.end(), '/', '_'); // parameterised test names
        path_ = std::filesystem::temp_directory_path() / name;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Writes DATA into the file NAME of the folder; its path.
    std::string Write(const std::string& name, const std::string& data) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream(file, std::ios::binary) << data;
        return file.string();
    }

  private:
    std::filesystem::path path_;
};

} // namespace testutil
