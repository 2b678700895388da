// What Wine cannot show of udplane on Windows, through the Winsock seam of its
// transport (udplane/winsock_calls.h), with the library's code linked in:
// - Windows reports a datagram refused at the target's port as a connection
//   reset (WSAECONNRESET, 10054) on the socket's next receive; Wine lets the
//   receive time out instead;
// - a socket library that does not start, or starts at another version than
//   the 2.0 the library asks for.
#include "debug_lines.h"
#include "lk/lk.h"
#include "winsock_calls.h"
#include "winsock_fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using udplane::winsock;

// Puts the system's calls back when a test ends.
class WinsockSeam : public ::testing::Test {
  protected:
    void TearDown() override { winsock = saved_; }

  private:
    udplane::WinsockCalls saved_ = winsock;
};

using testutil::DebugLines;

using namespace winsock_fakes;

// The error the fakes report, set by each case.
int fakeError = 0;

int WSAAPI FakeLastError() { return fakeError; }
int WSAAPI FakeRecv(SOCKET, char*, int, int) { return fakeResult; }
int WSAAPI FakeRecvfrom(SOCKET, char*, int, int, sockaddr*, int*) { return fakeResult; }

// Runs first: nothing in this program has started the library's sockets yet.
TEST_F(WinsockSeam, SocketLibraryMustStartAtVersionTwoZero) {
    winsock.startup = FakeStartup;
    winsock.cleanup = FakeCleanup;
    struct Case {
        const char* what;
        int result;
        WORD version;
        int cleanups;
    };
    const Case refused[] = {
        {"no socket library", WSASYSNOTREADY, 0, 0},
        {"version 2.0 not supported", WSAVERNOTSUPPORTED, 0, 0},
        {"started at 1.1", 0, MAKEWORD(1, 1), 1}, // started: shut down again
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        fakeResult = c.result;
        fakeVersion = c.version;
        startups = cleanups = 0;
        DebugLines debug;
        uint32_t count = 77;
        EXPECT_EQ(LK_GetNumDevices(&count), LK_TRANSPORT_FAILED);
        EXPECT_EQ(count, 77u);
        EXPECT_EQ(debug.lines, std::vector<std::string>{"Socket startup failed\n"});
        EXPECT_EQ(startups, 1) << "each call tries again";
        EXPECT_EQ(cleanups, c.cleanups);
    }
    // Started at 2.0: one device, and never started again.
    fakeResult = 0;
    fakeVersion = MAKEWORD(2, 0);
    startups = 0;
    for (int i = 0; i < 2; ++i) {
        uint32_t count = 0;
        EXPECT_EQ(LK_GetNumDevices(&count), LK_OK);
        EXPECT_EQ(count, 1u);
    }
    EXPECT_EQ(startups, 1);
}

// The peek of an empty queue, by what the receive reports.
TEST_F(WinsockSeam, PeekOfAnEmptyQueueByWhatTheReceiveReports) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
    uint32_t devices = 0;
    ASSERT_EQ(LK_GetNumDevices(&devices), LK_OK);
    LK_HANDLE handle = -1;
    ASSERT_EQ(LK_Open(0, &handle), LK_OK);
    struct Case {
        const char* what;
        int result;
        int error;
        LK_STATUS status;
    };
    const Case cases[] = {
        {"connection reset (port unreachable)", SOCKET_ERROR, WSAECONNRESET, LK_TRANSPORT_FAILED},
        {"timeout", SOCKET_ERROR, WSAETIMEDOUT, LK_OK},
        {"a longer datagram arrived", SOCKET_ERROR, WSAEMSGSIZE, LK_OK},
        {"an empty datagram arrived", 0, 0, LK_TRANSPORT_FAILED},
        // A peek that succeeded has no error of its own: an old reset number
        // left in the last error does not count.
        {"a datagram arrived, an old reset left behind", 1, WSAECONNRESET, LK_OK},
    };
    winsock.recv = FakeRecv;
    winsock.lastError = FakeLastError;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakeResult = c.result;
        fakeError = c.error;
        uint32_t count = 77;
        uint32_t queueStatus = 0xCAFE;
        EXPECT_EQ(LK_CheckRXQueue(handle, &count, &queueStatus), c.status);
        EXPECT_EQ(count, c.status == LK_OK ? 0u : 77u);
        EXPECT_EQ(queueStatus, 0xCAFEu);
    }
    EXPECT_EQ(LK_Close(handle), LK_OK);
    WSACleanup();
}

// A read that meets the reset fails with its number in the debug line.
TEST_F(WinsockSeam, ReadOfAResetFailsWithItsNumber) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
    LK_HANDLE handle = -1;
    ASSERT_EQ(LK_Open(0, &handle), LK_OK);
    winsock.recvfrom = FakeRecvfrom;
    winsock.lastError = FakeLastError;
    fakeResult = SOCKET_ERROR;
    fakeError = WSAECONNRESET;
    DebugLines debug;
    uint8_t buffer[9];
    uint32_t count = 77;
    EXPECT_EQ(LK_Read(handle, buffer, sizeof buffer, &count, nullptr), LK_RECEIVE_FAILED);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(debug.lines, std::vector<std::string>{"recv failed: 10054\n"});
    EXPECT_EQ(LK_Close(handle), LK_OK);
    WSACleanup();
}

} // namespace
