// The device connection through the main dialog: start-up, Open and Close with
// every failure, identification by device code, Reset Device, Exit, and the
// guards of a two-part download; link calls as the fake link saw them.
#include "ui_fixture.h"

#include "sim_backend.h"

#include <algorithm>
#include <functional>

namespace ui_test {
namespace {

using Strings = std::vector<std::string>;

// Start-up against the default fake link. The link sees these five calls in this order and no
// handle is held. One device is listed, and Open and the device list are enabled. Browse,
// Download, Reset Device and the file path stay disabled until a connection exists. The list and
// the count control are filled but hidden.
TEST_F(MainDialogTest, StartUpPreparesTheLinkAndOffersOpen) {
    dialog.Initialise();

    // Names() keeps call order, so adding, dropping or reordering a start-up link call makes this
    // comparison fail.
    EXPECT_EQ(link.Names(), (Strings{"SetTimeouts", "GetDLLVersion", "GetDriverVersion",
                                     "GetNumDevices", "GetProductString"}));
    EXPECT_EQ(dialog.linkHandle, LK_INVALID_HANDLE);
    EXPECT_EQ(dialog.productString, "Invalid");
    EXPECT_EQ(dialog.deviceCount, 1u);
    EXPECT_EQ(dialog.deviceCountText, "1");
    EXPECT_EQ(dialog.Item(pw::kIdDeviceCount).Text(), "1");
    EXPECT_EQ(dialog.filePathText, "");
    EXPECT_EQ(dialog.Item(pw::kIdFilePath).Text(), "");
    EXPECT_EQ(dialog.bankText, "");
    EXPECT_EQ(dialog.Item(pw::kIdBankText).Text(), "");

    EXPECT_EQ(dialog.openCloseButton().Text(), "Open");
    EXPECT_TRUE(Enabled(pw::kIdOpenClose));
    // Each listed device appears as "UDP" plus its index, and the first entry is selected.
    EXPECT_EQ(dialog.deviceList().Items(), Strings{"UDP0"});
    EXPECT_EQ(dialog.deviceList().CurSel(), 0);
    EXPECT_TRUE(Enabled(pw::kIdDeviceList));
    EXPECT_FALSE(dialog.deviceList().Visible());
    EXPECT_FALSE(dialog.Item(pw::kIdDeviceCount).Visible());
    for (int id : {pw::kIdBrowse, pw::kIdDownload, pw::kIdResetDevice, pw::kIdFilePath}) {
        EXPECT_FALSE(Enabled(id)) << id;
    }
    EXPECT_TRUE(Enabled(pw::kIdSet));
    EXPECT_TRUE(Enabled(pw::kIdExit));
    // The device address field starts with no octet filled in. The fixed link address shows the
    // default address but is disabled, so the operator cannot edit it.
    EXPECT_EQ(dialog.deviceAddressField().FilledFieldCount(), 0);
    EXPECT_EQ(dialog.fixedLinkAddressField().AddressText(), "192.168.1.250");
    EXPECT_FALSE(Enabled(pw::kIdFixedLinkAddress));
    EXPECT_EQ(dialog.downloadProgress().Pos(), 0);
    EXPECT_EQ(dialog.loadProgress().Pos(), 0);
    EXPECT_EQ(dialog.Caption(), "Velora Release Programmer [Ethernet] v1.03");
}

// Start-up goes on through every failure; what it lists decides whether Open is offered.
struct StartUpCase {
    const char* name;
    // Applied to the fake link before Initialise, either to make one named call fail or to change
    // the reported device count.
    std::function<void(UiLink&)> arrange;
    // Message boxes expected during start-up, in order. An empty list means start-up shows none.
    Strings messages;
    // Expected count text, checked both on the dialog member and on the control that shows it.
    const char* countText;
    // Expected device list entries. An empty list also means Open and the list must end disabled.
    Strings listed;
    // Gives googletest the case name for failure output instead of a dump of the struct's bytes.
    friend void PrintTo(const StartUpCase& c, std::ostream* os) { *os << c.name; }
};

class StartUpFailures : public MainDialogTest, public ::testing::WithParamInterface<StartUpCase> {};

// The failure is armed on the link and the messages are registered with the scripted operator
// before Initialise runs. op.Verify can then check that each expected box was shown.
TEST_P(StartUpFailures, AreReportedAndStartUpGoesOn) {
    const StartUpCase& c = GetParam();
    c.arrange(link);
    for (const std::string& text : c.messages) {
        op.ExpectMessage(text);
    }
    dialog.Initialise();

    op.Verify();
    // GetNumDevices is still asked exactly once even when SetTimeouts or a version read failed,
    // which shows those failures do not stop start-up.
    EXPECT_EQ(link.CountOf("GetNumDevices"), 1u);
    EXPECT_EQ(dialog.deviceCountText, c.countText);
    EXPECT_EQ(dialog.Item(pw::kIdDeviceCount).Text(), c.countText);
    EXPECT_EQ(dialog.deviceList().Items(), c.listed);
    // Open and the device list are enabled exactly when at least one device made it into the list.
    EXPECT_EQ(Enabled(pw::kIdOpenClose), !c.listed.empty());
    EXPECT_EQ(Enabled(pw::kIdDeviceList), !c.listed.empty());
    EXPECT_EQ(dialog.openCloseButton().Text(), "Open");
}

// Each case fails one call or changes the device count. A failed GetNumDevices gives count "0"
// with no message. A failed serial string for the only device drops it, so the list is empty and
// the count is "0". kMaxDeviceCount + 1 is already treated as no device, like -1.
INSTANTIATE_TEST_SUITE_P(
    MainDialog, StartUpFailures,
    ::testing::Values(
        StartUpCase{"Timeouts",
                    [](UiLink& l) { l.FailCall("SetTimeouts", 1, LK_PORT_FAILED); },
                    {"Unable to set Read/Write Timeouts!"},
                    "1",
                    {"UDP0"}},
        StartUpCase{"DllVersion",
                    [](UiLink& l) { l.FailCall("GetDLLVersion", 1, LK_PORT_FAILED); },
                    {"Error reading Kestrel DLL version"},
                    "1",
                    {"UDP0"}},
        StartUpCase{"DriverVersion",
                    [](UiLink& l) { l.FailCall("GetDriverVersion", 1, LK_PORT_FAILED); },
                    {"Error reading Kestrel Driver version"},
                    "1",
                    {"UDP0"}},
        StartUpCase{"DeviceCount",
                    [](UiLink& l) { l.FailCall("GetNumDevices", 1, LK_PORT_FAILED); },
                    {},
                    "0",
                    {}},
        StartUpCase{"NoDevice", [](UiLink& l) { l.devices = 0; }, {}, "0", {}},
        StartUpCase{"SerialString",
                    [](UiLink& l) { l.FailCall("GetProductString", 1, LK_NO_SUCH_DEVICE); },
                    {"Error retrieving serial string!"},
                    "0",
                    {}},
        StartUpCase{"SecondSerialString",
                    [](UiLink& l) {
                        // With three devices and the second serial string failing, devices 0 and 2
                        // remain. The list holds "UDP0" and "UDP2" and the count reads "2", so
                        // entry names keep the device index, not the position in the list.
                        l.devices = 3;
                        l.FailCall("GetProductString", 2, LK_NO_SUCH_DEVICE);
                    },
                    {"Error retrieving serial string!"},
                    "2",
                    {"UDP0", "UDP2"}},
        // A serial link library may report -1; far more devices than any link has
        // count as none, and no serial string is asked for.
        StartUpCase{"ImplausibleCount", [](UiLink& l) { l.devices = 0xFFFFFFFFu; }, {}, "0", {}},
        StartUpCase{"JustAboveTheLimit",
                    [](UiLink& l) { l.devices = pw::kMaxDeviceCount + 1; },
                    {},
                    "0",
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The implausible count is replaced by zero before any serial string is requested.
// GetProductString is therefore never called, and deviceCount itself reads 0.
TEST_F(MainDialogTest, AnImplausibleDeviceCountAsksForNoSerialString) {
    link.devices = 0xFFFFFFFFu;
    dialog.Initialise();
    EXPECT_EQ(link.CountOf("GetProductString"), 0u);
    EXPECT_EQ(dialog.deviceCount, 0u);
}

// With nothing listed, Open only shows its message, and the link sees no call after start-up.
TEST_F(MainDialogTest, OpenWithNoDeviceListedSaysSoAndCallsNothing) {
    link.devices = 0;
    Start();
    op.ExpectMessage("No devices available in bootload mode!");
    dialog.OnOpenClose();
    op.Verify();
    EXPECT_TRUE(link.Calls().empty());
}

// Open runs SetIpAddress with the fixed address, GetProductString, Open, then FlushBuffers on the
// new handle. It then sends exactly one device-info request frame. The fake target's default code
// 0x83 gives lastPage 62, and Download stays disabled right after connecting.
TEST_F(MainDialogTest, OpenConnectsToTheFixedAddressAndIdentifiesTheTarget) {
    Start();
    dialog.Command(pw::kIdOpenClose);

    const auto calls = link.Calls();
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[0].function, "SetIpAddress");
    // The address reaches SetIpAddress as dotted text in the call's data bytes.
    EXPECT_EQ(std::string(calls[0].data.begin(), calls[0].data.end()), "192.168.1.250");
    EXPECT_EQ(calls[1].function, "GetProductString");
    EXPECT_EQ(calls[2].function, "Open");
    EXPECT_EQ(calls[3].function, "FlushBuffers");
    EXPECT_EQ(calls[3].handle, kHandle);
    // Frames() holds only command frames sent to the target, separate from the library calls in
    // Calls().
    EXPECT_EQ(link.Frames(), std::vector<std::vector<uint8_t>>{{pw::kCmdGetDeviceInfo}});
    EXPECT_EQ(link.CountOf("Close"), 0u);

    EXPECT_EQ(dialog.linkHandle, kHandle);
    // After Open, productString holds the product string read back, which here equals the address
    // text.
    EXPECT_EQ(dialog.productString, "192.168.1.250");
    EXPECT_EQ(dialog.DeviceInfo.deviceCode, 0x83);
    EXPECT_EQ(dialog.lastPage, 62);
    EXPECT_EQ(dialog.openCloseButton().Text(), "Close");
    for (int id : {pw::kIdBrowse, pw::kIdResetDevice, pw::kIdFilePath, pw::kIdOpenClose}) {
        EXPECT_TRUE(Enabled(id)) << id;
    }
    EXPECT_FALSE(Enabled(pw::kIdDownload));
}

// A dialog built with its own address shows it in the disabled fixed field, and Open sends that
// address instead of the default.
TEST_F(MainDialogTest, OpenGoesToTheAddressTheProgramWasGiven) {
    pw::CProgrammerDialog other(pw::Ipv4Address{127, 61, 0, 9});
    other.Initialise();
    EXPECT_EQ(other.fixedLinkAddressField().AddressText(), "127.61.0.9");
    EXPECT_FALSE(other.fixedLinkAddressField().Enabled());
    // Drops the start-up calls of the second dialog so that exactly one SetIpAddress, the one from
    // Open, is counted.
    link.ClearCalls();
    other.Command(pw::kIdOpenClose);
    const auto set = link.CallsOf("SetIpAddress");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(std::string(set[0].data.begin(), set[0].data.end()), "127.61.0.9");
    EXPECT_EQ(other.openCloseButton().Text(), "Close");
}

// A failure while opening runs the closing steps: back to "Open", the device
// list read again, and a link that was opened closed.
struct OpenFailureCase {
    const char* name;
    const char* function;
    uint32_t nth; // counted over the link's life: start-up reads one serial string
    const char* message;
    // Number of LK_Close calls expected. It is 0 when no handle was obtained and 1 when Open
    // succeeded but a later step failed.
    size_t closes;
    friend void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.name; }
};

class OpenFailures : public MainDialogTest,
                     public ::testing::WithParamInterface<OpenFailureCase> {};

// lastPage is preset to 62 so the test can see the closing steps put it back to
// kLastPageUnidentified.
TEST_P(OpenFailures, ReportAndCloseAgain) {
    const OpenFailureCase& c = GetParam();
    Start();
    dialog.lastPage = 62;
    link.FailCall(c.function, c.nth, LK_PORT_FAILED);
    op.ExpectMessage(c.message);
    dialog.Command(pw::kIdOpenClose);

    op.Verify();
    EXPECT_EQ(link.CountOf("Close"), c.closes);
    // The single GetNumDevices counted here is the device list being read again by the closing
    // steps.
    EXPECT_EQ(link.CountOf("GetNumDevices"), 1u);
    EXPECT_TRUE(link.Frames().empty());
    EXPECT_EQ(dialog.linkHandle, LK_INVALID_HANDLE);
    EXPECT_EQ(dialog.productString, "Invalid");
    EXPECT_EQ(dialog.lastPage, pw::kLastPageUnidentified);
    EXPECT_EQ(dialog.openCloseButton().Text(), "Open");
    EXPECT_TRUE(Enabled(pw::kIdOpenClose));
    for (int id : {pw::kIdBrowse, pw::kIdResetDevice, pw::kIdFilePath, pw::kIdDownload}) {
        EXPECT_FALSE(Enabled(id)) << id;
    }
}

// GetProductString fails on its second call because start-up made the first. Open and FlushBuffers
// fail on their first. Only the flush case had a handle to close.
INSTANTIATE_TEST_SUITE_P(MainDialog, OpenFailures,
                         ::testing::Values(OpenFailureCase{"ProductString", "GetProductString", 2,
                                                           "Unable to retrive product string!", 0},
                                           OpenFailureCase{"Open", "Open", 1,
                                                           "Unable to open handle to device!", 0},
                                           OpenFailureCase{"Flush", "FlushBuffers", 1,
                                                           "Unable to flush device bufers!", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the target silent, both messages appear and the button returns to "Open". The handle stays
// open and recorded, nothing is closed, and lastPage keeps its earlier value.
TEST_F(MainDialogTest, OpenWithNoTargetAnsweringLeavesTheLinkOpenButUnidentified) {
    link.answers = false;
    Start();
    dialog.lastPage = 62;
    const uint32_t before = clock.Now();
    // Both boxes are the dialog's own: the command layer's GetDeviceInfo shows none.
    op.ExpectMessage("Error reading device bootloader version")
        .ExpectMessage("Failed to read device info!");
    dialog.Command(pw::kIdOpenClose);

    op.Verify();
    // The elapsed time on the fixture's clock shows that the full reply wait passed before giving
    // up.
    EXPECT_GE(clock.Now() - before, pw::kReplyWaitMs);
    EXPECT_EQ(dialog.openCloseButton().Text(), "Open");
    EXPECT_EQ(dialog.linkHandle, kHandle);
    EXPECT_EQ(dialog.lastPage, 62);
    EXPECT_EQ(link.CountOf("Close"), 0u);
    EXPECT_FALSE(Enabled(pw::kIdBrowse));
    EXPECT_FALSE(Enabled(pw::kIdResetDevice));
}

// OpenUnidentified leaves a recorded handle with the button on "Open". Pressing Open again must
// close that handle first. This is checked by comparing where Close and Open first appear in the
// call names.
TEST_F(MainDialogTest, OpenAgainClosesTheUnidentifiedLinkBeforeOpeningANewOne) {
    OpenUnidentified();
    dialog.Command(pw::kIdOpenClose);

    const Strings names = link.Names();
    const auto close = std::find(names.begin(), names.end(), "Close");
    const auto open = std::find(names.begin(), names.end(), "Open");
    ASSERT_NE(close, names.end());
    ASSERT_NE(open, names.end());
    EXPECT_LT(close - names.begin(), open - names.begin());
    EXPECT_EQ(link.CountOf("Close"), 1u);
    EXPECT_EQ(link.CallsOf("Close")[0].handle, kHandle);
    EXPECT_EQ(dialog.openCloseButton().Text(), "Close");
    EXPECT_EQ(dialog.linkHandle, kHandle);
}

// The second Open call is made to fail; the first belonged to OpenUnidentified. The earlier handle
// has already been closed, so no link is left open and the handle is invalid.
TEST_F(MainDialogTest, OpenAgainThatFailsLeavesNoLinkOpen) {
    OpenUnidentified();
    link.FailCall("Open", 2, LK_PORT_FAILED);
    op.ExpectMessage("Unable to open handle to device!");
    dialog.Command(pw::kIdOpenClose);

    op.Verify();
    EXPECT_EQ(link.CountOf("Close"), 1u);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(dialog.linkHandle, LK_INVALID_HANDLE);
}

// Identification by device code: the known codes set lastPage, others leave it.
struct DeviceCodeCase {
    uint8_t code;
    bool accepted;
    // Expected lastPage afterwards. Rejected codes keep the 77 preset by the test.
    uint8_t lastPage;
    friend void PrintTo(const DeviceCodeCase& c, std::ostream* os) { *os << int(c.code); }
};

class DeviceCodes : public MainDialogTest, public ::testing::WithParamInterface<DeviceCodeCase> {};

// Byte 8 of the fake link's device-info reply becomes DeviceInfo.deviceCode. A rejected code shows
// two messages and leaves the button on "Open".
TEST_P(DeviceCodes, DecideTheLastPage) {
    const DeviceCodeCase& c = GetParam();
    link.info[8] = c.code;
    Start();
    dialog.lastPage = 77;
    if (!c.accepted) {
        op.ExpectMessage("This device has a version of the bootloader firmware that is "
                         "incompatible with this bootloader software")
            .ExpectMessage("Failed to read device info!");
    }
    dialog.Command(pw::kIdOpenClose);

    op.Verify();
    EXPECT_EQ(dialog.DeviceInfo.deviceCode, c.code);
    EXPECT_EQ(dialog.lastPage, c.lastPage);
    EXPECT_EQ(dialog.openCloseButton().Text(), c.accepted ? "Close" : "Open");
}

// Accepted codes and their last page: 0x81 and 0x82 give 29, 0x83 gives 62, 0x84 gives 124 and
// 0x85 gives 126. 0x80, 0x86 and 0x05 are rejected.
INSTANTIATE_TEST_SUITE_P(
    MainDialog, DeviceCodes,
    ::testing::Values(DeviceCodeCase{0x80, false, 77}, DeviceCodeCase{0x81, true, 29},
                      DeviceCodeCase{0x82, true, 29}, DeviceCodeCase{0x83, true, 62},
                      DeviceCodeCase{0x84, true, 124}, DeviceCodeCase{0x85, true, 126},
                      DeviceCodeCase{0x86, false, 77}, DeviceCodeCase{0x05, false, 77}),
    [](const auto& info) {
        // Names each case by its code in hex, for example 0x83 gives "x83". The buffer holds the
        // letter, two digits and the terminator.
        char name[8];
        std::snprintf(name, sizeof name, "x%02X", info.param.code);
        return std::string(name);
    });

// Close: always back to "Open", whether LK_Close succeeds or not.
class CloseCases : public MainDialogTest, public ::testing::WithParamInterface<bool> {};

// A file path, an enabled Download and progress 3 are put in place first, so the test can see
// Close clear every one of them. The outcome is the same whether LK_Close fails or not.
TEST_P(CloseCases, EndsNotConnected) {
    const bool closeFails = GetParam();
    Connect();
    dialog.filePathText = "/tmp/fw.hex";
    dialog.UpdateData(false);
    dialog.Item(pw::kIdDownload).Enable(true);
    dialog.downloadProgress().SetPos(3);
    if (closeFails) {
        // Only the failing case expects a message; the end state checked below is identical in
        // both cases.
        link.FailCall("Close", 1, LK_PORT_FAILED);
        op.ExpectMessage("Unable to close device handle!");
    }
    dialog.Command(pw::kIdOpenClose);

    op.Verify();
    EXPECT_EQ(link.CountOf("Close"), 1u);
    EXPECT_EQ(link.CallsOf("Close")[0].handle, kHandle);
    EXPECT_EQ(link.CountOf("GetNumDevices"), 1u);
    EXPECT_TRUE(link.Frames().empty());
    EXPECT_EQ(dialog.linkHandle, LK_INVALID_HANDLE);
    EXPECT_EQ(dialog.productString, "Invalid");
    EXPECT_EQ(dialog.lastPage, pw::kLastPageUnidentified);
    EXPECT_EQ(dialog.openCloseButton().Text(), "Open");
    EXPECT_EQ(dialog.filePathText, "");
    EXPECT_EQ(dialog.Item(pw::kIdFilePath).Text(), "");
    EXPECT_EQ(dialog.downloadProgress().Pos(), 0);
    for (int id : {pw::kIdBrowse, pw::kIdResetDevice, pw::kIdFilePath, pw::kIdDownload}) {
        EXPECT_FALSE(Enabled(id)) << id;
    }
    EXPECT_TRUE(Enabled(pw::kIdDeviceList));
    EXPECT_TRUE(Enabled(pw::kIdOpenClose));
}

INSTANTIATE_TEST_SUITE_P(MainDialog, CloseCases, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "CloseFails" : "CloseSucceeds");
});

// The device count drops to 0 after connecting, so the list read again on Close finds nothing.
// Open and the list end disabled and the count text is "0".
TEST_F(MainDialogTest, CloseWithNoDeviceReportedAnyMoreLeavesOpenDisabled) {
    Connect();
    link.devices = 0;
    dialog.Command(pw::kIdOpenClose);
    op.Verify();
    EXPECT_EQ(dialog.openCloseButton().Text(), "Open");
    EXPECT_FALSE(Enabled(pw::kIdOpenClose));
    EXPECT_FALSE(Enabled(pw::kIdDeviceList));
    EXPECT_EQ(dialog.deviceCountText, "0");
}

// While the second part of a firmware is awaited, Open/Close, Exit and Reset
// Device show their message and touch nothing else.
struct GuardCase {
    const char* name;
    // Command id sent to the dialog while the flag is set.
    int command;
    const char* message;
    friend void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }
};

class AwaitingB02Guards : public MainDialogTest, public ::testing::WithParamInterface<GuardCase> {};

// Connected, with Set disabled, both progress bars preset and pw::awaitingB02 set. The command may
// show its message but must not call the link, end the dialog, move a bar, re-enable Set or clear
// the flag.
TEST_P(AwaitingB02Guards, ShowOnlyTheirMessage) {
    const GuardCase& c = GetParam();
    Connect();
    dialog.setButton().Enable(false);
    dialog.downloadProgress().SetRange(0, 10);
    dialog.downloadProgress().SetPos(4);
    dialog.loadProgress().SetPos(7);
    pw::awaitingB02 = pw::kAwaitingB02;
    op.ExpectMessage(c.message);
    dialog.Command(c.command);

    op.Verify();
    EXPECT_TRUE(link.Calls().empty());
    EXPECT_FALSE(dialog.Ended());
    EXPECT_EQ(dialog.linkHandle, kHandle);
    EXPECT_EQ(dialog.openCloseButton().Text(), "Close");
    EXPECT_EQ(dialog.downloadProgress().Pos(), 4);
    EXPECT_EQ(dialog.loadProgress().Pos(), 7);
    EXPECT_FALSE(Enabled(pw::kIdSet));
    EXPECT_TRUE(Enabled(pw::kIdBrowse));
    EXPECT_EQ(pw::awaitingB02, pw::kAwaitingB02);
}

INSTANTIATE_TEST_SUITE_P(MainDialog, AwaitingB02Guards,
                         ::testing::Values(GuardCase{"OpenClose", pw::kIdOpenClose,
                                                     "Download B02 firmware before closing!"},
                                           GuardCase{"Exit", pw::kIdExit,
                                                     "Download B02 firmware before exiting!"},
                                           GuardCase{"ResetDevice", pw::kIdResetDevice,
                                                     "Download B02 firmware before resetting!"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reset Device sends exactly one reset frame and enables Set again. The link stays open and the
// button stays on "Close".
TEST_F(MainDialogTest, ResetDeviceResetsTheTargetAndOffersSetAgain) {
    Connect();
    dialog.setButton().Enable(false);
    dialog.Command(pw::kIdResetDevice);

    op.Verify();
    EXPECT_EQ(link.Frames(), std::vector<std::vector<uint8_t>>{{pw::kCmdResetDevice}});
    EXPECT_TRUE(Enabled(pw::kIdSet));
    EXPECT_EQ(dialog.openCloseButton().Text(), "Close");
    EXPECT_EQ(dialog.linkHandle, kHandle);
}

// With no link, Reset Device makes no link call and shows its error, yet it still enables Set.
TEST_F(MainDialogTest, ResetDeviceWithNoLinkFailsAndStillOffersSet) {
    Start();
    dialog.setButton().Enable(false);
    op.ExpectMessage("Error Resetting Firmware");
    dialog.OnResetDevice();

    op.Verify();
    EXPECT_TRUE(link.Calls().empty());
    EXPECT_TRUE(Enabled(pw::kIdSet));
}

// A blank third octet makes the address invalid. Open reports this before any link call,
// SetIpAddress included.
TEST_F(MainDialogTest, ABlankAddressFieldIsInvalidAndNothingIsCalled) {
    Start();
    pw::ui::IpFields fields{192, 168, std::nullopt, 250};
    dialog.fixedLinkAddressField().SetAddress(fields);
    op.ExpectMessage("Invalid IP address");
    dialog.Command(pw::kIdOpenClose);

    op.Verify();
    EXPECT_EQ(link.CountOf("SetIpAddress"), 0u);
    EXPECT_TRUE(link.Calls().empty());
    EXPECT_EQ(dialog.openCloseButton().Text(), "Open");
}

// Exit closes a recorded link exactly once, whether or not the target was
// identified, and ends the dialog with the cancel result.
class ExitCases : public MainDialogTest, public ::testing::WithParamInterface<bool> {};

// With a link recorded, Exit closes it exactly once. Without one it calls Close zero times. Both
// cases end with an invalid handle and the cancel result.
TEST_P(ExitCases, CloseARecordedLinkOnceAndEnd) {
    const bool connected = GetParam();
    if (connected) {
        Connect();
        // Close is made to fail, yet no message is expected, so Exit ends the same way whatever
        // LK_Close returns.
        link.FailCall("Close", 1, LK_PORT_FAILED); // not reported
    } else {
        Start();
    }
    dialog.Command(pw::kIdExit);

    op.Verify();
    EXPECT_EQ(link.CountOf("Close"), connected ? 1u : 0u);
    EXPECT_EQ(dialog.linkHandle, LK_INVALID_HANDLE);
    ASSERT_TRUE(dialog.Ended());
    EXPECT_EQ(*dialog.Result(), pw::ui::kIdCancel);
}

INSTANTIATE_TEST_SUITE_P(MainDialog, ExitCases, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "Connected" : "NotConnected");
});

// A handle left by an unidentified Open is closed on Exit as well.
TEST_F(MainDialogTest, ExitClosesAnUnidentifiedLinkToo) {
    OpenUnidentified();
    dialog.Command(pw::kIdExit);
    EXPECT_EQ(link.CountOf("Close"), 1u);
    EXPECT_TRUE(dialog.Ended());
}

// Escape and the close box end the dialog at once, with the cancel result, even while the flag is
// set. They show no message, make no link call and leave the handle recorded.
TEST_F(MainDialogTest, EscapeAndTheCloseBoxEndAtOnceEvenBetweenTheTwoParts) {
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Escape");
        // A fresh dialog each pass, so that the first pass's ended state cannot carry over into
        // the second.
        pw::CProgrammerDialog other;
        other.Initialise();
        other.Command(pw::kIdOpenClose);
        ASSERT_EQ(other.openCloseButton().Text(), "Close");
        link.ClearCalls();
        pw::awaitingB02 = pw::kAwaitingB02;
        if (closeBox) {
            other.SysCommand(pw::ui::kSysCommandClose);
        } else {
            other.Command(pw::ui::kIdCancel);
        }
        ASSERT_TRUE(other.Ended());
        EXPECT_EQ(*other.Result(), pw::ui::kIdCancel);
        EXPECT_TRUE(link.Calls().empty());
        EXPECT_EQ(other.linkHandle, kHandle);
        // pw::awaitingB02 is shared state outside the dialog. It is cleared at the end of each
        // pass so the next pass's Initialise and Open run unguarded.
        pw::awaitingB02 = 0;
    }
}

// The window over the simulated target: Open identifies it, Reset Device
// starts its firmware, Close ends the link.
TEST(MainDialogSim, OpenResetAndCloseAgainstTheSimulatedTarget) {
    pw::ui::Dialog::SetProgramName(testutil::kProgramCaption);
    pw::VirtualClock clock{0xFFFFF000};
    pw::ScopedClock useClock(clock);
    pwsim::Options options;
    // Code 0x84 should lead Open to set lastPage 124, matching the code table checked above.
    options.deviceCode = 0x84;
    options.startMode = pwsim::Mode::Bootloader;
    pwsim::Target target(options);
    fakelink::SimBackend link(target, clock);
    fakelink::ScopedBackend useLink(link);
    testutil::ScriptedOperator op;
    pw::CProgrammerDialog dialog;
    dialog.Initialise();

    dialog.Command(pw::kIdOpenClose);
    EXPECT_EQ(dialog.lastPage, 124);
    EXPECT_EQ(dialog.openCloseButton().Text(), "Close");
    dialog.Command(pw::kIdResetDevice);
    dialog.Command(pw::kIdOpenClose);
    EXPECT_EQ(dialog.openCloseButton().Text(), "Open");
    // The target saw two commands: one from Open's identification and one from Reset Device. Close
    // sends no frame.
    EXPECT_EQ(target.Transcript(), (Strings{"00", "05"}));
    op.Verify();
}

} // namespace
} // namespace ui_test
