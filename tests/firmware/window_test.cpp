// The main window's "Browse..." and "Download" with the firmware core behind
// them: the scripted operator answers the file dialog, the bank dialog and the
// boxes; the simulated target sits behind the fake link in virtual time.
#include "firmware_fixture.h"
#include "samples.h"
#include "scripted_operator.h"
#include "sim_backend.h"
#include "two_part_state.h"
#include "ui/programmer_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace {

using pw::ui::kIdOk;

std::string SamplePath(const std::string& name) {
    return std::string(PW_SAMPLES_DIR) + "/" + name + ".hex";
}

// The sample NAME with RECORD added before its end record, enciphered as the
// programmer reads it.
std::string SampleWith(const std::string& name, const std::string& record) {
    std::vector<firmware_test::Line> lines;
    std::istringstream plain(samples::PlainHex(*samples::Find(name)));
    for (std::string line; std::getline(plain, line);) {
        lines.push_back({line});
    }
    lines.insert(lines.end() - 1, {record});
    return firmware_test::CipherFile(lines);
}

class WindowTest : public ::testing::Test {
  protected:
    explicit WindowTest(uint8_t deviceCode = 0x85, pwsim::FaultPlan faults = {})
        : target(fakelink::Bootloader(deviceCode, faults)), link(target, clock) {
        pw::ui::Dialog::SetProgramName(testutil::kProgramCaption);
    }

    // Started and connected: the target identified (request 1 of its fault plan).
    void Connect() {
        dialog.Initialise();
        Press(pw::kIdOpenClose);
        op.Verify();
        ASSERT_EQ(dialog.openCloseButton().Text(), "Close");
        ASSERT_TRUE(dialog.Item(pw::kIdBrowse).Enabled());
        ASSERT_FALSE(dialog.Item(pw::kIdDownload).Enabled());
    }
    // Presses an enabled button, as a person can.
    void Press(int id) {
        ASSERT_TRUE(dialog.Item(id).Enabled()) << id;
        dialog.Command(id);
    }
    // Browse... choosing PATH, the bank dialog showing SHOWN and confirmed.
    void Choose(const std::string& path, const std::string& shown) {
        op.ExpectFileChoice(path, [](const pw::ui::FileDialogRequest& request) {
              EXPECT_EQ(request.defaultExtension, "hex");
              EXPECT_EQ(request.initialName, "");
              EXPECT_EQ(request.flags, 2u);
              EXPECT_EQ(request.filter, "Hex Files (*.hex)|*.hex|All Files (*.*)|*.*|");
          }).ExpectDialog("Select Flash Bank", kIdOk, [shown](pw::ui::Dialog& bank) {
            EXPECT_EQ(bank.Item(pw::kIdBankList).SelectedText(), shown);
        });
        Press(pw::kIdBrowse);
    }
    const std::string& Text(int id) { return dialog.Item(id).Text(); }

    pw::VirtualClock clock{100000};
    pw::ScopedClock useClock{clock};
    pwsim::Target target;
    fakelink::SimBackend link;
    fakelink::ScopedBackend useLink{link};
    testutil::ScriptedOperator op;
    testutil::TwoPartStateReset twoPart;
    pw::CProgrammerDialog dialog;
};

TEST_F(WindowTest, BrowseConfirmDownloadComplete) {
    Connect();
    const std::string path = SamplePath("sample-85-v2.1");

    Choose(path, "None");
    op.Verify();
    EXPECT_EQ(Text(pw::kIdFilePath), path);
    EXPECT_EQ(Text(pw::kIdBankText), "None");
    EXPECT_TRUE(dialog.Item(pw::kIdDownload).Enabled());
    const pw::ui::Control& load = dialog.loadProgress();
    EXPECT_EQ(load.RangeHigh(), 3524 + 2);
    EXPECT_EQ(load.Pos(), 3524);

    op.ExpectMessage("Firmware Update Complete!");
    Press(pw::kIdDownload);
    op.Verify();

    EXPECT_FALSE(dialog.Item(pw::kIdDownload).Enabled());
    const pw::ui::Control& download = dialog.downloadProgress();
    EXPECT_EQ(download.RangeHigh(), 55 + 2);
    EXPECT_EQ(download.Pos(), 57);
    EXPECT_TRUE(target.SignatureValid());
    EXPECT_FALSE(target.KeysArmed());
    const auto& flash = target.Flash();
    for (uint8_t page = 9; page <= 63; ++page) {
        const std::span<const uint8_t> written(flash.data() + page * pw::kPageSize, pw::kPageSize);
        ASSERT_EQ(dialog.PageCrc(page), pwsim::Target::Crc16Kermit(written)) << int(page);
    }
    // The identification after the signature read the file's version back.
    EXPECT_EQ(dialog.DeviceInfo.firmwareMajor, 2);
    EXPECT_EQ(dialog.DeviceInfo.firmwareMinor, 1);
}

class TwoPartWindowTest : public WindowTest {
  protected:
    TwoPartWindowTest() : WindowTest(0x84) {}
};

TEST_F(TwoPartWindowTest, B01ThenB02WithTheGuardsBetween) {
    Connect();
    Choose(SamplePath("sample-84-v3.0-B01"), "B01");
    op.ExpectMessage("Successfully downloaded B01 firmware.  Download B02 firmware now!");
    Press(pw::kIdDownload);
    op.Verify();
    EXPECT_EQ(pw::awaitingB02, pw::kAwaitingB02);
    EXPECT_FALSE(dialog.Item(pw::kIdDownload).Enabled());

    // Between the parts: no Close, no Reset Device, no Exit; the first part
    // is refused, the connection stays.
    op.ExpectMessage("Download B02 firmware before closing!");
    Press(pw::kIdOpenClose);
    op.ExpectMessage("Download B02 firmware before resetting!");
    Press(pw::kIdResetDevice);
    op.ExpectMessage("Download B02 firmware before exiting!");
    Press(kIdOk);
    op.ExpectFileChoice(SamplePath("sample-84-v3.0-B01")).ExpectMessage("Incorrect bank selected!");
    Press(pw::kIdBrowse);
    op.Verify();
    EXPECT_FALSE(dialog.Ended());
    EXPECT_EQ(dialog.openCloseButton().Text(), "Close");
    EXPECT_EQ(pw::fileKind, pw::kFileKindB01);

    Choose(SamplePath("sample-84-v3.0-B02"), "B02");
    EXPECT_EQ(Text(pw::kIdBankText), "B02");
    op.ExpectMessage("Firmware Update Complete!");
    Press(pw::kIdDownload);
    op.Verify();
    EXPECT_EQ(pw::awaitingB02, 0);

    const auto& flash = target.Flash();
    const samples::Sample& b01 = *samples::Find("sample-84-v3.0-B01");
    const samples::Sample& b02 = *samples::Find("sample-84-v3.0-B02");
    for (uint32_t address = 0x8000; address <= 0x9FFF; ++address) {
        ASSERT_EQ(flash[address], samples::ByteAt(b01, address).value_or(0xFF)) << address;
        ASSERT_EQ(flash[address + 0x8000], samples::ByteAt(b02, address).value_or(0xFF)) << address;
    }
    EXPECT_TRUE(target.SignatureValid());

    // Now the connection closes.
    Press(pw::kIdOpenClose);
    op.Verify();
    EXPECT_EQ(dialog.openCloseButton().Text(), "Open");
}

// The bank tag is the file's own: a file in a folder named "lab03" is
// offered with the bank "None" and downloaded to its own addresses.
TEST_F(WindowTest, AFolderNameIsNoBankTag) {
    Connect();
    const firmware_test::TempDir folder;
    std::filesystem::create_directories(folder.path() / "lab03");
    const std::string path = (folder.path() / "lab03" / "fw-0x85.hex").string();
    std::filesystem::copy_file(SamplePath("sample-85-v2.1"), path);

    Choose(path, "None");
    op.Verify();
    EXPECT_EQ(pw::fileKind, pw::kFileKindNone);
    op.ExpectMessage("Firmware Update Complete!");
    Press(pw::kIdDownload);
    op.Verify();
    const auto& flash = target.Flash();
    EXPECT_EQ(flash[0x8000], dialog.firmware.image.flashImage[0x8000]);
    EXPECT_EQ(dialog.firmware.image.pagePresent[32], 1) << "0x8000 stays at 0x8000";
    EXPECT_TRUE(target.SignatureValid());
}

class SmallTargetWindowTest : public WindowTest {
  protected:
    SmallTargetWindowTest() : WindowTest(0x81) {}
};

// An image with data beyond the target's last page (29), or on its two
// signature bytes, is refused where the device code is checked, with the
// window's own box; Download stays disabled and nothing is sent.
TEST_F(SmallTargetWindowTest, AnImageThatDoesNotFitTheTargetIsRefused) {
    Connect();
    const firmware_test::TempDir folder;
    const std::vector<uint8_t> data16(16, 0x5A);
    const struct {
        std::string record;
        std::string message;
    } cases[] = {
        {samples::Record(0x7800, 0, data16),
         "The selected hex file holds data for page 30, beyond the last page of the device "
         "(page 29)!\nNothing was sent to the device."},
        {samples::Record(0x77FE, 0, {0x12, 0x34}),
         "The selected hex file holds data on the validation signature bytes at the end of the "
         "device's last page (page 29)!\nNothing was sent to the device."},
    };
    const size_t framesBefore = link.Frames().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string path = folder.Write("fw.hex", SampleWith("sample-81-v1.4", c.record));
        op.ExpectFileChoice(path).ExpectDialog("Select Flash Bank", kIdOk).ExpectMessage(c.message);
        Press(pw::kIdBrowse);
        op.Verify();
        EXPECT_FALSE(dialog.Item(pw::kIdDownload).Enabled());
    }
    EXPECT_EQ(link.Frames().size(), framesBefore) << "nothing sent";
}

class FailingWindowTest : public WindowTest {
  protected:
    static pwsim::FaultPlan WrongCrcOfPage10() {
        pwsim::FaultPlan faults;
        faults.corruptCrcOfPage = 10;
        return faults;
    }
    FailingWindowTest() : WindowTest(0x81, WrongCrcOfPage10()) {}
};

TEST_F(FailingWindowTest, AFailedDownloadCanBeSentAgainAndABadFileCannot) {
    Connect();
    Choose(SamplePath("sample-81-v1.4"), "None");
    op.ExpectMessage("CRC Mismatch on Page 10")
        .ExpectMessage("Failed to Load Image Properly\nPlease Check Settings and Try Again");
    Press(pw::kIdDownload);
    op.Verify();
    EXPECT_TRUE(dialog.Item(pw::kIdDownload).Enabled()) << "the same image may be sent again";
    EXPECT_TRUE(target.KeysArmed());
    EXPECT_FALSE(target.SignatureValid());

    // A file for another model is refused; one that does not decode fails.
    op.ExpectFileChoice(SamplePath("sample-85-v2.1"))
        .ExpectDialog("Select Flash Bank", kIdOk)
        .ExpectMessage("The device code in the hex file does not match the selected device!");
    Press(pw::kIdBrowse);
    op.Verify();
    EXPECT_FALSE(dialog.Item(pw::kIdDownload).Enabled());

    op.ExpectFileChoice(std::string(PW_SAMPLES_DIR) + "/no-such-file.hex")
        .ExpectDialog("Select Flash Bank", kIdOk)
        .ExpectMessage("Error Getting Data From Hex File");
    Press(pw::kIdBrowse);
    op.Verify();
    EXPECT_FALSE(dialog.Item(pw::kIdDownload).Enabled());
    EXPECT_FALSE(dialog.DecodeHexFile(-1));
    dialog.filePathText = SamplePath("sample-81-v1.4");
    EXPECT_TRUE(dialog.DecodeHexFile(-1));
}

} // namespace
