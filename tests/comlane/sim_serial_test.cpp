// The bootloader protocol over a serial line: the programmer's protocol layer
// and comlane on one side of a pty, pagewright-sim serving the bootloader on
// the other. comlane finds the line as the one port of a fake sysfs tree whose
// /dev node leads to the pty.
#include "box_recorder.h"
#include "comlane_internal.h"
#include "fake_ports.h"
#include "link/locked_link.h"
#include "lk/lk.h"
#include "page_exchange.h"
#include "protocol/crc16.h"
#include "protocol/protocol.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// comlane has no address step; the link layer still names it. Nothing on a
// serial line may call it.
extern "C" LK_STATUS LK_SetIpAddress(int32_t, const char*) {
    ADD_FAILURE() << "LK_SetIpAddress called on a serial link";
    return LK_BAD_ADDRESS_TEXT;
}

namespace {

using comlanetest::FakePorts;

// Two ptys whose master sides are joined by a relay thread, like two serial
// ports wired together with a null-modem cable: what is written to one slave
// is read from the other.
class NullModem {
  public:
    NullModem() {
        for (Side& side : sides_) {
            side.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (side.master < 0 || grantpt(side.master) != 0 || unlockpt(side.master) != 0) {
                ADD_FAILURE() << "pty: " << std::strerror(errno);
                return;
            }
            side.slave = ptsname(side.master);
            // Keep each line up while the ends come and go.
            side.keepOpen = open(side.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
        if (pipe2(stop_, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        relay_ = std::thread([this] { relay(); });
    }
    ~NullModem() {
        if (relay_.joinable()) {
            char c = 0;
            (void)!write(stop_[1], &c, 1);
            relay_.join();
        }
        for (int fd : {stop_[0], stop_[1], sides_[0].master, sides_[1].master, sides_[0].keepOpen,
                       sides_[1].keepOpen}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    NullModem(const NullModem&) = delete;
    NullModem& operator=(const NullModem&) = delete;

    const std::string& end(int which) const { return sides_[which].slave; }

  private:
    struct Side {
        int master = -1;
        int keepOpen = -1;
        std::string slave;
    };

    void relay() {
        for (;;) {
            pollfd watch[3] = {{sides_[0].master, POLLIN, 0},
                               {sides_[1].master, POLLIN, 0},
                               {stop_[0], POLLIN, 0}};
            if (poll(watch, 3, -1) < 0 && errno != EINTR) {
                return;
            }
            if (watch[2].revents != 0) {
                return;
            }
            for (int from = 0; from < 2; ++from) {
                if ((watch[from].revents & POLLIN) == 0) {
                    continue;
                }
                uint8_t buffer[1024];
                ssize_t got = read(sides_[from].master, buffer, sizeof buffer);
                for (ssize_t done = 0; got > 0 && done < got;) {
                    ssize_t put = write(sides_[1 - from].master, buffer + done, got - done);
                    if (put <= 0) {
                        break;
                    }
                    done += put;
                }
            }
        }
    }

    Side sides_[2];
    int stop_[2] = {-1, -1};
    std::thread relay_;
};

// How the simulator's line is made: its own pty, or one end of a null modem.
enum class Hookup { SimulatorPty, NullModem };

class ProtocolOverSerial : public ::testing::TestWithParam<Hookup> {
  protected:
    void SetUp() override {
        comlane::ResetState();
        image.fill(0xFF);
    }
    void TearDown() override {
        if (handle != LK_INVALID_HANDLE) {
            pw::LockedClose(handle);
        }
        comlane::ResetState();
    }

    // Starts the simulator and connects to it the way the programmer does.
    void connect(std::vector<std::string> simOptions) {
        std::vector<std::string> args{"--flash-out", (tree.root() / "flash.bin").string()};
        if (GetParam() == Hookup::NullModem) {
            modem = std::make_unique<NullModem>();
            args.insert(args.end(), {"--serial", modem->end(0)});
        } else {
            args.push_back("--serial-pty");
        }
        args.insert(args.end(), simOptions.begin(), simOptions.end());
        sim = std::make_unique<testutil::SimProcess>(std::move(args));
        ASSERT_TRUE(sim->ready()) << sim->Stderr();
        ASSERT_FALSE(sim->ptyPath().empty());
        const std::string ourLine = modem ? modem->end(1) : sim->ptyPath();
        tree.usbSerial("ttyUSB0", "Simulated target", "ftdi_sio", ourLine);
        uint32_t count = 0;
        ASSERT_EQ(pw::LockedGetNumDevices(&count), LK_OK);
        ASSERT_EQ(count, 1u);
        char product[500] = {};
        ASSERT_EQ(pw::LockedGetProductString(0, product, 2), LK_OK);
        EXPECT_STREQ(product, "ttyUSB0~");
        ASSERT_EQ(pw::LockedOpen(0, &handle), LK_OK);
        ASSERT_EQ(pw::LockedFlushBuffers(handle, 1, 1), LK_OK);
    }

    std::vector<uint8_t> flashAfterStop() {
        // The simulator writes its flash on the way out.
        EXPECT_EQ(sim->Terminate(), 0) << sim->Stderr();
        std::ifstream file(tree.root() / "flash.bin", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
    }

    FakePorts tree;
    std::unique_ptr<NullModem> modem;
    std::unique_ptr<testutil::SimProcess> sim;
    LK_HANDLE handle = LK_INVALID_HANDLE;
    testutil::BoxRecorder boxes;
    testutil::FlashArray image{};
};

TEST_P(ProtocolOverSerial, IdentifiesUnlocksWritesAPageAndVerifiesItsCrc) {
    connect({"--mode", "bootloader", "--device-code", "0x83", "--reserved", "1,2,3,4"});

    pw::DeviceInfo info;
    ASSERT_TRUE(pw::GetDeviceInfo(handle, info));
    EXPECT_EQ(info.deviceCode, 0x83);
    EXPECT_EQ(std::vector<uint8_t>(info.reserved, info.reserved + 4),
              (std::vector<uint8_t>{1, 2, 3, 4}));

    const uint8_t page = 10;
    testutil::FillPage(image, page);
    testutil::WritePageVerified(handle, image, page);
    EXPECT_EQ(boxes.Lines(), std::vector<std::string>{});

    // Every byte of the 514-byte frames arrived unchanged.
    std::vector<uint8_t> flash = flashAfterStop();
    ASSERT_EQ(flash.size(), pw::kFlashImageSize);
    auto pageStart = [](uint8_t number) { return number * pw::kPageSize; };
    EXPECT_TRUE(std::equal(image.begin() + pageStart(page), image.begin() + pageStart(page + 1),
                           flash.begin() + pageStart(page)));
    EXPECT_EQ(flash[pageStart(page + 1)], 0xFF);
}

TEST_P(ProtocolOverSerial, AWrongCrcFromTheTargetIsSeen) {
    connect({"--mode", "bootloader", "--corrupt-crc", "12"});
    ASSERT_TRUE(pw::SetFlashKeys(handle, pw::kFlashUnlockKey0, pw::kFlashUnlockKey1));
    testutil::FillPage(image, 12);
    int32_t deviceCrc = pw::kCrcNotReceived;
    ASSERT_TRUE(pw::WritePage(handle, image, 12, deviceCrc));
    EXPECT_NE(deviceCrc, pw::kCrcNotReceived); // a CRC arrived
    EXPECT_FALSE(pw::CrcMatches(deviceCrc, pw::PageCrc(image, 12)));
}

INSTANTIATE_TEST_SUITE_P(Lines, ProtocolOverSerial,
                         ::testing::Values(Hookup::SimulatorPty, Hookup::NullModem),
                         [](const ::testing::TestParamInfo<Hookup>& info) {
                             return info.param == Hookup::NullModem ? "NullModem" : "SimulatorPty";
                         });

} // namespace
