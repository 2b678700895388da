// An update of a simulated target by a program, from outside: the sample
// files, the flash a target starts with, the image a file decodes into, and
// what a whole update sends and leaves. One expectation that the tests of
// pagewright-flash on Linux and of pagewright-flash.exe under Wine check
// against the same simulated target.
//
//   const pw::FlashImage image = testutil::Decoded(testutil::Sample("sample-85-v2.1"), -1);
//   EXPECT_EQ(testutil::TranscriptLines(transcriptPath),
//             testutil::WholeUpdateRequests(image, lastPage));
//   testutil::ExpectFlashHolds(flashOut, image, lastPage, before);
#pragma once

#include "firmware/decoder.h"
#include "firmware/flash_image.h"
#include "flash/geometry.h"
#include "protocol/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testutil {

using Flash = std::vector<uint8_t>;

// The sample NAME (without ".hex") in the build tree (PW_SAMPLES_DIR).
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
    flash[SignatureLowerAddress(lastPage)] = pw::kSignatureByte0;
    flash[SignatureLowerAddress(lastPage) + 1] = pw::kSignatureByte1;
    return flash;
}

// The bytes of a request as pagewright-sim's transcript writes them
// ("06 A5 F1"); a half page as its two header bytes and "+512".
inline std::string RequestLine(std::initializer_list<uint8_t> bytes, bool halfPage = false) {
    std::string line;
    char hex[4];
    for (uint8_t byte : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", byte);
        line += (line.empty() ? "" : " ") + std::string(hex);
    }
    return halfPage ? line + " +" + std::to_string(pw::kHalfPageSize) : line;
}

// The requests of a whole update of IMAGE on a target whose last page is
// LASTPAGE, as the target gets them: Open's identification; the keys; the last
// page selected and erased, the signature's bytes erased; every page of the
// image selected, erased and written in two halves, in address order; the
// signature, the identification that reads it back, the keys locked.
inline std::vector<std::string> WholeUpdateRequests(const pw::FlashImage& image,
                                                    uint32_t lastPage) {
    using namespace pw;
    std::vector<std::string> requests{
        RequestLine({kCmdGetDeviceInfo}),
        RequestLine({kCmdSetFlashKeys, kFlashUnlockKey0, kFlashUnlockKey1}),
        RequestLine({kCmdSetPage, static_cast<uint8_t>(lastPage)}), RequestLine({kCmdErasePage}),
        RequestLine({kCmdEraseSignature})};
    for (uint32_t page = 0; page <= lastPage; ++page) {
        if (image.pagePresent[page] == 0) {
            continue;
        }
        requests.push_back(RequestLine({kCmdSetPage, static_cast<uint8_t>(page)}));
        requests.push_back(RequestLine({kCmdErasePage}));
        requests.push_back(RequestLine({kCmdWriteHalfPage, 0}, true));
        requests.push_back(RequestLine({kCmdWriteHalfPage, 1}, true));
    }
    requests.push_back(RequestLine({kCmdWriteSignature, kSignatureByte0, kSignatureByte1}));
    requests.push_back(RequestLine({kCmdGetDeviceInfo}));
    requests.push_back(RequestLine({kCmdSetFlashKeys, kFlashLockKey0, kFlashLockKey1}));
    return requests;
}

// The lines of the transcript file at PATH.
inline std::vector<std::string> TranscriptLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// FLASH (the target's flash after the update) holds IMAGE's pages, the
// signature on LASTPAGE, and BEFORE's bytes everywhere else (the bootloader's
// pages, the pages the image leaves alone).
inline void ExpectFlashHolds(const std::vector<uint8_t>& flash, const pw::FlashImage& image,
                             uint32_t lastPage, const std::vector<uint8_t>& before) {
    ASSERT_EQ(flash.size(), pw::kFlashImageSize);
    ASSERT_EQ(before.size(), pw::kFlashImageSize);
    for (uint32_t page = 0; page < pw::kPageCount; ++page) {
        if (page == lastPage) {
            continue; // erased, then the signature alone (below)
        }
        const uint32_t first = page * pw::kPageSize;
        const uint8_t* expected =
            image.pagePresent[page] != 0 ? image.flashImage.data() + first : before.data() + first;
        EXPECT_TRUE(std::equal(expected, expected + pw::kPageSize, flash.begin() + first))
            << "page " << page;
    }
    const uint32_t signature = SignatureLowerAddress(lastPage);
    EXPECT_EQ(flash[signature], pw::kSignatureByte0);
    EXPECT_EQ(flash[signature + 1], pw::kSignatureByte1);
}

} // namespace testutil
