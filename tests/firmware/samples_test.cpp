// The sample images the build makes: each decodes into exactly what its
// table says, and the whole road (choose, confirm, decode, download) works
// with them against the simulated target, the two-part set included.
#include "firmware_fixture.h"

#include "firmware/decoder.h"

#include <set>

namespace firmware_test {
namespace {

std::string SamplePath(const std::string& name) {
    return std::string(PW_SAMPLES_DIR) + "/" + name + ".hex";
}

// Where a file address lands for BANK.
uint32_t Placed(uint32_t address, int bank) {
    return address >= pw::kBankedAddress && bank > 0
               ? address + static_cast<uint32_t>(bank - 1) * pw::kBankSize
               : address;
}

TEST(Samples, EachDecodesIntoWhatItsTableSays) {
    for (const samples::Sample& sample : samples::All()) {
        SCOPED_TRACE(sample.name);
        const int bank = pw::FileKindOf(sample.name) - 1;
        pw::FlashImage image;
        Bar bar;
        ASSERT_TRUE(pw::DecodeHexFile(SamplePath(sample.name), bank, image, bar));

        std::vector<uint8_t> expected(pw::kFlashImageSize, 0xFF);
        std::set<uint32_t> pages;
        for (uint32_t address = 0; address <= 0xFFFF; ++address) {
            if (auto byte = samples::ByteAt(sample, address)) {
                expected[Placed(address, bank)] = *byte;
                pages.insert(Placed(address, bank) >> 10);
            }
        }
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.flashImage.begin()));
        for (uint32_t page = 0; page < pw::kPageCount; ++page) {
            EXPECT_EQ(image.pagePresent[page], pages.count(page)) << page;
        }
        for (uint32_t gap : sample.gaps) {
            EXPECT_EQ(image.flashImage[Placed(gap, bank)], 0xFF) << gap;
        }
        EXPECT_EQ(image.flashImage[pw::kDeviceCodeAddress], sample.deviceCode);
    }
}

TEST(Samples, The85SampleFlagsPages9To63) {
    pw::FlashImage image;
    Bar bar;
    ASSERT_TRUE(pw::DecodeHexFile(SamplePath("sample-85-v2.1"), -1, image, bar));
    EXPECT_EQ(image.PresentPageCount(), 55u);
    for (uint32_t page = 9; page <= 63; ++page) {
        EXPECT_EQ(image.pagePresent[page], 1) << page;
    }
    // One CR LF line per record, and the bar stops two short of its end.
    EXPECT_EQ(bar.High(), 3524 + 2);
    EXPECT_EQ(bar.GetPos(), 3524);
}

TEST(Samples, ChosenAndDownloadedIntoA85Target) {
    Session s(0x85);
    ASSERT_EQ(s.Browse(SamplePath("sample-85-v2.1")), pw::BrowseResult::Accepted);
    EXPECT_EQ(s.screen.bankText, "None");
    EXPECT_EQ(s.firmware.fileFirmwareMajor, 2);
    EXPECT_EQ(s.firmware.fileFirmwareMinor, 1);

    ASSERT_EQ(s.Download(), pw::DownloadResult::Complete);

    const auto& flash = s.target.Flash();
    EXPECT_TRUE(std::equal(flash.begin() + 9 * 1024, flash.begin() + 64 * 1024,
                           s.firmware.image.flashImage.begin() + 9 * 1024));
    EXPECT_TRUE(s.target.SignatureValid());
    EXPECT_FALSE(s.target.KeysArmed());
    EXPECT_EQ(s.screen.downloadBar.GetPos(), 57);
    // The device now reports the file's version.
    EXPECT_EQ(s.deviceInfo.firmwareMajor, 2);
    EXPECT_EQ(s.deviceInfo.firmwareMinor, 1);
}

TEST(Samples, TheTwoPartsInTurnWithTheGuardsBetween) {
    Session s(0x84);
    TempDir dir;
    const std::string untagged = dir.Write("fw84.hex", FirmwareFile(0x84, 3, 0, {0x3000}));

    ASSERT_EQ(s.Browse(SamplePath("sample-84-v3.0-B01")), pw::BrowseResult::Accepted);
    EXPECT_EQ(s.screen.bankText, "B01");
    ASSERT_EQ(s.Download(), pw::DownloadResult::FirstPart);
    EXPECT_EQ(s.awaitingB02, pw::kAwaitingB02);
    EXPECT_EQ(s.screen.downloadEnabled, false);

    // The first part again is refused; an untagged file is taken and leaves
    // the second part awaited.
    EXPECT_EQ(s.Browse(SamplePath("sample-84-v3.0-B01")), pw::BrowseResult::WrongBank);
    ASSERT_EQ(s.Browse(untagged), pw::BrowseResult::Accepted);
    ASSERT_EQ(s.Download(), pw::DownloadResult::Complete);
    EXPECT_EQ(s.awaitingB02, pw::kAwaitingB02);

    ASSERT_EQ(s.Browse(SamplePath("sample-84-v3.0-B02")), pw::BrowseResult::Accepted);
    EXPECT_EQ(s.screen.bankText, "B02");
    ASSERT_EQ(s.Download(), pw::DownloadResult::Complete);
    EXPECT_EQ(s.awaitingB02, 0);

    // Bank 1 at 0x8000, bank 2 at 0x10000, each from its own file.
    const samples::Sample& b01 = *samples::Find("sample-84-v3.0-B01");
    const samples::Sample& b02 = *samples::Find("sample-84-v3.0-B02");
    const auto& flash = s.target.Flash();
    for (uint32_t address = 0x8000; address <= 0x9FFF; ++address) {
        ASSERT_EQ(flash[address], samples::ByteAt(b01, address).value_or(0xFF)) << address;
        ASSERT_EQ(flash[address + 0x8000], samples::ByteAt(b02, address).value_or(0xFF)) << address;
    }
    EXPECT_TRUE(s.target.SignatureValid());
    EXPECT_EQ(s.screen.Messages(),
              (std::vector<std::string>{
                  "box: Successfully downloaded B01 firmware.  Download B02 firmware now!",
                  "box: Incorrect bank selected!", "box: Firmware Update Complete!",
                  "box: Firmware Update Complete!"}));
}

} // namespace
} // namespace firmware_test
