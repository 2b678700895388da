// udplane.dll under Wine, bound at run time by its decorated names, against
// real UDP peers on loopback: every function's contract as the Linux
// library's tests check it, with Winsock's error numbers in the debug lines.
// The targets are Linux programs that CTest's fixtures start: a peer on
// port 1024 of 127.70.0.N for each test that sends (tests/windows/udp-peer:
// it answers a script with the replies it lists and echoes anything else
// behind its address's last number), and pagewright-sim on 127.70.9.1.
#include "lk/lk.h"
#include "null_pointer_cases.h"
#include "udplane_dll.h"
#include "version_info.h"

#include <gtest/gtest.h>
#include <winsock2.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// What OutputDebugStringA hands to a debugger, caught in the process itself
// while a DebugLines lives: the debug-print exception carries the text.
std::vector<std::string>* caughtLines = nullptr;
LONG CALLBACK CatchDebugString(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2 &&
        caughtLines != nullptr) {
        const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
        caughtLines->emplace_back(text, record->ExceptionInformation[0] - 1);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

class DebugLines {
  public:
    DebugLines() : handler_(AddVectoredExceptionHandler(1, CatchDebugString)) {
        caughtLines = &lines;
    }
    ~DebugLines() {
        caughtLines = nullptr;
        RemoveVectoredExceptionHandler(handler_);
    }
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;
    std::vector<std::string> lines;

  private:
    void* handler_;
};

// The test program's own Winsock, for its peers.
class Winsock {
  public:
    Winsock() { WSAStartup(MAKEWORD(2, 2), &data_); }
    ~Winsock() { WSACleanup(); }

  private:
    WSADATA data_{};
};

// A socket of the test program's own on ADDRESS and a port Winsock picks.
class OwnSocket {
  public:
    explicit OwnSocket(const char* address) : socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = inet_addr(address);
        EXPECT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        int length = sizeof address_;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address_), &length);
    }
    ~OwnSocket() { closesocket(socket_); }
    OwnSocket(const OwnSocket&) = delete;
    OwnSocket& operator=(const OwnSocket&) = delete;

    SOCKET Socket() const { return socket_; }
    const sockaddr_in& Address() const { return address_; }

  private:
    SOCKET socket_;
    sockaddr_in address_{};
};

constexpr uint8_t kScript = 0xEE; // what udp-peer takes for a list of replies

// Every test binds the library afresh, so none sees another's stored text.
class UdplaneDll : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(testutil::BindUdplane(PW_UDPLANE_DLL)); }
    void TearDown() override { testutil::UnbindUdplane(); }

    Winsock winsock_;
};

LK_HANDLE openLink(const char* address) {
    EXPECT_EQ(LK_SetIpAddress(0, address), LK_OK);
    LK_HANDLE handle = -1;
    EXPECT_EQ(LK_Open(0, &handle), LK_OK);
    return handle;
}

// Has the peer at the stored address answer with REPLIES, one datagram each.
void exchange(LK_HANDLE handle, const std::vector<Bytes>& replies) {
    Bytes script{kScript};
    for (const Bytes& reply : replies) {
        script.push_back(static_cast<uint8_t>(reply.size()));
        for (uint8_t byte : reply) {
            script.push_back(byte);
        }
    }
    uint32_t sent = 0;
    ASSERT_EQ(LK_Write(handle, script.data(), static_cast<uint32_t>(script.size()), &sent, nullptr),
              LK_OK);
    ASSERT_EQ(sent, script.size());
}

// Reads one datagram of at most SIZE bytes once it is queued.
Bytes readOne(LK_HANDLE handle, uint32_t size) {
    uint32_t queued = 0;
    for (int i = 0; i < 5 && queued == 0; ++i) {
        EXPECT_EQ(LK_CheckRXQueue(handle, &queued, nullptr), LK_OK);
    }
    Bytes data(size);
    uint32_t count = 0;
    EXPECT_EQ(LK_Read(handle, data.data(), size, &count, nullptr), LK_OK);
    data.resize(count <= size ? count : 0);
    return data;
}

// Polls until COUNT bytes are reported (each empty poll may block up to 5 s).
uint32_t waitQueued(LK_HANDLE handle, uint32_t count) {
    uint32_t queued = 0;
    for (int i = 0; i < 20 && queued < count; ++i) {
        EXPECT_EQ(LK_CheckRXQueue(handle, &queued, nullptr), LK_OK);
    }
    return queued;
}

TEST_F(UdplaneDll, AddressTextOfSevenToFifteenCharactersIsStored) {
    char buffer[500];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(LK_GetProductString(0, buffer, 2), LK_OK);
    EXPECT_STREQ(buffer, "") << "before any address";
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
    std::string stored;
    for (const Case& c : cases) {
        EXPECT_EQ(LK_SetIpAddress(0, c.text), c.status) << c.text;
        if (c.status == LK_OK) {
            stored = c.text;
        }
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(LK_GetProductString(0, buffer, 0), LK_OK);
        EXPECT_EQ(std::string(buffer), stored) << "after " << c.text;
    }
    // The device index is never read.
    for (int32_t index : {7, -1}) {
        EXPECT_EQ(LK_GetProductString(index, buffer, 2), LK_OK);
        EXPECT_EQ(std::string(buffer), stored);
    }
}

TEST_F(UdplaneDll, OneDeviceAndVersionOneZero) {
    DebugLines debug;
    for (int i = 0; i < 2; ++i) {
        uint32_t count = 0;
        EXPECT_EQ(LK_GetNumDevices(&count), LK_OK);
        EXPECT_EQ(count, 1u);
    }
    EXPECT_TRUE(debug.lines.empty());
    for (auto version : {LK_GetDLLVersion, LK_GetDriverVersion}) {
        uint32_t high = 9;
        uint32_t low = 9;
        EXPECT_EQ(version(&high, &low), LK_OK);
        EXPECT_EQ(high, 1u);
        EXPECT_EQ(low, 0u);
    }
}

// The file's own version record, as the system reads it: 0.1.0.0, whatever
// LK_GetDLLVersion answers.
TEST_F(UdplaneDll, CarriesFileVersionZeroOne) {
    const testutil::VersionInfo info(PW_UDPLANE_DLL);
    EXPECT_EQ(info.FileVersion(), L"0.1.0.0");
    EXPECT_EQ(info.String(L"FileVersion"), L"0.1.0.0");
}

TEST_F(UdplaneDll, OpenWritesItsDebugLinesAndIgnoresTheIndex) {
    for (int32_t index : {0, 7, -1}) {
        DebugLines debug;
        LK_HANDLE handle = -1;
        ASSERT_EQ(LK_Open(index, &handle), LK_OK) << index;
        EXPECT_NE(handle, LK_INVALID_HANDLE);
        EXPECT_EQ(debug.lines, (std::vector<std::string>{"Successfully created a UDP socket ...\n",
                                                         "recv Timeout set\n"}));
        // A socket of Winsock's, with the receive timeout set.
        DWORD timeout = 0;
        int length = sizeof timeout;
        ASSERT_EQ(getsockopt(static_cast<SOCKET>(handle), SOL_SOCKET, SO_RCVTIMEO,
                             reinterpret_cast<char*>(&timeout), &length),
                  0);
        EXPECT_EQ(timeout, 5000u);
        EXPECT_EQ(LK_Close(handle), LK_OK);
        // Closing a closed handle still reports success.
        EXPECT_EQ(LK_Close(handle), LK_OK);
    }
}

TEST_F(UdplaneDll, WriteSendsOneDatagramToPort1024OfTheStoredAddress) {
    LK_HANDLE handle = openLink("127.70.0.1");
    Bytes frame(514, 0x5A);
    frame[0] = 0x03;
    uint32_t sent = 0;
    ASSERT_EQ(LK_Write(handle, frame.data(), 514, &sent, nullptr), LK_OK);
    EXPECT_EQ(sent, 514u);
    // The peer on 127.70.0.1 got it whole, as one datagram.
    Bytes echo(frame);
    echo.insert(echo.begin(), 1);
    EXPECT_EQ(readOne(handle, 515), echo);
    // A new address redirects the next write on the open socket.
    ASSERT_EQ(LK_SetIpAddress(0, "127.70.0.2"), LK_OK);
    uint8_t reset = 0x05;
    ASSERT_EQ(LK_Write(handle, &reset, 1, &sent, nullptr), LK_OK);
    EXPECT_EQ(sent, 1u);
    EXPECT_EQ(readOne(handle, 2), (Bytes{2, 0x05}));
    LK_Close(handle);
}

TEST_F(UdplaneDll, ReadTakesExactlyOneDatagramAndTheQueueCountsIt) {
    LK_HANDLE handle = openLink("127.70.0.3");
    exchange(handle, {{1, 2, 3, 4, 5, 6, 0x3D, 0xC2, 0x85}, {0x21, 0x03}});
    uint32_t queued = 0;
    uint32_t queueStatus = 0xCAFE;
    for (int i = 0; i < 5 && queued == 0; ++i) {
        ASSERT_EQ(LK_CheckRXQueue(handle, &queued, &queueStatus), LK_OK);
    }
    EXPECT_GE(queued, 9u);
    EXPECT_EQ(queueStatus, 0xCAFEu) << "the third argument is never written";
    uint8_t buffer[16];
    uint32_t count = 0;
    ASSERT_EQ(LK_Read(handle, buffer, 9, &count, nullptr), LK_OK);
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(Bytes(buffer, buffer + 9), (Bytes{1, 2, 3, 4, 5, 6, 0x3D, 0xC2, 0x85}));
    ASSERT_EQ(LK_Read(handle, buffer, sizeof buffer, &count, nullptr), LK_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{0x21, 0x03}));
    LK_Close(handle);
}

TEST_F(UdplaneDll, OversizedDatagramFailsAndIsLost) {
    LK_HANDLE handle = openLink("127.70.0.5");
    exchange(handle, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {0x00}});
    ASSERT_GE(waitQueued(handle, 1), 1u);
    DebugLines debug;
    uint8_t buffer[9] = {};
    uint32_t count = 0xFEED;
    EXPECT_EQ(LK_Read(handle, buffer, 1, &count, nullptr), LK_RECEIVE_FAILED);
    EXPECT_EQ(count, 0xFEEDu);
    EXPECT_EQ(debug.lines,
              std::vector<std::string>{"recv failed: " + std::to_string(WSAEMSGSIZE) + "\n"});
    // The next read gets the next datagram: the long one is gone.
    ASSERT_EQ(LK_Read(handle, buffer, 9, &count, nullptr), LK_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(buffer[0], 0x00);
    LK_Close(handle);
}

TEST_F(UdplaneDll, ZeroLengthDatagramIsAClosedPort) {
    LK_HANDLE handle = openLink("127.70.0.6");
    exchange(handle, {{}});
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

TEST_F(UdplaneDll, FlushDiscardsWhatWaitsWithoutWaiting) {
    LK_HANDLE handle = openLink("127.70.0.9");
    // A late reply, a repeated one and an empty datagram wait on the socket.
    exchange(handle, {{0x01}, {0x02, 0x03}, {}});
    EXPECT_GE(waitQueued(handle, 1), 1u);
    Sleep(100); // the other two are queued too
    DebugLines debug;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(LK_FlushBuffers(handle, 0, 1), LK_OK);
    // Far below the 5000 ms a read or a peek would wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
    EXPECT_TRUE(debug.lines.empty());
    // The next read is the reply to the next request.
    exchange(handle, {{0x44}});
    EXPECT_EQ(waitQueued(handle, 1), 1u);
    uint8_t byte = 0;
    uint32_t count = 0;
    EXPECT_EQ(LK_Read(handle, &byte, 1, &count, nullptr), LK_OK);
    EXPECT_EQ(byte, 0x44);
    // An empty socket, and a handle the library never opened, flush at once.
    EXPECT_EQ(LK_FlushBuffers(handle, 1, 1), LK_OK);
    EXPECT_EQ(LK_FlushBuffers(-1, 1, 1), LK_OK);
    LK_Close(handle);
}

TEST_F(UdplaneDll, SilentTargetTimesOutAfterFiveSeconds) {
    // Both waits run at once, so the test costs one receive timeout.
    LK_HANDLE pollHandle = openLink("127.70.0.8");
    LK_HANDLE readHandle = -1;
    ASSERT_EQ(LK_Open(0, &readHandle), LK_OK);
    DebugLines debug;
    const auto started = std::chrono::steady_clock::now();
    auto poll = std::async(std::launch::async, [&] {
        uint32_t queued = 0xBBBB;
        const LK_STATUS status = LK_CheckRXQueue(pollHandle, &queued, nullptr);
        return std::make_pair(status, queued);
    });
    uint8_t buffer[9];
    uint32_t count = 0xFEED;
    EXPECT_EQ(LK_Read(readHandle, buffer, 9, &count, nullptr), LK_RECEIVE_FAILED);
    const auto [pollStatus, queued] = poll.get();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(pollStatus, LK_OK);
    EXPECT_EQ(queued, 0u);
    EXPECT_EQ(count, 0xFEEDu);
    EXPECT_GE(elapsed, std::chrono::milliseconds(4900));
    EXPECT_EQ(debug.lines,
              std::vector<std::string>{"recv failed: " + std::to_string(WSAETIMEDOUT) + "\n"});
    LK_Close(pollHandle);
    LK_Close(readHandle);
}

TEST_F(UdplaneDll, StubsReturnZeroAndWriteNothing) { testutil::ExpectStubsWriteNothing(); }

// Every pointer argument NULL in turn: the function's failure status, with
// Winsock's numbers in the debug lines; nothing stored or sent.
TEST_F(UdplaneDll, ANullPointerIsRefusedWithTheFunctionsFailureStatus) {
    LK_HANDLE handle = openLink("127.70.0.10");
    DebugLines debug;
    for (const testutil::NullPointerCase& c : testutil::NullPointerCases()) {
        EXPECT_EQ(c.run(handle), c.status.udplane) << c.call;
    }
    EXPECT_EQ(LK_SetIpAddress(0, nullptr), LK_BAD_ADDRESS_TEXT);
    const std::string fault = std::to_string(WSAEFAULT);
    EXPECT_EQ(debug.lines, (std::vector<std::string>{
                               "recv failed: " + fault + "\n", "recv failed: " + fault + "\n",
                               "send failed: " + fault + "\n", "send failed: " + fault + "\n"}));
    char text[500] = {};
    EXPECT_EQ(LK_GetProductString(0, text, 2), LK_OK);
    EXPECT_STREQ(text, "127.70.0.10");
    // The first datagram the peer sees is the next real request.
    exchange(handle, {});
    EXPECT_EQ(LK_Close(handle), LK_OK);
}

// A socket of the process that LK_Open did not hand out: every call fails on
// it as on a closed link, and it stays open with what waits on it.
TEST_F(UdplaneDll, SocketsItDidNotOpenAreLeftAlone) {
    OwnSocket foreign("127.70.0.11");
    OwnSocket sender("127.70.0.12");
    const sockaddr_in to = foreign.Address();
    ASSERT_EQ(sendto(sender.Socket(), "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              1);
    Sleep(100);
    const auto handle = static_cast<LK_HANDLE>(foreign.Socket());
    DebugLines debug;
    uint8_t buffer[4] = {};
    uint32_t count = 77;
    uint32_t queueStatus = 0xDEADBEEF;
    EXPECT_EQ(LK_Read(handle, buffer, sizeof buffer, &count, nullptr), LK_RECEIVE_FAILED);
    EXPECT_EQ(LK_Write(handle, buffer, sizeof buffer, &count, nullptr), LK_SEND_FAILED);
    EXPECT_EQ(LK_CheckRXQueue(handle, &count, &queueStatus), LK_TRANSPORT_FAILED);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(queueStatus, 0xDEADBEEFu);
    EXPECT_EQ(LK_FlushBuffers(handle, 1, 1), LK_OK);
    EXPECT_EQ(LK_Close(handle), LK_OK);
    const std::string notSocket = std::to_string(WSAENOTSOCK);
    EXPECT_EQ(debug.lines, (std::vector<std::string>{"recv failed: " + notSocket + "\n",
                                                     "send failed: " + notSocket + "\n"}));
    // Still open, and the datagram is still there.
    char byte = 0;
    EXPECT_EQ(recv(foreign.Socket(), &byte, 1, 0), 1);
    EXPECT_EQ(byte, 'x');
}

// The simulated target, a Linux program, answers the device information
// request through the DLL as a target in the field does.
TEST_F(UdplaneDll, SimulatedTargetAnswersTheDeviceInformationRequest) {
    uint32_t devices = 0;
    ASSERT_EQ(LK_GetNumDevices(&devices), LK_OK);
    LK_HANDLE handle = openLink("127.70.9.1");
    ASSERT_EQ(LK_FlushBuffers(handle, 1, 1), LK_OK);
    const uint8_t getDeviceInfo = 0x00;
    uint32_t sent = 0;
    ASSERT_EQ(LK_Write(handle, &getDeviceInfo, 1, &sent, nullptr), LK_OK);
    EXPECT_EQ(sent, 1u);
    EXPECT_EQ(waitQueued(handle, 9), 9u);
    uint8_t info[9] = {};
    uint32_t count = 0;
    ASSERT_EQ(LK_Read(handle, info, 9, &count, nullptr), LK_OK);
    EXPECT_EQ(count, 9u);
    // The device code (0x85 by default) closes the reply, after the signature.
    EXPECT_EQ(info[8], 0x85);
    EXPECT_EQ(LK_Close(handle), LK_OK);
}

} // namespace
