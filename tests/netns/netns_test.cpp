// The main window at the bootloader's fixed address, 192.168.1.250, over the
// real UDP link library, against pagewright-sim in a network namespace of its
// own; the scripted operator answers for the person. Each test is run by CTest
// through tests/common/with-target-netns (see CMakeLists.txt), which starts
// the simulator with the test's options and this program in the programmer's
// namespace. Before anything is sent, the fixture makes sure that it runs in
// the namespace the script made for it and that no default route leads out
// of it; elsewhere every test fails without sending anything.
#include "samples.h"
#include "scripted_operator.h"
#include "temp_dir.h"
#include "two_part_state.h"
#include "ui/programmer_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pw::ui::kIdOk;
using ::testing::ElementsAreArray;

// The namespace with-target-netns made for the programmer, by name.
constexpr char kNamespaceVariable[] = "PW_TARGET_NETNS";
// The simulator's transcript, for the tests that read it.
constexpr char kTranscriptVariable[] = "PW_TARGET_TRANSCRIPT";

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Empty when this process runs in the namespace named by PW_TARGET_NETNS and
// that namespace has no default route; else why not.
std::string WhyNotInsideTheTestNamespace() {
    const std::string name = Environment(kNamespaceVariable);
    if (name.empty()) {
        return "run through tests/common/with-target-netns: PW_TARGET_NETNS is not set";
    }
    struct stat mine {};
    struct stat made {};
    if (stat("/proc/self/ns/net", &mine) != 0 || stat(("/run/netns/" + name).c_str(), &made) != 0 ||
        mine.st_ino != made.st_ino || mine.st_dev != made.st_dev) {
        return "this process is not in the network namespace " + name;
    }
    std::ifstream routes("/proc/self/net/route");
    std::string line;
    std::getline(routes, line); // the column names
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string device, destination, gateway, flags, refs, use, metric, mask;
        fields >> device >> destination >> gateway >> flags >> refs >> use >> metric >> mask;
        if (destination == "00000000" && mask == "00000000") {
            return "the namespace " + name + " has a default route (via " + device + ")";
        }
    }
    return "";
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class FixedAddress : public ::testing::Test {
  protected:
    FixedAddress() { pw::ui::Dialog::SetProgramName(testutil::kProgramCaption); }

    void SetUp() override {
        const std::string why = WhyNotInsideTheTestNamespace();
        ASSERT_EQ(why, "") << "nothing was sent";
        dialog.Initialise();
        ASSERT_EQ(dialog.fixedLinkAddressField().AddressText(), "192.168.1.250");
        ASSERT_TRUE(Enabled(pw::kIdOpenClose)) << "the UDP link lists one device";
    }

    bool Enabled(int id) { return dialog.Item(id).Enabled(); }
    // Presses an enabled button, as a person can.
    void Press(int id) {
        ASSERT_TRUE(Enabled(id)) << id;
        dialog.Command(id);
    }
    const std::string& Caption() { return dialog.openCloseButton().Text(); }

    void OpenAndIdentify(uint8_t deviceCode, uint8_t lastPage) {
        Press(pw::kIdOpenClose);
        op.Verify();
        ASSERT_EQ(Caption(), pw::kCaptionClose);
        EXPECT_NE(dialog.linkHandle, LK_INVALID_HANDLE);
        EXPECT_EQ(dialog.DeviceInfo.deviceCode, deviceCode);
        EXPECT_EQ(dialog.lastPage, lastPage);
        EXPECT_TRUE(Enabled(pw::kIdBrowse));
    }
    void CloseAndExit() {
        Press(pw::kIdOpenClose);
        op.Verify();
        EXPECT_EQ(Caption(), pw::kCaptionOpen);
        EXPECT_EQ(dialog.linkHandle, LK_INVALID_HANDLE);
        EXPECT_EQ(dialog.lastPage, pw::kLastPageUnidentified);
        Press(pw::kIdExit);
        op.Verify();
        EXPECT_TRUE(dialog.Ended());
    }

    testutil::ScriptedOperator op;
    testutil::TwoPartStateReset twoPart;
    pw::CProgrammerDialog dialog; // the fixed link address: 192.168.1.250
};

// A target running its firmware at 192.168.1.250 (the simulator started with
// --mode firmware): "Set" to that address, then the link to the fixed address.
TEST_F(FixedAddress, WindowSetOpenIdentifyCloseExit) {
    ASSERT_TRUE(dialog.deviceAddressField().SetAddressText("192.168.1.250"));
    op.ExpectMessage("Device was sucessfully set to bootload mode");
    Press(pw::kIdSet);
    op.Verify();
    EXPECT_FALSE(Enabled(pw::kIdSet));

    ASSERT_NO_FATAL_FAILURE(OpenAndIdentify(0x85, 126));
    CloseAndExit();
}

// Data in pages 9 and 10 only, with the identity block of a 0x81 target.
const samples::Sample kTwoPages{"two-pages", 0x81, {{1, 5}}, {{0x2400, 0x2BFF}}, {}, 2910};

// A 0x81 target in its bootloader (--device-code 0x81 --mode bootloader
// --transcript FILE): the file's two pages downloaded, and the requests the
// target got, in order.
TEST_F(FixedAddress, FirmwareTwoPagesOnA0x81Target) {
    const std::string transcript = Environment(kTranscriptVariable);
    ASSERT_NE(transcript, "") << kTranscriptVariable << " names the simulator's transcript";
    testutil::TempDir dir("pw-netns");
    const std::string plain = dir / "two-pages.plain";
    const std::string file = dir / "two-pages.hex";
    std::ofstream(plain) << samples::PlainHex(kTwoPages);
    const std::string encrypt = std::string(PW_FWCRYPT) + " encrypt '" + plain + "' '" + file + "'";
    ASSERT_EQ(std::system(encrypt.c_str()), 0) << encrypt;

    ASSERT_NO_FATAL_FAILURE(OpenAndIdentify(0x81, 29));
    op.ExpectFileChoice(file).ExpectDialog("Select Flash Bank", kIdOk, [](pw::ui::Dialog& bank) {
        EXPECT_EQ(bank.Item(pw::kIdBankList).SelectedText(), "None");
    });
    Press(pw::kIdBrowse);
    op.Verify();
    ASSERT_TRUE(Enabled(pw::kIdDownload));
    std::vector<int> flagged;
    for (uint32_t page = 0; page < pw::kPageCount; ++page) {
        if (dialog.firmware.image.pagePresent[page] != 0) {
            flagged.push_back(static_cast<int>(page));
        }
    }
    EXPECT_EQ(flagged, (std::vector<int>{9, 10}));

    op.ExpectMessage("Firmware Update Complete!");
    Press(pw::kIdDownload);
    op.Verify();
    EXPECT_EQ(dialog.downloadProgress().Pos(), 4);
    EXPECT_EQ(dialog.DeviceInfo.validationSignature, 0x3DC2);

    // Open's identification, then the download: keys, the signature page and
    // bytes erased, pages 9 and 10 selected, erased and written in halves,
    // the signature, the identification that reads it back, keys cleared.
    EXPECT_THAT(Lines(transcript),
                ElementsAreArray({"00", "06 A5 F1", "01 1D", "02", "08", "01 09", "02",
                                  "03 00 +512", "03 01 +512", "01 0A", "02", "03 00 +512",
                                  "03 01 +512", "07 C2 3D", "00", "06 00 00"}));
    CloseAndExit();
}

} // namespace
