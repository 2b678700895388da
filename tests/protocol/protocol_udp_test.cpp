// A few commands over real UDP: the core linked with udplane, talking to a
// pagewright-sim child process on its own loopback address 127.41.0.N.
#include "box_recorder.h"
#include "link/locked_link.h"
#include "platform/kernel.h"
#include "protocol/protocol.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Each test starts its own simulator. TearDown closes any open handle and fails the test if any
// message box was shown.
class ProtocolUdpTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (handle != LK_INVALID_HANDLE) {
            pw::LockedClose(handle);
        }
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    }

    // Opens the link to the simulator at ADDRESS as the programmer does.
    void Open(const char* address) {
        uint32_t devices = 0;
        // The device count is read first, then device 0's address is set, and only then is the
        // link opened, in that order.
        ASSERT_EQ(pw::LockedGetNumDevices(&devices), LK_OK);
        ASSERT_EQ(pw::LockedSetIpAddress(0, address), LK_OK);
        ASSERT_EQ(pw::LockedOpen(0, &handle), LK_OK);
        ASSERT_NE(handle, LK_INVALID_HANDLE);
    }

    static std::array<uint8_t, pw::kFlashImageSize> Image() {
        std::array<uint8_t, pw::kFlashImageSize> image;
        for (size_t i = 0; i < image.size(); ++i) {
            // i >> 10 is the page index, so each 1024-byte page is XORed with its own number and
            // no two pages look alike.
            image[i] = static_cast<uint8_t>((i * 31) ^ (i >> 10));
        }
        return image;
    }

    // Debug output is dropped so that it does not clutter the test log.
    pw::ScopedDebugSink quiet{[](std::string_view) {}};
    testutil::BoxRecorder boxes;
    LK_HANDLE handle = LK_INVALID_HANDLE;
};

TEST_F(ProtocolUdpTest, IdentifiesUnlocksAndWritesAVerifiedPage) {
    testutil::SimProcess sim({"--address", "127.41.0.1", "--mode", "bootloader", "--device-code",
                              "0x83", "--reserved", "1,2,3,4"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    Open("127.41.0.1");

    pw::DeviceInfo info;
    ASSERT_TRUE(pw::GetDeviceInfo(handle, info));
    EXPECT_EQ(info.deviceCode, 0x83);
    EXPECT_EQ(std::vector<uint8_t>(info.reserved, info.reserved + 4),
              (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(info.validationSignature, 0xFFFFu); // erased flash, no signature

    ASSERT_TRUE(pw::SetFlashKeys(handle, pw::kFlashUnlockKey0, pw::kFlashUnlockKey1));
    const auto image = Image();
    // Two pages are written, and each CRC the simulator returns must match the CRC computed
    // locally from the image.
    for (uint8_t page : {uint8_t{9}, uint8_t{62}}) {
        int32_t crc = pw::kCrcNotReceived;
        ASSERT_TRUE(pw::WritePage(handle, image, page, crc)) << int(page);
        EXPECT_TRUE(pw::CrcMatches(crc, pw::PageCrc(image, page))) << int(page);
    }
    // The signature is erased first, then written; reading the device information again must show
    // kValidationSignature.
    ASSERT_TRUE(pw::EraseSignature(handle));
    ASSERT_TRUE(pw::WriteSignature(handle));
    ASSERT_TRUE(pw::GetDeviceInfo(handle, info));
    EXPECT_EQ(info.validationSignature, pw::kValidationSignature);
    EXPECT_TRUE(pw::SetFlashKeys(handle, pw::kFlashLockKey0, pw::kFlashLockKey1));
}

TEST_F(ProtocolUdpTest, AWrongPageCrcIsDeliveredAsItCame) {
    testutil::SimProcess sim(
        {"--address", "127.41.0.2", "--mode", "bootloader", "--corrupt-crc", "12"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    Open("127.41.0.2");

    ASSERT_TRUE(pw::SetFlashKeys(handle, pw::kFlashUnlockKey0, pw::kFlashUnlockKey1));
    const auto image = Image();
    int32_t crc = pw::kCrcNotReceived;
    ASSERT_TRUE(pw::WritePage(handle, image, 12, crc));
    // A CRC did arrive, yet WritePage still returns true: checking that CRC against the image is
    // left to CrcMatches.
    EXPECT_NE(crc, pw::kCrcNotReceived);
    EXPECT_FALSE(pw::CrcMatches(crc, pw::PageCrc(image, 12)));
}

TEST_F(ProtocolUdpTest, ARefusedCommandFailsWithoutAMessage) {
    testutil::SimProcess sim(
        {"--address", "127.41.0.3", "--mode", "bootloader", "--force-ack", "0x07=0x03"});
    ASSERT_TRUE(sim.ready()) << sim.Stderr();
    Open("127.41.0.3");

    // The unlock is acknowledged normally; only command 0x07 gets the forced reply.
    ASSERT_TRUE(pw::SetFlashKeys(handle, pw::kFlashUnlockKey0, pw::kFlashUnlockKey1));
    EXPECT_FALSE(pw::WriteSignature(handle));
    // ResetDevice succeeds because it does not wait for any reply.
    EXPECT_TRUE(pw::ResetDevice(handle));
}

} // namespace
