// comlane's SetupAPI scan on Windows, through the call table with device
// lists of the test's own (Wine's SetupAPI lists no ports): the COM ports of
// the Ports class with a friendly name and a description, in name order,
// their bus, other devices of the class left out, at most 50 kept.
#include "comlane_internal.h"
#include "fake_setupapi.h"
#include "lk/lk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testutil::FakePortDevice;
using testutil::FakeSetupApi;

class SetupApiScan : public ::testing::Test {
  protected:
    void SetUp() override { comlane::ResetState(); }
    void TearDown() override { comlane::ResetState(); }

    std::vector<std::string> productStrings() {
        std::vector<std::string> texts;
        for (int32_t i = 0; i < comlane::portCount; ++i) {
            char text[300] = {};
            EXPECT_EQ(LK_GetProductString(i, text, 2), LK_OK);
            texts.emplace_back(text);
        }
        return texts;
    }
};

TEST_F(SetupApiScan, ListsTheComPortsOfThePortsClassInNameOrder) {
    FakeSetupApi setupApi({
        {"COM10", "Prolific USB-to-Serial Comm Port (COM10)", "Prolific USB-to-Serial Comm Port",
         "USB", "USB\\VID_067B&PID_2303&REV_0300"},
        {"LPT1", "Printer Port (LPT1)", "Printer Port", "ACPI", "ACPI\\PNP0401"},
        {"COM1", "Communications Port (COM1)", "Communications Port", "ACPI", "ACPI\\PNP0501"},
        {"COM3", "USB Serial Port (COM3)", "USB Serial Port", "FTDIBUS",
         "FTDIBUS\\COMPORT&VID_0403&PID_6001"},
        {"", "Some modem", "Some modem", "ROOT", "ROOT\\MODEM"},
        {"CNCA0", "com0com - serial port emulator CNCA0", "com0com", "COM0COM", "COM0COM\\PORT"},
        {"COM2", "Standard Serial over Bluetooth link (COM2)",
         "Standard Serial over Bluetooth link", "BTHENUM", "BTHENUM\\{00001101}"},
        {"COM4", "Serial on a hub (COM4)", "Serial on a hub", "ACME", "ACME\\SERIAL",
         "USB Serial Converter"},
        {"COM7", "", "No friendly name", "ROOT", "ROOT\\PORTS"},
        {"COM8", "No description (COM8)", "", "ROOT", "ROOT\\PORTS"},
    });
    uint32_t count = 0;
    ASSERT_EQ(LK_GetNumDevices(&count), LK_OK);
    ASSERT_EQ(count, 5u);
    EXPECT_EQ(productStrings(),
              (std::vector<std::string>{"COM1~", "COM2~", "COM3~", "COM4~", "COM10~"}));

    struct Expected {
        const char* friendlyName;
        const char* description;
        int32_t isUsb;
    };
    const Expected expected[] = {
        {"Communications Port (COM1)", "Communications Port", 0},
        {"Standard Serial over Bluetooth link (COM2)", "Standard Serial over Bluetooth link", 0},
        {"USB Serial Port (COM3)", "USB Serial Port", 1},
        {"Serial on a hub (COM4)", "Serial on a hub", 1},
        {"Prolific USB-to-Serial Comm Port (COM10)", "Prolific USB-to-Serial Comm Port", 1},
    };
    for (int i = 0; i < 5; ++i) {
        const comlane::PortRecord& record = comlane::portTable[i];
        EXPECT_STREQ(record.friendlyName, expected[i].friendlyName) << i;
        EXPECT_STREQ(record.deviceDescription, expected[i].description) << i;
        EXPECT_EQ(record.isUsb, expected[i].isUsb) << record.portName;
    }
    // The present devices of the Ports class; every list and key given back.
    const GUID ports = {
        0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
    EXPECT_TRUE(IsEqualGUID(setupApi.LastClass(), ports));
    EXPECT_EQ(setupApi.LastFlags(), static_cast<DWORD>(DIGCF_PRESENT));
    EXPECT_EQ(setupApi.OpenLists(), 0);
    EXPECT_EQ(setupApi.OpenKeys(), 0);
}

TEST_F(SetupApiScan, KeepsTheFirstFiftyPortsByName) {
    std::vector<FakePortDevice> devices;
    for (int n = 60; n >= 1; --n) {
        const std::string name = "COM" + std::to_string(n);
        devices.push_back({name, "USB Serial Port (" + name + ")", "USB Serial Port", "USB",
                           "USB\\VID_0403&PID_6001"});
    }
    FakeSetupApi setupApi(devices);
    uint32_t count = 0;
    ASSERT_EQ(LK_GetNumDevices(&count), LK_OK);
    ASSERT_EQ(count, 50u);
    EXPECT_STREQ(comlane::portTable[0].portName, "COM1");
    EXPECT_STREQ(comlane::portTable[9].portName, "COM10");
    EXPECT_STREQ(comlane::portTable[49].portName, "COM50");
    char text[16] = {};
    EXPECT_EQ(LK_GetProductString(50, text, 2), LK_NO_SUCH_DEVICE);
}

TEST_F(SetupApiScan, TextsThatDoNotFitAreNotCut) {
    // A property longer than a record's field is no property (the port has
    // no friendly name then); a port name that does not fit is no name.
    const std::string longText(400, 'x');
    FakeSetupApi setupApi({{"COM4", longText, "Serial", "ACPI", "ACPI\\PNP0501"},
                           {"COM5", "Serial (COM5)", "Serial", "ACPI", "ACPI\\PNP0501"},
                           {"COM" + std::string(300, '9'), "Too long", "Serial", "ACPI", ""}});
    uint32_t count = 0;
    ASSERT_EQ(LK_GetNumDevices(&count), LK_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(comlane::portTable[0].portName, "COM5");
    EXPECT_EQ(setupApi.OpenKeys(), 0);
}

TEST_F(SetupApiScan, AListingThatFailsIsATransportFailureAndKeepsTheCount) {
    FakeSetupApi setupApi({{"COM3", "USB Serial Port (COM3)", "USB Serial Port", "USB", ""}});
    uint32_t count = 0;
    ASSERT_EQ(LK_GetNumDevices(&count), LK_OK);
    ASSERT_EQ(count, 1u);
    setupApi.FailListing(true);
    count = 77;
    EXPECT_EQ(LK_GetNumDevices(&count), LK_TRANSPORT_FAILED);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(comlane::portCount, 1);
    setupApi.FailListing(false);
}

// What Wine's own SetupAPI gives: a scan that works (the prefix's ports are
// not devices of the Ports class there; the README says so).
TEST(SetupApiOfThePrefix, ScansWithoutFailing) {
    comlane::ResetState();
    uint32_t count = 77;
    ASSERT_EQ(LK_GetNumDevices(&count), LK_OK);
    std::printf("Wine's SetupAPI lists %u ports of the Ports class\n", count);
    for (uint32_t i = 0; i < count; ++i) {
        std::printf("  %s: %s\n", comlane::portTable[i].portName,
                    comlane::portTable[i].friendlyName);
    }
    comlane::ResetState();
}

} // namespace
