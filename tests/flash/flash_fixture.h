// What the command-line tests share: the sample files, the flash a simulated
// target starts with and ends with, and the image a file decodes into.
// Loopback: each test its own 127.64.N.1 (127.64.0.0/16 is this group's).
#pragma once

#include "cli_process.h"
#include "firmware/decoder.h"
#include "flash/geometry.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace flashtest {

using Flash = std::vector<uint8_t>;

// The sample NAME (without ".hex") in the build tree.
inline std::string Sample(const std::string& name) {
    return std::string(PW_SAMPLES_DIR) + "/" + name + ".hex";
}

inline Flash ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Flash(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const Flash& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

class NullBar : public pw::ProgressBar {
  public:
    void SetRange(int, int) override {}
    void SetPos(int pos) override { pos_ = pos; }
    int GetPos() const override { return pos_; }

  private:
    int pos_ = 0;
};

// The image FILE decodes into with BANK (-1 "None" .. 3 "B03").
inline pw::FlashImage Decoded(const std::string& file, int bank) {
    pw::FlashImage image;
    NullBar bar;
    EXPECT_TRUE(pw::DecodeHexFile(file, bank, image, bar)) << file;
    return image;
}

// The signature bytes of a target whose last page is LASTPAGE.
inline uint32_t SignatureLowerAddress(uint32_t lastPage) {
    return lastPage * pw::kPageSize + pw::kPageSize - 2;
}

// A target in the field: IMAGE's pages, firmware version MAJOR.MINOR, a
// valid signature on LASTPAGE, and bootloader pages full of a pattern that a
// download must leave as it is.
inline Flash FieldFlash(const pw::FlashImage& image, uint8_t major, uint8_t minor,
                        uint32_t lastPage) {
    Flash flash(image.flashImage.begin(), image.flashImage.end());
    for (uint32_t address = 0; address < pw::kApplicationStart; ++address) {
        flash[address] = static_cast<uint8_t>(address * 7 + 3);
    }
    flash[0x24AC] = major;
    flash[0x24AD] = minor;
    flash[SignatureLowerAddress(lastPage)] = 0xC2;
    flash[SignatureLowerAddress(lastPage) + 1] = 0x3D;
    return flash;
}

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What is wrong with the --json report OUT (the program's standard output)
// by the report's JSON Schema, and when RESULTCODE is given its
// "result_code"; empty when nothing is. DIR holds the copy that is checked.
inline std::string ReportProblems(const std::string& out, const std::string& dir,
                                  const std::string& resultCode = "") {
    const std::string path = dir + "/report.json";
    WriteFile(path, Flash(out.begin(), out.end()));
    std::vector<std::string> command{"python3", PW_CHECK_REPORT, PW_REPORT_SCHEMA, path};
    if (!resultCode.empty()) {
        command.push_back(resultCode);
    }
    const testutil::CommandResult check = testutil::RunCommand(command);
    return check.status == 0 ? std::string() : check.out + check.err + "in: " + out;
}

} // namespace flashtest
