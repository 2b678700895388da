// ChooseFirmwareFile: bank tags, the order of the two parts, the file and
// bank dialogs, the decode and the device-code checks, what the controls are
// told; and the two-part bookkeeping across choosing and downloading.
#include "firmware_fixture.h"

namespace firmware_test {
namespace {

// Expected texts of the message boxes; a box appears in screen.events with the "box: " prefix,
// which keeps it apart from other recorded events such as "file dialog" or "download disabled".
const std::string kWrongBank = "box: Incorrect bank selected!";
const std::string kComplete = "box: Firmware Update Complete!";
const std::string kFirstPart =
    "box: Successfully downloaded B01 firmware.  Download B02 firmware now!";

// In "/builds/b00/release-B02.hex" only "release-B02.hex" is searched, so the result is B02. In
// "release-B03-after-B01" B01 is looked for before B03 and wins. A backslash also ends a folder
// name: "C:\\Lab03\\fw.hex" gives None even though "LAB03" holds B03.
TEST(FileKind, TheFirstTagFoundInTheUpperCasedFileNameDecides) {
    const std::vector<std::pair<std::string, int>> cases{
        {"/fw/release.hex", pw::kFileKindNone},
        {"/fw/release-B00.hex", pw::kFileKindB00},
        {"/fw/release_b01.hex", pw::kFileKindB01},
        {"/fw/B02release.HEX", pw::kFileKindB02},
        {"/fw/x-b03.hex", pw::kFileKindB03},
        // The tags are looked for in order, in the file's own name only:
        // the folders it lies in never count.
        {"/builds/b00/release-B02.hex", pw::kFileKindB02},
        {"/fw/release-B03-after-B01.hex", pw::kFileKindB01},
        {"/fw/B0 1.hex", pw::kFileKindNone},
        {"/home/lab03/fw-0x85.hex", pw::kFileKindNone},
        {"/srv/web01/release.hex", pw::kFileKindNone},
        {"lab03/b02/fw.hex", pw::kFileKindNone},
        {"B01", pw::kFileKindB01},
        {"C:\\Lab03\\fw-B02.hex", pw::kFileKindB02},
        {"C:\\Lab03\\fw.hex", pw::kFileKindNone},
    };
    for (const auto& [path, kind] : cases) {
        // Streaming the path names the failing case, since the loop shares a single test.
        EXPECT_EQ(pw::FileKindOf(path), kind) << path;
    }
}

// Each test gets its own temporary folder, so files written by one test never reach another.
class Browse : public ::testing::Test {
  protected:
    TempDir dir;
};

// A file in a folder whose name holds tag-like letters and digits is not a
// banked part: the bank dialog is offered "None", the data stays where the
// file puts it, and the order of the two parts is not involved.
TEST_F(Browse, FolderNamesNeverTagAFile) {
    // Upper-cased, each of these folder names holds a tag: LAB03 holds B03, WEB01 holds B01, and
    // the other two begin with B02 and B00.
    for (const char* folder : {"lab03", "web01", "B02-builds", "b00"}) {
        SCOPED_TRACE(folder);
        Session s;
        // While B02 is awaited, a file tagged B01 would be refused with WrongBank, so a tag taken
        // from "web01" would show up as a changed result.
        s.awaitingB02 = pw::kAwaitingB02;
        fs::create_directories(dir.path() / folder);
        const std::string path =
            dir.Write(std::string(folder) + "/fw.hex", FirmwareFile(0x81, 1, 4, {0x8000}));

        // With 1024-byte pages, 0x8000 / 1024 = 32, beyond the 0x81's last page 29; this refusal
        // shows the data was not moved to another bank's addresses.
        EXPECT_EQ(s.Browse(path), pw::BrowseResult::BeyondLastPage) << "page 32 on a 0x81";
        EXPECT_EQ(s.fileKind, pw::kFileKindNone);
        // The number after "bank dialog" is the kind the dialog was offered, as the two-part test
        // builds it with std::to_string(kind).
        EXPECT_EQ(s.screen.events[1], "bank dialog 0");
        EXPECT_EQ(s.firmware.image.pagePresent[32], 1) << "0x8000 stays at 0x8000";
    }
}

TEST_F(Browse, TheFileDialogAndItsCancel) {
    Session s;
    // State left by an earlier choice; a cancelled file dialog must leave all three untouched.
    s.fileKind = pw::kFileKindB03;
    s.firmware.image.Store(0x3000, 0x42);
    s.firmware.acceptedKind = pw::kFileKindB03;

    EXPECT_EQ(s.Browse(std::nullopt), pw::BrowseResult::Cancelled);

    // lastSettings records what the file dialog was opened with, even though it then returned no
    // path.
    ASSERT_TRUE(s.screen.lastSettings);
    EXPECT_STREQ(s.screen.lastSettings->defaultExtension, "hex");
    EXPECT_EQ(s.screen.lastSettings->initialName, nullptr);
    EXPECT_EQ(s.screen.lastSettings->flags, 2u);
    EXPECT_STREQ(s.screen.lastSettings->filter, "Hex Files (*.hex)|*.hex|All Files (*.*)|*.*|");
    // Nothing changed.
    EXPECT_EQ(s.screen.events, std::vector<std::string>{"file dialog"});
    EXPECT_EQ(s.fileKind, pw::kFileKindB03);
    EXPECT_EQ(s.firmware.image.flashImage[0x3000], 0x42);
    EXPECT_EQ(s.firmware.acceptedKind, pw::kFileKindB03);
}

// B01 is refused while B02 is awaited, and B02 is refused unless it is awaited; B00, B03 and
// untagged files pass either way.
TEST_F(Browse, TheTwoPartsInTheirOrder) {
    struct Case {
        const char* name;
        int awaitingB02;
        bool accepted; // else refused before the bank dialog
    };
    const std::vector<Case> cases{
        {"fw-B01.hex", 0, true},
        {"fw-B01.hex", pw::kAwaitingB02, false},
        {"fw-B02.hex", 0, false},
        {"fw-B02.hex", pw::kAwaitingB02, true},
        {"fw-B00.hex", 0, true},
        {"fw-B00.hex", pw::kAwaitingB02, true},
        {"fw-B03.hex", pw::kAwaitingB02, true},
        {"fw.hex", pw::kAwaitingB02, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " awaiting " + std::to_string(c.awaitingB02));
        Session s;
        s.awaitingB02 = c.awaitingB02;
        // The bank dialog is cancelled, so an accepted tag stops at BankCancelled before any
        // decode and without loading an image.
        s.screen.confirmBank = false;
        // Set so the test can see that neither a refusal nor a cancelled bank dialog writes
        // acceptedKind.
        s.firmware.acceptedKind = pw::kFileKindNone;
        const std::string path = dir.Write(c.name, FirmwareFile(0x81, 1, 0));

        const pw::BrowseResult result = s.Browse(path);

        // c.name is the whole file name, so it yields the same kind as the full path.
        const int kind = pw::FileKindOf(c.name);
        // fileKind is recorded as soon as the tag is read, before the order check, so a refused
        // file also sets it.
        EXPECT_EQ(s.fileKind, kind) << "kept at once";
        // Choosing a file never changes the two-part state; only a download does.
        EXPECT_EQ(s.awaitingB02, c.awaitingB02);
        EXPECT_EQ(s.firmware.acceptedKind, pw::kFileKindNone);
        if (c.accepted) {
            EXPECT_EQ(result, pw::BrowseResult::BankCancelled);
            EXPECT_EQ(s.screen.events, (std::vector<std::string>{
                                           "file dialog", "bank dialog " + std::to_string(kind)}));
        } else {
            EXPECT_EQ(result, pw::BrowseResult::WrongBank);
            EXPECT_EQ(s.screen.events, (std::vector<std::string>{"file dialog", kWrongBank}));
        }
    }
}

TEST_F(Browse, TheDecodeAndTheDeviceCode) {
    struct Case {
        const char* name;
        std::string data;
        pw::BrowseResult result;
        std::string message; // empty: none
    };
    const std::string unknown = "box: The selected hex file has a device code that is not "
                                "recognized by this bootloader software!";
    const std::string mismatch =
        "box: The device code in the hex file does not match the selected device!";
    const std::string beyond = "box: The selected hex file holds data for page 30, beyond the "
                               "last page of the device (page 29)!\nNothing was sent to the "
                               "device.";
    const std::string onSignature =
        "box: The selected hex file holds data on the validation signature bytes at the end of "
        "the device's last page (page 29)!\nNothing was sent to the device.";
    // Places the given record right after an identity block for device 0x81 version 1.4, so a case
    // can put bytes at exact addresses.
    const auto WithRecord = [](const std::string& record) {
        return CipherFile(
            {{DataRecord(pw::kDeviceCodeAddress, {0x81, 1, 4})}, {record}, {kEndRecord}});
    };
    // 0x80 and 0x86 are not recognised at all; 0x83 is recognised but is not the 0x81 target, so
    // it is a mismatch rather than unknown.
    const std::vector<Case> cases{
        {"accepted", FirmwareFile(0x81, 1, 4, {0x3000}), pw::BrowseResult::Accepted, ""},
        {"no identity block", CipherFile({{DataRecord(0x3000, {1, 2, 3})}, {kEndRecord}}),
         pw::BrowseResult::UnknownDeviceCode, unknown},
        {"device code 0x80", FirmwareFile(0x80, 1, 4), pw::BrowseResult::UnknownDeviceCode,
         unknown},
        {"device code 0x86", FirmwareFile(0x86, 1, 4), pw::BrowseResult::UnknownDeviceCode,
         unknown},
        {"another model's", FirmwareFile(0x83, 1, 4), pw::BrowseResult::DeviceMismatch, mismatch},
        // The 0x81 target's last page is 29; its last two bytes (0x77FE,
        // 0x77FF) are the validation signature.
        {"data on page 30, beyond the last page", FirmwareFile(0x81, 1, 4, {0x3000, 0x7800}),
         pw::BrowseResult::BeyondLastPage, beyond},
        {"data on page 127", FirmwareFile(0x81, 1, 4, {0x1FFF0}), pw::BrowseResult::BeyondLastPage,
         "box: The selected hex file holds data for page 127, beyond the last page of the "
         "device (page 29)!\nNothing was sent to the device."},
        {"data on the signature bytes", WithRecord(DataRecord(0x77FE, {0xC2, 0x3D})),
         pw::BrowseResult::OnSignature, onSignature},
        {"data on the upper signature byte only", WithRecord(DataRecord(0x77F0, Bytes(0, 16))),
         pw::BrowseResult::OnSignature, onSignature},
        {"erased bytes (0xFF) on the signature bytes",
         WithRecord(DataRecord(0x77F0, std::vector<uint8_t>(16, 0xFF))), pw::BrowseResult::Accepted,
         ""},
        {"data up to the byte before the signature", WithRecord(DataRecord(0x77EE, Bytes(0, 16))),
         pw::BrowseResult::Accepted, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s; // a 0x81 target
        // A bar position and an image byte left from an earlier file, so the test can see that
        // both are reset whatever the result.
        s.screen.downloadBar.SetPos(5);
        s.firmware.image.Store(0x5000, 0x42); // from an earlier file
        // The lower-case tag in "Fw-b03.hex" still counts after upper-casing, giving B03, which
        // the bank dialog shows as kind 4.
        const std::string path = dir.Write("Fw-b03.hex", c.data);

        EXPECT_EQ(s.Browse(path), c.result);

        // Order of what the controls are told: the path, then any box, then the bank text, then
        // the state of the Download button.
        std::vector<std::string> events{"file dialog", "bank dialog 4", "path: " + path};
        if (!c.message.empty()) {
            events.push_back(c.message);
        }
        events.push_back("bank: B03");
        const bool accepted = c.result == pw::BrowseResult::Accepted;
        events.push_back(accepted ? "download enabled" : "download disabled");
        EXPECT_EQ(s.screen.events, events);
        EXPECT_EQ(s.screen.downloadBar.GetPos(), 0);
        // The image is cleared before decoding, and no case writes 0x5000, so 0xFF here proves the
        // clear happened.
        EXPECT_EQ(s.firmware.image.flashImage[0x5000], 0xFF) << "the image was cleared";
        EXPECT_TRUE(s.Requests().empty()) << "nothing sent";
        // Only an accepted file sets acceptedKind; a refused one drops it, so Download has nothing
        // left to send.
        EXPECT_EQ(s.firmware.acceptedKind,
                  accepted ? std::optional<int>(pw::kFileKindB03) : std::nullopt);
        if (accepted) {
            EXPECT_EQ(s.firmware.fileDeviceCode, 0x81);
            EXPECT_EQ(s.firmware.fileFirmwareMajor, 1);
            EXPECT_EQ(s.firmware.fileFirmwareMinor, 4);
        }
    }
}

// Before any target is known (a command line checks its files before the
// bootload-mode request): the image is held against a target of its own
// device code, so no model is "another model's", yet the pages and the
// signature bytes still count.
TEST_F(Browse, WithoutATargetTheFileIsCheckedAgainstItsOwnDeviceCode) {
    // Each file is checked against the last page and signature bytes of its own device code:
    // 0xF800 is page 62, the 0x83's last page, while 0xFC00 is page 63.
    struct Case {
        const char* name;
        std::string data;
        pw::BrowseResult result;
    };
    const std::vector<Case> cases{
        {"a 0x83 file", FirmwareFile(0x83, 1, 4, {0x3000, 0xF800}), pw::BrowseResult::Accepted},
        {"a 0x83 file beyond page 62", FirmwareFile(0x83, 1, 4, {0xFC00}),
         pw::BrowseResult::BeyondLastPage},
        {"a 0x81 file on its signature", FirmwareFile(0x81, 1, 4, {0x77F0}),
         pw::BrowseResult::OnSignature},
        {"device code 0x86", FirmwareFile(0x86, 1, 4), pw::BrowseResult::UnknownDeviceCode},
        {"no firmware", "ZZZZ\n", pw::BrowseResult::DecodeFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s; // a 0x81 target, not asked
        s.screen.file = dir.Write("fw.hex", c.data);
        // Calls the check directly on the path in screen.file, skipping the dialogs and any
        // request to the target.
        EXPECT_EQ(pw::CheckFirmwareFile(s.firmware, s.TwoPart(), s.screen.Ports()), c.result);
        EXPECT_TRUE(s.Requests().empty()) << "nothing sent";
    }
}

TEST_F(Browse, AFailedDecodeDisablesDownloadAndDropsTheImage) {
    Session s;
    s.firmware.acceptedKind = pw::kFileKindNone;
    // The file holds a data record but no end record, and its decode fails.
    const std::string path = dir.Write("broken.hex", CipherFile({{DataRecord(0x2400, {1})}}));

    EXPECT_EQ(s.Browse(path), pw::BrowseResult::DecodeFailed);

    EXPECT_EQ(s.screen.events, (std::vector<std::string>{
                                   "file dialog", "bank dialog 0", "path: " + path,
                                   "box: Error Getting Data From Hex File", "download disabled"}));
    EXPECT_EQ(s.firmware.acceptedKind, std::nullopt);
    // Because the failed decode dropped the accepted image, a download right after it has nothing
    // to send.
    EXPECT_EQ(s.Download(), pw::DownloadResult::NothingLoaded);
}

// "Download" is enabled by an accepted file; disabled by a refused one, a
// failed decode and a successful download; left alone by a failed download,
// a cancelled dialog and a refused tag.
TEST_F(Browse, TheDownloadButtonThroughASession) {
    Session s;
    const std::string good = dir.Write("good.hex", FirmwareFile(0x81, 1, 0, {0x2800}));
    const std::string other = dir.Write("other.hex", FirmwareFile(0x83, 1, 0));
    const std::string broken = dir.Write("broken.hex", "");
    const std::string part2 = dir.Write("fw-B02.hex", FirmwareFile(0x81, 1, 0));

    struct Step {
        const char* name;
        std::function<void()> act;
        std::optional<bool> enabled;
    };
    // Stays empty until some step first enables or disables the button; each step is compared
    // against it after it runs.
    std::optional<bool>& enabled = s.screen.downloadEnabled;
    const std::vector<Step> steps{
        {"accepted", [&] { s.Browse(good); }, true},
        {"file dialog cancelled", [&] { s.Browse(std::nullopt); }, true},
        {"refused tag", [&] { s.Browse(part2); }, true},
        {"bank dialog cancelled",
         [&] {
             // The bank dialog is cancelled for this step only and then restored, so later choices
             // go through.
             s.screen.confirmBank = false;
             s.Browse(other);
             s.screen.confirmBank = true;
         },
         true},
        {"failed download",
         [&] {
             // The altered reply makes this download fail; the next step, run without it, succeeds
             // on the same accepted image.
             s.Tamper({{"06 A5 F1", {{{0x01}}}}});
             s.Download();
         },
         true},
        {"successful download", [&] { s.Download(); }, false},
        {"accepted again", [&] { s.Browse(good); }, true},
        {"refused device", [&] { s.Browse(other); }, false},
        {"accepted once more", [&] { s.Browse(good); }, true},
        {"failed decode", [&] { s.Browse(broken); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(enabled, step.enabled);
    }
}

// The kind that counts after a download is the kind of the image that was
// accepted, not that of a file chosen later and refused or cancelled.
TEST_F(Browse, ALaterChoiceDoesNotChangeTheKindOfTheLoadedImage) {
    {
        // The later B01 choice sets fileKind, but the download still follows the untagged image
        // that was accepted, so it completes and no B02 part becomes due.
        SCOPED_TRACE("an untagged image, then a B01 file cancelled at the bank dialog");
        Session s;
        ASSERT_EQ(s.Browse(dir.Write("fw.hex", FirmwareFile(0x81, 1, 0))),
                  pw::BrowseResult::Accepted);
        s.screen.confirmBank = false;
        ASSERT_EQ(s.Browse(dir.Write("fw-B01.hex", FirmwareFile(0x81, 1, 0))),
                  pw::BrowseResult::BankCancelled);
        ASSERT_EQ(s.fileKind, pw::kFileKindB01);
        // Cleared so that Messages holds only the boxes shown by the download.
        s.screen.events.clear();

        EXPECT_EQ(s.Download(), pw::DownloadResult::Complete);
        EXPECT_EQ(s.screen.Messages(), std::vector<std::string>{kComplete});
        EXPECT_EQ(s.awaitingB02, 0);
    }
    {
        // B02 is refused because nothing is awaited yet; the loaded B01 image still makes the
        // download a first part that sets awaitingB02.
        SCOPED_TRACE("a B01 image, then a B02 file refused");
        Session s;
        ASSERT_EQ(s.Browse(dir.Write("fw-B01.hex", FirmwareFile(0x81, 1, 0))),
                  pw::BrowseResult::Accepted);
        ASSERT_EQ(s.Browse(dir.Write("fw-B02.hex", FirmwareFile(0x81, 1, 0))),
                  pw::BrowseResult::WrongBank);
        ASSERT_EQ(s.fileKind, pw::kFileKindB02);
        s.screen.events.clear();

        EXPECT_EQ(s.Download(), pw::DownloadResult::FirstPart);
        EXPECT_EQ(s.screen.Messages(), std::vector<std::string>{kFirstPart});
        EXPECT_EQ(s.awaitingB02, pw::kAwaitingB02);
    }
}

} // namespace
} // namespace firmware_test
