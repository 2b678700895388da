// comlane's SetupAPI scan on Windows, through the call table with a system and
// device lists of the test's own (Wine's SetupAPI lists no COM-port
// interfaces): the devices with a COM-port interface that have a friendly
// name, a description and a "PortName", in the platform's order, USB by their
// location only, at most 50 kept; each failing step a transport failure that
// keeps what was stored; a system before version 5 not scanned.
#include "comlane_internal.h"
#include "fake_setupapi.h"
#include "lk/lk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using testutil::FakeDevicePath;
using testutil::FakePortDevice;
using testutil::FakeSetupApi;

class SetupApiScan : public ::testing::Test {
  protected:
    void SetUp() override { comlane::ResetState(); }
    void TearDown() override { comlane::ResetState(); }

    static std::vector<std::string> productStrings() {
        std::vector<std::string> texts;
        for (int32_t i = 0; i < comlane::portCount; ++i) {
            char text[300] = {};
            EXPECT_EQ(LK_GetProductString(i, text, 2), LK_OK);
            texts.emplace_back(text);
        }
        return texts;
    }

    static std::vector<std::string> tableNames(int count) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.emplace_back(comlane::portTable[i].portName);
        }
        return names;
    }

    // A scan of three ports OLD0..OLD2 that succeeds: the table and the count
    // a later scan starts from.
    static void scanThreeOldPorts() {
        FakeSetupApi setupApi({{"OLD0", "Old (OLD0)", "Old"},
                               {"OLD1", "Old (OLD1)", "Old"},
                               {"OLD2", "Old (OLD2)", "Old"}});
        uint32_t count = 0;
        ASSERT_EQ(LK_GetNumDevices(&count), LK_OK);
        ASSERT_EQ(count, 3u);
    }
};

TEST_F(SetupApiScan, ListsTheQualifyingPortsInThePlatformsOrder) {
    FakeSetupApi setupApi({
        {"COM10", "Prolific USB-to-Serial Comm Port (COM10)", "Prolific USB-to-Serial Comm Port",
         "USB Serial Converter"},
        {"COM1", "Communications Port (COM1)", "Communications Port"},
        {"", "Some modem", "Some modem"},                                    // no PortName
        {"CNCA0", "com0com - serial port emulator CNCA0", "com0com", "USB"}, // any name
        {"COM7", "", "No friendly name"},
        {"COM3", "USB Serial Port (COM3)", "USB Serial Port", "usb serial converter"},
        {"COM8", "No description (COM8)", ""},
        {"COM9", "No device key (COM9)", "Serial", "USB", false},
        {"COM4", "Serial on a hub (COM4)", "Serial on a hub", "Port_#0001.Hub_#0004"},
        {"COM2", "Standard Serial over Bluetooth link (COM2)",
         "Standard Serial over Bluetooth link", "US"},
    });
    uint32_t count = 0;
    ASSERT_EQ(LK_GetNumDevices(&count), LK_OK);
    ASSERT_EQ(count, 6u);
    EXPECT_EQ(comlane::portCount, 6);
    EXPECT_EQ(productStrings(),
              (std::vector<std::string>{"COM10~", "COM1~", "CNCA0~", "COM3~", "COM4~", "COM2~"}));
    char text[16] = {};
    EXPECT_EQ(LK_GetProductString(6, text, 2), LK_NO_SUCH_DEVICE);

    // Each record as the platform gave it; USB only by a location that
    // begins with "USB" as written.
    struct Expected {
        size_t interfaceIndex;
        const char* friendlyName;
        const char* description;
        int32_t isUsb;
    };
    const Expected expected[] = {
        {0, "Prolific USB-to-Serial Comm Port (COM10)", "Prolific USB-to-Serial Comm Port", 1},
        {1, "Communications Port (COM1)", "Communications Port", 0},
        {3, "com0com - serial port emulator CNCA0", "com0com", 1},
        {5, "USB Serial Port (COM3)", "USB Serial Port", 0},
        {8, "Serial on a hub (COM4)", "Serial on a hub", 0},
        {9, "Standard Serial over Bluetooth link (COM2)", "Standard Serial over Bluetooth link", 0},
    };
    for (int i = 0; i < 6; ++i) {
        const comlane::PortRecord& record = comlane::portTable[i];
        EXPECT_EQ(record.devicePath, FakeDevicePath(expected[i].interfaceIndex)) << i;
        EXPECT_STREQ(record.friendlyName, expected[i].friendlyName) << i;
        EXPECT_STREQ(record.deviceDescription, expected[i].description) << i;
        EXPECT_EQ(record.isUsb, expected[i].isUsb) << record.portName;
    }
    // The present devices with a COM-port interface; keys opened for
    // reading; every list and key given back.
    const GUID comPorts = {
        0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};
    EXPECT_TRUE(IsEqualGUID(setupApi.LastClass(), comPorts));
    EXPECT_EQ(setupApi.LastFlags(), 0x12u);
    EXPECT_EQ(setupApi.LastKeyAccess(), static_cast<REGSAM>(KEY_READ));
    EXPECT_EQ(setupApi.OpenLists(), 0);
    EXPECT_EQ(setupApi.OpenKeys(), 0);
}

TEST_F(SetupApiScan, KeepsTheFirstFiftyQualifyingPortsAndDropsTheRest) {
    std::vector<FakePortDevice> devices;
    for (int n = 60; n >= 1; --n) {
        const std::string name = "COM" + std::to_string(n);
        devices.push_back({name, "USB Serial Port (" + name + ")", "USB Serial Port"});
        devices.push_back({"X" + name, "", "Not qualifying"});
    }
    FakeSetupApi setupApi(devices);
    uint32_t count = 0;
    ASSERT_EQ(LK_GetNumDevices(&count), LK_OK);
    ASSERT_EQ(count, 50u);
    EXPECT_STREQ(comlane::portTable[0].portName, "COM60");
    EXPECT_STREQ(comlane::portTable[49].portName, "COM11");
    char text[16] = {};
    EXPECT_EQ(LK_GetProductString(50, text, 2), LK_NO_SUCH_DEVICE);
    EXPECT_EQ(setupApi.OpenLists(), 0);
    EXPECT_EQ(setupApi.OpenKeys(), 0);
}

TEST_F(SetupApiScan, TextsThatDoNotFitAreNotCut) {
    // A property longer than a record's field is no property (the port has
    // no friendly name then); a port name that does not fit is no name.
    const std::string longText(400, 'x');
    FakeSetupApi setupApi({{"COM4", longText, "Serial"},
                           {"COM5", "Serial (COM5)", "Serial"},
                           {"COM" + std::string(300, '9'), "Too long", "Serial"},
                           {"COM" + std::string(252, '9'), "Not shown whole", "Serial"}});
    uint32_t count = 0;
    ASSERT_EQ(LK_GetNumDevices(&count), LK_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(comlane::portTable[0].portName, "COM5");
    EXPECT_EQ(setupApi.OpenKeys(), 0);
}

// Each step that fails is a transport failure: the count is not written and
// keeps its value; what the pass stored before the failure stays, the rest
// of the table is the last scan's; the list and the keys are given back.
TEST_F(SetupApiScan, AFailingStepIsATransportFailureThatKeepsWhatWasStored) {
    struct Case {
        const char* step;
        std::function<void(FakeSetupApi&)> fail;
        std::vector<std::string> table;
    };
    const Case cases[] = {
        {"version", [](FakeSetupApi& api) { api.FailVersion(true); }, {"OLD0", "OLD1", "OLD2"}},
        {"listing", [](FakeSetupApi& api) { api.FailListing(true); }, {"OLD0", "OLD1", "OLD2"}},
        {"interface",
         [](FakeSetupApi& api) { api.FailInterfaceAt(2, ERROR_NOT_ENOUGH_MEMORY); },
         {"NEW0", "NEW1", "OLD2"}},
        {"detail", [](FakeSetupApi& api) { api.FailDetailAt(1); }, {"NEW0", "OLD1", "OLD2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        comlane::ResetState();
        scanThreeOldPorts();
        FakeSetupApi setupApi({{"NEW0", "New (NEW0)", "New"},
                               {"NEW1", "New (NEW1)", "New"},
                               {"NEW2", "New (NEW2)", "New"},
                               {"NEW3", "New (NEW3)", "New"}});
        c.fail(setupApi);
        uint32_t count = 77;
        EXPECT_EQ(LK_GetNumDevices(&count), LK_TRANSPORT_FAILED);
        EXPECT_EQ(count, 77u);
        EXPECT_EQ(comlane::portCount, 3);
        EXPECT_EQ(tableNames(3), c.table);
        EXPECT_EQ(setupApi.OpenLists(), 0);
        EXPECT_EQ(setupApi.OpenKeys(), 0);
    }
}

// "No more items" ends the list wherever it comes.
TEST_F(SetupApiScan, NoMoreItemsEndsTheList) {
    FakeSetupApi setupApi({{"COM1", "A (COM1)", "A"}, {"COM2", "B (COM2)", "B"}});
    setupApi.FailInterfaceAt(1, ERROR_NO_MORE_ITEMS);
    uint32_t count = 0;
    ASSERT_EQ(LK_GetNumDevices(&count), LK_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(setupApi.OpenLists(), 0);
}

// A system before version 5 is not scanned: the count and the library's own
// count are -1, the table is left as it was and no index is valid.
TEST_F(SetupApiScan, ASystemBeforeVersionFiveCountsMinusOne) {
    scanThreeOldPorts();
    FakeSetupApi setupApi({{"NEW0", "New (NEW0)", "New"}});
    setupApi.SetMajorVersion(4);
    uint32_t count = 77;
    ASSERT_EQ(LK_GetNumDevices(&count), LK_OK);
    EXPECT_EQ(count, 0xFFFFFFFFu);
    EXPECT_EQ(comlane::portCount, -1);
    EXPECT_EQ(setupApi.Listings(), 0);
    EXPECT_EQ(tableNames(3), (std::vector<std::string>{"OLD0", "OLD1", "OLD2"}));
    char text[16] = {};
    EXPECT_EQ(LK_GetProductString(0, text, 2), LK_NO_SUCH_DEVICE);
    const LK_HANDLE untouched = 5;
    LK_HANDLE handle = untouched;
    EXPECT_EQ(LK_Open(0, &handle), LK_NO_SUCH_DEVICE);
    EXPECT_EQ(handle, untouched);

    // Version 5 is scanned.
    setupApi.SetMajorVersion(5);
    ASSERT_EQ(LK_GetNumDevices(&count), LK_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(setupApi.Listings(), 1);
}

// What Wine's own SetupAPI gives: a scan that works (the prefix's ports
// offer no COM-port interface there; the README says so).
TEST(SetupApiOfThePrefix, ScansWithoutFailing) {
    comlane::ResetState();
    uint32_t count = 77;
    ASSERT_EQ(LK_GetNumDevices(&count), LK_OK);
    std::printf("Wine's SetupAPI lists %u COM-port interfaces\n", count);
    for (uint32_t i = 0; i < count; ++i) {
        std::printf("  %s: %s\n", comlane::portTable[i].portName,
                    comlane::portTable[i].friendlyName);
    }
    comlane::ResetState();
}

} // namespace
