// comlane on Windows against a real serial port of the prefix: pagewright-sim
// serves the bootloader on a pty of its own, which the prefix maps as
// PW_COMLANE_PORT (a CTest fixture, tests/windows/serial-fixture); the scan
// lists that port through the SetupAPI call table. The family's contract as
// the Linux library's tests check it, over Wine's overlapped COM port: 8N1 at
// the chosen rate, identification and a page written and verified, reads
// bounded by 500 ms, the queue count, the flush, one opener, handles it did
// not open, NULL pointers. COMLANE_PORTS names ports after SetupAPI's, each
// probed by opening it and asking for its DCB. A second pty that nobody
// serves, mapped as PW_COMLANE_SILENT_PORT, is a line whose target is gone:
// writes back up; a third, PW_COMLANE_STREAM_PORT, never pauses.
#include "box_recorder.h"
#include "comlane_internal.h"
#include "debug_lines.h"
#include "fake_setupapi.h"
#include "link_contract.h"
#include "lk/lk.h"
#include "named_ports.h"
#include "null_pointer_cases.h"
#include "page_exchange.h"
#include "protocol/protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// comlane has no address step; the link layer still names it. Nothing on a
// serial line may call it.
extern "C" LK_STATUS LK_CALL LK_SetIpAddress(int32_t, const char*) {
    ADD_FAILURE() << "LK_SetIpAddress called on a serial link";
    return LK_BAD_ADDRESS_TEXT;
}

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

HANDLE handleOf(LK_HANDLE handle) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle));
}

// A read of a line that sends nothing: the receive timeout after the 500 ms
// wait, nothing handed over.
void expectReadTimesOut(LK_HANDLE handle) {
    uint8_t buffer[9] = {};
    uint32_t count = 77;
    const auto start = Clock::now();
    EXPECT_EQ(LK_Read(handle, buffer, sizeof buffer, &count, nullptr), LK_RECEIVE_TIMEOUT);
    const long elapsed = msSince(start);
    EXPECT_EQ(count, 0u);
    EXPECT_GE(elapsed, 450);
    EXPECT_LT(elapsed, 1500);
}

// The simulator's port as the only port of the list, and a port of the list
// that the prefix does not map.
class ComPort : public ::testing::Test {
  protected:
    void SetUp() override {
        comlane::ResetState();
        uint32_t count = 0;
        ASSERT_EQ(LK_GetNumDevices(&count), LK_OK);
        ASSERT_EQ(count, 2u);
        char product[300] = {};
        ASSERT_EQ(LK_GetProductString(0, product, 2), LK_OK);
        ASSERT_EQ(std::string(product), std::string(PW_COMLANE_PORT) + "~");
    }
    void TearDown() override {
        if (handle != LK_INVALID_HANDLE) {
            EXPECT_EQ(LK_Close(handle), LK_OK);
        }
        comlane::ResetState();
    }

    void open() {
        ASSERT_EQ(LK_Open(0, &handle), LK_OK);
        ASSERT_NE(handle, LK_INVALID_HANDLE);
        ASSERT_EQ(LK_FlushBuffers(handle, 1, 1), LK_OK);
    }
    void reopen() {
        ASSERT_EQ(LK_Close(handle), LK_OK);
        handle = LK_INVALID_HANDLE;
        open();
    }

    void send(const std::vector<uint8_t>& bytes) {
        uint32_t count = 0;
        ASSERT_EQ(
            LK_Write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &count, nullptr),
            LK_OK);
        ASSERT_EQ(count, bytes.size());
    }

    // Polls the input queue until it holds WANTED bytes (at most 2 s).
    uint32_t queuedOnceAtLeast(uint32_t wanted) {
        uint32_t queued = 0;
        const auto start = Clock::now();
        while (msSince(start) < 2000) {
            EXPECT_EQ(LK_CheckRXQueue(handle, &queued, nullptr), LK_OK);
            if (queued >= wanted) {
                break;
            }
        }
        return queued;
    }

    void identify() {
        pw::DeviceInfo info;
        ASSERT_TRUE(pw::GetDeviceInfo(handle, info));
        EXPECT_EQ(info.deviceCode, 0x83);
        EXPECT_EQ(std::vector<uint8_t>(info.reserved, info.reserved + 4),
                  (std::vector<uint8_t>{1, 2, 3, 4}));
    }

    DCB lineSettings() {
        DCB settings{};
        settings.DCBlength = sizeof settings;
        EXPECT_TRUE(GetCommState(handleOf(handle), &settings));
        return settings;
    }

    testutil::FakeSetupApi setupApi{{
        {PW_COMLANE_PORT, "Simulated target (" PW_COMLANE_PORT ")", "Simulated target",
         "USB Serial Converter"},
        {PW_COMLANE_MISSING_PORT, "Not mapped", "Serial"},
    }};
    LK_HANDLE handle = LK_INVALID_HANDLE;
    testutil::BoxRecorder boxes;
};

TEST_F(ComPort, IdentifiesTheTargetAndWritesAPageItVerifies) {
    open();
    identify();
    testutil::FlashArray image{};
    image.fill(0xFF);
    testutil::FillPage(image, 10);
    testutil::WritePageVerified(handle, image, 10);
    EXPECT_EQ(boxes.Lines(), std::vector<std::string>{});
}

// The port's own settings, changed behind the library's back: the next
// LK_Open sets the rate and 8N1 over them and keeps the rest.
void setPortSettings(const std::function<void(DCB&)>& change) {
    const HANDLE port = CreateFileA("\\\\.\\" PW_COMLANE_PORT, GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DCB settings{};
    settings.DCBlength = sizeof settings;
    EXPECT_TRUE(GetCommState(port, &settings));
    change(settings);
    EXPECT_TRUE(SetCommState(port, &settings));
    CloseHandle(port);
}

TEST_F(ComPort, OpensAt8N1AtTheChosenRateAndKeepsTheOtherSettings) {
    setPortSettings([](DCB& settings) {
        settings.BaudRate = 9600;
        settings.ByteSize = 7;
        settings.Parity = EVENPARITY;
        settings.StopBits = TWOSTOPBITS;
        settings.fOutxCtsFlow = TRUE; // a line the pty does not hold back
    });
    open();
    DCB settings = lineSettings();
    EXPECT_EQ(settings.BaudRate, 115200u); // the default
    EXPECT_EQ(settings.ByteSize, 8);
    EXPECT_EQ(settings.Parity, NOPARITY);
    EXPECT_EQ(settings.StopBits, ONESTOPBIT);
    EXPECT_TRUE(settings.fOutxCtsFlow) << "a setting besides the rate and 8N1 was changed";
    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(handleOf(handle), &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, 100u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 1u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 500u);
    ASSERT_EQ(LK_Close(handle), LK_OK);
    handle = LK_INVALID_HANDLE;
    setPortSettings([](DCB& line) { line.fOutxCtsFlow = FALSE; });
    open();

    // Each index selects its rate for the next open; any other changes nothing.
    struct Step {
        int32_t index;
        DWORD expected;
    };
    const Step steps[] = {{2, 38400},  {7, 38400}, {0, 9600},  {1, 19200},
                          {-1, 19200}, {3, 57600}, {4, 115200}};
    for (const Step& step : steps) {
        EXPECT_EQ(LK_SetBaudRate(0, step.index), LK_OK);
        reopen();
        settings = lineSettings();
        EXPECT_EQ(settings.BaudRate, step.expected) << "index " << step.index;
        EXPECT_EQ(settings.ByteSize, 8);
    }
    identify(); // the line still carries the exchange
}

TEST_F(ComPort, ReadOfNothingTimesOutWithinItsBound) {
    open();
    expectReadTimesOut(handle);
    identify(); // the link still works afterwards
}

TEST_F(ComPort, AReadLargerThanTheReplyEndsWithWhatArrived) {
    open();
    send({pw::kCmdGetDeviceInfo});
    uint8_t buffer[64] = {};
    uint32_t count = 0;
    const auto start = Clock::now();
    ASSERT_EQ(LK_Read(handle, buffer, sizeof buffer, &count, nullptr), LK_OK);
    const long elapsed = msSince(start);
    EXPECT_EQ(count, pw::kDeviceInfoSize);
    EXPECT_EQ(buffer[8], 0x83);
    EXPECT_LT(elapsed, 1500);
}

TEST_F(ComPort, TheQueueCountsTheReplyAndLeavesTheStatusWordAlone) {
    open();
    testutil::ExpectQueued(handle, 0);
    send({pw::kCmdGetDeviceInfo});
    EXPECT_EQ(queuedOnceAtLeast(pw::kDeviceInfoSize), pw::kDeviceInfoSize);
    testutil::ExpectQueued(handle, pw::kDeviceInfoSize);
    // Fetched whole, exactly the size asked for, at once.
    uint8_t reply[pw::kDeviceInfoSize] = {};
    uint32_t count = 0;
    const auto start = Clock::now();
    ASSERT_EQ(LK_Read(handle, reply, sizeof reply, &count, nullptr), LK_OK);
    EXPECT_EQ(count, pw::kDeviceInfoSize);
    EXPECT_LT(msSince(start), 90);
}

TEST_F(ComPort, FlushDiscardsWhatWaits) {
    open();
    send({pw::kCmdGetDeviceInfo});
    ASSERT_EQ(queuedOnceAtLeast(pw::kDeviceInfoSize), pw::kDeviceInfoSize);
    EXPECT_EQ(LK_FlushBuffers(handle, 1, 1), LK_OK);
    uint32_t count = 99;
    ASSERT_EQ(LK_CheckRXQueue(handle, &count, nullptr), LK_OK);
    EXPECT_EQ(count, 0u);
    identify(); // what comes next is what the next read gets
}

TEST_F(ComPort, ALinkIsTheOnlyOpenerOfItsPortInTheProgram) {
    open();
    LK_HANDLE second = 12345;
    EXPECT_EQ(LK_Open(0, &second), LK_PORT_FAILED);
    EXPECT_EQ(second, LK_INVALID_HANDLE);
    // (Another program is refused by Windows's serial driver; Wine lets
    // anyone open the port again, so that part is not shown here.)
    reopen(); // closed, it opens again
}

TEST_F(ComPort, APortTheSystemDoesNotHaveIsRefused) {
    handle = 12345;
    EXPECT_EQ(LK_Open(1, &handle), LK_PORT_FAILED);
    EXPECT_EQ(handle, LK_INVALID_HANDLE);
    testutil::ExpectIndexesOutsideTheList({2, 50, -1});
}

// Every pointer argument NULL in turn: the function's failure status, the
// table kept, nothing sent.
TEST_F(ComPort, ANullPointerIsRefusedWithTheFunctionsFailureStatus) {
    open();
    testutil::ExpectNullPointersRefused(handle, &testutil::PerLibrary::comlane);
    char product[300] = {};
    EXPECT_EQ(LK_GetProductString(0, product, 2), LK_OK);
    uint32_t count = 99;
    EXPECT_EQ(LK_CheckRXQueue(handle, &count, nullptr), LK_OK);
    EXPECT_EQ(count, 0u) << "a write without data or count sent something";
    reopen(); // Open(0, NULL) held no second handle of the port
}

// Only the handles LK_Open handed out: one closed already, and a handle of
// the program's own (an event), are refused and left as they are.
TEST_F(ComPort, HandlesItDidNotOpenAreLeftAlone) {
    open();
    const LK_HANDLE closed = handle;
    ASSERT_EQ(LK_Close(handle), LK_OK);
    handle = LK_INVALID_HANDLE;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    const LK_HANDLE foreign = static_cast<LK_HANDLE>(reinterpret_cast<intptr_t>(event));
    for (LK_HANDLE bad : {closed, foreign, LK_INVALID_HANDLE}) {
        testutil::ExpectRefusedAsNotOurs(bad, testutil::kComlaneNotOurs);
    }
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(event, &flags)) << "the program's own handle was closed";
    CloseHandle(event);
}

// PORT as the one port of the list, opened for the test; closed at its end.
class OnlyPort {
  public:
    explicit OnlyPort(const char* port)
        : setupApi_({{port, std::string("Serial (") + port + ")", "Serial"}}) {
        comlane::ResetState();
        uint32_t ports = 0;
        EXPECT_EQ(LK_GetNumDevices(&ports), LK_OK);
        EXPECT_EQ(ports, 1u);
        EXPECT_EQ(LK_Open(0, &handle), LK_OK);
        EXPECT_EQ(LK_FlushBuffers(handle, 1, 1), LK_OK);
    }
    ~OnlyPort() {
        if (handle != LK_INVALID_HANDLE) {
            EXPECT_EQ(LK_Close(handle), LK_OK);
        }
        comlane::ResetState();
    }
    OnlyPort(const OnlyPort&) = delete;
    OnlyPort& operator=(const OnlyPort&) = delete;

    LK_HANDLE handle = LK_INVALID_HANDLE;

  private:
    testutil::FakeSetupApi setupApi_;
};

// A line whose other side never reads: the port takes what its queues hold,
// then the write waits its 500 ms, is cancelled and reports a timeout; what
// was still queued is dropped. The link works afterwards.
TEST(SilentLine, AWriteThatCannotDrainTimesOutWithinItsBound) {
    OnlyPort line(PW_COMLANE_SILENT_PORT);
    ASSERT_NE(line.handle, LK_INVALID_HANDLE);
    testutil::ExpectFloodTimesOut(line.handle, 1500);
    expectReadTimesOut(line.handle);
    EXPECT_EQ(LK_FlushBuffers(line.handle, 1, 1), LK_OK);
}

// A line that never pauses (a byte every 20 ms): a read larger than what
// 500 ms bring ends with the wait, cancelled, and hands over every byte that
// arrived; none is lost, the next read goes on where it ended.
TEST(StreamingLine, AReadThatNeverSeesSilenceEndsWithItsWaitAndKeepsItsBytes) {
    OnlyPort line(PW_COMLANE_STREAM_PORT);
    ASSERT_NE(line.handle, LK_INVALID_HANDLE);
    uint8_t first[200] = {};
    uint32_t count = 0;
    const auto start = Clock::now();
    ASSERT_EQ(LK_Read(line.handle, first, sizeof first, &count, nullptr), LK_OK);
    const long elapsed = msSince(start);
    EXPECT_GE(elapsed, 450);
    EXPECT_LT(elapsed, 1500);
    ASSERT_GE(count, 5u);
    EXPECT_LT(count, sizeof first);
    for (uint32_t i = 1; i < count; ++i) {
        ASSERT_EQ(static_cast<uint8_t>(first[i - 1] + 1), first[i]) << "a byte lost at " << i;
    }
    // The next read starts with the byte after the last one handed over.
    const uint8_t last = first[count - 1];
    uint8_t next = 0;
    ASSERT_EQ(LK_Read(line.handle, &next, 1, &count, nullptr), LK_OK);
    EXPECT_EQ(next, static_cast<uint8_t>(last + 1));
}

// The variable COMLANE_PORTS set while one lives, unset after.
class NamedPortList {
  public:
    explicit NamedPortList(const char* list) {
        SetEnvironmentVariableA(comlane::kNamedPortsVariable, list);
    }
    ~NamedPortList() { SetEnvironmentVariableA(comlane::kNamedPortsVariable, nullptr); }
    NamedPortList(const NamedPortList&) = delete;
    NamedPortList& operator=(const NamedPortList&) = delete;
};

// After SetupAPI's ports, each entry that opens and answers GetCommState, by
// its device name (with or without the device namespace, in any case), once;
// the others left out with a debug line each.
TEST(NamedComPorts, ListedAfterTheSystemsPortsWhenTheyAreSerialLines) {
    comlane::ResetState();
    testutil::FakeSetupApi setupApi{
        {{PW_COMLANE_SILENT_PORT, "Communications Port (" PW_COMLANE_SILENT_PORT ")",
          "Communications Port"}}};
    NamedPortList list(";" PW_COMLANE_PORT ";" PW_COMLANE_MISSING_PORT
                       ";NUL;" PW_COMLANE_SILENT_PORT ";\\\\.\\" PW_COMLANE_PORT
                       ";com6;C:\\ports\\COM7;;");
    testutil::DebugLines debug;
    uint32_t count = 0;
    ASSERT_EQ(LK_GetNumDevices(&count), LK_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(comlane::portTable[0].portName, PW_COMLANE_SILENT_PORT);
    const comlane::PortRecord& named = comlane::portTable[1];
    EXPECT_STREQ(named.portName, PW_COMLANE_PORT);
    EXPECT_STREQ(named.friendlyName, "Named port (\\\\.\\" PW_COMLANE_PORT ")");
    EXPECT_EQ(named.isUsb, 0);

    ASSERT_EQ(debug.lines.size(), 3u);
    EXPECT_EQ(debug.lines[0].rfind("COMLANE_PORTS: " PW_COMLANE_MISSING_PORT
                                   " skipped: \\\\.\\" PW_COMLANE_MISSING_PORT
                                   " cannot be opened (",
                                   0),
              0u)
        << debug.lines[0];
    EXPECT_EQ(
        debug.lines[1].rfind("COMLANE_PORTS: NUL skipped: \\\\.\\NUL is not a serial line (", 0),
        0u)
        << debug.lines[1];
    EXPECT_EQ(debug.lines[2], "COMLANE_PORTS: C:\\ports\\COM7 skipped: not a device name\n");

    // A named port is opened like any other, and carries the exchange.
    LK_HANDLE handle = LK_INVALID_HANDLE;
    ASSERT_EQ(LK_Open(1, &handle), LK_OK);
    pw::DeviceInfo info;
    EXPECT_TRUE(pw::GetDeviceInfo(handle, info));
    EXPECT_EQ(info.deviceCode, 0x83);
    EXPECT_EQ(LK_Close(handle), LK_OK);
    comlane::ResetState();
}

} // namespace
