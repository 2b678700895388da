// The simulated target's core, driven through its API (no sockets).
#include "target.h"
#include "target_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pwsim::Mode;
using pwsim::Options;
using pwsim::Reply;
using pwsim::Target;
using pwsim::TranscriptLog;
using simtest::Bytes;
using simtest::HalfFrame;
using simtest::Units;

// Unlike the fill overload, takes any data, so the frame is 2 + data.size() bytes and can also be
// too long or too short.
Bytes HalfFrame(uint8_t half, const Bytes& data) {
    Bytes frame(2 + data.size());
    frame[0] = 0x03;
    frame[1] = half;
    std::copy(data.begin(), data.end(), frame.begin() + 2);
    return frame;
}

// Forces the bootloader whatever the flash holds; the default code 0x85 has 126 as its last page.
Options BootloaderOptions(uint8_t deviceCode = 0x85) {
    Options options;
    options.deviceCode = deviceCode;
    options.startMode = Mode::Bootloader;
    return options;
}

// A target in bootloader mode with writing armed.
class ArmedTarget : public ::testing::Test {
  protected:
    // Every test of this fixture starts with the keys sent once and acknowledged with 00, so
    // writing is armed.
    explicit ArmedTarget(Options options = BootloaderOptions()) : target(options) {
        EXPECT_EQ(Send({0x06, 0xA5, 0xF1}), (std::vector<Bytes>{{0x00}}));
    }
    // Compares replies as the list of units Units makes of HandleRequest's result, one per
    // datagram.
    std::vector<Bytes> Send(const Bytes& frame) { return Units(target.HandleRequest(frame)); }
    uint8_t FlashAt(uint32_t address) const { return target.Flash()[address]; }

    Target target;
};

// One unit of 0x00 is an accepted request; one unit of 0x01 a refused one.
const std::vector<Bytes> kDone{{0x00}};
const std::vector<Bytes> kRefused{{0x01}};

// The models' last pages (the signature page), written out here once more on
// purpose: the programmer and the simulator both take them from one table, so
// only a test that states them catches a wrong entry.
TEST(SimTarget, LastPageOfEachModelAndOfAnUnknownCode) {
    // Codes 0x81 and 0x82 end at page 29, 0x83 at 62, 0x84 at 124, 0x85 at 126; every other code
    // tried, at either end of the range, gets 127.
    const std::pair<uint8_t, uint8_t> cases[] = {
        {0x81, 29},  {0x82, 29},  {0x83, 62},  {0x84, 124}, {0x85, 126},
        {0x80, 127}, {0x86, 127}, {0x00, 127}, {0xFF, 127},
    };
    for (const auto& [code, lastPage] : cases) {
        EXPECT_EQ(Target::LastPageFor(code), lastPage) << std::hex << int{code};
    }
}

// 0x2189 is the standard CRC-16/KERMIT check value for "123456789"; 0x2103 is a blank 1024-byte
// page; empty input returns the start value 0.
TEST(Crc16Kermit, MatchesKnownValues) {
    const std::string digits = "123456789";
    EXPECT_EQ(Target::Crc16Kermit(Bytes(digits.begin(), digits.end())), 0x2189);
    EXPECT_EQ(Target::Crc16Kermit(Bytes(1024, 0xFF)), 0x2103);
    EXPECT_EQ(Target::Crc16Kermit(Bytes{}), 0x0000);
}

TEST(FrameLength, KnownAndUnknownCommands) {
    // Lengths include the command byte, so 0x03 is 1 + 1 + 512 = 514; 0 marks commands with no
    // known length (0x04, 0x09 and up).
    const std::vector<std::pair<uint8_t, size_t>> cases{
        {0x00, 1}, {0x01, 2}, {0x02, 1}, {0x03, 514}, {0x04, 0}, {0x05, 1},
        {0x06, 3}, {0x07, 3}, {0x08, 1}, {0x09, 0},   {0x80, 0}, {0xFF, 0}};
    for (auto [command, length] : cases) {
        EXPECT_EQ(Target::FrameLength(command), length) << "command " << int(command);
    }
}

// Bytes print as uppercase hex separated by spaces; a half-page frame shows its command and half
// number and "+N" for the other bytes, even when N is 1, and a bare "03 00" shows no count. The
// empty request gives an empty line.
TEST(Transcript, OneLinePerRequestInUppercaseHex) {
    Target target(BootloaderOptions());
    TranscriptLog log(target);
    target.HandleRequest(Bytes{0x06, 0xA5, 0xF1});
    target.HandleRequest(Bytes{0x01, 0x1D});
    target.HandleRequest(HalfFrame(1, 0xAB));
    target.HandleRequest(Bytes{0x00});
    target.HandleRequest(Bytes{});
    target.HandleRequest(Bytes{0x03, 0x00, 0x11}); // too short, still a half-page frame
    target.HandleRequest(Bytes{0x03, 0x00});
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"06 A5 F1", "01 1D", "03 01 +512", "00", "",
                                                     "03 00 +1", "03 00"}));
}

TEST(Transcript, RecordsRequestsThatGetNoAnswer) {
    Options options;
    options.startMode = Mode::Firmware;
    Target target(options);
    TranscriptLog log(target);
    // The firmware answers nothing, yet the request is still logged, and RequestCount stays 0.
    EXPECT_TRUE(target.HandleRequest(Bytes{0x00}).empty());
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"00"});
    EXPECT_EQ(target.RequestCount(), 0u);
}

// A long frame that is not a half-page frame shows its first bytes and how
// many more there were; a half-page frame of any length shows two.
TEST(Transcript, LongFramesAreCutToAShortLine) {
    // 24 bytes of 04: the number of bytes the line shows, kTranscriptShownBytes.
    const std::string first24 =
        "04 04 04 04 04 04 04 04 04 04 04 04 04 04 04 04 04 04 04 04 04 04 04 04";
    const struct {
        Bytes frame;
        std::string line;
    } cases[] = {
        {Bytes(pwsim::kTranscriptShownBytes, 0x04), first24},
        {Bytes(pwsim::kTranscriptShownBytes + 1, 0x04), first24 + " +1"},
        {Bytes(65507, 0x04), first24 + " +65483"},
        {[] {
             Bytes frame(65507, 0x00);
             frame[0] = 0x03;
             frame[1] = 0x01;
             return frame;
         }(),
         "03 01 +65505"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Target::TranscriptLine(c.frame), c.line) << c.frame.size();
    }
}

// Without a log nothing is kept; a bounded log keeps the newest lines.
TEST(Transcript, ALogKeepsWhatItIsToldToKeep) {
    Target target(BootloaderOptions());
    target.HandleRequest(Bytes{0x00}); // before any log: goes nowhere
    {
        // Keeps two lines but counts all: pages 0x0A to 0x0E make 5 requests, of which 0D and 0E
        // are kept.
        TranscriptLog lastTwo(target, 2);
        for (uint8_t page = 10; page < 15; ++page) {
            target.HandleRequest(Bytes{0x01, page});
        }
        EXPECT_EQ(lastTwo.Lines(), (std::vector<std::string>{"01 0D", "01 0E"}));
        EXPECT_EQ(lastTwo.Count(), 5u);
    }
    // The bounded log was destroyed at the end of the block, so the target must no longer hold on
    // to it.
    target.HandleRequest(Bytes{0x00}); // the log has gone: must not be called
    TranscriptLog all(target);
    target.HandleRequest(Bytes{0x02});
    EXPECT_EQ(all.Lines(), std::vector<std::string>{"02"});
}

TEST(DeviceInfo, ReportsReservedVersionSignatureAndCode) {
    Options options = BootloaderOptions(0x83);
    // The info reply holds the reserved bytes, then the flash bytes at 0x24AC and 0x24AD, then the
    // signature with the byte at offset 1023 first, then the code.
    options.reserved = {0x01, 0x02, 0x03, 0x04};
    std::vector<uint8_t> flash(pwsim::kFlashSize, 0xFF);
    flash[0x24AC] = 0x05;
    flash[0x24AD] = 0x06;
    flash[62 * 1024 + 1022] = 0xC2; // lower signature address of page 62
    flash[62 * 1024 + 1023] = 0x3D;
    Target target(options, flash);
    EXPECT_EQ(Units(target.HandleRequest(Bytes{0x00})),
              (std::vector<Bytes>{{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x3D, 0xC2, 0x83}}));
}

TEST(DeviceInfo, LastPageFollowsTheDeviceCodeTable) {
    struct Case {
        uint8_t code;
        uint8_t lastPage;
    };
    const Case cases[] = {{0x81, 29},  {0x82, 29},  {0x83, 62},  {0x84, 124},
                          {0x85, 126}, {0x80, 127}, {0x86, 127}, {0x00, 127}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "device code " << int(c.code));
        Target target(BootloaderOptions(c.code));
        EXPECT_EQ(target.LastPage(), c.lastPage);
        // The signature lands in the last two bytes of that page.
        target.HandleRequest(Bytes{0x06, 0xA5, 0xF1});
        EXPECT_EQ(Units(target.HandleRequest(Bytes{0x07, 0xC2, 0x3D})), kDone);
        EXPECT_EQ(target.Flash()[c.lastPage * 1024u + 1022], 0xC2);
        EXPECT_EQ(target.Flash()[c.lastPage * 1024u + 1023], 0x3D);
        const auto info = Units(target.HandleRequest(Bytes{0x00}));
        ASSERT_EQ(info.size(), 1u);
        EXPECT_EQ(info[0][8], c.code);
        EXPECT_EQ(info[0][6] * 256 + info[0][7], 0x3DC2);
    }
}

// Any other 06 pair is still acknowledged with 00 but disarms, after which erase, half writes,
// signature write and signature erase are refused.
TEST_F(ArmedTarget, KeysArmAndAnyOtherPairDisarms) {
    EXPECT_TRUE(target.KeysArmed());
    EXPECT_EQ(Send({0x01, 0x0A}), kDone);
    EXPECT_EQ(Send({0x02}), kDone);
    const Bytes otherPairs[] = {{0x06, 0x00, 0x00}, {0x06, 0xF1, 0xA5}, {0x06, 0xA5, 0x00}};
    for (const Bytes& pair : otherPairs) {
        EXPECT_EQ(Send({0x06, 0xA5, 0xF1}), kDone);
        EXPECT_EQ(Send(pair), kDone) << "an acknowledged disarm";
        EXPECT_FALSE(target.KeysArmed());
        EXPECT_EQ(Send({0x02}), kRefused);
        EXPECT_EQ(Send(HalfFrame(0, 0x00)), kRefused);
        EXPECT_EQ(Send({0x07, 0xC2, 0x3D}), kRefused);
        EXPECT_EQ(Send({0x08}), kRefused);
    }
    // Nothing reached the flash while disarmed.
    EXPECT_EQ(target.FlashOperationCount(), 1u);
    EXPECT_EQ(target.Flash(), std::vector<uint8_t>(pwsim::kFlashSize, 0xFF));
}

TEST_F(ArmedTarget, BootloaderPagesAreNeverErasedOrWritten) {
    // Selecting pages 0, 1 and 8 is accepted but erasing or writing them is refused, and refused
    // operations are not counted; page 9 is accepted.
    for (uint8_t page : {0, 1, 8}) {
        SCOPED_TRACE(testing::Message() << "page " << int(page));
        EXPECT_EQ(Send({0x01, page}), kDone) << "selecting is allowed";
        EXPECT_EQ(Send({0x02}), kRefused);
        EXPECT_EQ(Send(HalfFrame(0, 0x00)), kRefused);
        EXPECT_EQ(Send(HalfFrame(1, 0x00)), kRefused);
    }
    EXPECT_EQ(target.FlashOperationCount(), 0u);
    EXPECT_EQ(Send({0x01, 0x09}), kDone);
    EXPECT_EQ(Send({0x02}), kDone);
}

TEST_F(ArmedTarget, MalformedFramesAndUnknownCommandsAreRefused) {
    const Bytes cases[] = {
        {},                 // empty datagram
        {0x04},             // the unused code
        {0x09},             // above the command set
        {0xFF, 0x00},       //
        {0x00, 0x00},       // GetDeviceInfo too long
        {0x01},             // SetPage without a page
        {0x01, 0x80},       // page above 127
        {0x01, 0xFF},       //
        {0x01, 0x0A, 0x00}, // SetPage too long
        {0x02, 0x00},       // ErasePage too long
        {0x03, 0x00},       // half-page without data
        {0x05, 0x00},       // ResetDevice too long
        {0x06, 0xA5},       // keys too short
        {0x07, 0xC2},       // signature too short
        {0x08, 0x00},       // EraseSignature too long
    };
    for (const Bytes& frame : cases) {
        EXPECT_EQ(Send(frame), kRefused) << Target::TranscriptLine(frame);
    }
    // 515 and 513 bytes are both refused: a half frame must be exactly 514 bytes.
    Bytes longHalf = HalfFrame(0, 0x00);
    longHalf.push_back(0x00);
    EXPECT_EQ(Send(longHalf), kRefused);
    longHalf.resize(513);
    EXPECT_EQ(Send(longHalf), kRefused);
    EXPECT_EQ(Send({0x01, 0x0A}), kDone);
    EXPECT_EQ(Send(HalfFrame(2, 0x00)), kRefused) << "half number above 1";
    EXPECT_EQ(Send({0x01, 0x7F}), kDone) << "page 127 is the highest";
    EXPECT_EQ(target.FlashOperationCount(), 0u);
    // "05 00" has the wrong length, so it is refused and the mode stays as it was.
    EXPECT_EQ(target.mode(), Mode::Bootloader) << "a long reset frame resets nothing";
}

TEST_F(ArmedTarget, NoPageSelectedRefusesEraseAndWrite) {
    EXPECT_FALSE(target.SelectedPage());
    EXPECT_EQ(Send({0x02}), kRefused);
    EXPECT_EQ(Send(HalfFrame(0, 0x00)), kRefused);
    // 0x80 is above page 127 and is refused without selecting anything.
    EXPECT_EQ(Send({0x01, 0x80}), kRefused);
    EXPECT_FALSE(target.SelectedPage()) << "a refused selection selects nothing";
}

TEST_F(ArmedTarget, HalfPageWriteRepliesAndPlacesData) {
    Bytes data0(512), data1(512);
    // Each half gets a different byte pattern (wrapping modulo 256), so swapped or shifted halves
    // would show.
    for (size_t i = 0; i < 512; ++i) {
        data0[i] = static_cast<uint8_t>(i * 7);
        data1[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    EXPECT_EQ(Send({0x01, 0x0A}), kDone);
    EXPECT_EQ(Send({0x02}), kDone);
    EXPECT_EQ(Send(HalfFrame(0, data0)), (std::vector<Bytes>{{0x00}, {0x00}}));
    Bytes page = data0;
    page.insert(page.end(), data1.begin(), data1.end());
    const uint16_t crc = Target::Crc16Kermit(page);
    EXPECT_EQ(Send(HalfFrame(1, data1)),
              (std::vector<Bytes>{{0x00}, {0x00}, {uint8_t(crc >> 8), uint8_t(crc & 0xFF)}}));
    const auto& flash = target.Flash();
    // Page 10 starts at 10 * 1024 = 10240; the bytes just before and just after it must stay FF.
    EXPECT_TRUE(std::equal(page.begin(), page.end(), flash.begin() + 10240));
    EXPECT_EQ(flash[10239], 0xFF);
    EXPECT_EQ(flash[11264], 0xFF);
}

TEST_F(ArmedTarget, ProgrammingAndsIntoFlashAndEraseRestoresOnes) {
    EXPECT_EQ(Send({0x01, 0x0C}), kDone);
    Send(HalfFrame(0, 0xF0));
    // Without an erase, programming ANDs: 0xF0 & 0x3C = 0x30, and the write is still acknowledged
    // twice.
    const auto second = Send(HalfFrame(0, 0x3C)); // no erase in between
    EXPECT_EQ(second.size(), 2u);
    EXPECT_EQ(FlashAt(12 * 1024), 0x30);
    EXPECT_EQ(FlashAt(12 * 1024 + 511), 0x30);
    // The CRC after half 1 is that of the page as it stands, corruption included.
    const auto units = Send(HalfFrame(1, 0xFF));
    Bytes page(1024, 0xFF);
    std::fill(page.begin(), page.begin() + 512, 0x30);
    const uint16_t crc = Target::Crc16Kermit(page);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[2], (Bytes{uint8_t(crc >> 8), uint8_t(crc & 0xFF)}));
    EXPECT_EQ(Send({0x02}), kDone);
    EXPECT_TRUE(std::all_of(target.Flash().begin() + 12 * 1024, target.Flash().begin() + 13 * 1024,
                            [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(ArmedTarget, SignatureWriteEraseAndReadback) {
    auto signature = [&] {
        const auto info = Send({0x00});
        return info.at(0).at(6) * 256 + info.at(0).at(7);
    };
    EXPECT_EQ(signature(), 0xFFFF);
    EXPECT_EQ(Send({0x07, 0xC2, 0x3D}), kDone);
    EXPECT_EQ(signature(), 0x3DC2);
    EXPECT_TRUE(target.SignatureValid());
    EXPECT_EQ(Send({0x08}), kDone);
    EXPECT_EQ(signature(), 0xFFFF);
    // The byte just below the signature in page 126 was not erased to anything else, so it stays
    // FF.
    EXPECT_EQ(FlashAt(126 * 1024 + 1021), 0xFF);
    // Programming ANDs: a second, different write without an erase corrupts it.
    EXPECT_EQ(Send({0x07, 0xC2, 0x3D}), kDone);
    // Without an erase, C2 & 0F = 02 and 3D & F0 = 30, so the signature reads 0x3002 and is not
    // valid.
    EXPECT_EQ(Send({0x07, 0x0F, 0xF0}), kDone);
    EXPECT_EQ(signature(), 0x3002);
    EXPECT_FALSE(target.SignatureValid());
}

TEST(Modes, StartModeFollowsTheLoadedSignature) {
    std::vector<uint8_t> signedFlash(pwsim::kFlashSize, 0xFF);
    signedFlash[126 * 1024 + 1022] = 0xC2;
    signedFlash[126 * 1024 + 1023] = 0x3D;
    // Without a start mode, the signature in page 126 (the last page for the default code)
    // decides; a forced start mode overrides it either way.
    EXPECT_EQ(Target(Options{}).mode(), Mode::Bootloader);
    EXPECT_EQ(Target(Options{}, signedFlash).mode(), Mode::Firmware);
    Options forced;
    forced.startMode = Mode::Bootloader;
    EXPECT_EQ(Target(forced, signedFlash).mode(), Mode::Bootloader);
    forced.startMode = Mode::Firmware;
    EXPECT_EQ(Target(forced).mode(), Mode::Firmware);
    // A signature in the wrong page (for this device code) is no signature.
    Options other;
    other.deviceCode = 0x81;
    // For code 0x81 the signature belongs in page 29, so page 126's signature does not count.
    EXPECT_EQ(Target(other, signedFlash).mode(), Mode::Bootloader);
}

TEST(Modes, TriggerTakesExactlyTheFourBytes) {
    Options options;
    options.startMode = Mode::Firmware;
    const std::string rejected[] = {"",      "#BL", "#bld", "#BLD\n", "#BLD#BLD",
                                    " #BLD", "OK",  "BLD#", "#BLE"};
    for (const std::string& text : rejected) {
        // A fresh target for each text, so an earlier rejection cannot change the next one.
        Target target(options);
        EXPECT_FALSE(target.HandleTrigger(Bytes(text.begin(), text.end()))) << text;
        EXPECT_EQ(target.mode(), Mode::Firmware);
    }
    Target target(options);
    EXPECT_TRUE(target.HandleRequest(Bytes{0x00}).empty()) << "the bootloader is silent";
    EXPECT_EQ(target.HandleTrigger(Bytes{'#', 'B', 'L', 'D'}), std::optional<std::string>("OK"));
    EXPECT_EQ(target.mode(), Mode::Bootloader);
    EXPECT_EQ(Units(target.HandleRequest(Bytes{0x00})).size(), 1u);
    // HandleTrigger returns nullopt once the bootloader runs.
    EXPECT_FALSE(target.HandleTrigger(Bytes{'#', 'B', 'L', 'D'})) << "no firmware is running";
}

TEST(Modes, ResetStartsFirmwareOnlyWithAValidSignature) {
    Target target(BootloaderOptions());
    target.HandleRequest(Bytes{0x06, 0xA5, 0xF1});
    target.HandleRequest(Bytes{0x01, 0x0A});
    // A reset with a blank signature stays in the bootloader but clears the keys and the page
    // selection.
    EXPECT_TRUE(target.HandleRequest(Bytes{0x05}).empty());
    EXPECT_EQ(target.mode(), Mode::Bootloader);
    EXPECT_FALSE(target.KeysArmed()) << "a reset restarts the bootloader";
    EXPECT_FALSE(target.SelectedPage());

    target.HandleRequest(Bytes{0x06, 0xA5, 0xF1});
    target.HandleRequest(Bytes{0x07, 0xC2, 0x3D});
    // Writing the signature changes nothing until the next reset.
    EXPECT_EQ(target.mode(), Mode::Bootloader) << "the signature takes effect at reset";
    EXPECT_TRUE(target.HandleRequest(Bytes{0x05}).empty());
    EXPECT_EQ(target.mode(), Mode::Firmware);
    EXPECT_TRUE(target.HandleRequest(Bytes{0x00}).empty());
    // Back through the trigger: fresh bootloader state.
    EXPECT_TRUE(target.HandleTrigger(Bytes{'#', 'B', 'L', 'D'}));
    EXPECT_FALSE(target.KeysArmed());
    // The trigger starts a fresh bootloader, so the keys must be sent again before 0x08 is
    // accepted.
    EXPECT_EQ(Units(target.HandleRequest(Bytes{0x08})), kRefused);
}

// The order of commands a programmer sends for a two-page image on a 0x81 target.
TEST(Sequence, DownloadProgramsTheImageAndSealsIt) {
    // Device code 0x81 has page 29 (0x1D) as its last page, so that page is erased and the
    // signature cleared before pages 9 and 10 are programmed.
    Target target(BootloaderOptions(0x81));
    TranscriptLog log(target);
    std::vector<uint8_t> image(pwsim::kFlashSize, 0xFF);
    for (uint32_t a = 9 * 1024; a < 11 * 1024; ++a) {
        image[a] = static_cast<uint8_t>(a * 31 + 5);
    }
    // 0x24AC (9388) lies in page 9 (9216 to 10239), so programming page 9 writes these two bytes
    // too and the info reply shows 2, 7.
    image[0x24AC] = 2;
    image[0x24AD] = 7;
    auto send = [&](const Bytes& frame) { return Units(target.HandleRequest(frame)); };
    EXPECT_EQ(send({0x06, 0xA5, 0xF1}), kDone);
    EXPECT_EQ(send({0x01, 0x1D}), kDone);
    EXPECT_EQ(send({0x02}), kDone);
    EXPECT_EQ(send({0x08}), kDone);
    for (uint8_t page : {9, 10}) {
        EXPECT_EQ(send({0x01, page}), kDone);
        EXPECT_EQ(send({0x02}), kDone);
        for (uint8_t half : {0, 1}) {
            const auto begin = image.begin() + page * 1024 + half * 512;
            const auto units = send(HalfFrame(half, Bytes(begin, begin + 512)));
            // Half 0 gets two acknowledgements, half 1 those two plus the CRC.
            ASSERT_EQ(units.size(), half == 0 ? 2u : 3u);
            if (half == 1) {
                // The CRC the target sends is that of the image page.
                const uint16_t crc =
                    Target::Crc16Kermit(std::span<const uint8_t>(image.data() + page * 1024, 1024));
                EXPECT_EQ(units[2], (Bytes{uint8_t(crc >> 8), uint8_t(crc & 0xFF)}));
            }
        }
        EXPECT_TRUE(std::equal(image.begin() + page * 1024, image.begin() + (page + 1) * 1024,
                               target.Flash().begin() + page * 1024));
    }
    EXPECT_EQ(send({0x07, 0xC2, 0x3D}), kDone);
    const auto info = send({0x00});
    EXPECT_EQ(info, (std::vector<Bytes>{{0, 0, 0, 0, 2, 7, 0x3D, 0xC2, 0x81}}));
    // The disarm is acknowledged before the reset, which then starts the firmware because the
    // signature is valid.
    EXPECT_EQ(send({0x06, 0x00, 0x00}), kDone);
    EXPECT_TRUE(send({0x05}).empty());
    EXPECT_EQ(target.mode(), Mode::Firmware);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"06 A5 F1", "01 1D", "02", "08", "01 09", "02",
                                        "03 00 +512", "03 01 +512", "01 0A", "02", "03 00 +512",
                                        "03 01 +512", "07 C2 3D", "00", "06 00 00", "05"}));
}

} // namespace
