// The bootload-mode request against real TCP listeners on loopback, each test
// on its own address in 127.60.0.0/16 (port 5001): the exchange on its own,
// and "Set" in the main dialog with every outcome and message.
#include "trigger/trigger.h"
#include "ui_fixture.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace ui_test {
namespace {

using Clock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;

// A descriptor closed when the holder goes.
class Fd {
  public:
    // The default of -1 means the holder owns nothing, so a default-made Fd closes nothing when it
    // goes.
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    // Copying is deleted because two holders of one descriptor would each close it, and the second
    // close could hit a descriptor number the system had already handed out again.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes the held descriptor only when it is non-negative, then takes FD; Reset() with no
    // argument just closes and leaves the holder empty.
    void Reset(int fd = -1) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_;
};

// Fills in an IPv4 endpoint for ADDRESS on the trigger port, with the port put into network byte
// order by htons; the result of inet_pton is not checked here.
sockaddr_in TriggerEndpoint(const std::string& address) {
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(pw::kTriggerPort);
    inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr);
    return endpoint;
}

// A listening socket on ADDRESS, port 5001 (invalid when it cannot listen).
int ListenOn(const std::string& address, int backlog) {
    // The listening socket is close-on-exec, so no child process inherits it.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // SO_REUSEADDR lets a test bind its address again right after an earlier socket on the same
    // address and port has closed and is still lingering in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in endpoint = TriggerEndpoint(address);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0 ||
        listen(fd, backlog) != 0) {
        // ADD_FAILURE records a failure without ending the test, so a caller gets -1 and goes on;
        // TriggerListener then starts no thread.
        ADD_FAILURE() << "cannot listen on " << address << ": " << std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

// Waits until FD is readable or STOP is set; false when stopped or past DEADLINE.
bool WaitReadable(int fd, const std::atomic<bool>& stop, Clock::time_point deadline) {
    // Polls in slices of 50 ms so that a stop set by another thread is seen within about one
    // slice; a hang-up or error also makes poll return above zero, which leaves the caller's recv
    // to see 0 or -1.
    while (!stop && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            return true;
        }
    }
    return false;
}

// The running firmware's side, scripted: takes one connection on port 5001
// of its address, reads the request (until 4 bytes have come or the peer
// closes), then answers as told.
class TriggerListener {
  public:
    // Serve always reads the request first and only then acts on the behaviour.
    enum class Behaviour {
        Reply,  // sends the reply, then waits for the peer to close
        Close,  // closes without a reply
        Silent, // answers nothing and keeps the connection until the peer closes
        Reset,  // resets the connection (SO_LINGER 0)
    };

    // The listener's backlog is 4; the serving thread is started only when listening worked, so
    // Stop then has nothing to join.
    TriggerListener(const std::string& address, Behaviour behaviour, std::string reply = {})
        : listener_(ListenOn(address, 4)), behaviour_(behaviour), reply_(std::move(reply)) {
        if (listener_.get() >= 0) {
            thread_ = std::thread([this] { Serve(); });
        }
    }
    ~TriggerListener() { Stop(); }

    // Ends the listener; afterwards Received() is final.
    void Stop() {
        // stop_ is set before the join so that a Serve blocked in WaitReadable returns within one
        // 50 ms poll slice instead of running to its 30 s deadline.
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Stops first, so received_ is read only after the serving thread has been joined and has
    // finished writing it.
    std::string Received() {
        Stop();
        return received_;
    }
    // Also joins first; in a test where nothing ever connects, this waits until Serve sees stop_
    // in its poll loop.
    bool Accepted() {
        Stop();
        return accepted_;
    }

  private:
    void Serve() {
        // One deadline of 30 seconds bounds every wait of the connection, so a test never hangs
        // for longer than that.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
        if (!WaitReadable(listener_.get(), stop_, deadline)) {
            return;
        }
        // peer closes the accepted connection when Serve returns; for Close that plain close is
        // the whole answer, and for Reset it is the close that aborts the connection.
        Fd peer(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (peer.get() < 0) {
            return;
        }
        accepted_ = true;
        char buffer[64];
        // Reads until at least as many bytes as kTriggerRequest holds (4 for "#BLD") have come in,
        // the peer closes, or a stop comes; one recv may take up to 64 bytes, so extra bytes past
        // the request also end up in received_.
        while (received_.size() < pw::kTriggerRequest.size() &&
               WaitReadable(peer.get(), stop_, deadline)) {
            const ssize_t n = recv(peer.get(), buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            received_.append(buffer, static_cast<size_t>(n));
        }
        switch (behaviour_) {
        case Behaviour::Reply:
            // MSG_NOSIGNAL turns a send to a peer that has already gone into an error return
            // instead of a SIGPIPE that would end the test process.
            send(peer.get(), reply_.data(), reply_.size(), MSG_NOSIGNAL);
            // The connection stays open until the client closes it, so the client reads the reply
            // before it could see end of stream.
            WaitForPeerToClose(peer.get(), deadline);
            break;
        case Behaviour::Close:
            break;
        case Behaviour::Silent:
            WaitForPeerToClose(peer.get(), deadline);
            break;
        case Behaviour::Reset: {
            // A linger of {on, 0 seconds} makes the close when peer goes abort the connection with
            // a reset instead of an orderly end.
            const linger abort{1, 0};
            setsockopt(peer.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            break;
        }
        }
    }

    // Drains and discards whatever the peer sends until recv returns 0 or an error, stop_ is set,
    // or the deadline passes.
    void WaitForPeerToClose(int fd, Clock::time_point deadline) {
        char sink[64];
        while (WaitReadable(fd, stop_, deadline) && recv(fd, sink, sizeof sink, 0) > 0) {
        }
    }

    Fd listener_;
    Behaviour behaviour_;
    std::string reply_;
    // stop_ is atomic because the test thread sets it while the serving thread polls it.
    std::atomic<bool> stop_{false};
    // received_ and accepted_ are written only by the serving thread and read only after Stop()
    // has joined it.
    std::string received_;
    bool accepted_ = false;
    std::thread thread_;
};

using Behaviour = TriggerListener::Behaviour;

// Joins PARTS, each with its full length; a std::string part holding zero bytes keeps them, while
// a plain literal part ends at its terminator.
std::string Bytes(std::initializer_list<std::string_view> parts) {
    std::string all;
    for (std::string_view part : parts) {
        all += part;
    }
    return all;
}

// "OK", then zero bytes up to the 50 that one receive takes, then ten more
// that are never read.
const std::string kLongReply = Bytes({"OK", std::string(48, '\0'), "0123456789"});

// --- the exchange on its own

TEST(TriggerReply, OnlyExactlyOkUpToTheFirstZeroByteIsSuccess) {
    // A reply counts as success only when its bytes up to the first zero are exactly "OK". So
    // "OK\0junk" succeeds, "OK\r\n" and "OKK" fail, and fifty 'K's fill the whole buffer and leave
    // no zero at all.
    const std::vector<std::pair<std::string, bool>> cases{
        {"OK", true},      {Bytes({"OK", std::string(1, '\0'), "junk"}), true},
        {"OK\r\n", false}, {"ok", false},
        {"O", false},      {"OKK", false},
        {"", false},       {std::string(50, 'K'), false}};
    for (const auto& [reply, ok] : cases) {
        SCOPED_TRACE(reply);
        // The buffer starts all zero, so after the memcpy every byte past the reply is zero; a
        // 2-byte "OK" leaves bytes 2 to 49 zero.
        pw::TriggerReply buffer{};
        std::memcpy(buffer.data(), reply.data(), reply.size());
        EXPECT_EQ(pw::IsTriggerReplyOk(buffer), ok);
    }
}

TEST(TriggerExchange, OneSendAndOneReceiveOfAtMostFiftyBytes) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Fd ours(pair[0]);
    Fd theirs(pair[1]);
    // All 60 bytes are queued before the call, so the single receive of the exchange finds them
    // already waiting.
    ASSERT_EQ(send(theirs.get(), kLongReply.data(), kLongReply.size(), 0), 60);

    pw::TriggerReply reply;
    reply.fill(0xEE); // cleared before the request
    ASSERT_TRUE(pw::sendTriggerRequest(ours.get(), pw::kTriggerRequest, reply));

    char request[16] = {};
    // MSG_DONTWAIT keeps the check from blocking; exactly 4 bytes must be there, and because
    // request was zero-filled, the string made from it ends after them.
    EXPECT_EQ(recv(theirs.get(), request, sizeof request, MSG_DONTWAIT), 4);
    EXPECT_EQ(std::string(request), "#BLD");
    // The reply holds exactly the first 50 of the 60 bytes: "OK" and then 48 zero bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data()), reply.size()),
              kLongReply.substr(0, 50));
    char rest[16] = {};
    // The 10 bytes past 50 are still queued on our end, which shows that the exchange did one
    // receive of at most 50 bytes and no second one.
    EXPECT_EQ(recv(ours.get(), rest, sizeof rest, MSG_DONTWAIT), 10);
    EXPECT_TRUE(pw::IsTriggerReplyOk(reply));
}

TEST(TriggerExchange, APeerThatClosedLeavesTheReplyEmptyAndIsNoFailure) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Fd ours(pair[0]);
    Fd theirs(pair[1]);
    // Shutting down the other end's writing makes our receive return 0 bytes; the reply must then
    // be all zero even though it was filled with 'x', and the exchange must still return true.
    shutdown(theirs.get(), SHUT_WR);
    pw::TriggerReply reply;
    reply.fill('x');
    EXPECT_TRUE(pw::sendTriggerRequest(ours.get(), pw::kTriggerRequest, reply));
    EXPECT_EQ(reply, pw::TriggerReply{});
}

TEST(TriggerExchange, ASendIntoAClosedConnectionFailsWithoutEndingTheProgram) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Fd ours(pair[0]);
    close(pair[1]); // no SIGPIPE: the send reports the failure
    pw::TriggerReply reply;
    EXPECT_FALSE(pw::sendTriggerRequest(ours.get(), pw::kTriggerRequest, reply));
}

TEST(TriggerExchange, ASilentTargetIsGivenUpAfterTheBound) {
    TriggerListener target("127.60.1.1", Behaviour::Silent);
    const Clock::time_point start = Clock::now();
    // The bound passed here is 300 ms; the check allows 50 ms of timer slack below it and up to 5
    // s above it.
    EXPECT_EQ(pw::RequestBootloadMode("127.60.1.1", 300), pw::TriggerOutcome::NotOk);
    const auto waited = Clock::now() - start;
    // The lower limit of 250 ms is 50 ms under the 300 ms bound, which allows for timer slack.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(5));
    // Received() joins the listener, so the request bytes are compared only after the serving
    // thread has finished.
    EXPECT_EQ(target.Received(), "#BLD");
}

TEST(TriggerExchange, AConnectThatIsNotAnsweredIsGivenUpAfterTheBound) {
    // A listener whose queue of connections is full drops further attempts
    // unanswered, so the third connect hangs until the bound.
    Fd full(ListenOn("127.60.1.2", 0));
    // The listener is never accepted on, so both queued connections stay in its queue for the
    // whole test.
    ASSERT_GE(full.get(), 0);
    const sockaddr_in endpoint = TriggerEndpoint("127.60.1.2");
    std::vector<std::unique_ptr<Fd>> queued;
    // The two connects are non-blocking so the loop does not wait on them; their return values are
    // not checked.
    for (int i = 0; i < 2; ++i) {
        queued.push_back(std::make_unique<Fd>(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)));
        connect(queued.back()->get(), reinterpret_cast<const sockaddr*>(&endpoint),
                sizeof endpoint);
    }
    // The 100 ms pause gives both handshakes time to complete and fill the queue before the timed
    // connect starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Clock::time_point start = Clock::now();
    // The connect that is never answered must end as CannotConnect, and only once about the 300 ms
    // bound has passed.
    EXPECT_EQ(pw::RequestBootloadMode("127.60.1.2", 300), pw::TriggerOutcome::CannotConnect);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
}

TEST(TriggerExchange, NoListenerOrNoAddressCannotConnect) {
    EXPECT_EQ(pw::RequestBootloadMode("127.60.1.3"), pw::TriggerOutcome::CannotConnect);
    EXPECT_EQ(pw::RequestBootloadMode("127.60.1"), pw::TriggerOutcome::CannotConnect);
    EXPECT_EQ(pw::RequestBootloadMode("127.60.1.300"), pw::TriggerOutcome::CannotConnect);
    EXPECT_EQ(pw::RequestBootloadMode("127.600.100.100.1"), pw::TriggerOutcome::CannotConnect);
}

// --- "Set" in the main dialog

// The main dialog with "Set" pressed for an address typed into "Device IP Address:".
class SetTest : public MainDialogTest {
  protected:
    // Types ADDRESS into the address field and then sends the Set command, as if it were pressed;
    // ASSERT_TRUE in a void helper ends only this helper on failure.
    void PressSet(const char* address) {
        ASSERT_TRUE(dialog.deviceAddressField().SetAddressText(address));
        dialog.Command(pw::kIdSet);
    }
};

// Each case names the listener's behaviour and reply, the messages the operator must see in order,
// and whether Set is still enabled afterwards.
struct SetCase {
    const char* name;
    const char* address;                // typed into "Device IP Address:"
    std::optional<Behaviour> behaviour; // nothing: no listener at all
    std::string reply;
    Strings messages;
    // Set is disabled only after a reported success, so that the same device is not triggered
    // twice.
    bool setEnabledAfter;
    // PrintTo makes gtest show only the case name instead of dumping the struct's bytes.
    friend void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }
};

class SetButton : public SetTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetButton, SendsTheRequestAndReportsTheOutcome) {
    // The listener, when the case has one, is running before the press, and the expected messages
    // are queued before it too, so that op.Verify() can check each message the dialog shows
    // against them.
    const SetCase& c = GetParam();
    Start();
    std::optional<TriggerListener> target;
    if (c.behaviour) {
        target.emplace(c.address, *c.behaviour, c.reply);
    }
    for (const std::string& text : c.messages) {
        op.ExpectMessage(text);
    }
    PressSet(c.address);

    op.Verify();
    EXPECT_EQ(Enabled(pw::kIdSet), c.setEnabledAfter);
    // No outcome of the request ends the dialog.
    EXPECT_FALSE(dialog.Ended());
    // The trigger goes through its own TCP socket, so the fake link must have recorded no calls at
    // all.
    EXPECT_TRUE(link.Calls().empty()); // the trigger does not use the link
    if (target) {
        EXPECT_EQ(target->Received(), "#BLD");
    }
}

// Only "OK" and the 60-byte reply (with "OK" in its first 50 bytes) report success and disable
// Set. Other replies and a close without any reply show no message and leave Set enabled. No
// listener shows the connect message, and a reset shows the communication error.
INSTANTIATE_TEST_SUITE_P(
    MainDialog, SetButton,
    ::testing::Values(
        SetCase{"Ok",
                "127.60.0.1",
                Behaviour::Reply,
                "OK",
                {"Device was sucessfully set to bootload mode"},
                false},
        SetCase{"OkWithLineEnd", "127.60.0.2", Behaviour::Reply, "OK\r\n", {}, true},
        SetCase{"LowerCase", "127.60.0.3", Behaviour::Reply, "ok", {}, true},
        SetCase{"ClosedWithoutReply", "127.60.0.4", Behaviour::Close, "", {}, true},
        SetCase{"SixtyBytes",
                "127.60.0.5",
                Behaviour::Reply,
                kLongReply,
                {"Device was sucessfully set to bootload mode"},
                false},
        SetCase{"NoListener",
                "127.60.0.6",
                std::nullopt,
                "",
                {"Cannot connect. Check IP Address."},
                true},
        SetCase{"Reset", "127.60.0.7", Behaviour::Reset, "", {"Communication Error!"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetTest, SetWithABlankAddressFieldIsInvalid) {
    Start();
    TriggerListener target("127.60.0.8", Behaviour::Reply, "OK");
    op.ExpectMessage("Invalid IP address");
    // "127.60..8" leaves its third field blank, so the dialog rejects it before any connection is
    // tried.
    PressSet("127.60..8");
    op.Verify();
    // Accepted() joins the listener thread; false means no connection ever reached the listener.
    EXPECT_FALSE(target.Accepted());
    EXPECT_TRUE(Enabled(pw::kIdSet));
}

TEST_F(SetTest, AfterACommunicationErrorTheProgramGoesOn) {
    Start();
    {
        // The inner block ends this listener before the second one starts, so the reset case runs
        // to completion on its own.
        TriggerListener target("127.60.0.9", Behaviour::Reset);
        op.ExpectMessage("Communication Error!");
        PressSet("127.60.0.9");
        op.Verify();
    }
    ASSERT_FALSE(dialog.Ended());
    // A second device on another address shows that a communication error leaves Set usable and
    // the dialog's state intact.
    TriggerListener target("127.60.0.10", Behaviour::Reply, "OK");
    op.ExpectMessage("Device was sucessfully set to bootload mode");
    PressSet("127.60.0.10");
    op.Verify();
    EXPECT_FALSE(Enabled(pw::kIdSet));
    EXPECT_EQ(target.Received(), "#BLD");
    // Exit still runs its checks and ends the dialog.
    dialog.Command(pw::kIdExit);
    EXPECT_TRUE(dialog.Ended());
}

TEST_F(SetTest, ASilentTargetIsGivenUpAfterFiveSeconds) {
    Start();
    TriggerListener target("127.60.0.11", Behaviour::Silent);
    // The wait is measured on the steady clock, that is in real time, because the listener serves
    // the connection from a real thread.
    const Clock::time_point start = Clock::now();
    PressSet("127.60.0.11");
    const auto waited = Clock::now() - start;

    op.Verify(); // no message: no "OK" heard
    // Allows 500 ms below kTriggerWaitMs for timer slack; the upper limit of 30 s matches the
    // listener's own deadline in Serve.
    EXPECT_GE(waited, std::chrono::milliseconds(pw::kTriggerWaitMs - 500));
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_TRUE(Enabled(pw::kIdSet));
    EXPECT_EQ(target.Received(), "#BLD");
}

TEST_F(SetTest, ResetDeviceOffersSetAgainAfterASuccessfulTrigger) {
    // Connect() opens the link to an identified device, which Reset Device needs in order to act.
    Connect();
    TriggerListener target("127.60.0.12", Behaviour::Reply, "OK");
    op.ExpectMessage("Device was sucessfully set to bootload mode");
    PressSet("127.60.0.12");
    // ASSERT stops the test here if the success did not disable Set, since the re-enable check
    // below would then prove nothing.
    ASSERT_FALSE(Enabled(pw::kIdSet));
    dialog.Command(pw::kIdResetDevice);
    // Verify comes after the reset command so that both the success message and anything Reset
    // Device shows are checked against the expected list.
    op.Verify();
    EXPECT_TRUE(Enabled(pw::kIdSet));
}

} // namespace
} // namespace ui_test
