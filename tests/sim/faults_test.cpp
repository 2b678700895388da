// Fault injection of the simulated target, each fault on its own.
#include "target.h"
#include "target_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using pwsim::FaultPlan;
using pwsim::Mode;
using pwsim::Options;
using pwsim::Reply;
using pwsim::Target;
using simtest::Bytes;
using simtest::HalfFrame;
using simtest::Units;

// Every target here starts in its bootloader with the given fault plan.
Target MakeTarget(const FaultPlan& faults) {
    Options options;
    options.startMode = Mode::Bootloader;
    options.faults = faults;
    return Target(options);
}

// Device information as expected before any signature write; kErasedCrc is the CRC reported after
// both halves of page 10 are written with 0xFF, leaving the page erased.
const Bytes kInfo{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x85};
const uint16_t kErasedCrc = 0x2103;

// Requests 1..6: keys, select 10, erase, half 0, half 1, device info. Each case
// names the fault and the reply units it expects for every request.
struct ReplyCase {
    // set changes a default FaultPlan; expected holds, for each of the six requests, its list of
    // reply units, an empty list meaning no reply.
    std::string name;
    std::function<void(FaultPlan&)> set;
    std::vector<std::vector<Bytes>> expected;
};

class ReplyShaping : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyShaping, ShapesTheRepliesOfTheChosenRequest) {
    FaultPlan faults;
    GetParam().set(faults);
    Target target = MakeTarget(faults);
    // Keys, select page 10, erase, both halves filled with 0xFF, device info, in the order
    // numbered above.
    const Bytes frames[] = {{0x06, 0xA5, 0xF1}, {0x01, 0x0A},       {0x02},
                            HalfFrame(0, 0xFF), HalfFrame(1, 0xFF), {0x00}};
    // Asserted first so the loop never indexes past expected.
    ASSERT_EQ(GetParam().expected.size(), std::size(frames));
    for (size_t i = 0; i < std::size(frames); ++i) {
        EXPECT_EQ(Units(target.HandleRequest(frames[i])), GetParam().expected[i])
            << "request " << i + 1;
    }
    // Whatever happened to the replies, the commands were carried out (and a
    // late copy too).
    EXPECT_EQ(target.FlashOperationCount(), faults.replayRequest ? 4u : 3u);
    // A replayed erase is carried out (erase, two halves and the copy make 4 flash operations) but
    // is not counted as a request, so the count stays 6.
    EXPECT_EQ(target.RequestCount(), std::size(frames));
}

// The CRC high byte first, as the target sends it: 0x2103 gives {0x21, 0x03}.
const Bytes kCrc{kErasedCrc >> 8, kErasedCrc & 0xFF};

// Reading the cases: a plain half 1 reply is two acks and the CRC; duplication repeats every unit,
// truncation drops the last byte of each unit ({0} becomes {}, kCrc becomes {0x21}), oversizing
// appends kOversizeFill, and a corrupted CRC has both bytes inverted, only for the page named.
INSTANTIATE_TEST_SUITE_P(
    Faults, ReplyShaping,
    ::testing::Values(
        ReplyCase{"None",
                  [](FaultPlan&) {},
                  {{{0}}, {{0}}, {{0}}, {{0}, {0}}, {{0}, {0}, kCrc}, {kInfo}}},
        ReplyCase{"DropReplyToHalf1",
                  [](FaultPlan& f) { f.dropReplyTo = 5; },
                  {{{0}}, {{0}}, {{0}}, {{0}, {0}}, {}, {kInfo}}},
        ReplyCase{"DropReplyToKeys",
                  [](FaultPlan& f) { f.dropReplyTo = 1; },
                  {{}, {{0}}, {{0}}, {{0}, {0}}, {{0}, {0}, kCrc}, {kInfo}}},
        ReplyCase{"DuplicateHalf1",
                  [](FaultPlan& f) { f.duplicateReplyTo = 5; },
                  {{{0}}, {{0}}, {{0}}, {{0}, {0}}, {{0}, {0}, {0}, {0}, kCrc, kCrc}, {kInfo}}},
        ReplyCase{"TruncateDeviceInfo",
                  [](FaultPlan& f) { f.truncateReplyTo = 6; },
                  {{{0}},
                   {{0}},
                   {{0}},
                   {{0}, {0}},
                   {{0}, {0}, kCrc},
                   {Bytes(kInfo.begin(), kInfo.end() - 1)}}},
        ReplyCase{"TruncateHalf1",
                  [](FaultPlan& f) { f.truncateReplyTo = 5; },
                  {{{0}}, {{0}}, {{0}}, {{0}, {0}}, {{}, {}, {kCrc[0]}}, {kInfo}}},
        ReplyCase{"OversizeDeviceInfo",
                  [](FaultPlan& f) { f.oversizeReplyTo = 6; },
                  {{{0}},
                   {{0}},
                   {{0}},
                   {{0}, {0}},
                   {{0}, {0}, kCrc},
                   {{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x85, pwsim::kOversizeFill}}}},
        ReplyCase{
            "OversizeSetPage",
            [](FaultPlan& f) { f.oversizeReplyTo = 2; },
            {{{0}}, {{0, pwsim::kOversizeFill}}, {{0}}, {{0}, {0}}, {{0}, {0}, kCrc}, {kInfo}}},
        ReplyCase{"CorruptCrcOfPage10",
                  [](FaultPlan& f) { f.corruptCrcOfPage = 10; },
                  {{{0}},
                   {{0}},
                   {{0}},
                   {{0}, {0}},
                   {{0}, {0}, {uint8_t(~kCrc[0]), uint8_t(~kCrc[1])}},
                   {kInfo}}},
        ReplyCase{"CorruptCrcOfAnotherPage",
                  [](FaultPlan& f) { f.corruptCrcOfPage = 11; },
                  {{{0}}, {{0}}, {{0}}, {{0}, {0}}, {{0}, {0}, kCrc}, {kInfo}}},
        ReplyCase{
            "LossOfEverything", [](FaultPlan& f) { f.lossRate = 1.0; }, {{}, {}, {}, {}, {}, {}}},
        // A late copy of the erase (request 3) before the device information
        // (request 6): page 10 erased again after it was written, and the
        // copy's acknowledgement comes first.
        ReplyCase{"ReplayEraseBeforeDeviceInfo",
                  [](FaultPlan& f) {
                      // Request 3 (the erase) is handled again just before request 6, so its ack
                      // comes ahead of the device info among request 6's units.
                      f.replayRequest = 3;
                      f.replayBefore = 6;
                  },
                  {{{0}}, {{0}}, {{0}}, {{0}, {0}}, {{0}, {0}, kCrc}, {{0}, kInfo}}}),
    [](const auto& info) { return info.param.name; });

// The delay is set on each of the three units of the half 1 reply, not just the first; a plan
// without delay gives 0.
TEST(Faults, DelayAppliesToEveryReplyUnit) {
    FaultPlan faults;
    faults.replyDelayMs = 250;
    Target target = MakeTarget(faults);
    target.HandleRequest(Bytes{0x06, 0xA5, 0xF1});
    target.HandleRequest(Bytes{0x01, 0x0A});
    target.HandleRequest(HalfFrame(0, 0x00));
    const auto replies = target.HandleRequest(HalfFrame(1, 0x00));
    ASSERT_EQ(replies.size(), 3u);
    for (const Reply& reply : replies) {
        EXPECT_EQ(reply.delayMs, 250u);
    }
    EXPECT_EQ(MakeTarget(FaultPlan{}).HandleRequest(Bytes{0x00}).at(0).delayMs, 0u);
}

// Only request 2 carries lateReplyMs; the requests before and after it are not delayed.
TEST(Faults, ALateReplyDelaysOneRequestOnly) {
    FaultPlan faults;
    faults.lateReplyTo = 2;
    faults.lateReplyMs = 1500;
    Target target = MakeTarget(faults);
    EXPECT_EQ(target.HandleRequest(Bytes{0x06, 0xA5, 0xF1}).at(0).delayMs, 0u);
    EXPECT_EQ(target.HandleRequest(Bytes{0x01, 0x0A}).at(0).delayMs, 1500u);
    EXPECT_EQ(target.HandleRequest(Bytes{0x00}).at(0).delayMs, 0u);
}

// The copy shows in the transcript as a second 02 line before 07, and the signature written by 07
// C2 3D still holds although page 10 was erased under it.
TEST(Faults, ALateCopyActsOnTheTargetAsItStandsThen) {
    // Page 10 written (0x00), then a copy of its erase arrives: the page is
    // erased again, as no CRC after it could tell.
    FaultPlan faults;
    faults.replayRequest = 3;
    faults.replayBefore = 6;
    Target target = MakeTarget(faults);
    pwsim::TranscriptLog log(target);
    for (const Bytes& frame : {Bytes{0x06, 0xA5, 0xF1}, Bytes{0x01, 0x0A}, Bytes{0x02},
                               HalfFrame(0, 0x00), HalfFrame(1, 0x00)}) {
        target.HandleRequest(frame);
    }
    // First byte of page 10, taking pages as 1024 bytes apart as these offsets do.
    EXPECT_EQ(target.Flash()[10 * 1024], 0x00);
    target.HandleRequest(Bytes{0x07, 0xC2, 0x3D});
    EXPECT_EQ(target.Flash()[10 * 1024], 0xFF);
    EXPECT_TRUE(target.SignatureValid());
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"06 A5 F1", "01 0A", "02", "03 00 +512",
                                                     "03 01 +512", "02", "07 C2 3D"}));
    // Delivered once only.
    const Bytes signed85{0, 0, 0, 0, 0xFF, 0xFF, 0x3D, 0xC2, 0x85};
    // The device info now carries C2 3D, swapped, where kInfo had FF FF, and no extra ack precedes
    // it, so the copy came only once.
    EXPECT_EQ(Units(target.HandleRequest(Bytes{0x00})), std::vector<Bytes>{signed85});
}

// A new plan applies from the next request and leaves the target's state alone: keys stay armed,
// and clearing the faults does not undo a power cut.
TEST(Faults, NewFaultsTakeOverFromTheNextRequest) {
    FaultPlan faults;
    faults.lossRate = 1.0;
    Target target = MakeTarget(faults);
    EXPECT_TRUE(target.HandleRequest(Bytes{0x06, 0xA5, 0xF1}).empty());
    target.SetFaults({});
    EXPECT_EQ(Units(target.HandleRequest(Bytes{0x01, 0x0A})), std::vector<Bytes>{{0}});
    EXPECT_TRUE(target.KeysArmed()) << "the target keeps its state";
    FaultPlan cut;
    // The erase below is the first flash operation, so power goes right after it.
    cut.powerCutAfterFlashOp = 1;
    target.SetFaults(cut);
    target.HandleRequest(Bytes{0x02});
    ASSERT_TRUE(target.PoweredOff());
    target.SetFaults({});
    EXPECT_TRUE(target.HandleRequest(Bytes{0x00}).empty()) << "no fault plan brings power back";
}

// For each command the forced value is the whole reply and the command is not carried out: no
// flash operation, flash still all 0xFF.
TEST(Faults, ForcedAckReplacesTheReplyAndSkipsTheCommand) {
    struct Case {
        uint8_t command;
        uint8_t value;
        Bytes frame;
    };
    const Case cases[] = {
        {0x07, 0x03, {0x07, 0xC2, 0x3D}}, {0x01, 0x01, {0x01, 0x0A}},       {0x08, 0x02, {0x08}},
        {0x03, 0x01, HalfFrame(1, 0x00)}, {0x03, 0x00, HalfFrame(1, 0x00)}, {0x00, 0x05, {0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Target::TranscriptLine(c.frame));
        FaultPlan faults;
        faults.forcedAckCommand = c.command;
        faults.forcedAckValue = c.value;
        Target target = MakeTarget(faults);
        // Page 10 is selected first unless select is the forced command itself; keys come right
        // before the case's frame.
        if (c.command != 0x01) {
            target.HandleRequest(Bytes{0x01, 0x0A});
        }
        target.HandleRequest(Bytes{0x06, 0xA5, 0xF1});
        EXPECT_EQ(Units(target.HandleRequest(c.frame)), std::vector<Bytes>{{c.value}});
        EXPECT_EQ(target.FlashOperationCount(), 0u);
        EXPECT_EQ(target.Flash(), std::vector<uint8_t>(pwsim::kFlashSize, 0xFF));
        // Other commands are untouched.
        EXPECT_EQ(Units(target.HandleRequest(Bytes{0x06, 0x00, 0x00})), std::vector<Bytes>{{0}});
    }
}

// With silentAfter 2 the first two requests are answered; the erase after them is neither answered
// nor done, yet all four requests are logged.
TEST(Faults, SilenceStopsAnswersAndActions) {
    FaultPlan faults;
    faults.silentAfter = 2;
    Target target = MakeTarget(faults);
    pwsim::TranscriptLog log(target);
    EXPECT_EQ(target.HandleRequest(Bytes{0x06, 0xA5, 0xF1}).size(), 1u);
    EXPECT_EQ(target.HandleRequest(Bytes{0x01, 0x0A}).size(), 1u);
    EXPECT_TRUE(target.HandleRequest(Bytes{0x02}).empty());
    EXPECT_TRUE(target.HandleRequest(Bytes{0x00}).empty());
    EXPECT_EQ(target.FlashOperationCount(), 0u) << "a silent target acts no more";
    EXPECT_EQ(log.Lines().size(), 4u);
}

// Whether each of REQUESTS device info requests got any reply under the given loss rate and seed.
std::vector<bool> LossPattern(double rate, uint64_t seed, int requests) {
    FaultPlan faults;
    faults.lossRate = rate;
    faults.lossSeed = seed;
    Target target = MakeTarget(faults);
    std::vector<bool> answered;
    for (int i = 0; i < requests; ++i) {
        answered.push_back(!target.HandleRequest(Bytes{0x00}).empty());
    }
    return answered;
}

// At rate 0.3, 400 requests lose about 120; the bounds 80 and 160 allow for chance, while the same
// seed must repeat the pattern exactly and another seed must differ.
TEST(Faults, RandomLossIsRepeatableForASeed) {
    const auto first = LossPattern(0.3, 42, 400);
    EXPECT_EQ(LossPattern(0.3, 42, 400), first);
    EXPECT_NE(LossPattern(0.3, 43, 400), first);
    const auto lost = std::count(first.begin(), first.end(), false);
    EXPECT_GT(lost, 80);
    EXPECT_LT(lost, 160);
    const auto none = LossPattern(0.0, 42, 50);
    EXPECT_EQ(std::count(none.begin(), none.end(), false), 0);
}

// A power cut at the Nth flash operation: the flash keeps what was done, the
// reply stops where the power went, and the target answers nothing after.
struct PowerCase {
    std::string name;
    // Number of the flash operation after which power goes.
    uint32_t cutAt;
    // Cut in the middle of that operation instead of after it.
    bool halfway;
    std::vector<Bytes> lastReply; // units of the request that lost power
    size_t programmedBytes;       // of page 10's half 0 (0x00 written over 0xFF)
    bool pageErased;              // page 11's old content gone
};

class PowerCut : public ::testing::TestWithParam<PowerCase> {};

TEST_P(PowerCut, KeepsTheFlashAsItStands) {
    const PowerCase& c = GetParam();
    std::vector<uint8_t> flash(pwsim::kFlashSize, 0xFF);
    // Page 11 is filled with 0x5A so its erase shows as 0xFF.
    std::fill(flash.begin() + 11 * 1024, flash.begin() + 12 * 1024, 0x5A);
    Options options;
    options.startMode = Mode::Bootloader;
    options.faults.powerCutAfterFlashOp = c.cutAt;
    options.faults.powerCutHalfway = c.halfway;
    Target target(options, flash);
    // Flash operations: 1 erase page 11, 2 program page 10 half 0, 3 signature write.
    std::vector<std::vector<Bytes>> replies;
    // Keys, select 11, erase, select 10, half 0 of 0x00, signature write; the loop stops at the
    // request that cut power, so replies.back() is its reply.
    const Bytes frames[] = {{0x06, 0xA5, 0xF1}, {0x01, 0x0B},       {0x02},
                            {0x01, 0x0A},       HalfFrame(0, 0x00), {0x07, 0xC2, 0x3D}};
    for (const Bytes& frame : frames) {
        replies.push_back(Units(target.HandleRequest(frame)));
        if (target.PoweredOff()) {
            break;
        }
    }
    ASSERT_TRUE(target.PoweredOff());
    EXPECT_EQ(replies.back(), c.lastReply);
    EXPECT_EQ(target.FlashOperationCount(), c.cutAt);
    const auto& f = target.Flash();
    // Programmed bytes of half 0 of page 10: 512 after a full half, 256 when cut halfway.
    EXPECT_EQ(std::count(f.begin() + 10 * 1024, f.begin() + 10 * 1024 + 512, 0x00),
              static_cast<long>(c.programmedBytes));
    EXPECT_EQ(f[11 * 1024], c.pageErased ? 0xFF : 0x5A);
    // Nothing answers any more: not the bootloader, not the trigger.
    EXPECT_TRUE(target.HandleRequest(Bytes{0x00}).empty());
    EXPECT_FALSE(target.HandleTrigger(Bytes{'#', 'B', 'L', 'D'}));
    EXPECT_TRUE(target.HandleRequest(Bytes{0x05}).empty());
}

// A cut during the erase leaves page 11 erased and no reply; a cut at the half page still sends
// one of its two acks, and a cut at the signature write sends none.
INSTANTIATE_TEST_SUITE_P(
    Faults, PowerCut,
    ::testing::Values(PowerCase{"DuringErase", 1, false, {}, 0, true},
                      PowerCase{"AfterFullHalfPage", 2, false, {{0x00}}, 512, true},
                      PowerCase{"HalfwayThroughHalfPage", 2, true, {{0x00}}, 256, true},
                      PowerCase{"AtSignatureWrite", 3, false, {}, 512, true}),
    [](const auto& info) { return info.param.name; });

// Here the signature write is the first flash operation: it gets no reply, yet the signature is in
// flash and the mode stays bootloader.
TEST(Faults, PowerCutSignatureWriteStillLandsInFlash) {
    FaultPlan faults;
    faults.powerCutAfterFlashOp = 1;
    Target target = MakeTarget(faults);
    target.HandleRequest(Bytes{0x06, 0xA5, 0xF1});
    EXPECT_TRUE(target.HandleRequest(Bytes{0x07, 0xC2, 0x3D}).empty());
    EXPECT_TRUE(target.PoweredOff());
    EXPECT_TRUE(target.SignatureValid());
    EXPECT_EQ(target.mode(), Mode::Bootloader);
}

} // namespace
