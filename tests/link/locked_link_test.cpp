// The link access layer passes every status and out-parameter through, and
// holds the link lock exactly for the duration of the one link call.
#include "fakelink.h"
#include "link/locked_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <vector>

namespace {

// Probes the lock from a separate thread, because on the calling thread it is reentrant and a try
// would always succeed. The .get() waits for that thread, so the answer reflects the lock at the
// moment of the call: true only if no other thread holds it.
bool lockFreeForOtherThread() {
    return std::async(std::launch::async,
                      [] {
                          // Failing here means some other thread, normally the caller, holds the
                          // lock.
                          if (!pw::LinkLock().TryEnter()) {
                              return false;
                          }
                          // The probe must release what it took, or the lock would stay owned by a
                          // thread that has already finished.
                          pw::LinkLock().Leave();
                          return true;
                      })
        .get();
}

// Answers every call with the status under test, writes recognisable values
// through every out-pointer, and records whether the lock was held meanwhile.
class EchoBackend : public fakelink::LinkBackend {
  public:
    // Every override returns this, so one backend serves each status the suite is run with.
    LK_STATUS status = LK_OK;
    // Each call's name and its forwarded arguments as text, in arrival order, so one comparison
    // checks both order and arguments.
    std::vector<std::string> calls;
    // Stays false only if every call found the lock taken by the wrapper's thread.
    bool lockFreeDuringACall = false;

    // Shared tail of every override: it records the call, probes the lock while still inside the
    // link call, and returns the chosen status.
    LK_STATUS seen(const std::string& call) {
        calls.push_back(call);
        if (lockFreeForOtherThread()) {
            lockFreeDuringACall = true;
        }
        return status;
    }
    // Out-parameters are written before seen(), so they are set whatever status is returned; the
    // test can then confirm outputs pass through even for failing statuses.
    LK_STATUS GetNumDevices(uint32_t* count) override {
        *count = 0xC0C0;
        return seen("GetNumDevices");
    }
    LK_STATUS SetIpAddress(int32_t index, const char* text) override {
        return seen("SetIpAddress " + std::to_string(index) + " " + text);
    }
    LK_STATUS GetProductString(int32_t index, char* buffer, uint32_t option) override {
        std::strcpy(buffer, "product");
        return seen("GetProductString " + std::to_string(index) + " " + std::to_string(option));
    }
    LK_STATUS Open(int32_t index, LK_HANDLE* handle) override {
        *handle = 77;
        return seen("Open " + std::to_string(index));
    }
    LK_STATUS Close(LK_HANDLE handle) override { return seen("Close " + std::to_string(handle)); }
    LK_STATUS Read(LK_HANDLE handle, uint8_t* buffer, uint32_t size, uint32_t* count,
                   void* reserved) override {
        // Only the first byte is written; the test reads into a one-byte buffer.
        buffer[0] = 0xAB;
        *count = 1;
        return seen("Read " + std::to_string(handle) + " " + std::to_string(size) +
                    (reserved ? " reserved" : " null"));
    }
    LK_STATUS Write(LK_HANDLE handle, const uint8_t* buffer, uint32_t size, uint32_t* count,
                    void* reserved) override {
        *count = size - 1;
        // The first frame byte is printed as a number, so 0x06 appears as "6" in the record.
        return seen("Write " + std::to_string(handle) + " " + std::to_string(buffer[0]) + " " +
                    std::to_string(size) + (reserved ? " reserved" : " null"));
    }
    LK_STATUS FlushBuffers(LK_HANDLE handle, uint32_t tx, uint32_t rx) override {
        return seen("FlushBuffers " + std::to_string(handle) + " " + std::to_string(tx) + " " +
                    std::to_string(rx));
    }
    LK_STATUS SetTimeouts(uint32_t readMs, uint32_t writeMs) override {
        return seen("SetTimeouts " + std::to_string(readMs) + " " + std::to_string(writeMs));
    }
    LK_STATUS CheckRXQueue(LK_HANDLE handle, uint32_t* count, uint32_t* queueStatus) override {
        *count = 9;
        *queueStatus = 0x55;
        return seen("CheckRXQueue " + std::to_string(handle));
    }
    LK_STATUS SetBaudRate(int32_t index, int32_t baudIndex) override {
        return seen("SetBaudRate " + std::to_string(index) + " " + std::to_string(baudIndex));
    }
    LK_STATUS GetDLLVersion(uint32_t* high, uint32_t* low) override {
        *high = 3;
        *low = 4;
        return seen("GetDLLVersion");
    }
    LK_STATUS GetDriverVersion(uint32_t* high, uint32_t* low) override {
        *high = 5;
        *low = 6;
        return seen("GetDriverVersion");
    }
};

class LockedLinkTest : public ::testing::TestWithParam<LK_STATUS> {};

TEST_P(LockedLinkTest, EveryWrapperPassesArgumentsStatusAndOutputsThrough) {
    EchoBackend backend;
    backend.status = GetParam();
    // Backend calls made through the wrappers in this scope reach this EchoBackend.
    fakelink::ScopedBackend scoped(backend);
    const LK_STATUS expected = GetParam();

    uint32_t count = 0;
    EXPECT_EQ(pw::LockedGetNumDevices(&count), expected);
    EXPECT_EQ(count, 0xC0C0u);
    EXPECT_EQ(pw::LockedSetIpAddress(0, "192.168.1.250"), expected);
    char product[500] = {};
    EXPECT_EQ(pw::LockedGetProductString(3, product, 2), expected);
    EXPECT_STREQ(product, "product");
    LK_HANDLE handle = -1;
    // Open writes 77, and every later handle argument uses it, so "Write 77 ..." proves the
    // wrapper forwarded the value Open returned.
    EXPECT_EQ(pw::LockedOpen(0, &handle), expected);
    EXPECT_EQ(handle, 77);
    uint8_t frame[3] = {0x06, 0xA5, 0xF1};
    uint32_t written = 0;
    // A null reserved pointer is recorded as "null", showing it arrived unchanged.
    EXPECT_EQ(pw::LockedWrite(handle, frame, 3, &written, nullptr), expected);
    EXPECT_EQ(written, 2u);
    uint32_t queued = 0;
    uint32_t queueStatus = 0;
    EXPECT_EQ(pw::LockedCheckRXQueue(handle, &queued, &queueStatus), expected);
    EXPECT_EQ(queued, 9u);
    EXPECT_EQ(queueStatus, 0x55u);
    uint8_t reply[1] = {};
    uint32_t read = 0;
    EXPECT_EQ(pw::LockedRead(handle, reply, 1, &read, nullptr), expected);
    EXPECT_EQ(reply[0], 0xAB);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(pw::LockedFlushBuffers(handle, 1, 1), expected);
    EXPECT_EQ(pw::LockedSetTimeouts(500, 500), expected);
    EXPECT_EQ(pw::LockedSetBaudRate(0, 4), expected);
    uint32_t high = 0;
    uint32_t low = 0;
    EXPECT_EQ(pw::LockedGetDLLVersion(&high, &low), expected);
    // Folds both outputs into one number: high 3 and low 4 give 34.
    EXPECT_EQ(high * 10 + low, 34u);
    EXPECT_EQ(pw::LockedGetDriverVersion(&high, &low), expected);
    EXPECT_EQ(high * 10 + low, 56u);
    EXPECT_EQ(pw::LockedClose(handle), expected);

    const std::vector<std::string> expectedCalls = {"GetNumDevices",
                                                    "SetIpAddress 0 192.168.1.250",
                                                    "GetProductString 3 2",
                                                    "Open 0",
                                                    "Write 77 6 3 null",
                                                    "CheckRXQueue 77",
                                                    "Read 77 1 null",
                                                    "FlushBuffers 77 1 1",
                                                    "SetTimeouts 500 500",
                                                    "SetBaudRate 0 4",
                                                    "GetDLLVersion",
                                                    "GetDriverVersion",
                                                    "Close 77"};
    // Order here must match the call order above.
    EXPECT_EQ(backend.calls, expectedCalls);
    EXPECT_FALSE(backend.lockFreeDuringACall) << "the lock must be held around each link call";
    // Every wrapper has returned by now, so a lock still held would mean one of them did not
    // release it.
    EXPECT_TRUE(lockFreeForOtherThread()) << "the lock must be free after each wrapper";
}

// A plain integer runs alongside the named statuses, so a value with no constant of its own must
// pass through unchanged too.
INSTANTIATE_TEST_SUITE_P(Statuses, LockedLinkTest,
                         ::testing::Values(LK_OK, LK_PORT_FAILED, LK_RECEIVE_FAILED,
                                           LK_QUEUE_QUERY_FAILED, LK_SEND_FAILED,
                                           LK_TRANSPORT_FAILED, LK_BAD_ADDRESS_TEXT,
                                           LK_RECEIVE_TIMEOUT, LK_SEND_TIMEOUT, LK_NO_SUCH_DEVICE,
                                           -7));

// Because the backend writes nothing, any change to these values would have to come from the
// wrapper itself.
TEST(LockedLink, OutParametersAreWrittenOnlyByTheLinkFunction) {
    fakelink::LinkBackend silent; // returns 0 and writes nothing
    fakelink::ScopedBackend scoped(silent);
    // Distinct sentinels, so an overwrite of any one of them shows.
    uint32_t count = 0xDEAD;
    LK_HANDLE handle = 0x1234;
    uint32_t queued = 0xBEEF;
    uint32_t queueStatus = 0xF00D;
    EXPECT_EQ(pw::LockedGetNumDevices(&count), LK_OK);
    EXPECT_EQ(pw::LockedOpen(0, &handle), LK_OK);
    EXPECT_EQ(pw::LockedCheckRXQueue(handle, &queued, &queueStatus), LK_OK);
    EXPECT_EQ(count, 0xDEADu);
    EXPECT_EQ(handle, 0x1234);
    EXPECT_EQ(queued, 0xBEEFu);
    EXPECT_EQ(queueStatus, 0xF00Du);
}

TEST(LockedLink, LockIsReentrantOnOneThread) {
    // A wrapper called while this thread already holds the lock, and twice in
    // a row, does not block.
    fakelink::LinkBackend silent;
    fakelink::ScopedBackend scoped(silent);
    // Holds the lock on this thread for the whole test, so each wrapper must enter it a second
    // time.
    pw::CriticalSectionLock outer(pw::LinkLock());
    uint32_t count = 0;
    EXPECT_EQ(pw::LockedGetNumDevices(&count), LK_OK);
    EXPECT_EQ(pw::LockedGetNumDevices(&count), LK_OK);
    // Still held after two wrapper calls, so a wrapper's release only undoes its own entry and
    // leaves the outer hold in place.
    EXPECT_FALSE(lockFreeForOtherThread());
}

} // namespace
