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

} // namespace
} // namespace pw::flash
