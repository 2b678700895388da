// comlane's device list: which ports of a fake sysfs tree count, in which
// order, and what their records and product strings hold.
#include "comlane_internal.h"
#include "fake_ports.h"
#include "lk/lk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using comlanetest::FakePorts;

class PortScan : public ::testing::Test {
  protected:
    void SetUp() override { comlane::ResetState(); }
    void TearDown() override { comlane::ResetState(); }

    // A port on a PC's serial controller, as older kernels show it.
    void pnpPort(const std::string& name, const std::string& pnpId) {
        tree.tty(name, tree.device("pnp0/" + pnpId, "serial", "pnp"));
    }

    uint32_t enumerate() {
        uint32_t count = 12345;
        EXPECT_EQ(LK_GetNumDevices(&count), LK_OK);
        return count;
    }

    std::vector<std::string> productStrings(uint32_t count) {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < count; ++i) {
            char buffer[256];
            EXPECT_EQ(LK_GetProductString(static_cast<int32_t>(i), buffer, 0), LK_OK);
            names.emplace_back(buffer);
        }
        return names;
    }

    FakePorts tree;
};

TEST_F(PortScan, CountsOnlyPortsWithRealDeviceNameAndDescriptionInNameOrder) {
    pnpPort("ttyS10", "00:02");
    pnpPort("ttyS2", "00:01");
    // A virtual terminal and a pty have no device behind them.
    tree.tty("tty1", {});
    tree.tty("ptmx", {});
    // A device with no driver bound has no description (and no driver name
    // to make a friendly name of).
    tree.tty("ttyS3", tree.device("pnp0/00:03", "", "pnp"));
    // A USB port with a product string but no driver: no description.
    tree.usbSerial("ttyUSB1", "FT232R USB UART", "");
    // A legacy 8250 port whose node does not answer with a known UART type.
    tree.tty("ttyS4", tree.device("platform/serial8250", "serial8250", "platform"));
    // A device link that leads nowhere.
    tree.tty("ttyS5", tree.sys() / "devices/gone");
    std::filesystem::remove(tree.sys() / "devices/gone");

    ASSERT_EQ(enumerate(), 2u);
    EXPECT_EQ(comlane::portCount, 2);
    EXPECT_EQ(productStrings(2), (std::vector<std::string>{"ttyS2~", "ttyS10~"}));

    const comlane::PortRecord& first = comlane::portTable[0];
    EXPECT_STREQ(first.portName, "ttyS2");
    EXPECT_STREQ(first.friendlyName, "serial (ttyS2)");
    EXPECT_STREQ(first.deviceDescription, "serial");
    EXPECT_EQ(first.isUsb, 0);
    std::string devicePath = std::filesystem::canonical(tree.sys() / "devices/pnp0/00:01");
    EXPECT_EQ(std::string(first.devicePath), devicePath);

    // Beyond the count, and below zero: no such device, buffer untouched.
    for (int32_t index : {2, 3, -1, -2147483647 - 1}) {
        char buffer[8] = "unset";
        EXPECT_EQ(LK_GetProductString(index, buffer, 0), LK_NO_SUCH_DEVICE) << index;
        EXPECT_STREQ(buffer, "unset");
    }
}

TEST_F(PortScan, UsbPortsAreNamedAfterTheirProduct) {
    tree.usbSerial("ttyUSB0", "FT232R USB UART", "ftdi_sio");
    // An ACM modem: the tty's device is the USB interface itself.
    std::string bus = "pci0000:00/0000:00:14.0/usb1";
    tree.usbDevice(bus, "xHCI Host Controller");
    tree.usbDevice(bus + "/1-2", "Pico");
    tree.tty("ttyACM0", tree.device(bus + "/1-2/1-2:1.0", "cdc_acm", "usb"));
    // A USB adapter that reports no product string falls back to its driver.
    tree.usbSerial("ttyUSB3", "", "ch341-uart");

    ASSERT_EQ(enumerate(), 3u);
    EXPECT_EQ(productStrings(3), (std::vector<std::string>{"ttyACM0~", "ttyUSB0~", "ttyUSB3~"}));
    struct Expected {
        const char* friendly;
        const char* description;
    };
    const Expected expected[] = {{"Pico (ttyACM0)", "cdc_acm"},
                                 {"FT232R USB UART (ttyUSB0)", "ftdi_sio"},
                                 {"ch341-uart (ttyUSB3)", "ch341-uart"}};
    for (int i = 0; i < 3; ++i) {
        const comlane::PortRecord& record = comlane::portTable[i];
        EXPECT_STREQ(record.friendlyName, expected[i].friendly);
        EXPECT_STREQ(record.deviceDescription, expected[i].description);
        EXPECT_EQ(record.isUsb, 1) << record.portName;
    }
}

TEST_F(PortScan, SerialCorePortDevicesAreLookedThrough) {
    // Newer kernels: tty -> serial core port -> controller -> hardware.
    tree.device("pnp0/00:00", "serial", "pnp");
    tree.device("pnp0/00:00/00:00:0", "ctrl", "serial-base");
    tree.tty("ttyS0", tree.device("pnp0/00:00/00:00:0/00:00:0.0", "port", "serial-base"));
    // The same layout below the legacy 8250 platform device: skipped unless
    // its node reports a known UART, which a plain file never does.
    tree.device("platform/serial8250", "serial8250", "platform");
    tree.device("platform/serial8250/serial8250:0", "ctrl", "serial-base");
    tree.tty("ttyS1",
             tree.device("platform/serial8250/serial8250:0/serial8250:0.1", "port", "serial-base"));

    ASSERT_EQ(enumerate(), 1u);
    EXPECT_STREQ(comlane::portTable[0].portName, "ttyS0");
    EXPECT_STREQ(comlane::portTable[0].friendlyName, "serial (ttyS0)");
    EXPECT_STREQ(comlane::portTable[0].deviceDescription, "serial");
    EXPECT_EQ(comlane::portTable[0].isUsb, 0);
}

TEST_F(PortScan, TableHoldsFiftyPortsAndDropsTheRest) {
    for (int i = 0; i <= 50; ++i) {
        pnpPort("ttyS" + std::to_string(i), "00:" + std::to_string(i));
    }
    ASSERT_EQ(enumerate(), 50u);
    EXPECT_STREQ(comlane::portTable[0].portName, "ttyS0");
    EXPECT_STREQ(comlane::portTable[9].portName, "ttyS9");
    EXPECT_STREQ(comlane::portTable[10].portName, "ttyS10");
    EXPECT_STREQ(comlane::portTable[49].portName, "ttyS49");
    char buffer[256];
    EXPECT_EQ(LK_GetProductString(50, buffer, 0), LK_NO_SUCH_DEVICE);
}

TEST_F(PortScan, EachScanStartsAfreshAndAFailedScanKeepsTheCount) {
    pnpPort("ttyS1", "00:01");
    pnpPort("ttyS2", "00:02");
    ASSERT_EQ(enumerate(), 2u);
    std::filesystem::remove_all(tree.sys() / "class/tty/ttyS1");
    ASSERT_EQ(enumerate(), 1u);
    EXPECT_EQ(productStrings(1), std::vector<std::string>{"ttyS2~"});

    // No tty class at all: the registry cannot be read.
    std::filesystem::remove_all(tree.sys() / "class/tty");
    uint32_t count = 777;
    EXPECT_EQ(LK_GetNumDevices(&count), LK_TRANSPORT_FAILED);
    EXPECT_EQ(count, 777u);
    EXPECT_EQ(comlane::portCount, 1);
}

TEST_F(PortScan, PortNamesLeaveRoomForTheTildeInA256ByteBuffer) {
    std::string longest(comlane::PORT_NAME_MAX, 'a');
    std::string tooLong(comlane::PORT_NAME_MAX + 1, 'b');
    tree.tty(longest, tree.device("pnp0/00:01", "serial", "pnp"));
    tree.tty(tooLong, tree.device("pnp0/00:02", "serial", "pnp"));
    ASSERT_EQ(enumerate(), 1u);

    char buffer[257];
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(LK_GetProductString(0, buffer, 0), LK_OK);
    EXPECT_EQ(std::string(buffer), longest + "~");
    EXPECT_EQ(buffer[256], 'x'); // nothing written past 256 bytes
    // The friendly name is cut to its field, still terminated.
    EXPECT_EQ(std::strlen(comlane::portTable[0].friendlyName), 255u);
}

TEST(NaturalOrder, ReadsDigitRunsAsNumbers) {
    const std::pair<const char*, const char*> ordered[] = {
        {"ttyS2", "ttyS10"},     {"ttyS9", "ttyS10"},   {"ttyACM0", "ttyS0"}, {"ttyS1", "ttyS1a"},
        {"ttyUSB2", "ttyUSB11"}, {"ttyS", "ttyS0"},     {"ttyS01", "ttyS1"},  {"ttyS1", "ttyS002"},
        {"a1b2", "a1b10"},       {"ttyAMA0", "ttyAMA1"}};
    for (const auto& [before, after] : ordered) {
        EXPECT_TRUE(comlane::NaturalLess(before, after)) << before << " < " << after;
        EXPECT_FALSE(comlane::NaturalLess(after, before)) << after << " < " << before;
    }
    EXPECT_FALSE(comlane::NaturalLess("ttyS3", "ttyS3"));
}

} // namespace
