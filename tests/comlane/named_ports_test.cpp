// comlane's scan with COMLANE_PORTS: the named ports it lists after the
// system's (a fake sysfs tree with one USB port), the entries it leaves out
// with a debug line each, the 50-port table, and a listed pty opened through
// the family like any port.
#include "comlane_internal.h"
#include "command_process.h"
#include "debug_lines.h"
#include "fake_ports.h"
#include "lk/lk.h"
#include "named_ports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using comlanetest::FakePorts;
namespace fs = std::filesystem;

// The port name of a pty's side: its path in /dev.
std::string PortNameOf(const testutil::Terminal& pty) {
    return pty.side().substr(std::string("/dev/").size());
}

// TEXT with {pty}, {name}, {link}, {file}, {dir} and {dev} replaced.
class Placeholders {
  public:
    void Add(const std::string& key, const std::string& value) {
        pairs_.emplace_back("{" + key + "}", value);
    }
    std::string operator()(std::string text) const {
        for (const auto& [key, value] : pairs_) {
            for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
                text.replace(at, key.size(), value);
                at += value.size();
            }
        }
        return text;
    }

  private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};

class NamedPorts : public ::testing::Test {
  protected:
    void SetUp() override {
        comlane::ResetState();
        ASSERT_TRUE(pty.ok());
        tree.usbSerial("ttyUSB0", "FT232R USB UART", "ftdi_sio");
        const fs::path byId = tree.root() / "by-id";
        fs::create_directories(byId);
        fs::create_symlink(pty.side(), byId / "usb-Target_A1-if00");
        std::ofstream(tree.root() / "fw.hex") << ":00000001FF\n";
        text.Add("pty", pty.side());
        text.Add("name", PortNameOf(pty));
        text.Add("link", (byId / "usb-Target_A1-if00").string());
        text.Add("file", (tree.root() / "fw.hex").string());
        text.Add("dir", tree.root().string());
        text.Add("dev", tree.dev().string());
    }
    void TearDown() override {
        unsetenv(comlane::kNamedPortsVariable);
        comlane::ResetState();
    }

    // The product strings (without "~") of a scan with COMLANE_PORTS set to
    // LIST and the device folder DEVROOT.
    std::vector<std::string> scan(const std::string& list, const std::string& devRoot) {
        comlane::SetScanRoots(tree.sys().string(), devRoot);
        setenv(comlane::kNamedPortsVariable, list.c_str(), 1);
        uint32_t count = 0;
        EXPECT_EQ(LK_GetNumDevices(&count), LK_OK);
        std::vector<std::string> names;
        for (uint32_t i = 0; i < count; ++i) {
            char buffer[256] = {};
            EXPECT_EQ(LK_GetProductString(static_cast<int32_t>(i), buffer, 0), LK_OK);
            std::string name(buffer);
            EXPECT_EQ(name.back(), '~');
            names.push_back(name.substr(0, name.size() - 1));
        }
        return names;
    }

    FakePorts tree;
    testutil::Terminal pty; // the test holds the master side
    Placeholders text;
};

TEST_F(NamedPorts, ListedAfterTheSystemsPortsWhenTheyOpenAsTerminals) {
    struct Case {
        const char* what;
        const char* list;
        const char* devRoot;
        std::vector<std::string> listed;  // the ports after ttyUSB0
        std::vector<std::string> skipped; // "ENTRY skipped: REASON"
    };
    const Case cases[] = {
        {"a pty by its node", "{pty}", "/dev", {"{name}"}, {}},
        {"a pty through a link, as /dev/serial/by-id has them", "{link}", "/dev", {"{name}"}, {}},
        {"empty entries are none", "::{pty}:", "/dev", {"{name}"}, {}},
        {"one port named three times", "{pty}:{link}:{pty}", "/dev", {"{name}"}, {}},
        // A plain file stands for the system's port here: had the named pass
        // opened it, it would have been refused with a debug line.
        {"a port the system lists is left unopened", "{dev}/ttyUSB0", "{dev}", {}, {}},
        {"a missing path",
         "{dir}/gone:{pty}",
         "/dev",
         {"{name}"},
         {"{dir}/gone skipped: No such file or directory"}},
        {"a regular file",
         "{file}",
         "/dev",
         {},
         {"{file} skipped: {file} is not a serial line (Inappropriate ioctl for device)"}},
        {"a device that is no terminal",
         "/dev/null",
         "/dev",
         {},
         {"/dev/null skipped: /dev/null is not a serial line (Inappropriate ioctl for device)"}},
        {"a folder",
         "{dir}",
         "/dev",
         {},
         {"{dir} skipped: {dir} cannot be opened (Is a directory)"}},
        {"a terminal outside the device folder",
         "{pty}",
         "{dev}",
         {},
         {"{pty} skipped: {pty} is not in {dev}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::DebugLines debug;
        std::vector<std::string> expected{"ttyUSB0"};
        for (const std::string& name : c.listed) {
            expected.push_back(text(name));
        }
        EXPECT_EQ(scan(text(c.list), text(c.devRoot)), expected);
        std::vector<std::string> lines;
        for (const std::string& line : c.skipped) {
            lines.push_back("COMLANE_PORTS: " + text(line) + "\n");
        }
        EXPECT_EQ(debug.lines, lines);
    }
}

TEST_F(NamedPorts, APtyIsAPortLikeAnyOther) {
    ASSERT_EQ(scan(pty.side(), "/dev"), (std::vector<std::string>{"ttyUSB0", PortNameOf(pty)}));
    const comlane::PortRecord& record = comlane::portTable[1];
    EXPECT_STREQ(record.friendlyName, ("Named port (" + pty.side() + ")").c_str());
    EXPECT_STREQ(record.devicePath, pty.side().c_str());
    EXPECT_EQ(record.isUsb, 0);
    EXPECT_EQ(comlane::PortDevicePath(record.portName), pty.side());

    // Opened through the family: a byte written reaches the other side.
    LK_HANDLE handle = LK_INVALID_HANDLE;
    ASSERT_EQ(LK_Open(1, &handle), LK_OK);
    const uint8_t byte = 0x5A;
    uint32_t count = 0;
    EXPECT_EQ(LK_Write(handle, &byte, 1, &count, nullptr), LK_OK);
    EXPECT_EQ(count, 1u);
    uint8_t got = 0;
    EXPECT_EQ(read(pty.fd(), &got, 1), 1);
    EXPECT_EQ(got, byte);
    EXPECT_EQ(LK_Close(handle), LK_OK);
}

TEST_F(NamedPorts, TheTableHoldsFiftyPortsWithTheNamedOnes) {
    // 48 more system ports: 49 in all, room for one named port.
    for (int i = 1; i < comlane::PORT_TABLE_SIZE - 1; ++i) {
        tree.tty("ttyPW" + std::to_string(i),
                 tree.device("pnp0/00:" + std::to_string(i), "serial", "pnp"));
    }
    testutil::Terminal second;
    ASSERT_TRUE(second.ok());
    testutil::DebugLines debug;
    const std::vector<std::string> names = scan(pty.side() + ":" + second.side(), "/dev");
    ASSERT_EQ(names.size(), static_cast<size_t>(comlane::PORT_TABLE_SIZE));
    EXPECT_EQ(names.back(), PortNameOf(pty));
    EXPECT_EQ(debug.lines, std::vector<std::string>{"COMLANE_PORTS: " + second.side() +
                                                    " skipped: the port table is full\n"});
}

TEST(NamedPortList, AppendingKeepsWhatTheOperatorNamed) {
    struct Case {
        const char* list;
        const char* entry;
        const char* result;
    };
    const Case cases[] = {
        {"", "/dev/pts/3", "/dev/pts/3"},
        {"/dev/pts/1", "/dev/pts/3", "/dev/pts/1:/dev/pts/3"},
        {"/dev/pts/1:", "/dev/pts/3", "/dev/pts/1:/dev/pts/3"},
        {"/dev/pts/3:/dev/pts/1", "/dev/pts/3", "/dev/pts/3:/dev/pts/1"},
        {"/dev/pts/1", "", "/dev/pts/1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(comlane::AppendToPortList(c.list, c.entry), c.result)
            << c.list << " + " << c.entry;
    }
}

} // namespace
