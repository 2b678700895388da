// The bootloader commands against the simulated target behind the fake link:
// a whole download-shaped sequence, what the target ends up holding, and how
// the sequence stops under the simulator's faults.
#include "protocol_fixture.h"
#include "sim_backend.h"

#include <array>
#include <vector>

namespace protocol_test {
namespace {

using Image = std::array<uint8_t, pw::kFlashImageSize>;

struct Firmware {
    // present marks the pages Download writes; all other pages are skipped.
    Image image;
    std::array<bool, pw::kPageCount> present{};
};

Firmware TwoPages() {
    Firmware firmware;
    firmware.image.fill(0xFF);
    for (uint32_t address = 9 * 1024; address < 11 * 1024; ++address) {
        // Each byte depends on its address and on the 512-byte block it lies in; pages 9 and 10
        // get this pattern and the rest of the image stays 0xFF.
        firmware.image[address] = static_cast<uint8_t>(address * 13 + (address >> 9));
    }
    firmware.present[9] = firmware.present[10] = true;
    return firmware;
}

// The order in which the download sequence drives the commands. Returns the
// step that failed, or "ok".
std::string Download(const LK_HANDLE& handle, const Firmware& firmware, uint8_t lastPage) {
    // Unlock, erase the last page and the signature, program each present page with its CRC check,
    // write and verify the signature, then lock; each step that fails stops the sequence and names
    // itself.
    if (!pw::SetFlashKeys(handle, pw::kFlashUnlockKey0, pw::kFlashUnlockKey1)) {
        return "keys";
    }
    if (!pw::ErasePage(handle, lastPage)) {
        return "erase signature page";
    }
    if (!pw::EraseSignature(handle)) {
        return "erase signature";
    }
    for (uint32_t page = 9; page <= lastPage; ++page) {
        int32_t crc = pw::kCrcNotReceived;
        if (!firmware.present[page]) {
            continue;
        }
        if (!pw::WritePage(handle, firmware.image, static_cast<uint8_t>(page), crc)) {
            return "page " + std::to_string(page);
        }
        // The CRC the target sends back after the page must equal the one computed over the image.
        if (!pw::CrcMatches(crc, pw::PageCrc(firmware.image, static_cast<uint8_t>(page)))) {
            return "crc " + std::to_string(page);
        }
    }
    pw::Sleep(5);
    if (!pw::WriteSignature(handle)) {
        return "write signature";
    }
    pw::Sleep(5);
    pw::DeviceInfo info;
    // Its result is not checked here: a short identity reply shows up as a wrong signature below.
    pw::GetDeviceInfo(handle, info);
    if (info.validationSignature != pw::kValidationSignature) {
        return "signature";
    }
    pw::Sleep(5);
    if (!pw::SetFlashKeys(handle, pw::kFlashLockKey0, pw::kFlashLockKey1)) {
        return "lock";
    }
    return "ok";
}

using fakelink::Bootloader;

class ProtocolSimTest : public ::testing::Test {
  protected:
    pw::VirtualClock clock{0xFFFFF000}; // the tick count wraps during the download
    pw::ScopedClock useClock{clock};
    BoxRecorder boxes;
    LK_HANDLE handle = DatagramBackend::kHandle;
};

TEST_F(ProtocolSimTest, ADownloadProgramsTheTargetAndLeavesItSigned) {
    // Under the 0x81 model the last page is 29, shown as 0x1D in the transcript.
    pwsim::Target target(Bootloader(0x81));
    pwsim::TranscriptLog transcript(target);
    fakelink::SimBackend link(target, clock);
    fakelink::ScopedBackend use(link);
    const Firmware firmware = TwoPages();

    ASSERT_EQ(target.LastPage(), 29);
    ASSERT_EQ(Download(handle, firmware, 29), "ok");

    // One line per request; "+512" marks the 512 data bytes of each half-page frame.
    EXPECT_EQ(transcript.Lines(),
              (std::vector<std::string>{"06 A5 F1", "01 1D", "02", "08", "01 09", "02",
                                        "03 00 +512", "03 01 +512", "01 0A", "02", "03 00 +512",
                                        "03 01 +512", "07 C2 3D", "00", "06 00 00"}));
    const auto& flash = target.Flash();
    for (uint32_t address = 9 * 1024; address < 11 * 1024; ++address) {
        ASSERT_EQ(flash[address], firmware.image[address]) << address;
    }
    EXPECT_TRUE(target.SignatureValid());
    EXPECT_FALSE(target.KeysArmed());
    EXPECT_TRUE(boxes.boxes().empty());

    // One write per request, every reply unit read whole with its own length.
    EXPECT_EQ(link.CountOf(Call::Write), 15u);
    std::vector<uint32_t> readSizes;
    for (const auto& read : link.CallsOf(Call::Read)) {
        EXPECT_EQ(read.status, LK_OK);
        readSizes.push_back(read.size);
    }
    // Per page: two 1-byte acks for selecting and erasing, two per half, and the 2-byte CRC after
    // the second half.
    const std::vector<uint32_t> page{1, 1, 1, 1, 1, 1, 2};
    std::vector<uint32_t> expected{1, 1, 1, 1};
    expected.insert(expected.end(), page.begin(), page.end());
    expected.insert(expected.end(), page.begin(), page.end());
    // After the pages: the signature ack, the 9-byte identity reply and the lock ack.
    expected.insert(expected.end(), {1, 9, 1});
    EXPECT_EQ(readSizes, expected);
    for (const auto& write : link.CallsOf(Call::Write)) {
        EXPECT_EQ(write.handle, handle);
    }
}

TEST_F(ProtocolSimTest, TheSequenceStopsWhereTheTargetFails) {
    struct Case {
        const char* name;
        pwsim::FaultPlan faults;
        std::string failedStep;
        std::vector<std::string> texts;
    };
    auto plan = [](auto&& set) {
        pwsim::FaultPlan faults;
        set(faults);
        return faults;
    };
    // Requests count from 1 in transcript order, so 2 selects the signature page, 4 erases the
    // signature, 8 and 12 are the second halves of pages 9 and 10, and 14 asks for the identity; a
    // reply 999 ms late is still accepted, while one 1000 ms late fails the first step.
    const std::vector<Case> cases{
        {"replies 999 ms late", plan([](auto& f) { f.replyDelayMs = 999; }), "ok", {}},
        {"replies 1000 ms late", plan([](auto& f) { f.replyDelayMs = 1000; }), "keys", {}},
        {"keys answer too long", plan([](auto& f) { f.oversizeReplyTo = 1; }), "keys", {}},
        {"page selection unanswered",
         plan([](auto& f) { f.dropReplyTo = 2; }),
         "erase signature page",
         {"Timeout setting page"}},
        {"signature erase unanswered",
         plan([](auto& f) { f.dropReplyTo = 4; }),
         "erase signature",
         {"Timeout erasing signature"}},
        {"target falls silent",
         plan([](auto& f) { f.silentAfter = 4; }),
         "page 9",
         {"Timeout setting page"}},
        {"second half unanswered",
         plan([](auto& f) { f.dropReplyTo = 12; }),
         "page 10",
         {"Device failed to send ACK to page write"}},
        {"empty acknowledgements",
         plan([](auto& f) { f.truncateReplyTo = 8; }),
         "page 9",
         {"Device failed to send ACK to page write"}},
        {"power cut while programming",
         plan([](auto& f) {
             // The power cut lands halfway through a flash operation; the programming of page 9 is
             // the step that fails, with the second-ack box.
             f.powerCutAfterFlashOp = 4;
             f.powerCutHalfway = true;
         }),
         "page 9",
         {"Device Failed to send second Ack for Write command"}},
        {"wrong page CRC", plan([](auto& f) { f.corruptCrcOfPage = 10; }), "crc 10", {}},
        {"signature refused",
         plan([](auto& f) {
             // The signature write is answered with 0x03 instead of its expected ack, and it fails
             // without a box.
             f.forcedAckCommand = pw::kCmdWriteSignature;
             f.forcedAckValue = 0x03;
         }),
         "write signature",
         {}},
        {"identity cut short", plan([](auto& f) { f.truncateReplyTo = 14; }), "signature", {}},
    };
    const Firmware firmware = TwoPages();
    for (const Case& c : cases) {
        // Each case gets its own target, link and box recorder, while the virtual clock runs on
        // from case to case.
        pwsim::Target target(Bootloader(0x82, c.faults));
        fakelink::SimBackend link(target, clock);
        fakelink::ScopedBackend use(link);
        BoxRecorder perCase;
        EXPECT_EQ(Download(handle, firmware, target.LastPage()), c.failedStep) << c.name;
        EXPECT_EQ(perCase.ErrorTexts(), c.texts) << c.name;
    }
}

TEST_F(ProtocolSimTest, AWrittenPageReadsBackThroughItsCrcOnEveryModel) {
    // The models differ in their last page, so each writes and checks a different page.
    for (uint8_t code : {0x81, 0x83, 0x84, 0x85}) {
        pwsim::Target target(Bootloader(code));
        fakelink::SimBackend link(target, clock);
        fakelink::ScopedBackend use(link);
        Firmware firmware = TwoPages();
        const uint8_t last = target.LastPage();
        for (uint32_t i = 0; i < pw::kPageSize; ++i) {
            // XOR with the model code gives each model's page different content.
            firmware.image[last * pw::kPageSize + i] = static_cast<uint8_t>(i ^ code);
        }
        ASSERT_TRUE(pw::SetFlashKeys(handle, pw::kFlashUnlockKey0, pw::kFlashUnlockKey1));
        int32_t crc = pw::kCrcNotReceived;
        ASSERT_TRUE(pw::WritePage(handle, firmware.image, last, crc)) << int(code);
        // The CRC the target returns for the page must equal the one computed over the image.
        EXPECT_EQ(crc, pw::PageCrc(firmware.image, last)) << int(code);
    }
}

} // namespace
} // namespace protocol_test
