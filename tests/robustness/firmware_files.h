// The firmware the robustness cases download, and the flash of the targets
// they download it into.
//
// Every case downloads a "new" image into a target that already holds an
// "old", signed one, with the bootloader pages filled with a pattern of their
// own (so that a touched bootloader page shows). Between the two images only
// the complete new image may carry a valid signature; the old one may keep
// its signature only until the download erases it.
//
// - Small (CI): device 0x81 (last page 29). New v1.5 on pages 9, 10 and 29;
//   old v1.4 on pages 9, 10, 11 and 29. Page 29 is the signature page: its
//   last two bytes are left out of both images.
// - Sample (--full): the 0x85 sample of the build (pages 9..63, v2.1), into
//   a target holding an older v2.0 over pages 9..40.
#pragma once

#include "firmware/flash_image.h"
#include "samples.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace robustness {

using Flash = std::vector<uint8_t>;

// An image as a file and as the flash image it decodes into.
struct Firmware {
    std::string path;
    pw::FlashImage image;
    uint8_t deviceCode = 0;
    uint8_t lastPage = 0;
};

// The new and the old firmware of one set of cases.
struct FirmwareSet {
    Firmware next;  // downloaded by every case
    Firmware older; // on the target at the start, signed
    // The target's flash at the start: OLDER signed, bootloader pattern.
    Flash startFlash;
};

// The small set's images as records.
const samples::Sample& SmallNext();
const samples::Sample& SmallOlder();
// Writes the small set's files into DIR.
FirmwareSet SmallSet(const std::filesystem::path& dir);
// The 0x85 sample of the build and an older image of the same device in DIR.
FirmwareSet SampleSet(const std::filesystem::path& dir);
// A banked target (0x84, last page 124): new v3.1 on pages 9..11 and 32..33
// (0x8000.., the first bank), into a target holding v3.0 on pages 9..12.
const samples::Sample& BankedNext();
FirmwareSet BankedSet(const std::filesystem::path& dir);

// The lines of PLAIN (one record each) enciphered under KEY (the
// programmer's by default), each ended by EOL.
std::string Encipher(const std::string& plain, const std::string& eol = "\r\n",
                     const std::u16string& key = u"tarnlow");
// SAMPLE's records as its flash image (no file involved).
pw::FlashImage ImageOf(const samples::Sample& sample);
// A flash holding IMAGE, signed for LASTPAGE when SIGNED, over the bootloader
// pattern.
Flash FlashHolding(const pw::FlashImage& image, uint8_t lastPage, bool sign);

// The addresses of the signature bytes in LASTPAGE (lower, upper).
constexpr uint32_t SignatureLower(uint8_t lastPage) {
    return uint32_t{lastPage} * pw::kPageSize + pw::kPageSize - 2;
}

Flash ReadFlashFile(const std::filesystem::path& path);
void WriteFlashFile(const std::filesystem::path& path, const Flash& flash);

} // namespace robustness
