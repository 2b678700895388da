// comlane's links over pseudo-terminal pairs: the test holds the master side
// and plays the target; comlane opens the slave side through a fake port list
// whose /dev node leads to it.
#include "comlane_internal.h"
#include "fake_ports.h"
#include "lk/lk.h"

#include "exported_symbols.h"
#include "link_contract.h"
#include "link_misuse.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using comlanetest::FakePorts;
using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A pty pair whose slave is the only port of a fake port list.
class PtyPort : public ::testing::Test {
  protected:
    void SetUp() override {
        comlane::ResetState();
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0) << std::strerror(errno);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slavePath = ptsname(master);
        tree = std::make_unique<FakePorts>();
        tree->usbSerial("ttyUSB0", "FT232R USB UART", "ftdi_sio", slavePath);
        uint32_t count = 0;
        ASSERT_EQ(LK_GetNumDevices(&count), LK_OK);
        ASSERT_EQ(count, 1u);
    }
    void TearDown() override {
        if (handle != LK_INVALID_HANDLE) {
            LK_Close(handle);
        }
        if (master >= 0) {
            close(master);
        }
        tree.reset();
        comlane::ResetState();
    }

    void open() {
        ASSERT_EQ(LK_Open(0, &handle), LK_OK);
        ASSERT_GE(handle, 0);
    }
    void reopen() {
        ASSERT_EQ(LK_Close(handle), LK_OK);
        handle = LK_INVALID_HANDLE;
        open();
    }

    void targetSends(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Polls the input queue until it holds WANTED bytes (at most 2 s).
    uint32_t queuedOnceAtLeast(uint32_t wanted) {
        uint32_t queued = 0;
        auto start = Clock::now();
        while (msSince(start) < 2000) {
            EXPECT_EQ(LK_CheckRXQueue(handle, &queued, nullptr), LK_OK);
            if (queued >= wanted) {
                break;
            }
            usleep(1000);
        }
        return queued;
    }

    termios lineSettings() {
        termios settings{};
        EXPECT_EQ(tcgetattr(handle, &settings), 0);
        return settings;
    }

    int master = -1;
    std::string slavePath;
    std::unique_ptr<FakePorts> tree;
    LK_HANDLE handle = LK_INVALID_HANDLE;
};

TEST_F(PtyPort, OpensRaw8N1AtTheChosenRate) {
    open();
    termios settings = lineSettings();
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B115200)); // the default
    EXPECT_EQ(cfgetispeed(&settings), static_cast<speed_t>(B115200));
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(settings.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_EQ(settings.c_iflag & (IXON | ICRNL | INLCR), 0u);

    // Each index selects its rate for the next open; any other changes nothing.
    struct Step {
        int32_t index;
        speed_t expected;
    };
    const Step steps[] = {{2, B38400}, {7, B38400},  {0, B9600},  {5, B9600},
                          {1, B19200}, {-1, B19200}, {3, B57600}, {4, B115200}};
    for (const Step& step : steps) {
        EXPECT_EQ(LK_SetBaudRate(0, step.index), LK_OK);
        reopen();
        settings = lineSettings();
        EXPECT_EQ(cfgetospeed(&settings), step.expected) << "index " << step.index;
        EXPECT_EQ(cfgetispeed(&settings), step.expected) << "index " << step.index;
        EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
    }
}

TEST_F(PtyPort, AnOpenPortKeepsItsRate) {
    open();
    ASSERT_EQ(LK_SetBaudRate(0, 2), LK_OK);
    termios settings = lineSettings();
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B115200));
}

TEST_F(PtyPort, ReadEndsWhenTheSizeHasArrived) {
    open();
    const std::vector<uint8_t> reply = {1, 2, 3, 4, 5, 6, 0x3D, 0xC2, 0x83};
    targetSends(reply);
    uint8_t buffer[16] = {};
    uint32_t count = 0;
    auto start = Clock::now();
    ASSERT_EQ(LK_Read(handle, buffer, 9, &count, nullptr), LK_OK);
    EXPECT_LT(msSince(start), 90); // no wait for silence once the size is there
    ASSERT_EQ(count, 9u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 9), reply);
}

TEST_F(PtyPort, ReadEndsAfterSilenceWithWhatArrived) {
    open();
    targetSends({0xAA, 0xBB, 0xCC});
    uint8_t buffer[9] = {};
    uint32_t count = 0;
    auto start = Clock::now();
    ASSERT_EQ(LK_Read(handle, buffer, 9, &count, nullptr), LK_OK);
    long elapsed = msSince(start);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(buffer[2], 0xCC);
    EXPECT_GE(elapsed, 90);
    EXPECT_LT(elapsed, 3000);
}

TEST_F(PtyPort, AReadOfAStreamThatNeverPausesStillEnds) {
    open();
    // A byte every 20 ms, for far longer than any read may take. The writer
    // notes its longest pause: on a loaded machine it may stall past the
    // 100 ms silence that legitimately ends a read early.
    std::atomic<bool> stop{false};
    long longestPause = 0;
    std::thread target([this, &stop, &longestPause] {
        auto last = Clock::now();
        for (int i = 0; i < 150 && !stop; ++i) {
            uint8_t byte = static_cast<uint8_t>(i);
            if (write(master, &byte, 1) != 1) {
                return;
            }
            longestPause = std::max(longestPause, msSince(last));
            last = Clock::now();
            usleep(20000);
        }
    });
    uint8_t buffer[200] = {};
    uint32_t count = 0;
    auto start = Clock::now();
    LK_STATUS status = LK_Read(handle, buffer, sizeof buffer, &count, nullptr);
    long elapsed = msSince(start);
    stop = true;
    target.join();
    // Bounded by 500 ms plus 1 ms per byte asked for; what came is handed over.
    EXPECT_EQ(status, LK_OK);
    EXPECT_GE(count, 1u);
    EXPECT_LT(count, sizeof buffer);
    EXPECT_LT(elapsed, 3000);
    if (longestPause < 90) {
        EXPECT_GE(elapsed, 650) << "the read ended before its bound while bytes kept coming";
        EXPECT_GE(count, 5u);
    }
}

TEST_F(PtyPort, ReadOfNothingTimesOut) {
    open();
    uint8_t buffer[9] = {};
    uint32_t count = 77;
    auto start = Clock::now();
    EXPECT_EQ(LK_Read(handle, buffer, 9, &count, nullptr), LK_RECEIVE_TIMEOUT);
    long elapsed = msSince(start);
    EXPECT_EQ(count, 0u);
    EXPECT_GE(elapsed, 450);
    EXPECT_LT(elapsed, 3000);

    // The link still works afterwards.
    targetSends({0x00});
    EXPECT_EQ(LK_Read(handle, buffer, 1, &count, nullptr), LK_OK);
    EXPECT_EQ(count, 1u);
}

TEST_F(PtyPort, ReadAfterTheOtherSideHungUpFailsAtOnce) {
    open();
    close(master);
    master = -1;
    uint8_t buffer[9];
    uint32_t count = 77;
    auto start = Clock::now();
    EXPECT_EQ(LK_Read(handle, buffer, 9, &count, nullptr), LK_RECEIVE_FAILED);
    EXPECT_LT(msSince(start), 400);
    EXPECT_EQ(count, 0u);
}

TEST_F(PtyPort, WriteHandsOverEveryByte) {
    open();
    std::vector<uint8_t> frame(514);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<uint8_t>(i * 7);
    }
    uint32_t count = 0;
    ASSERT_EQ(LK_Write(handle, frame.data(), 514, &count, nullptr), LK_OK);
    EXPECT_EQ(count, 514u);

    std::vector<uint8_t> arrived;
    while (arrived.size() < frame.size()) {
        pollfd watch{master, POLLIN, 0};
        ASSERT_EQ(poll(&watch, 1, 2000), 1);
        uint8_t chunk[1024];
        ssize_t n = read(master, chunk, sizeof chunk);
        ASSERT_GT(n, 0);
        arrived.insert(arrived.end(), chunk, chunk + n);
    }
    EXPECT_EQ(arrived, frame); // unchanged: no framing, no translation
}

TEST_F(PtyPort, WriteThatCannotDrainTimesOut) {
    open();
    // The target never reads: far more than the pty can hold.
    testutil::ExpectFloodTimesOut(handle, 3000);
}

TEST_F(PtyPort, QueueCountLeavesTheStatusWordAlone) {
    open();
    testutil::ExpectQueued(handle, 0);
    targetSends({0x00, 0x00});
    EXPECT_EQ(queuedOnceAtLeast(2), 2u);
    testutil::ExpectQueued(handle, 2);
}

TEST_F(PtyPort, AnEmptyQueueIsWatchedForAMomentNotHammered) {
    open();
    // Asked in a tight loop, each query of an empty queue lets the line
    // deliver for about a millisecond: a thousand queries take about a
    // second, not a few milliseconds of back-to-back ioctls.
    uint32_t count = 99;
    auto start = Clock::now();
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(LK_CheckRXQueue(handle, &count, nullptr), LK_OK);
        EXPECT_EQ(count, 0u);
    }
    EXPECT_GE(msSince(start), 150);
    // A byte that comes during the wait ends it and is counted at once.
    std::thread late([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        targetSends({0x42});
    });
    start = Clock::now();
    count = 0;
    while (count == 0 && msSince(start) < 2000) {
        ASSERT_EQ(LK_CheckRXQueue(handle, &count, nullptr), LK_OK);
    }
    late.join();
    EXPECT_EQ(count, 1u);
    EXPECT_LT(msSince(start), 500);
}

TEST_F(PtyPort, FlushDiscardsWhatWaits) {
    open();
    targetSends({1, 2, 3, 4, 5});
    ASSERT_EQ(queuedOnceAtLeast(5), 5u);
    EXPECT_EQ(LK_FlushBuffers(handle, 1, 1), LK_OK);
    uint32_t count = 99;
    ASSERT_EQ(LK_CheckRXQueue(handle, &count, nullptr), LK_OK);
    EXPECT_EQ(count, 0u);
    // What the target sends next is what the next read gets.
    targetSends({9});
    uint8_t byte = 0;
    ASSERT_EQ(LK_Read(handle, &byte, 1, &count, nullptr), LK_OK);
    EXPECT_EQ(byte, 9);
}

TEST_F(PtyPort, APortHeldByAnotherProgramIsRefused) {
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(release[1]);
        LK_HANDLE held = LK_INVALID_HANDLE;
        char status = static_cast<char>(LK_Open(0, &held));
        if (write(ready[1], &status, 1) != 1) {
            _exit(2);
        }
        char ignored;
        while (read(release[0], &ignored, 1) > 0) {
        }
        LK_Close(held);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char childStatus = -1;
    ASSERT_EQ(read(ready[0], &childStatus, 1), 1);
    close(ready[0]);
    EXPECT_EQ(childStatus, LK_OK);

    handle = 12345;
    EXPECT_EQ(LK_Open(0, &handle), LK_PORT_FAILED);
    EXPECT_EQ(handle, LK_INVALID_HANDLE);

    close(release[1]);
    int waitStatus = 0;
    ASSERT_EQ(waitpid(child, &waitStatus, 0), child);
    EXPECT_TRUE(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0);

    // Released: the port opens again.
    open();
}

TEST_F(PtyPort, ASecondOpenInTheSameProgramIsRefusedToo) {
    open();
    LK_HANDLE second = 12345;
    EXPECT_EQ(LK_Open(0, &second), LK_PORT_FAILED);
    EXPECT_EQ(second, LK_INVALID_HANDLE);
}

TEST_F(PtyPort, OpenOfAMissingNodeWritesMinusOne) {
    std::filesystem::remove(tree->dev() / "ttyUSB0");
    handle = 12345;
    EXPECT_EQ(LK_Open(0, &handle), LK_PORT_FAILED);
    EXPECT_EQ(handle, LK_INVALID_HANDLE);
}

TEST_F(PtyPort, OpenOfSomethingThatIsNoTerminalLeavesItOpenForTheCaller) {
    std::filesystem::remove(tree->dev() / "ttyUSB0");
    std::ofstream(tree->dev() / "ttyUSB0") << "not a port";
    handle = LK_INVALID_HANDLE;
    EXPECT_EQ(LK_Open(0, &handle), LK_PORT_FAILED);
    ASSERT_GE(handle, 0); // written, and open: the caller closes it
    EXPECT_EQ(fcntl(handle, F_GETFD), FD_CLOEXEC);
    EXPECT_EQ(LK_Close(handle), LK_OK);
    handle = LK_INVALID_HANDLE;
}

TEST_F(PtyPort, IndexesOutsideTheListAreNoSuchDevice) {
    testutil::ExpectIndexesOutsideTheList({1, 50, -1, -2147483647 - 1});
}

// Every pointer argument NULL in turn: the function's failure status; the
// table kept, nothing sent, no port left open.
TEST_F(PtyPort, ANullPointerIsRefusedWithTheFunctionsFailureStatus) {
    open();
    testutil::ExpectNullPointersRefused(handle, &testutil::PerLibrary::comlane);
    char product[500] = {};
    EXPECT_EQ(LK_GetProductString(0, product, 2), LK_OK);
    EXPECT_STREQ(product, "ttyUSB0~");
    pollfd watch{master, POLLIN, 0};
    EXPECT_EQ(poll(&watch, 1, 100), 0) << "a write without data or count sent something";
    // Open(0, NULL) holds no second descriptor of the port: once the link
    // closes, the port opens again.
    reopen();
}

// LK_Close closes only what LK_Open handed out: a second close of a link, a
// pipe of the process, a number reused since, all are refused and stay open.
TEST_F(PtyPort, HandlesItDidNotOpenAreLeftAlone) {
    open();
    const LK_HANDLE closed = handle;
    ASSERT_EQ(LK_Close(handle), LK_OK);
    handle = LK_INVALID_HANDLE;
    EXPECT_EQ(LK_Close(closed), LK_PORT_FAILED);
    testutil::ExpectForeignDescriptorsUntouched(closed, testutil::kComlaneNotOurs);
}

TEST(ComlaneBeforeEnumeration, OpenAndProductStringKnowNoDevice) {
    comlane::ResetState();
    LK_HANDLE untouched = 4242;
    EXPECT_EQ(LK_Open(0, &untouched), LK_NO_SUCH_DEVICE);
    EXPECT_EQ(untouched, 4242);
    char buffer[8] = "unset";
    EXPECT_EQ(LK_GetProductString(0, buffer, 2), LK_NO_SUCH_DEVICE);
    EXPECT_STREQ(buffer, "unset");
}

// Every function that takes a handle, given one that is not open.
TEST(ComlaneBadHandle, EachFunctionReportsItsOwnStatus) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    close(fd); // FD is now a number with nothing behind it
    for (LK_HANDLE bad : {LK_INVALID_HANDLE, static_cast<LK_HANDLE>(fd)}) {
        testutil::ExpectRefusedAsNotOurs(bad, testutil::kComlaneNotOurs);
    }
}

TEST(ComlaneVersion, OneFunctionUnderTwoNamesWritesThreeAndZero) {
    uint32_t high = 0;
    uint32_t low = 9;
    EXPECT_EQ(LK_GetDLLVersion(&high, &low), LK_OK);
    EXPECT_EQ(high, 3u);
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(reinterpret_cast<void*>(&LK_GetDLLVersion),
              reinterpret_cast<void*>(&LK_GetDriverVersion));
}

TEST(ComlaneStubs, SucceedWithoutTouchingTheirOutputs) {
    uint32_t first = 11;
    uint32_t second = 22;
    EXPECT_EQ(LK_SetTimeouts(500, 500), LK_OK);
    EXPECT_EQ(LK_GetTimeouts(&first, &second), LK_OK);
    EXPECT_EQ(LK_GetModemStatus(0, &first), LK_OK);
    EXPECT_EQ(LK_GetPartNumber(0, &second), LK_OK);
    EXPECT_EQ(LK_DeviceIOControl(0, 1, nullptr, 0, nullptr, 0, &first), LK_OK);
    EXPECT_EQ(first, 11u);
    EXPECT_EQ(second, 22u);
}

// The shared library exports exactly the family without LK_SetIpAddress.
TEST(ComlaneLibrary, ExportsExactlyTheSerialFamily) {
    const std::set<std::string> exported = testutil::ExportedSymbols(COMLANE_LIBRARY_PATH);
    const std::set<std::string> family = {"LK_GetNumDevices",
                                          "LK_GetProductString",
                                          "LK_Open",
                                          "LK_Close",
                                          "LK_Read",
                                          "LK_Write",
                                          "LK_FlushBuffers",
                                          "LK_CheckRXQueue",
                                          "LK_SetBaudRate",
                                          "LK_GetDLLVersion",
                                          "LK_GetDriverVersion",
                                          "LK_SetTimeouts",
                                          "LK_GetTimeouts",
                                          "LK_GetModemStatus",
                                          "LK_GetPartNumber",
                                          "LK_ReadLatch",
                                          "LK_SetBaudDivisor",
                                          "LK_SetBreak",
                                          "LK_SetLineControl",
                                          "LK_WriteLatch",
                                          "LK_SetFlowControl",
                                          "LK_DeviceIOControl"};
    EXPECT_EQ(family.size(), 22u);
    EXPECT_EQ(exported, family);
}

} // namespace
