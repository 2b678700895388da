// udplane against real UDP peers. Every test that sends uses its own loopback
// address 127.20.0.N (its misuse tests 127.63.2.N), so tests running in
// parallel never share port 1024.
#include "lk/lk.h"
#include "platform/kernel.h"

#include "debug_lines.h"
#include "exported_symbols.h"
#include "link_misuse.h"
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A target stand-in bound to ADDRESS:1024.
class Peer {
  public:
    explicit Peer(const char* address) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(1024);
        local.sin_addr.s_addr = inet_addr(address);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ADD_FAILURE() << "cannot bind " << address << ":1024: " << std::strerror(errno);
        }
        timeval timeout{2, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~Peer() { close(fd_); }

    // Receives one datagram and remembers who sent it.
    std::vector<uint8_t> receive() {
        std::vector<uint8_t> data(2048);
        socklen_t length = sizeof from_;
        ssize_t n = recvfrom(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&from_),
                             &length);
        data.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return data;
    }
    void reply(const std::vector<uint8_t>& data) {
        sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&from_), sizeof from_);
    }

  private:
    int fd_ = -1;
    sockaddr_in from_{};
};

using testutil::DebugLines;

LK_HANDLE openLink(const char* address) {
    EXPECT_EQ(LK_SetIpAddress(0, address), LK_OK);
    LK_HANDLE handle = -1;
    EXPECT_EQ(LK_Open(0, &handle), LK_OK);
    return handle;
}

// Sends a request so the peer learns the link's port, then has it reply.
void exchange(LK_HANDLE handle, Peer& peer, const std::vector<std::vector<uint8_t>>& replies) {
    uint8_t request = 0x00;
    uint32_t sent = 0;
    ASSERT_EQ(LK_Write(handle, &request, 1, &sent, nullptr), LK_OK);
    ASSERT_EQ(peer.receive(), std::vector<uint8_t>{0x00});
    for (const auto& reply : replies) {
        peer.reply(reply);
    }
}

// Polls until COUNT bytes are reported (each empty poll may block up to 5 s).
uint32_t waitQueued(LK_HANDLE handle, uint32_t count) {
    uint32_t queued = 0;
    for (int i = 0; i < 20 && queued < count; ++i) {
        EXPECT_EQ(LK_CheckRXQueue(handle, &queued, nullptr), LK_OK);
    }
    return queued;
}

TEST(Udplane, ProductStringIsEmptyBeforeAnyAddress) {
    // Checked in a child so that no earlier test in this process stored a text.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char buffer[32];
        std::memset(buffer, 'x', sizeof buffer);
        bool ok = LK_GetProductString(0, buffer, 2) == LK_OK && buffer[0] == '\0';
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Udplane, AddressTextOfSevenToFifteenCharactersIsStored) {
    struct Case {
        const char* text;
        LK_STATUS status;
    };
    const Case cases[] = {
        {"1.1.1.1", LK_OK},
        {"255.255.255.255", LK_OK},
        {"1.1.1.", LK_BAD_ADDRESS_TEXT},
        {"255.255.255.2555", LK_BAD_ADDRESS_TEXT},
        {"", LK_BAD_ADDRESS_TEXT},
        {"not-an-address!", LK_OK}, // the form is not examined
    };
    ASSERT_EQ(LK_SetIpAddress(0, "127.20.9.1"), LK_OK);
    std::string stored = "127.20.9.1";
    for (const Case& c : cases) {
        EXPECT_EQ(LK_SetIpAddress(0, c.text), c.status) << c.text;
        if (c.status == LK_OK) {
            stored = c.text;
        }
        char buffer[500];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(LK_GetProductString(0, buffer, 0), LK_OK);
        EXPECT_EQ(std::string(buffer), stored) << "after " << c.text;
    }
    // The device index is never read.
    char buffer[32];
    EXPECT_EQ(LK_GetProductString(7, buffer, 2), LK_OK);
    EXPECT_EQ(std::string(buffer), stored);
    EXPECT_EQ(LK_GetProductString(-1, buffer, 2), LK_OK);
    EXPECT_EQ(std::string(buffer), stored);
}

TEST(Udplane, OneDeviceAndVersionOneZero) {
    for (int i = 0; i < 2; ++i) {
        uint32_t count = 0;
        EXPECT_EQ(LK_GetNumDevices(&count), LK_OK);
        EXPECT_EQ(count, 1u);
    }
    uint32_t high = 9;
    uint32_t low = 9;
    EXPECT_EQ(LK_GetDLLVersion(&high, &low), LK_OK);
    EXPECT_EQ(high, 1u);
    EXPECT_EQ(low, 0u);
    high = low = 9;
    EXPECT_EQ(LK_GetDriverVersion(&high, &low), LK_OK);
    EXPECT_EQ(high, 1u);
    EXPECT_EQ(low, 0u);
}

TEST(Udplane, OpenWritesItsDebugLinesAndIgnoresTheIndex) {
    for (int32_t index : {0, 7, -1}) {
        DebugLines debug;
        LK_HANDLE handle = -1;
        ASSERT_EQ(LK_Open(index, &handle), LK_OK) << index;
        EXPECT_GE(handle, 0);
        EXPECT_EQ(debug.lines, (std::vector<std::string>{"Successfully created a UDP socket ...\n",
                                                         "recv Timeout set\n"}));
        EXPECT_EQ(LK_Close(handle), LK_OK);
        // Closing a closed handle still reports success.
        EXPECT_EQ(LK_Close(handle), LK_OK);
    }
}

TEST(Udplane, WriteSendsOneDatagramToPort1024OfTheStoredAddress) {
    Peer first("127.20.0.1");
    Peer second("127.20.0.2");
    LK_HANDLE handle = openLink("127.20.0.1");
    std::vector<uint8_t> frame(514, 0x5A);
    frame[0] = 0x03;
    uint32_t sent = 0;
    ASSERT_EQ(LK_Write(handle, frame.data(), 514, &sent, nullptr), LK_OK);
    EXPECT_EQ(sent, 514u);
    EXPECT_EQ(first.receive(), frame);

    // The stored text is parsed anew at each write: a new address redirects
    // the next write on the open socket.
    ASSERT_EQ(LK_SetIpAddress(0, "127.20.0.2"), LK_OK);
    uint8_t reset = 0x05;
    ASSERT_EQ(LK_Write(handle, &reset, 1, &sent, nullptr), LK_OK);
    EXPECT_EQ(sent, 1u);
    EXPECT_EQ(second.receive(), std::vector<uint8_t>{0x05});
    LK_Close(handle);
}

TEST(Udplane, ReadTakesExactlyOneDatagram) {
    Peer peer("127.20.0.3");
    LK_HANDLE handle = openLink("127.20.0.3");
    exchange(handle, peer, {{0x00}, {0x21, 0x03}});
    ASSERT_GE(waitQueued(handle, 1), 1u);
    uint8_t buffer[16];
    uint32_t count = 0;
    ASSERT_EQ(LK_Read(handle, buffer, sizeof buffer, &count, nullptr), LK_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(buffer[0], 0x00);
    ASSERT_EQ(LK_Read(handle, buffer, sizeof buffer, &count, nullptr), LK_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(buffer[0], 0x21);
    EXPECT_EQ(buffer[1], 0x03);
    LK_Close(handle);
}

TEST(Udplane, QueueCountOfAWaitingDatagramLeavesTheThirdArgumentAlone) {
    Peer peer("127.20.0.4");
    LK_HANDLE handle = openLink("127.20.0.4");
    exchange(handle, peer, {{1, 2, 3, 4, 5, 6, 0x3D, 0xC2, 0x85}});
    uint32_t queued = 0;
    uint32_t queueStatus = 0xCAFE;
    for (int i = 0; i < 5 && queued == 0; ++i) {
        ASSERT_EQ(LK_CheckRXQueue(handle, &queued, &queueStatus), LK_OK);
    }
    EXPECT_EQ(queued, 9u);
    EXPECT_EQ(queueStatus, 0xCAFEu);
    uint8_t buffer[9];
    uint32_t count = 0;
    ASSERT_EQ(LK_Read(handle, buffer, 9, &count, nullptr), LK_OK);
    EXPECT_EQ(count, 9u);
    LK_Close(handle);
}

TEST(Udplane, OversizedDatagramFailsAndIsLost) {
    Peer peer("127.20.0.5");
    LK_HANDLE handle = openLink("127.20.0.5");
    exchange(handle, peer, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {0x00}});
    ASSERT_GE(waitQueued(handle, 1), 1u);
    DebugLines debug;
    uint8_t buffer[9] = {};
    uint32_t count = 0xFEED;
    EXPECT_EQ(LK_Read(handle, buffer, 1, &count, nullptr), LK_RECEIVE_FAILED);
    EXPECT_EQ(count, 0xFEEDu);
    EXPECT_EQ(debug.lines,
              std::vector<std::string>{"recv failed: " + std::to_string(EMSGSIZE) + "\n"});
    // The next read gets the next datagram: the long one is gone.
    ASSERT_EQ(LK_Read(handle, buffer, 9, &count, nullptr), LK_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(buffer[0], 0x00);
    LK_Close(handle);
}

TEST(Udplane, ZeroLengthDatagramIsAClosedPort) {
    Peer peer("127.20.0.6");
    LK_HANDLE handle = openLink("127.20.0.6");
    exchange(handle, peer, {{}});
    // An empty datagram counts 0 bytes, and the peek finds it: status 8.
    uint32_t queued = 0xAAAA;
    EXPECT_EQ(LK_CheckRXQueue(handle, &queued, nullptr), LK_TRANSPORT_FAILED);
    EXPECT_EQ(queued, 0xAAAAu);
    DebugLines debug;
    uint8_t buffer[4];
    uint32_t count = 0xFEED;
    EXPECT_EQ(LK_Read(handle, buffer, 4, &count, nullptr), LK_RECEIVE_FAILED);
    EXPECT_EQ(count, 0xFEEDu);
    EXPECT_EQ(debug.lines, std::vector<std::string>{"Port closed when reading socket\n"});
    LK_Close(handle);
}

TEST(Udplane, RefusedDatagramMakesTheNextEmptyPollFail) {
    // Nothing listens on 127.20.0.7:1024, so the kernel answers with a
    // port-unreachable report.
    LK_HANDLE handle = openLink("127.20.0.7");
    uint8_t request = 0x00;
    uint32_t sent = 0;
    ASSERT_EQ(LK_Write(handle, &request, 1, &sent, nullptr), LK_OK);
    uint32_t queued = 0x1111;
    uint32_t queueStatus = 0x2222;
    EXPECT_EQ(LK_CheckRXQueue(handle, &queued, &queueStatus), LK_TRANSPORT_FAILED);
    EXPECT_EQ(queued, 0x1111u);
    EXPECT_EQ(queueStatus, 0x2222u);

    // The report is consumed: a reply that arrives afterwards is counted.
    Peer peer("127.20.0.7");
    exchange(handle, peer, {{0x00}});
    EXPECT_EQ(waitQueued(handle, 1), 1u);
    LK_Close(handle);
}

TEST(Udplane, FlushDiscardsWhatWaitsWithoutWaiting) {
    Peer peer("127.20.0.9");
    LK_HANDLE handle = openLink("127.20.0.9");
    // A late reply, a repeated one and an empty datagram wait on the socket.
    exchange(handle, peer, {{0x01}, {0x02, 0x03}, {}});
    EXPECT_EQ(waitQueued(handle, 1), 1u);
    DebugLines debug;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(LK_FlushBuffers(handle, 0, 1), LK_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
    EXPECT_TRUE(debug.lines.empty());
    // The next read is the reply to the next request.
    exchange(handle, peer, {{0x44}});
    EXPECT_EQ(waitQueued(handle, 1), 1u);
    uint8_t byte = 0;
    uint32_t count = 0;
    EXPECT_EQ(LK_Read(handle, &byte, 1, &count, nullptr), LK_OK);
    EXPECT_EQ(byte, 0x44);
    // An empty socket, and no socket at all, flush at once too.
    EXPECT_EQ(LK_FlushBuffers(handle, 1, 1), LK_OK);
    EXPECT_EQ(LK_FlushBuffers(-1, 1, 1), LK_OK);
    LK_Close(handle);
}

TEST(Udplane, FlushDiscardsAPortUnreachableReport) {
    // Nothing listens on 127.20.0.10:1024 yet: the request is refused.
    LK_HANDLE handle = openLink("127.20.0.10");
    uint8_t request = 0x00;
    uint32_t sent = 0;
    ASSERT_EQ(LK_Write(handle, &request, 1, &sent, nullptr), LK_OK);
    // The report is on the socket once the kernel has answered (POLLERR), and
    // gone after the flush.
    pollfd watch{handle, 0, 0};
    ASSERT_EQ(poll(&watch, 1, 2000), 1);
    EXPECT_NE(watch.revents & POLLERR, 0);
    EXPECT_EQ(LK_FlushBuffers(handle, 0, 1), LK_OK);
    watch.revents = 0;
    EXPECT_EQ(poll(&watch, 1, 0), 0) << "no report is left";
    int pending = -1;
    socklen_t length = sizeof pending;
    ASSERT_EQ(getsockopt(handle, SOL_SOCKET, SO_ERROR, &pending, &length), 0);
    EXPECT_EQ(pending, 0);
    // The target is back: its reply counts.
    Peer peer("127.20.0.10");
    exchange(handle, peer, {{0x00}});
    EXPECT_EQ(waitQueued(handle, 1), 1u);
    LK_Close(handle);
}

TEST(Udplane, SilentTargetTimesOutAfterFiveSeconds) {
    // Both waits run at once, so the test costs one receive timeout.
    LK_HANDLE pollHandle = openLink("127.20.0.8");
    LK_HANDLE readHandle = -1;
    ASSERT_EQ(LK_Open(0, &readHandle), LK_OK);
    DebugLines debug;
    auto started = std::chrono::steady_clock::now();
    auto poll = std::async(std::launch::async, [&] {
        uint32_t queued = 0xBBBB;
        LK_STATUS status = LK_CheckRXQueue(pollHandle, &queued, nullptr);
        return std::make_pair(status, queued);
    });
    uint8_t buffer[9];
    uint32_t count = 0xFEED;
    EXPECT_EQ(LK_Read(readHandle, buffer, 9, &count, nullptr), LK_RECEIVE_FAILED);
    auto [pollStatus, queued] = poll.get();
    auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(pollStatus, LK_OK);
    EXPECT_EQ(queued, 0u);
    EXPECT_EQ(count, 0xFEEDu);
    EXPECT_GE(elapsed, std::chrono::milliseconds(4900));
    EXPECT_EQ(debug.lines,
              std::vector<std::string>{"recv failed: " + std::to_string(EAGAIN) + "\n"});
    LK_Close(pollHandle);
    LK_Close(readHandle);
}

TEST(Udplane, StubsReturnZeroAndWriteNothing) { testutil::ExpectStubsWriteNothing(); }

TEST(Udplane, ExportsExactlyTheLinkFamily) {
    const std::set<std::string> exported = testutil::ExportedSymbols(UDPLANE_LIBRARY_PATH);
    const std::set<std::string> family = {
        "LK_GetNumDevices",  "LK_SetIpAddress",   "LK_GetProductString",
        "LK_Open",           "LK_Close",          "LK_Read",
        "LK_Write",          "LK_FlushBuffers",   "LK_CheckRXQueue",
        "LK_SetBaudRate",    "LK_GetDLLVersion",  "LK_GetDriverVersion",
        "LK_SetTimeouts",    "LK_GetTimeouts",    "LK_GetModemStatus",
        "LK_GetPartNumber",  "LK_ReadLatch",      "LK_SetBaudDivisor",
        "LK_SetBreak",       "LK_SetLineControl", "LK_WriteLatch",
        "LK_SetFlowControl", "LK_DeviceIOControl"};
    EXPECT_EQ(family.size(), 23u);
    EXPECT_EQ(exported, family);
}

size_t OpenDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Every pointer argument NULL in turn: the function's failure status; nothing
// stored, sent or left open.
TEST(Udplane, ANullPointerIsRefusedWithTheFunctionsFailureStatus) {
    DebugLines debug;
    Peer peer("127.63.2.1");
    LK_HANDLE handle = openLink("127.63.2.1");
    const size_t descriptors = OpenDescriptors();
    for (const testutil::NullPointerCase& c : testutil::NullPointerCases()) {
        EXPECT_EQ(c.run(handle), c.status.udplane) << c.call;
    }
    EXPECT_EQ(LK_SetIpAddress(0, nullptr), LK_BAD_ADDRESS_TEXT);
    char text[500] = {};
    EXPECT_EQ(LK_GetProductString(0, text, 2), LK_OK);
    EXPECT_STREQ(text, "127.63.2.1");
    EXPECT_EQ(OpenDescriptors(), descriptors) << "Open(0, NULL) made a socket";
    // The first datagram the peer sees is the next real request.
    exchange(handle, peer, {});
    EXPECT_EQ(LK_Close(handle), LK_OK);
}

// LK_Close closes only what LK_Open handed out: a second close of a link, a
// pipe of the process, a number reused since, all stay as they are.
TEST(Udplane, HandlesItDidNotOpenAreLeftAlone) {
    DebugLines debug;
    LK_HANDLE handle = -1;
    ASSERT_EQ(LK_Open(0, &handle), LK_OK);
    EXPECT_EQ(LK_Close(handle), LK_OK);
    EXPECT_FALSE(testutil::DescriptorOpen(handle));
    EXPECT_EQ(LK_Close(handle), LK_OK); // already closed: still 0
    testutil::ExpectForeignDescriptorsUntouched(
        handle, {LK_OK, LK_RECEIVE_FAILED, LK_SEND_FAILED, LK_TRANSPORT_FAILED, LK_OK});
}

// A debug output that throws (memory running out) on the line THROWING_ON:
// the call fails with its own status, nothing crosses the C boundary and no
// socket is left open or recorded.
TEST(Udplane, AnExceptionOutOfTheDebugOutputIsTheFunctionsFailure) {
    for (const char* throwingOn : {"Successfully created", "recv Timeout set"}) {
        const size_t descriptors = OpenDescriptors();
        pw::ScopedDebugSink throwing([throwingOn](std::string_view line) {
            if (line.find(throwingOn) != std::string_view::npos) {
                throw std::bad_alloc();
            }
        });
        LK_HANDLE handle = -1;
        EXPECT_EQ(LK_Open(0, &handle), LK_PORT_FAILED) << throwingOn;
        EXPECT_EQ(handle, -1) << throwingOn;
        EXPECT_EQ(OpenDescriptors(), descriptors) << throwingOn << ": a socket left open";
    }
    pw::ScopedDebugSink throwing([](std::string_view) { throw std::bad_alloc(); });
    uint32_t count = 0;
    EXPECT_EQ(LK_Read(0, nullptr, 1, &count, nullptr), LK_RECEIVE_FAILED);
    EXPECT_EQ(LK_Write(0, nullptr, 1, &count, nullptr), LK_SEND_FAILED);
}

} // namespace

// The flush drains only a socket the library opened: a datagram waiting on
// another socket of the process stays where it is.
TEST(Udplane, FlushLeavesAForeignSocketAlone) {
    const int own = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(own, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.20.0.90");
    ASSERT_EQ(bind(own, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(own, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(sendto(sender, "x", 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address), 1);
    pollfd waiting{own, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 2000), 1);

    EXPECT_EQ(LK_FlushBuffers(own, 1, 1), LK_OK);

    char byte = 0;
    EXPECT_EQ(recv(own, &byte, 1, MSG_DONTWAIT), 1);
    EXPECT_EQ(byte, 'x');
    close(own);
    close(sender);
}
