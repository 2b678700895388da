// A fake link that behaves like udplane in virtual time. A responder stands in
// for the target: each LK_Write hands it the frame, and each reply it returns
// is queued as one datagram due at now + its delay. Polls and reads then see
// the datagrams as a UDP socket would:
// - LK_CheckRXQueue reports the size of the first due datagram (or, in
//   AllQueued mode, the total of all due datagrams). With none due it blocks
//   like udplane's peek: the virtual clock moves on to the next datagram's
//   arrival or by the receive timeout, whichever is sooner, and the count
//   reported is 0 (an arrival during the peek is counted by the next poll).
//   A zero-length datagram at the head makes it fail with 8. The queue status
//   argument is never touched.
// - LK_Read takes exactly one datagram. With none due it blocks the same way
//   and fails with 2 at the timeout. A datagram longer than the size, or one
//   of length zero, fails with 2 and is gone.
// - LK_Write delivers the frame and reports its size.
// - LK_FlushBuffers discards the datagrams that have arrived (those due), as
//   udplane's does; datagrams still on their way stay. SetFlushDiscards(false)
//   makes it a no-op, as a link whose flush cannot reach its receive queue.
// - A poll that directly follows another poll, with no other call and no
//   virtual time in between, first moves the clock on by 1 ms, as busy
//   polling costs real time; so a wait whose count never suffices ends even
//   on a clock that does not step.
// Every LK_ call is kept in a transcript, and any call (named by the Call
// enumeration, so a fault cannot name a call that does not exist) can be made
// to fail with a given status (the call then does nothing else and writes no
// out-parameter). The link starts open with handle kHandle; LK_Close closes it
// (queued datagrams are dropped) and LK_Open opens it again with the same
// handle. Calls on another handle, or on a closed link, fail as udplane's do
// on a socket that is not there.
#pragma once

#include "fakelink.h"
#include "platform/kernel.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace fakelink {

// One reply of the target: its bytes arrive as one datagram delayMs after the
// request that caused it.
struct Datagram {
    std::vector<uint8_t> bytes;
    uint32_t delayMs = 0;
};

// The LK_ calls that reach a backend: those the window makes (the BOUND rows
// of lk/lk_family.h).
#define FAKELINK_CALL_KIND(name, parameters, arguments, libraries, use, kind)                      \
    LK_IF_BOUND(use, name, )
enum class Call { LK_FAMILY(FAKELINK_CALL_KIND) };
#undef FAKELINK_CALL_KIND
#define FAKELINK_COUNT_CALL(name, parameters, arguments, libraries, use, kind) LK_IF_BOUND(use, +1)
inline constexpr size_t kCallKinds = 0 LK_FAMILY(FAKELINK_COUNT_CALL);
#undef FAKELINK_COUNT_CALL

// The function's name without "LK_": "Write", "CheckRXQueue", ...
FAKELINK_API const char* CallName(Call call);
inline std::ostream& operator<<(std::ostream& out, Call call) { return out << CallName(call); }

// One LK_ call as the fake saw it.
struct CallRecord {
    Call call = Call::GetNumDevices;
    LK_HANDLE handle = 0;      // for the calls that take one
    uint32_t size = 0;         // Read and Write: the size argument
    std::vector<uint8_t> data; // Write: the bytes sent; Read: the bytes delivered
    uint32_t count = 0;        // the count written (Read, Write, CheckRXQueue), else 0
    LK_STATUS status = LK_OK;  // what the call returned
    uint32_t time = 0;         // virtual time when the call began
};

class FAKELINK_API DatagramBackend : public LinkBackend {
  public:
    using Responder = std::function<std::vector<Datagram>(std::span<const uint8_t> frame)>;
    enum class CountMode { FirstDatagram, AllQueued };

    static constexpr LK_HANDLE kHandle = 0x51;
    static constexpr uint32_t kReceiveTimeoutMs = 5000;

    // CLOCK must be the clock that pw::GetTickCount reads (install it with
    // pw::ScopedClock). Without a responder the target never answers.
    explicit DatagramBackend(pw::VirtualClock& clock, Responder responder = {});

    void SetResponder(Responder responder);
    void SetCountMode(CountMode mode);
    // How long an empty poll or read blocks (0: it returns at once).
    void SetReceiveTimeout(uint32_t ms);
    // Whether LK_FlushBuffers discards the datagrams that have arrived (the default).
    void SetFlushDiscards(bool discards);
    // Whether every LK_Write first discards the datagrams that have arrived,
    // as a program would that flushed before each request (off by default).
    void SetDiscardBeforeWrite(bool discard);
    // Queues a datagram as if the target had sent it on its own.
    void Inject(std::vector<uint8_t> bytes, uint32_t delayMs = 0);
    // Makes calls NTH .. NTH+TIMES-1 (counted from 1 over the backend's life)
    // of CALL return STATUS.
    void FailCall(Call call, uint32_t nth, LK_STATUS status, uint32_t times = 1);

    pw::VirtualClock& clock() { return clock_; }
    bool IsOpen() const { return open_; }
    const std::vector<CallRecord>& Calls() const { return calls_; }
    // The calls of one kind, in order.
    std::vector<CallRecord> CallsOf(Call call) const;
    size_t CountOf(Call call) const;
    // The frames that LK_Write delivered (failed writes excluded).
    std::vector<std::vector<uint8_t>> Frames() const;
    // One line per call, e.g. "Write 81 [01 0A] -> 0", "CheckRXQueue 81 -> 0 count 1".
    std::vector<std::string> Transcript() const;
    size_t QueuedDatagrams() const { return queue_.size(); }
    void ClearCalls() { calls_.clear(); }

    LK_STATUS GetNumDevices(uint32_t* count) override;
    LK_STATUS SetIpAddress(int32_t index, const char* text) override;
    LK_STATUS GetProductString(int32_t index, char* buffer, uint32_t option) override;
    LK_STATUS Open(int32_t index, LK_HANDLE* handle) override;
    LK_STATUS Close(LK_HANDLE handle) override;
    LK_STATUS Read(LK_HANDLE handle, uint8_t* buffer, uint32_t size, uint32_t* count,
                   void* reserved) override;
    LK_STATUS Write(LK_HANDLE handle, const uint8_t* buffer, uint32_t size, uint32_t* count,
                    void* reserved) override;
    LK_STATUS FlushBuffers(LK_HANDLE handle, uint32_t tx, uint32_t rx) override;
    LK_STATUS SetTimeouts(uint32_t readMs, uint32_t writeMs) override;
    LK_STATUS CheckRXQueue(LK_HANDLE handle, uint32_t* count, uint32_t* queueStatus) override;
    LK_STATUS GetDLLVersion(uint32_t* high, uint32_t* low) override;
    LK_STATUS GetDriverVersion(uint32_t* high, uint32_t* low) override;

  private:
    struct Pending {
        std::vector<uint8_t> bytes;
        uint32_t due;
    };

    CallRecord& Begin(Call call, LK_HANDLE handle = 0);
    // The status to fail the call just begun with, or LK_OK.
    LK_STATUS InjectedFailure(Call call) const;
    void Enqueue(std::vector<uint8_t> bytes, uint32_t delayMs);
    bool HeadDue() const;
    // Blocks like a socket call with nothing due: until the next datagram
    // arrives or the receive timeout ends. True when one arrived.
    bool BlockForArrival();
    // Busy polling costs real time: a poll that follows another poll with
    // no other call and no time in between moves the clock on by 1 ms.
    void ChargeBusyPoll();

    pw::VirtualClock& clock_;
    Responder responder_;
    CountMode countMode_ = CountMode::FirstDatagram;
    uint32_t receiveTimeoutMs_ = kReceiveTimeoutMs;
    bool open_ = true;
    bool flushDiscards_ = true;
    bool discardBeforeWrite_ = false;
    std::string address_;
    std::deque<Pending> queue_;
    std::vector<CallRecord> calls_;
    std::array<uint32_t, kCallKinds> callNumbers_{}; // calls so far, by kind
    struct Failure {
        uint32_t first;
        uint32_t last;
        LK_STATUS status;
    };
    std::multimap<Call, Failure> failures_;
};

} // namespace fakelink
