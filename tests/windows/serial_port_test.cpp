// --serial on Windows: the port names the serial link library lists (COM3),
// however the operator writes them, and the node named to the library.
#include "serial_port.h"

#include <gtest/gtest.h>

namespace pw::flash {
namespace {

TEST(WindowsSerialPort, NamesAndDevicePathsBecomeTheListedName) {
    const struct {
        std::string given;
        std::string name; // empty: refused
    } cases[] = {
        {"COM3", "COM3"},         {"com3", "COM3"}, {"\\\\.\\COM10", "COM10"},
        {"//./com10", "COM10"},   {"\\\\.\\", ""},  {"C:\\ports\\COM3", ""},
        {"\\\\server\\COM3", ""}, {"COM3:", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        std::string node;
        std::string error;
        EXPECT_EQ(PortNameOf(c.given, node, error), c.name);
        EXPECT_EQ(error.empty(), !c.name.empty()) << error;
        // The port is named to the library in the device namespace.
        EXPECT_EQ(node, c.name.empty() ? "" : "\\\\.\\" + c.name);
    }
}

// A library on a system too old to list its ports writes -1 as the count:
// nothing to walk through, not four billion indexes.
TEST(WindowsSerialPort, AListingIsWalkedOnlyAsFarAsItCanHold) {
    const struct {
        uint32_t written;
        uint32_t walked;
    } cases[] = {{0, 0}, {3, 3}, {50, 50}, {kMaxListedPorts + 1, kMaxListedPorts},
                 {0xFFFFFFFFu, 0}, {0x80000000u, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ListedPortCount(c.written), c.walked) << c.written;
    }
}

} // namespace
} // namespace pw::flash
