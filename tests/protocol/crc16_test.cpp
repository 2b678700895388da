// CRC-16/KERMIT, the page checksum.
#include "protocol/crc16.h"
#include "target.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

TEST(Crc16, CheckValues) {
    const char* digits = "123456789";
    const std::span<const uint8_t> nine(reinterpret_cast<const uint8_t*>(digits), 9);
    // 0x2189 is the published CRC-16/KERMIT check value for the ASCII digits "123456789".
    EXPECT_EQ(pw::Crc16(nine), 0x2189);

    uint16_t stepwise = 0;
    for (uint8_t byte : nine) {
        // Feeding the bytes one at a time from 0 gives the same result, so Crc16 starts from 0
        // too.
        stepwise = pw::Crc16Update(stepwise, byte);
    }
    EXPECT_EQ(stepwise, 0x2189);

    static_assert(pw::Crc16Update(0, 0) == 0);
    // The single bit 0x80 from 0 yields 0x8408, the reflected polynomial, which a constant
    // expression can check.
    static_assert(pw::Crc16Update(0, 0x80) == 0x8408);
    EXPECT_EQ(pw::Crc16({}), 0);
}

TEST(Crc16, PageCrcCoversExactlyTheOnePage) {
    std::array<uint8_t, pw::kFlashImageSize> image;
    image.fill(0xFF);
    // Pages are 1024 bytes, so page 10 covers bytes 10240 to 11263; any all-0xFF page gives
    // 0x2103.
    EXPECT_EQ(pw::PageCrc(image, 10), 0x2103);
    EXPECT_EQ(pw::PageCrc(image, 127), 0x2103);

    // A byte just outside page 10 on either side changes nothing; one inside does.
    image[10 * 1024 - 1] = 0;
    image[11 * 1024] = 0;
    EXPECT_EQ(pw::PageCrc(image, 10), 0x2103);
    image[10 * 1024] = 0;
    EXPECT_NE(pw::PageCrc(image, 10), 0x2103);
    image[10 * 1024] = 0xFF;
    image[11 * 1024 - 1] = 0xFE;
    EXPECT_NE(pw::PageCrc(image, 10), 0x2103);

    // A page number past the image gives 0.
    EXPECT_EQ(pw::PageCrc(image, 200), 0);
}

TEST(Crc16, AgreesWithTheSimulatedTarget) {
    // A fixed seed keeps the 50 random pages the same on every run.
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(1024);
    for (int round = 0; round < 50; ++round) {
        for (auto& byte : bytes) {
            byte = static_cast<uint8_t>(random());
        }
        ASSERT_EQ(pw::Crc16(bytes), pwsim::Target::Crc16Kermit(bytes));
    }
}

} // namespace
