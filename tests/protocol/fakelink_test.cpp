// The fake link itself: it must behave like udplane in front of a target, in
// virtual time, or the protocol tests prove nothing.
#include "datagram_backend.h"
#include "fakelink.h"
#include "lk/lk.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using fakelink::Call;
using fakelink::Datagram;
using fakelink::DatagramBackend;
using Bytes = std::vector<uint8_t>;

// Members initialize in declaration order, so the clock exists before the scoped clock and the
// link that hold references to it; the clock starts 4096 ms before the tick count wraps.
class FakeLinkTest : public ::testing::Test {
  protected:
    // Polls once; returns the status and stores the count (kUntouched if not written).
    LK_STATUS Poll(uint32_t& count) {
        // Preset to kUntouched, count still holds it after the call if the poll did not write it.
        count = kUntouched;
        uint32_t queueStatus = kUntouched;
        const LK_STATUS status = LK_CheckRXQueue(kHandle, &count, &queueStatus);
        // The poll must never write the queue status, whatever it returns.
        EXPECT_EQ(queueStatus, kUntouched);
        return status;
    }

    static constexpr uint32_t kUntouched = 0xDEADBEEF;
    static constexpr LK_HANDLE kHandle = DatagramBackend::kHandle;
    pw::VirtualClock clock{0xFFFFF000};
    pw::ScopedClock useClock{clock};
    DatagramBackend link{clock};
    fakelink::ScopedBackend useLink{link};
};

TEST_F(FakeLinkTest, AnEmptyPollBlocksUntilAnArrivalOrTheReceiveTimeout) {
    uint32_t count;
    const uint32_t start = clock.Now();
    // An empty queue keeps the poll waiting for the full 5000 ms receive timeout of virtual time,
    // and the count is then 0.
    EXPECT_EQ(Poll(count), LK_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(clock.Now() - start, 5000u);

    // An arrival ends the peek but is counted only by the next poll.
    link.Inject({1, 2, 3}, 700);
    EXPECT_EQ(Poll(count), LK_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(clock.Now() - start, 5700u);
    // The second poll counts the three bytes and costs no virtual time.
    EXPECT_EQ(Poll(count), LK_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(clock.Now() - start, 5700u);

    // An arrival later than the receive timeout is not waited for.
    uint8_t buffer[3];
    ASSERT_EQ(LK_Read(kHandle, buffer, 3, &count, nullptr), LK_OK);
    // With the timeout at 100 ms and the datagram due 300 ms later, the poll waits only until 5800
    // and leaves the datagram queued.
    link.SetReceiveTimeout(100);
    link.Inject({9}, 300);
    EXPECT_EQ(Poll(count), LK_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(clock.Now() - start, 5800u);
    EXPECT_EQ(link.QueuedDatagrams(), 1u);

    // A zero-length datagram at the head: the peek reports a closed port.
    clock.Advance(200);
    ASSERT_EQ(LK_Read(kHandle, buffer, 1, &count, nullptr), LK_OK);
    link.Inject({});
    EXPECT_EQ(Poll(count), LK_TRANSPORT_FAILED);
    EXPECT_EQ(count, kUntouched);
}

TEST_F(FakeLinkTest, ThePollCountsTheFirstDatagramOrAllDueOnes) {
    // Two datagrams are due now, one only in 50 ms.
    link.Inject({1});
    link.Inject({2, 3});
    link.Inject({4, 5, 6}, 50); // not yet due
    uint32_t count;
    EXPECT_EQ(Poll(count), LK_OK);
    // In the default mode the poll counts the first datagram only: 1 byte.
    EXPECT_EQ(count, 1u);
    link.SetCountMode(DatagramBackend::CountMode::AllQueued);
    EXPECT_EQ(Poll(count), LK_OK);
    // AllQueued counts every due datagram, 1 + 2 = 3, and leaves the one not yet due out until it
    // is.
    EXPECT_EQ(count, 3u);
    clock.Advance(50);
    EXPECT_EQ(Poll(count), LK_OK);
    EXPECT_EQ(count, 6u);
}

TEST_F(FakeLinkTest, AReadTakesExactlyOneDatagramWhole) {
    struct Case {
        Bytes datagram;
        uint32_t size;
        LK_STATUS status;
    };
    // Cases: an exact fit, a datagram shorter than the buffer, one longer than the buffer, which
    // fails and is dropped, and an empty one, which fails.
    const std::vector<Case> cases{
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 9, LK_OK},
        {{1, 2}, 9, LK_OK},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, LK_RECEIVE_FAILED}, // too long: lost
        {{}, 9, LK_RECEIVE_FAILED},                          // zero length
    };
    for (const Case& c : cases) {
        link.Inject(c.datagram);
        // A marker behind each datagram shows that the read took no more than one datagram.
        link.Inject({0x77});
        // 0xAA fill: only the first count bytes are compared, so any bytes written past them would
        // go unchecked.
        Bytes buffer(16, 0xAA);
        uint32_t count = kUntouched;
        EXPECT_EQ(LK_Read(kHandle, buffer.data(), c.size, &count, nullptr), c.status);
        if (c.status == LK_OK) {
            EXPECT_EQ(count, c.datagram.size());
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + count), c.datagram);
        } else {
            EXPECT_EQ(count, kUntouched);
        }
        // The next read finds the datagram behind, whatever became of this one.
        EXPECT_EQ(LK_Read(kHandle, buffer.data(), 1, &count, nullptr), LK_OK);
        EXPECT_EQ(buffer[0], 0x77);
        EXPECT_EQ(link.QueuedDatagrams(), 0u);
    }
    // Nothing arrives: the receive timeout.
    Bytes buffer(4);
    uint32_t count = kUntouched;
    const uint32_t start = clock.Now();
    // With nothing queued the read waits the full 5000 ms timeout and fails without writing the
    // count.
    EXPECT_EQ(LK_Read(kHandle, buffer.data(), 4, &count, nullptr), LK_RECEIVE_FAILED);
    EXPECT_EQ(clock.Now() - start, 5000u);
    EXPECT_EQ(count, kUntouched);
}

TEST_F(FakeLinkTest, WritesReachTheResponderAndRepliesArriveAfterTheirDelay) {
    std::vector<Bytes> seen;
    link.SetResponder([&](std::span<const uint8_t> frame) {
        seen.emplace_back(frame.begin(), frame.end());
        // Reply 0xA1 is due 20 ms after the write and 0xA2 10 ms after it, so 0xA2 is read first.
        return std::vector<Datagram>{{{0xA1}, 20}, {{0xA2}, 10}};
    });
    // This datagram was queued before the write, so it is read before both replies.
    link.Inject({0x99}); // arrived earlier, still unread
    clock.Advance(5);
    const Bytes frame{0x06, 0xA5, 0xF1};
    uint32_t written = 0;
    ASSERT_EQ(LK_Write(kHandle, frame.data(), 3, &written, nullptr), LK_OK);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(seen, std::vector<Bytes>{frame});
    uint8_t byte = 0;
    uint32_t count = 0;
    ASSERT_EQ(LK_Read(kHandle, &byte, 1, &count, nullptr), LK_OK);
    EXPECT_EQ(byte, 0x99);
    ASSERT_EQ(LK_Read(kHandle, &byte, 1, &count, nullptr), LK_OK);
    EXPECT_EQ(byte, 0xA2);
    ASSERT_EQ(LK_Read(kHandle, &byte, 1, &count, nullptr), LK_OK);
    EXPECT_EQ(byte, 0xA1);
    // rfind from position 0 is a prefix test: the first transcript entry must begin with this
    // text.
    EXPECT_EQ(link.Transcript().at(0).rfind("Write 81 [06 A5 F1] -> 0", 0), 0u)
        << link.Transcript().at(0);
}

TEST_F(FakeLinkTest, AFlushDiscardsWhatArrivedAndNotWhatIsOnItsWay) {
    link.Inject({1});
    link.Inject({2});
    link.Inject({3}, 50);
    // The flush drops the two datagrams already due; the one due in 50 ms is still on its way and
    // stays.
    EXPECT_EQ(LK_FlushBuffers(kHandle, 1, 1), LK_OK);
    EXPECT_EQ(link.QueuedDatagrams(), 1u);
    uint8_t byte = 0;
    uint32_t count = 0;
    // The read waits for the remaining datagram, 3, to arrive.
    ASSERT_EQ(LK_Read(kHandle, &byte, 1, &count, nullptr), LK_OK);
    EXPECT_EQ(byte, 3);

    // A link whose flush cannot reach its queue.
    link.SetFlushDiscards(false);
    link.Inject({4});
    // The flush still reports LK_OK, though {4} stays queued.
    EXPECT_EQ(LK_FlushBuffers(kHandle, 1, 1), LK_OK);
    EXPECT_EQ(link.QueuedDatagrams(), 1u);

    // A program that discards before every request, modelled by the link.
    link.SetDiscardBeforeWrite(true);
    link.SetResponder([](auto) { return std::vector<Datagram>{{{0x55}, 0}}; });
    uint32_t written = 0;
    const uint8_t frame[] = {0x00};
    // With discard-before-write, the write drops the queued {4} before the responder's 0x55 is
    // queued.
    ASSERT_EQ(LK_Write(kHandle, frame, 1, &written, nullptr), LK_OK);
    ASSERT_EQ(LK_Read(kHandle, &byte, 1, &count, nullptr), LK_OK);
    EXPECT_EQ(byte, 0x55) << "the leftover 4 went before the write";
}

TEST_F(FakeLinkTest, InjectedFailuresHitTheChosenCallsOnly) {
    link.Inject({1});
    // Calls two and three to the poll fail with LK_TRANSPORT_FAILED; the first and fourth succeed.
    link.FailCall(Call::CheckRXQueue, 2, LK_TRANSPORT_FAILED, 2);
    std::vector<LK_STATUS> statuses;
    for (int i = 0; i < 4; ++i) {
        uint32_t count;
        statuses.push_back(Poll(count));
        if (statuses.back() != LK_OK) {
            EXPECT_EQ(count, kUntouched);
        }
    }
    EXPECT_EQ(statuses, (std::vector<LK_STATUS>{0, 8, 8, 0}));

    // Here the first write fails: written is left untouched, the responder is never called and no
    // frame is recorded.
    link.FailCall(Call::Write, 1, LK_SEND_FAILED);
    int answered = 0;
    link.SetResponder([&](auto) {
        ++answered;
        return std::vector<Datagram>{};
    });
    const uint8_t frame = 0x05;
    uint32_t written = kUntouched;
    EXPECT_EQ(LK_Write(kHandle, &frame, 1, &written, nullptr), LK_SEND_FAILED);
    EXPECT_EQ(written, kUntouched);
    EXPECT_EQ(answered, 0);
    EXPECT_TRUE(link.Frames().empty());
}

TEST_F(FakeLinkTest, AClosedOrUnknownHandleFailsLikeAMissingSocket) {
    link.Inject({1});
    const uint8_t frame = 0x00;
    uint8_t byte;
    uint32_t count = 0;
    // A handle the link does not know fails like a write to a missing socket.
    EXPECT_EQ(LK_Write(kHandle + 1, &frame, 1, &count, nullptr), LK_SEND_FAILED);
    ASSERT_EQ(LK_Close(kHandle), LK_OK);
    // Closing an already closed handle still returns LK_OK.
    EXPECT_EQ(LK_Close(kHandle), LK_OK);
    EXPECT_EQ(LK_Write(kHandle, &frame, 1, &count, nullptr), LK_SEND_FAILED);
    EXPECT_EQ(LK_Read(kHandle, &byte, 1, &count, nullptr), LK_RECEIVE_FAILED);
    EXPECT_EQ(LK_CheckRXQueue(kHandle, &count, nullptr), LK_TRANSPORT_FAILED);

    LK_HANDLE opened = LK_INVALID_HANDLE;
    // Opening device 0 gives back the same handle, and the {1} injected before the close is gone.
    ASSERT_EQ(LK_Open(0, &opened), LK_OK);
    EXPECT_EQ(opened, kHandle);
    EXPECT_EQ(link.QueuedDatagrams(), 0u); // a new socket has nothing queued
    EXPECT_EQ(LK_Write(kHandle, &frame, 1, &count, nullptr), LK_OK);
}

TEST_F(FakeLinkTest, DeviceQueriesAnswerAsTheNetworkLinkDoes) {
    uint32_t devices = 0;
    EXPECT_EQ(LK_GetNumDevices(&devices), LK_OK);
    EXPECT_EQ(devices, 1u);
    char text[32] = "x";
    EXPECT_EQ(LK_GetProductString(0, text, 2), LK_OK);
    EXPECT_STREQ(text, "");
    // Addresses with three or five parts are refused; only the four-part one is taken and then
    // read back as the product string.
    EXPECT_EQ(LK_SetIpAddress(0, "1.2.3"), LK_BAD_ADDRESS_TEXT);
    EXPECT_EQ(LK_SetIpAddress(0, "127.41.255.254.1"), LK_BAD_ADDRESS_TEXT);
    EXPECT_EQ(LK_SetIpAddress(0, "127.41.9.9"), LK_OK);
    EXPECT_EQ(LK_GetProductString(0, text, 2), LK_OK);
    EXPECT_STREQ(text, "127.41.9.9");
    uint32_t high = 0, low = 9;
    EXPECT_EQ(LK_GetDLLVersion(&high, &low), LK_OK);
    EXPECT_EQ(high, 1u);
    EXPECT_EQ(low, 0u);
    // CountOf counts every SetIpAddress call, the two refused ones included.
    EXPECT_EQ(link.CountOf(Call::SetIpAddress), 3u);
}

TEST_F(FakeLinkTest, BackToBackPollsCostAMillisecondEach) {
    // A count that never suffices on a clock that never steps still ends.
    link.Inject({1, 2, 3});
    const uint32_t start = clock.Now();
    uint32_t count;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(Poll(count), LK_OK);
    }
    // Ten polls in a row move the virtual clock by 9 ms in all, so a caller looping on the count
    // still sees time pass.
    EXPECT_EQ(clock.Now() - start, 9u);
}

} // namespace
