/*
 * Builds the firmware and flash of the robustness cases: sample records are written as enciphered
 * hex files and, separately, decoded straight into flash images. FlashHolding then lays the older
 * image over a bootloader pattern and signs it to make a set's starting flash. Raw flash dumps can
 * also be read from and written to files.
 */
#include "firmware_files.h"

#include "Encryption.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace robustness {
namespace {

// A pattern no erase or program of the programmer would leave.
uint8_t BootloaderByte(uint32_t address) {
    // For example address 0 gives 3, and address 256 gives 1795 ^ 1, whose low byte is 0x02.
    return static_cast<uint8_t>((address * 7 + 3) ^ (address >> 8));
}

Firmware Write(const samples::Sample& sample, uint8_t lastPage, const std::filesystem::path& dir) {
    Firmware firmware;
    firmware.path = (dir / (std::string(sample.name) + ".hex")).string();
    // The file holds the enciphered text, while the image below is built from the records, so a
    // decoding slip in the programmer shows as a difference between the two.
    std::ofstream(firmware.path, std::ios::binary) << Encipher(samples::PlainHex(sample));
    firmware.image = ImageOf(sample);
    firmware.deviceCode = sample.deviceCode;
    firmware.lastPage = lastPage;
    return firmware;
}

} // namespace

std::string Encipher(const std::string& plain, const std::string& eol, const std::u16string& key) {
    velora::Encryption cipher;
    std::istringstream lines(plain);
    std::string out;
    // getline drops the newline, so each record is enciphered without its line end and EOL is
    // added afterwards.
    for (std::string line; std::getline(lines, line);) {
        std::u16string text;
        // Each byte of the line is widened to one UTF-16 unit, and each unit of the result is
        // turned back into one char below.
        cipher.encrypt(key, std::u16string(line.begin(), line.end()), text);
        out += std::string(text.begin(), text.end()) + eol;
    }
    return out;
}

pw::FlashImage ImageOf(const samples::Sample& sample) {
    pw::FlashImage image;
    // Addresses below kApplicationStart are never stored, so the bootloader area of the image
    // stays as FlashImage leaves it.
    for (uint32_t address = pw::kApplicationStart; address < pw::kFlashImageSize; ++address) {
        if (const std::optional<uint8_t> byte = samples::ByteAt(sample, address)) {
            image.Store(address, *byte);
        }
    }
    return image;
}

Flash FlashHolding(const pw::FlashImage& image, uint8_t lastPage, bool sign) {
    Flash flash(image.flashImage.begin(), image.flashImage.end());
    for (uint32_t address = 0; address < pw::kApplicationStart; ++address) {
        // The pattern overwrites the whole bootloader area after the copy, so any byte an erase or
        // program touches there differs from BootloaderByte.
        flash[address] = BootloaderByte(address);
    }
    if (sign) {
        // Only the two bytes at the end of LASTPAGE are set, and only when SIGN is true, so an
        // unsigned flash keeps whatever the image has there.
        flash[SignatureLower(lastPage)] = 0xC2;
        flash[SignatureLower(lastPage) + 1] = 0x3D;
    }
    return flash;
}

// The signature page's last two bytes stay out of both images.
const samples::Sample& SmallNext() {
    static const samples::Sample next{
        "robust-81-v1.5", 0x81, {{1, 5}}, {{0x2400, 0x2BFF}, {0x7400, 0x77FD}}, {0x2801}, 1501};
    return next;
}

const samples::Sample& SmallOlder() {
    static const samples::Sample older{
        "robust-81-v1.4", 0x81, {{1, 4}}, {{0x2400, 0x2FFF}, {0x7400, 0x77FD}}, {}, 1401};
    return older;
}

FirmwareSet SmallSet(const std::filesystem::path& dir) {
    FirmwareSet set{Write(SmallNext(), 29, dir), Write(SmallOlder(), 29, dir), {}};
    set.startFlash = FlashHolding(set.older.image, 29, true);
    return set;
}

FirmwareSet SampleSet(const std::filesystem::path& dir) {
    const samples::Sample* sample = samples::Find("sample-85-v2.1");
    const samples::Sample older{"robust-85-v2.0", 0x85, {{2, 0}}, {{0x2400, 0xA3FF}}, {}, 2001};
    FirmwareSet set;
    // The new image is the build's own sample file, used as it is, while only the older image is
    // written into DIR.
    set.next.path = std::string(PW_SAMPLES_DIR) + "/sample-85-v2.1.hex";
    set.next.image = ImageOf(*sample);
    set.next.deviceCode = 0x85;
    set.next.lastPage = 126;
    // Both images use 126 as the last page, so the starting signature lies in the page the new
    // image's signature uses.
    set.older = Write(older, 126, dir);
    set.startFlash = FlashHolding(set.older.image, 126, true);
    return set;
}

const samples::Sample& BankedNext() {
    static const samples::Sample next{
        "robust-84-v3.1", 0x84, {{3, 1}}, {{0x2400, 0x2FFF}, {0x8000, 0x87FF}}, {}, 8431};
    return next;
}

FirmwareSet BankedSet(const std::filesystem::path& dir) {
    const samples::Sample older{"robust-84-v3.0", 0x84, {{3, 0}}, {{0x2400, 0x33FF}}, {}, 8430};
    // Write takes the local older record only while it runs, so it need not outlive this call.
    FirmwareSet set{Write(BankedNext(), 124, dir), Write(older, 124, dir), {}};
    set.startFlash = FlashHolding(set.older.image, 124, true);
    return set;
}

Flash ReadFlashFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; a file that cannot be opened gives an empty flash.
    return Flash(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFlashFile(const std::filesystem::path& path, const Flash& flash) {
    // The file is replaced by exactly flash.size() raw bytes, with no header.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(flash.data()),
               static_cast<std::streamsize>(flash.size()));
}

} // namespace robustness
