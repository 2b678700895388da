// The bootloader commands against a scripted bootloader behind the fake link,
// in virtual time: frames, reply units, waits, messages and results.
#include "protocol_fixture.h"

#include <array>
#include <functional>
#include <numeric>

namespace protocol_test {
namespace {

using Bytes = std::vector<uint8_t>;

std::array<uint8_t, pw::kFlashImageSize> PatternImage() {
    std::array<uint8_t, pw::kFlashImageSize> image{};
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    }
    return image;
}

Bytes Slice(const std::array<uint8_t, pw::kFlashImageSize>& image, size_t offset, size_t size) {
    return Bytes(image.begin() + static_cast<ptrdiff_t>(offset),
                 image.begin() + static_cast<ptrdiff_t>(offset + size));
}

Bytes HalfFrame(const std::array<uint8_t, pw::kFlashImageSize>& image, uint8_t page, uint8_t half) {
    Bytes frame{pw::kCmdWriteHalfPage, half};
    const Bytes data = Slice(image, page * 1024u + half * 512u, 512);
    frame.insert(frame.end(), data.begin(), data.end());
    return frame;
}

// ---------------------------------------------------------------------------
// No link open.

TEST_F(ProtocolTest, EveryOperationWithoutALinkSendsNothingAndFails) {
    const auto image = PatternImage();
    int32_t crc = 0x4242;
    pw::DeviceInfo info;
    info.deviceCode = 0x99;
    // Each operation is paired with its name so that a failed expectation says which one it was;
    // the lambdas capture info and crc by reference, so the checks at the end show that a failed
    // call wrote neither output.
    const std::vector<std::pair<const char*, std::function<bool(const LK_HANDLE&)>>> operations{
        {"GetDeviceInfo", [&](const LK_HANDLE& h) { return pw::GetDeviceInfo(h, info); }},
        {"SetPage", [](const LK_HANDLE& h) { return pw::SetPage(h, 9); }},
        {"ErasePage", [](const LK_HANDLE& h) { return pw::ErasePage(h, 9); }},
        {"WritePage", [&](const LK_HANDLE& h) { return pw::WritePage(h, image, 9, crc); }},
        {"ResetDevice", [](const LK_HANDLE& h) { return pw::ResetDevice(h); }},
        {"SetFlashKeys",
         [](const LK_HANDLE& h) {
             return pw::SetFlashKeys(h, pw::kFlashUnlockKey0, pw::kFlashUnlockKey1);
         }},
        {"WriteSignature", [](const LK_HANDLE& h) { return pw::WriteSignature(h); }},
        {"EraseSignature", [](const LK_HANDLE& h) { return pw::EraseSignature(h); }},
    };
    // LK_INVALID_HANDLE stands for "no link open" in every call below.
    const LK_HANDLE none = LK_INVALID_HANDLE;
    for (const auto& [name, operation] : operations) {
        EXPECT_FALSE(operation(none)) << name;
    }
    // The fake link records every call it gets; an empty list means no operation reached the link,
    // not even to poll.
    EXPECT_TRUE(link.Calls().empty());
    EXPECT_TRUE(Texts().empty());
    // No virtual time was slept either, so the handle is checked before the pause that ErasePage
    // takes ahead of its selection.
    EXPECT_EQ(clock.Slept(), 0u);
    EXPECT_EQ(crc, 0x4242);
    EXPECT_EQ(info.deviceCode, 0x99);
}

// held aliases linkHandle, so changing linkHandle between the two calls changes what SetPage sees
// through the same const reference.
TEST_F(ProtocolTest, TheHandleIsReadWhenTheOperationIsCalled) {
    LK_HANDLE linkHandle = LK_INVALID_HANDLE;
    const LK_HANDLE& held = linkHandle;
    EXPECT_FALSE(pw::SetPage(held, 9));
    linkHandle = kHandle;
    EXPECT_TRUE(pw::SetPage(held, 9));
    // Only the second call reached the link: one frame, the page selection command 0x01 followed
    // by the page number 9.
    EXPECT_EQ(link.Frames(), (std::vector<Bytes>{{0x01, 0x09}}));
}

// ---------------------------------------------------------------------------
// Page selection, and the operations built on it.

struct PageOperation {
    const char* name;
    std::function<bool(const LK_HANDLE&)> run;
};

// Every operation here starts with a selection of page 12. The lambdas capture image and crc by
// reference, so the caller must keep both alive while it uses the returned vector.
std::vector<PageOperation> PageOperations(const std::array<uint8_t, pw::kFlashImageSize>& image,
                                          int32_t& crc) {
    return {
        {"SetPage", [](const LK_HANDLE& h) { return pw::SetPage(h, 12); }},
        {"ErasePage", [](const LK_HANDLE& h) { return pw::ErasePage(h, 12); }},
        {"WritePage",
         [&image, &crc](const LK_HANDLE& h) { return pw::WritePage(h, image, 12, crc); }},
    };
}

TEST_F(ProtocolTest, ARefusedPageSelectionFailsSilentlyAndEndsTheOperation) {
    const auto image = PatternImage();
    int32_t crc = -7;
    // Frames of kind "01" now get a single reply unit 0x01 instead of the scripted one; the tests
    // below treat any nonzero acknowledgement as a refusal.
    bootloader.replace["01"] = {{{0x01}}};
    for (const auto& operation : PageOperations(image, crc)) {
        link.ClearCalls();
        EXPECT_FALSE(operation.run(handle)) << operation.name;
        // The selection frame is the only one sent: after the refusal no erase or half-page frame
        // follows.
        EXPECT_EQ(link.Frames(), (std::vector<Bytes>{{0x01, 12}})) << operation.name;
    }
    EXPECT_TRUE(Texts().empty());
    // WritePage left the CRC out value alone because it never got as far as a CRC.
    EXPECT_EQ(crc, -7);
}

TEST_F(ProtocolTest, AMissingPageSelectionAckShowsItsTimeoutOnce) {
    const auto image = PatternImage();
    int32_t crc = -7;
    // An empty reply list makes the scripted bootloader stay silent after the selection frame.
    bootloader.replace["01"] = {};
    for (const auto& operation : PageOperations(image, crc)) {
        // A recorder created inside the loop collects only the messages shown during this
        // iteration.
        BoxRecorder perOperation;
        link.ClearCalls();
        EXPECT_FALSE(operation.run(handle)) << operation.name;
        EXPECT_EQ(link.Frames(), (std::vector<Bytes>{{0x01, 12}})) << operation.name;
        // Nothing was queued, so the wait ends without ever reading.
        EXPECT_EQ(link.CountOf(Call::Read), 0u) << operation.name;
        // Exactly one message, even for ErasePage and WritePage: the operations built on SetPage
        // add none of their own on top of its timeout.
        EXPECT_EQ(perOperation.ErrorTexts(), std::vector<std::string>{"Timeout setting page"})
            << operation.name;
    }
}

TEST_F(ProtocolTest, ErasePagePausesBeforeSelectingAndBeforeErasing) {
    const uint32_t start = clock.Now();
    EXPECT_TRUE(pw::ErasePage(handle, 0x1D));
    EXPECT_EQ(link.Frames(), (std::vector<Bytes>{{0x01, 0x1D}, {0x02}}));
    const auto writes = link.CallsOf(Call::Write);
    // The first write comes exactly 5 ms after the start, so the pause comes before the selection
    // is sent.
    EXPECT_EQ(writes[0].time - start, 5u);
    // At least 5 ms, not exactly 5, because the wait for the selection's acknowledgement also
    // passes time between the two writes.
    EXPECT_GE(writes[1].time - writes[0].time, 5u);
    // Two pauses of 5 ms each make the 10 ms; the acknowledgement wait takes time but is not
    // counted as sleep.
    EXPECT_EQ(clock.Slept(), 10u);
}

// ---------------------------------------------------------------------------
// Commands answered by one acknowledgement.

struct AckCase {
    const char* name;
    std::function<bool(const LK_HANDLE&)> run;
    Bytes frame;             // the command's own frame (after any page selection)
    const char* timeoutText; // nullptr: a missing acknowledgement is silent
};

// The expected frames are those the bootloader receives, copied as they stand. For ErasePage and
// SetPage the frame is the last one sent, so a page selection before it is not part of the
// comparison.
std::vector<AckCase> AckCommands() {
    return {
        {"SetFlashKeys unlock",
         [](const LK_HANDLE& h) {
             return pw::SetFlashKeys(h, pw::kFlashUnlockKey0, pw::kFlashUnlockKey1);
         },
         {0x06, 0xA5, 0xF1},
         nullptr},
        {"SetFlashKeys lock",
         [](const LK_HANDLE& h) {
             return pw::SetFlashKeys(h, pw::kFlashLockKey0, pw::kFlashLockKey1);
         },
         {0x06, 0x00, 0x00},
         nullptr},
        {"WriteSignature",
         [](const LK_HANDLE& h) { return pw::WriteSignature(h); },
         {0x07, 0xC2, 0x3D},
         nullptr},
        {"EraseSignature",
         [](const LK_HANDLE& h) { return pw::EraseSignature(h); },
         {0x08},
         "Timeout erasing signature"},
        {"ErasePage", [](const LK_HANDLE& h) { return pw::ErasePage(h, 40); }, {0x02}, nullptr},
        {"SetPage",
         [](const LK_HANDLE& h) { return pw::SetPage(h, 40); },
         {0x01, 40},
         "Timeout setting page"},
    };
}

// Returns the key under which bootloader.replace holds a script for frames like this one, in the
// form the tests use, such as "01", "07" or "03 00".
std::string KindOf(const Bytes& frame) { return ScriptedBootloader::Kind(frame); }

TEST_F(ProtocolTest, AckCommandsSendTheirFrameAndSucceedOnDone) {
    for (const AckCase& command : AckCommands()) {
        link.ClearCalls();
        EXPECT_TRUE(command.run(handle)) << command.name;
        const auto frames = link.Frames();
        ASSERT_FALSE(frames.empty()) << command.name;
        // Only the last frame is compared, so the page selection that ErasePage sends first does
        // not affect this check.
        EXPECT_EQ(frames.back(), command.frame) << command.name;
        for (const auto& read : link.CallsOf(Call::Read)) {
            // Each reply unit of these commands is read as a single byte.
            EXPECT_EQ(read.size, 1u) << command.name;
        }
    }
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ProtocolTest, AckCommandsFailOnAnyOtherAcknowledgementWithoutAMessage) {
    for (const AckCase& command : AckCommands()) {
        // These are three values other than the acknowledgement that the scripted bootloader sends
        // on success; each one must fail the command.
        for (uint8_t ack : {0x01, 0x03, 0xFF}) {
            // The whole map is replaced on each pass, so only this command's kind is overridden.
            // For ErasePage that kind is "02", which leaves its page selection answered normally.
            bootloader.replace = {{KindOf(command.frame), {{{ack}}}}};
            EXPECT_FALSE(command.run(handle)) << command.name << " ack " << int(ack);
        }
    }
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ProtocolTest, AckCommandsTimeOutWithTheirOwnMessageOrNone) {
    for (const AckCase& command : AckCommands()) {
        BoxRecorder perCommand;
        // An empty script silences only this command's reply.
        bootloader.replace = {{KindOf(command.frame), {}}};
        link.ClearCalls();
        EXPECT_FALSE(command.run(handle)) << command.name;
        // Only a page selection before the command was read.
        const size_t selectionReads = command.frame[0] == pw::kCmdErasePage ? 1 : 0;
        EXPECT_EQ(link.CountOf(Call::Read), selectionReads) << command.name;
        std::vector<std::string> expected;
        // A null timeoutText means the command times out without showing any message.
        if (command.timeoutText) {
            expected.push_back(command.timeoutText);
        }
        EXPECT_EQ(perCommand.ErrorTexts(), expected) << command.name;
    }
}

TEST_F(ProtocolTest, AckCommandsFailSilentlyWhenTheLinkFails) {
    struct LinkFault {
        Call call;
        LK_STATUS status;
    };
    for (const AckCase& command : AckCommands()) {
        for (const LinkFault& fault :
             {LinkFault{Call::Write, LK_SEND_FAILED}, LinkFault{Call::Read, LK_RECEIVE_FAILED}}) {
            // Each case gets its own backend around the fixture's scripted bootloader.
            // ScopedBackend makes that backend the link for this scope only, so the fault count
            // starts again from zero.
            DatagramBackend faulty(clock, [this](auto frame) { return bootloader(frame); });
            fakelink::ScopedBackend use(faulty);
            // Let a page selection before the command through.
            const uint32_t nth = command.frame[0] == pw::kCmdErasePage ? 2 : 1;
            // The nth call of the given kind returns the given status; every other call works
            // normally.
            faulty.FailCall(fault.call, nth, fault.status);
            EXPECT_FALSE(command.run(handle)) << command.name << " " << fault.call;
            if (fault.call == Call::Write) {
                // No poll follows a failed write, so the command does not wait for a reply it
                // never asked for. The nth-1 polls are the page selection's.
                EXPECT_EQ(faulty.CountOf(Call::CheckRXQueue), nth - 1) << command.name;
            }
        }
    }
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ProtocolTest, AFailedPollFailsTheExchangeButTheWaitGoesOn) {
    // The acknowledgement is there on the second poll, but the first failed.
    link.FailCall(Call::CheckRXQueue, 1, LK_TRANSPORT_FAILED);
    EXPECT_FALSE(pw::EraseSignature(handle));
    // The failed poll did not end the wait: a second poll followed it.
    EXPECT_EQ(link.CountOf(Call::CheckRXQueue), 2u);
    // Although the second poll saw the acknowledgement, the exchange was already marked failed, so
    // the acknowledgement was never read.
    EXPECT_EQ(link.CountOf(Call::Read), 0u);
    // The failure is reported with the command's ordinary timeout message.
    EXPECT_EQ(Texts(), std::vector<std::string>{"Timeout erasing signature"});
}

TEST_F(ProtocolTest, AnOversizeAcknowledgementIsLostAndFails) {
    // The unit is read with its exact length; a longer datagram does not fit.
    bootloader.replace["07"] = {{{0x00, 0x00}}};
    EXPECT_FALSE(pw::WriteSignature(handle));
    const auto reads = link.CallsOf(Call::Read);
    // One read of exactly one byte: the two-byte datagram does not fit the read.
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].size, 1u);
    // The queue is empty afterwards, so the oversize datagram is dropped rather than left for the
    // next command.
    EXPECT_EQ(link.QueuedDatagrams(), 0u);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ProtocolTest, DiscardedRepliesAreNotTakenForTheNextOnes) {
    // A reply that came after its wait ended, and a repeated one, wait on the
    // link; the next request's own reply comes later.
    link.Inject({0x01});
    link.Inject({0x01});
    // DiscardReplies empties the queue of both stale datagrams without sending anything.
    pw::DiscardReplies(handle);
    EXPECT_EQ(link.QueuedDatagrams(), 0u);
    EXPECT_TRUE(link.Frames().empty()) << "nothing is sent";
    // With the queue empty, the unlock gets its own scripted acknowledgement and succeeds.
    EXPECT_TRUE(pw::SetFlashKeys(handle, pw::kFlashUnlockKey0, pw::kFlashUnlockKey1));

    // Without the discard the leftover is read as the acknowledgement.
    link.Inject({0x01});
    // The stale 0x01 is read first and taken as a refusal of the unlock.
    EXPECT_FALSE(pw::SetFlashKeys(handle, pw::kFlashUnlockKey0, pw::kFlashUnlockKey1));

    // No link: nothing at all.
    link.ClearCalls();
    // With an invalid handle, DiscardReplies makes no call at all.
    pw::DiscardReplies(LK_INVALID_HANDLE);
    EXPECT_TRUE(link.Calls().empty());
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ProtocolTest, ResetDeviceSucceedsOnTheSendAlone) {
    EXPECT_TRUE(pw::ResetDevice(handle));
    EXPECT_EQ(link.Frames(), (std::vector<Bytes>{{0x05}}));
    // The single Write is the only call made: no poll or read follows the reset frame.
    EXPECT_EQ(link.Calls().size(), 1u);

    // The first Write was the earlier reset; the second one, made by this reset, fails.
    link.FailCall(Call::Write, 2, LK_SEND_FAILED);
    EXPECT_FALSE(pw::ResetDevice(handle));
    // The failed send is still the only call this reset makes, so it does not go on to wait.
    EXPECT_EQ(link.Calls().size(), 2u);
    EXPECT_TRUE(Texts().empty());
}

// ---------------------------------------------------------------------------
// Device information.

TEST_F(ProtocolTest, DeviceInformationFillsTheRecord) {
    // The nine bytes come in this order: four reserved bytes, major version, minor version, the
    // signature as 0x3D then 0xC2 (assembled high byte first into 0x3DC2), and the device code.
    bootloader.deviceInfo = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x3D, 0xC2, 0x83};
    pw::DeviceInfo info;
    ASSERT_TRUE(pw::GetDeviceInfo(handle, info));
    EXPECT_EQ(Bytes(info.reserved, info.reserved + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(info.firmwareMajor, 5);
    EXPECT_EQ(info.firmwareMinor, 6);
    EXPECT_EQ(info.validationSignature, 0x3DC2u);
    EXPECT_EQ(info.deviceCode, 0x83);
    EXPECT_EQ(link.Frames(), (std::vector<Bytes>{{0x00}}));
    // The whole record is taken in one read of nine bytes.
    EXPECT_EQ(link.CallsOf(Call::Read).at(0).size, 9u);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ProtocolTest, AFailedDeviceInformationLeavesTheRecordAsItWas) {
    struct Case {
        const char* name;
        std::vector<Datagram> reply;
        std::function<void(DatagramBackend&)> fault;
        size_t reads;
    };
    // A well-formed nine-byte reply, used as the base for the faulty cases.
    const Bytes nine{1, 2, 3, 4, 5, 6, 0x3D, 0xC2, 0x83};
    // "8 bytes": too few bytes are counted, so nothing is read and the wait times out. "10 bytes":
    // the nine-byte read cannot take the longer datagram. "after 1000 ms": the reply reaches the
    // limit and is not counted. The remaining cases make one link call fail with the status shown.
    const std::vector<Case> cases{
        {"8 bytes", {{Bytes(nine.begin(), nine.end() - 1)}}, {}, 0},
        {"10 bytes", {{Bytes{1, 2, 3, 4, 5, 6, 0x3D, 0xC2, 0x83, 0}}}, {}, 1},
        {"nothing", {}, {}, 0},
        {"after 1000 ms", {{nine, 1000}}, {}, 0},
        {"poll fails", {{nine}}, [](auto& l) { l.FailCall(Call::CheckRXQueue, 1, 8); }, 0},
        {"read fails", {{nine}}, [](auto& l) { l.FailCall(Call::Read, 1, 2); }, 1},
        {"write fails", {{nine}}, [](auto& l) { l.FailCall(Call::Write, 1, 4); }, 0},
    };
    for (const Case& c : cases) {
        // This backend sends the case's reply whatever frame arrives.
        DatagramBackend faulty(clock, [&c](auto) { return c.reply; });
        fakelink::ScopedBackend use(faulty);
        if (c.fault) {
            c.fault(faulty);
        }
        pw::DeviceInfo info;
        // Every field is preset to a distinct value, so the checks below catch any partial write
        // on failure.
        info.reserved[0] = 0xEE;
        info.firmwareMajor = 0x11;
        info.firmwareMinor = 0x22;
        info.validationSignature = 0xABCD;
        info.deviceCode = 0x44;
        EXPECT_FALSE(pw::GetDeviceInfo(handle, info)) << c.name;
        EXPECT_EQ(info.reserved[0], 0xEE) << c.name;
        EXPECT_EQ(info.firmwareMajor, 0x11) << c.name;
        EXPECT_EQ(info.firmwareMinor, 0x22) << c.name;
        EXPECT_EQ(info.validationSignature, 0xABCDu) << c.name;
        EXPECT_EQ(info.deviceCode, 0x44) << c.name;
        EXPECT_EQ(faulty.CountOf(Call::Read), c.reads) << c.name;
        for (const auto& read : faulty.CallsOf(Call::Read)) {
            // Any read that does happen still asks for exactly nine bytes, whatever the datagram's
            // length.
            EXPECT_EQ(read.size, 9u) << c.name;
        }
    }
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ProtocolTest, AFailedPollEndsTheDeviceInformationWaitAtOnce) {
    // The record arrives 10 ms late, so it is not there yet at the first poll.
    bootloader.replace["00"] = {{bootloader.deviceInfo, 10}};
    link.FailCall(Call::CheckRXQueue, 1, LK_TRANSPORT_FAILED);
    pw::DeviceInfo info;
    EXPECT_FALSE(pw::GetDeviceInfo(handle, info));
    // Unlike the acknowledgement wait in AFailedPollFailsTheExchangeButTheWaitGoesOn, a failed
    // poll ends this wait with no second poll.
    EXPECT_EQ(link.CountOf(Call::CheckRXQueue), 1u);
}

// ---------------------------------------------------------------------------
// Page writes.

TEST_F(ProtocolTest, WritePageSendsThePageInTwoHalvesAndDeliversTheCrc) {
    const auto image = PatternImage();
    bootloader.pageCrc = 0xBEEF;
    int32_t crc = pw::kCrcNotReceived;
    ASSERT_TRUE(pw::WritePage(handle, image, 10, crc));
    EXPECT_EQ(crc, 0xBEEF);
    const auto frames = link.Frames();
    ASSERT_EQ(frames.size(), 4u);
    // The selection is for page 10 (0x0A), followed by the erase and then half 0 and half 1.
    EXPECT_EQ(frames[0], (Bytes{0x01, 0x0A}));
    EXPECT_EQ(frames[1], (Bytes{0x02}));
    EXPECT_EQ(frames[2], HalfFrame(image, 10, 0));
    EXPECT_EQ(frames[3], HalfFrame(image, 10, 1));
    // Half 0 carries bytes 10240..10751 (10 * 1024), and half 1 carries the 512 bytes from 10752
    // on.
    EXPECT_EQ(Bytes(frames[2].begin() + 2, frames[2].end()), Slice(image, 10240, 512));
    EXPECT_EQ(Bytes(frames[3].begin() + 2, frames[3].end()), Slice(image, 10752, 512));
    // Seven reply units: the selection, the erase, two per half, and the CRC.
    std::vector<uint32_t> readSizes;
    for (const auto& read : link.CallsOf(Call::Read)) {
        readSizes.push_back(read.size);
    }
    EXPECT_EQ(readSizes, (std::vector<uint32_t>{1, 1, 1, 1, 1, 1, 2}));
    // Pauses before the selection, the erase and each half.
    EXPECT_EQ(clock.Slept(), 20u);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ProtocolTest, WritePageCoversTheFirstAndLastPagesOfTheImage) {
    const auto image = PatternImage();
    // Page 127's second half ends at byte 127 * 1024 + 1024 = 131072, so writing the last page
    // reads nothing past it.
    for (uint8_t page : {uint8_t{0}, uint8_t{127}}) {
        link.ClearCalls();
        int32_t crc = pw::kCrcNotReceived;
        EXPECT_TRUE(pw::WritePage(handle, image, page, crc));
        const auto frames = link.Frames();
        ASSERT_EQ(frames.size(), 4u);
        EXPECT_EQ(frames[3], HalfFrame(image, page, 1));
    }
    link.ClearCalls();
    int32_t crc = 5;
    // Page 128 is rejected before any link call.
    EXPECT_FALSE(pw::WritePage(handle, image, 128, crc));
    EXPECT_TRUE(link.Calls().empty());
}

// replace overrides scripts by frame kind. fault arms a link failure. texts are the messages the
// case must show, in order.
struct WritePageCase {
    const char* name;
    std::map<std::string, std::vector<Datagram>> replace;
    std::function<void(DatagramBackend&)> fault;
    bool result;
    std::vector<std::string> texts;
    size_t frames; // frames sent before the operation ended
};

TEST_F(ProtocolTest, WritePageFailuresAndTheirMessages) {
    const std::vector<Datagram> goodHalf0{{{0x00}}, {{0x00}}};
    // The scripts for "03 00" and "03 01" list, per half, the first acknowledgement, the second,
    // and for half 1 the CRC. Read and poll numbers count from the selection, which is 1, then the
    // erase 2, then half 0's two acknowledgements 3 and 4, half 1's 5 and 6, and the CRC 7. The
    // frames count includes only frames that were actually sent.
    const std::vector<WritePageCase> cases{
        {"no first ack, half 0",
         {{"03 00", {}}},
         {},
         false,
         {"Device failed to send ACK to page write"},
         3},
        {"no first ack, half 1",
         {{"03 01", {}}},
         {},
         false,
         {"Device failed to send ACK to page write"},
         4},
        {"first ack refused",
         {{"03 00", {{{0x01}}, {{0x00}}}}},
         {},
         false,
         {"Device Failed to Init Data For Page"},
         3},
        {"first ack refused, half 1",
         {{"03 01", {{{0x05}}}}},
         {},
         false,
         {"Device Failed to Init Data For Page"},
         4},
        {"no second ack",
         {{"03 00", {{{0x00}}}}},
         {},
         false,
         {"Device Failed to send second Ack for Write command"},
         3},
        {"second ack refused", {{"03 00", {{{0x00}}, {{0x01}}}}}, {}, false, {}, 3},
        {"second ack refused, half 1",
         {{"03 01", {{{0x00}}, {{0x02}}, {{0x12, 0x34}}}}},
         {},
         false,
         {},
         4},
        {"half frame not sent",
         {},
         [](auto& l) { l.FailCall(Call::Write, 3, LK_SEND_FAILED); },
         false,
         {},
         2},
        {"first ack unreadable", {}, [](auto& l) { l.FailCall(Call::Read, 3, 2); }, false, {}, 3},
        {"second ack unreadable", {}, [](auto& l) { l.FailCall(Call::Read, 4, 2); }, false, {}, 3},
        {"first ack poll fails",
         {},
         [](auto& l) { l.FailCall(Call::CheckRXQueue, 3, 8); },
         false,
         {"Device failed to send ACK to page write"},
         3},
        {"second ack poll fails",
         {},
         [](auto& l) { l.FailCall(Call::CheckRXQueue, 4, 8); },
         false,
         {"Device Failed to send second Ack for Write command"},
         3},
        {"erase refused", {{"02", {{{0x01}}}}}, {}, false, {}, 2},
        {"CRC unreadable", {}, [](auto& l) { l.FailCall(Call::Read, 7, 2); }, false, {}, 4},
        {"CRC too short",
         {{"03 01", {{{0x00}}, {{0x00}}, {{0x12}}, {{0x34}}}}},
         [](auto& l) { l.SetCountMode(DatagramBackend::CountMode::AllQueued); },
         false,
         {},
         4},
    };
    const auto image = PatternImage();
    for (const WritePageCase& c : cases) {
        // A copy of the fixture's bootloader, so one case's replacements do not carry over to the
        // next.
        ScriptedBootloader script = bootloader;
        script.replace = c.replace;
        DatagramBackend faulty(clock, [&script](auto frame) { return script(frame); });
        fakelink::ScopedBackend use(faulty);
        if (c.fault) {
            c.fault(faulty);
        }
        BoxRecorder perCase;
        int32_t crc = 0x7777;
        EXPECT_EQ(pw::WritePage(handle, image, 20, crc), c.result) << c.name;
        EXPECT_EQ(perCase.ErrorTexts(), c.texts) << c.name;
        EXPECT_EQ(faulty.Frames().size(), c.frames) << c.name;
        // No failing case writes the CRC out value.
        EXPECT_EQ(crc, 0x7777) << c.name;
    }
}

TEST_F(ProtocolTest, ACrcThatNeverArrivesLeavesTheOutValueAndNeverMatches) {
    // A page whose own CRC is 0: any 1022 bytes followed by their CRC, low byte first.
    auto image = PatternImage();
    const uint8_t page = 33;
    uint8_t* bytes = image.data() + page * pw::kPageSize;
    const uint16_t tail = pw::Crc16(std::span<const uint8_t>(bytes, 1022));
    bytes[1022] = static_cast<uint8_t>(tail & 0xFF);
    bytes[1023] = static_cast<uint8_t>(tail >> 8);
    ASSERT_EQ(pw::PageCrc(image, page), 0);

    // Half 1 gets both acknowledgements but no CRC datagram after them.
    bootloader.replace["03 01"] = {{{0x00}}, {{0x00}}};
    int32_t untouched = 0x5A5A;
    // The write still succeeds without a CRC, and an out value that is not the preset is left as
    // it was.
    EXPECT_TRUE(pw::WritePage(handle, image, page, untouched));
    EXPECT_EQ(untouched, 0x5A5A);

    int32_t received = pw::kCrcNotReceived;
    EXPECT_TRUE(pw::WritePage(handle, image, page, received));
    // kCrcNotReceived stays in place, and CrcMatches never accepts it, so a missing CRC cannot
    // pass verification.
    EXPECT_EQ(received, pw::kCrcNotReceived);
    EXPECT_FALSE(pw::CrcMatches(received, pw::PageCrc(image, page)));
    // A preset of 0 would have let the missing CRC pass for this page.
    EXPECT_TRUE(pw::CrcMatches(0, pw::PageCrc(image, page)));
    // No 16-bit CRC takes the preset's value.
    for (uint32_t crc = 0; crc <= 0xFFFF; ++crc) {
        ASSERT_FALSE(pw::CrcMatches(pw::kCrcNotReceived, static_cast<uint16_t>(crc)));
    }
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ProtocolTest, AFailedPollInTheCrcWaitFailsTheWriteAndReadsNoCrc) {
    const auto image = PatternImage();
    // The CRC arrives 200 ms late, after the failed poll.
    bootloader.replace["03 01"] = {{{0x00}}, {{0x00}}, {{0x12, 0x34}, 200}};
    // Polls: selection, erase, two per half, then the CRC wait's first.
    link.FailCall(Call::CheckRXQueue, 7, LK_TRANSPORT_FAILED);
    int32_t crc = 0x7777;
    EXPECT_FALSE(pw::WritePage(handle, image, 9, crc));
    EXPECT_EQ(crc, 0x7777);
    // Six reads, one for each acknowledgement; the CRC was never read.
    EXPECT_EQ(link.CountOf(Call::Read), 6u);
    EXPECT_GE(link.CountOf(Call::CheckRXQueue), 8u); // the wait went on after the failure
    EXPECT_TRUE(Texts().empty());
}

// The CRC wait starts from the count last seen while waiting for the second
// acknowledgement of half 1. A link that counts every queued byte has already
// counted the CRC then, so it is read without another poll; a link that counts
// only the first datagram needs one more poll.
TEST_F(ProtocolTest, TheCrcWaitStartsFromTheLastCount) {
    struct Case {
        const char* name;
        DatagramBackend::CountMode mode;
        uint32_t crcDelayMs;
        size_t pollsBeforeCrcRead;
    };
    // "totals, CRC later": the poll during which the delayed CRC arrives reports nothing new, so a
    // second poll is needed before the read.
    const std::vector<Case> cases{
        {"totals, CRC already there", DatagramBackend::CountMode::AllQueued, 0, 0},
        {"first datagram only", DatagramBackend::CountMode::FirstDatagram, 0, 1},
        {"totals, CRC later", DatagramBackend::CountMode::AllQueued, 300, 2},
    };
    const auto image = PatternImage();
    for (const Case& c : cases) {
        ScriptedBootloader script = bootloader;
        script.replace["03 01"] = {{{0x00}}, {{0x00}}, {{0xC0, 0xDE}, c.crcDelayMs}};
        DatagramBackend counting(clock, [&script](auto frame) { return script(frame); });
        counting.SetCountMode(c.mode);
        fakelink::ScopedBackend use(counting);
        int32_t crc = pw::kCrcNotReceived;
        ASSERT_TRUE(pw::WritePage(handle, image, 11, crc)) << c.name;
        EXPECT_EQ(crc, 0xC0DE) << c.name;

        // The final Read must be the two-byte CRC. The loop below counts the polls between it and
        // the Read before it.
        const auto& calls = counting.Calls();
        ASSERT_EQ(calls.back().call, Call::Read) << c.name;
        EXPECT_EQ(calls.back().size, 2u) << c.name;
        size_t polls = 0;
        // i starts at size - 1 and is decremented before use, so the first entry examined is the
        // one just before the CRC read.
        for (size_t i = calls.size() - 1; i-- > 0 && calls[i].call != Call::Read;) {
            ++polls;
        }
        EXPECT_EQ(polls, c.pollsBeforeCrcRead) << c.name;
    }
}

// ---------------------------------------------------------------------------
// The reply wait's timing.

TEST_F(ProtocolTest, AReplyCountsOnlyWithinTheWaitLimit) {
    struct Case {
        uint32_t start;
        uint32_t delayMs;
        bool answered;
    };
    // The cases test the wait's elapsed time across a counter wrap. For example, 0xFFFFFC18 is
    // 2^32 - 1000, so the reply at +999 arrives at 0xFFFFFFFF and the limit falls at 0 after the
    // wrap. 0xFFFFFE00 + 999 also wraps and still counts.
    const std::vector<Case> cases{
        {100000, 999, true},       {100000, 1000, false},   {0xFFFFFE00, 999, true},
        {0xFFFFFE00, 1000, false}, {0xFFFFFFFF, 999, true}, {0xFFFFFC18, 999, true},
    };
    for (const Case& c : cases) {
        // ScopedClock installs the local clock for this case, so the wait reads the same clock
        // that the backend uses for its delay.
        pw::VirtualClock local(c.start);
        pw::ScopedClock useLocal(local);
        DatagramBackend slow(local, [&c](auto) {
            return std::vector<Datagram>{{{0x00}, c.delayMs}};
        });
        fakelink::ScopedBackend use(slow);
        BoxRecorder perCase;
        EXPECT_EQ(pw::SetPage(handle, 9), c.answered) << c.start << " + " << c.delayMs;
        // The poll during which the reply arrived reports 0; the next one counts it.
        EXPECT_EQ(slow.CountOf(Call::CheckRXQueue), c.answered ? 2u : 1u);
        // One message box appears, and only when the wait timed out.
        EXPECT_EQ(perCase.boxes().size(), c.answered ? 0u : 1u);
    }
}

TEST_F(ProtocolTest, PollingStopsOnceTheWaitLimitHasPassed) {
    // A poll that returns at once, and a clock that moves 100 ms per reading:
    // the wait reads the clock at its start and before each poll, so polls
    // happen at 100..900 ms and the reading at 1000 ms ends the wait.
    for (uint32_t start : {0u, 0xFFFFFC00u, 0xFFFFFFFFu, 0xFFFFFF9Cu}) {
        // Here 0xFFFFFF9C is 2^32 - 100, so the second reading already wraps to 0; 0xFFFFFC00
        // wraps partway through the wait.
        pw::VirtualClock stepping(start, 100);
        pw::ScopedClock useStepping(stepping);
        DatagramBackend silent(stepping);
        // A receive timeout of 0 makes each poll return at once instead of blocking.
        silent.SetReceiveTimeout(0);
        fakelink::ScopedBackend use(silent);
        BoxRecorder perStart;
        EXPECT_FALSE(pw::SetPage(handle, 9));
        EXPECT_EQ(silent.CountOf(Call::CheckRXQueue), 9u) << start;
        EXPECT_EQ(perStart.boxes().size(), 1u);
    }
}

TEST_F(ProtocolTest, APollThatBlocksStretchesTheWait) {
    // A silent target: the first poll blocks for the link's whole receive
    // timeout; the limit is tested only afterwards.
    bootloader.replace["07"] = {};
    const uint32_t start = clock.Now();
    EXPECT_FALSE(pw::WriteSignature(handle));
    EXPECT_EQ(link.CountOf(Call::CheckRXQueue), 1u);
    // The single blocking poll used up the link's whole receive timeout, and the limit check after
    // it ended the wait with no second poll.
    EXPECT_EQ(clock.Now() - start, DatagramBackend::kReceiveTimeoutMs);
}

TEST_F(ProtocolTest, EnoughBytesQueuedEndTheWaitWithoutReadingTheClockAgain) {
    // This clock advances 1 ms per reading and does not move otherwise.
    pw::VirtualClock stepping(5000, 1);
    pw::ScopedClock useStepping(stepping);
    DatagramBackend quick(stepping, [this](auto frame) { return bootloader(frame); });
    fakelink::ScopedBackend use(quick);
    EXPECT_TRUE(pw::SetFlashKeys(handle, pw::kFlashUnlockKey0, pw::kFlashUnlockKey1));
    // One reading at the start of the wait, one before the only poll.
    EXPECT_EQ(stepping.Now(), 5002u);
}

} // namespace
} // namespace protocol_test
