// Firmware from real toolchains, from their output to the programmed target:
// each image the build made with avr-objcopy, objcopy or srec_cat (in the
// forms they write by default) is encrypted by fwcrypt (banked ones into
// their B01, B02, B03 files), checked by fwcrypt info, programmed into
// pagewright-sim by pagewright-flash over loopback (127.69.N.1, one N per
// image) in the order fwcrypt printed, and the simulator's flash compared
// page by page with srec_cat's own binary of the same image: pages the image
// names hold its bytes, every other page keeps what the target held.
#include "command_process.h"
#include "sim_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testutil::CommandResult;
using testutil::RunCommand;

constexpr uint32_t kPageSize = 1024;
constexpr uint32_t kFlashSize = 0x20000;
constexpr uint32_t kLastPage85 = 126;
constexpr uint32_t kSignatureLower = kLastPage85 * kPageSize + kPageSize - 2;

struct Image {
    const char* name;
    bool banked;
    bool toLastByte;          // data up to the byte before a 0x85 target's signature
    unsigned longestRecord;   // data bytes in the longest record
    std::set<unsigned> types; // the record types it holds
};

const Image kImages[] = {
    {"avr-objcopy-small", false, false, 16, {0, 1, 3}},
    {"avr-objcopy-banked", true, false, 16, {0, 1, 2, 3}},
    {"srec_cat-from-avr-banked", true, false, 32, {0, 1, 4, 5}},
    {"objcopy-unbanked", false, false, 16, {0, 1, 3}},
    {"objcopy-banked", true, true, 16, {0, 1, 2, 3}},
    {"srec_cat-32-unbanked", false, false, 32, {0, 1, 4}},
    {"srec_cat-255-unbanked", false, false, 255, {0, 1, 4, 5}},
    {"srec_cat-16-banked", true, true, 16, {0, 1, 4, 5}},
    {"srec_cat-64-banked", true, true, 64, {0, 1, 4}},
    {"srec_cat-255-banked", true, true, 255, {0, 1, 4, 5}},
};

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string readText(const fs::path& path) {
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The flash of a 0x85 target in the field: every byte a pattern that no image
// holds, firmware 1.0 and a valid signature, so it starts in its firmware.
Bytes fieldFlash() {
    Bytes flash(kFlashSize);
    for (uint32_t address = 0; address < kFlashSize; ++address) {
        flash[address] = static_cast<uint8_t>(address * 7 + 3);
    }
    flash[0x24AB] = 0x85;
    flash[0x24AC] = 1;
    flash[0x24AD] = 0;
    flash[kSignatureLower] = 0xC2;
    flash[kSignatureLower + 1] = 0x3D;
    return flash;
}

class ToolchainImage : public ::testing::TestWithParam<int> {};

TEST_P(ToolchainImage, EncryptedAndProgrammedMatchesSrecCatsBinary) {
    const Image& image = kImages[GetParam()];
    const fs::path dir(PW_TOOLCHAIN_DIR);
    const fs::path hex = dir / (std::string(image.name) + ".hex");
    if (!fs::exists(hex)) {
        GTEST_SKIP() << hex << " was not made: srec_cat, avr-gcc or objcopy is missing";
    }
    const Bytes filled = readFile(dir / (std::string(image.name) + ".ff.bin"));
    const Bytes zeroed = readFile(dir / (std::string(image.name) + ".00.bin"));
    ASSERT_EQ(filled.size(), kFlashSize);
    ASSERT_EQ(zeroed.size(), kFlashSize);
    auto named = [&](uint32_t address) { return filled[address] == zeroed[address]; };

    // The image is in the form the table says, and spans what it should.
    std::set<unsigned> types;
    unsigned longest = 0;
    std::istringstream lines(readText(hex));
    for (std::string line; std::getline(lines, line);) {
        ASSERT_GE(line.size(), 9u) << line;
        types.insert(std::stoul(line.substr(7, 2), nullptr, 16));
        if (line.substr(7, 2) == "00") {
            longest = std::max<unsigned>(longest, std::stoul(line.substr(1, 2), nullptr, 16));
        }
    }
    EXPECT_EQ(types, image.types);
    EXPECT_EQ(longest, image.longestRecord);
    EXPECT_TRUE(named(0x2400) && named(0x7FFF) && named(0x8000));
    EXPECT_EQ(named(kSignatureLower - 1), image.toLastByte);
    if (image.banked) {
        EXPECT_TRUE(named(0xFFFF) && named(0x10000));
        EXPECT_FALSE(named(kSignatureLower) || named(kSignatureLower + 1));
    }

    testutil::TempDir work("pwfwtool");
    const std::string fwcrypt = PW_FWCRYPT;
    std::vector<std::string> files;
    CommandResult encrypt;
    if (image.banked) {
        const std::string prefix = (work / "fw").string();
        encrypt = RunCommand({fwcrypt, "encrypt", "--banked", hex.string(), prefix});
        files = {prefix + "-B01.hex", prefix + "-B02.hex", prefix + "-B03.hex"};
        EXPECT_TRUE(contains(encrypt.out, "program them in this order: " + files[0] + ", then " +
                                              files[1] + ", then " + files[2]))
            << encrypt.out;
    } else {
        files = {(work / "fw.hex").string()};
        encrypt = RunCommand({fwcrypt, "encrypt", hex.string(), files[0]});
        const CommandResult refused =
            RunCommand({fwcrypt, "encrypt", "--banked", hex.string(), (work / "no").string()});
        EXPECT_EQ(refused.status, 1) << "not a banked image";
    }
    ASSERT_EQ(encrypt.status, 0) << encrypt.err;
    EXPECT_EQ(contains(encrypt.err, "start address record"),
              image.types.count(3) + image.types.count(5) > 0)
        << encrypt.err;
    for (const std::string& file : files) {
        const CommandResult info = RunCommand({fwcrypt, "info", file});
        EXPECT_EQ(info.status, 0) << info.out << info.err;
        EXPECT_TRUE(contains(info.out, "device code: 0x85")) << info.out;
        EXPECT_TRUE(contains(info.out, "firmware version: 2.1")) << info.out;
    }
    if (image.banked) {
        const CommandResult refused =
            RunCommand({fwcrypt, "encrypt", hex.string(), (work / "one.hex").string()});
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(contains(refused.err, "--banked")) << refused.err;
    }

    // Programmed as an operator would, in the printed order.
    const std::string address = "127.69." + std::to_string(GetParam() + 1) + ".1";
    const Bytes field = fieldFlash();
    {
        std::ofstream(work / "field.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(field.data()), field.size());
    }
    testutil::SimProcess sim({"--address", address, "--flash-in", (work / "field.bin").string(),
                              "--flash-out", (work / "out.bin").string()});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    const std::map<std::string, std::string> env{
        {"PAGEWRIGHT_STATE_DIR", (work / "state").string()}};
    std::vector<std::vector<std::string>> runs;
    if (image.banked) {
        runs = {{"--trigger", address, "--address", address, "--yes", files[0], files[1]},
                {"--address", address, "--yes", files[2]}};
    } else {
        runs = {{"--trigger", address, "--address", address, "--yes", files[0]}};
    }
    for (std::vector<std::string> args : runs) {
        args.insert(args.begin(), PW_FLASH);
        const CommandResult run = RunCommand(args, env);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(contains(run.err, "Firmware Update Complete!")) << run.err;
    }
    ASSERT_EQ(sim.Terminate(), 0);

    const Bytes out = readFile(work / "out.bin");
    ASSERT_EQ(out.size(), kFlashSize);
    unsigned written = 0;
    for (uint32_t page = 0; page < kFlashSize / kPageSize; ++page) {
        const uint32_t first = page * kPageSize;
        bool present = false;
        for (uint32_t a = first; a < first + kPageSize; ++a) {
            present = present || named(a);
        }
        Bytes expected(field.begin() + first, field.begin() + first + kPageSize);
        if (present) {
            expected.assign(filled.begin() + first, filled.begin() + first + kPageSize);
            ++written;
        }
        if (page == kLastPage85) {
            // Erased by every download unless the image names it; sealed.
            if (!present) {
                std::fill(expected.begin(), expected.end(), 0xFF);
            }
            expected[kPageSize - 2] = 0xC2;
            expected[kPageSize - 1] = 0x3D;
        }
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + first))
            << "page " << page << (present ? " (from the image)" : " (untouched)");
    }
    EXPECT_GT(written, 20u);
}

INSTANTIATE_TEST_SUITE_P(Images, ToolchainImage,
                         ::testing::Range(0, static_cast<int>(std::size(kImages))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = kImages[info.param].name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
