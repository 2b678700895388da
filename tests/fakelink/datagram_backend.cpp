#include "datagram_backend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fakelink {
namespace {

// Shows at most LIMIT bytes, separated by spaces, and adds the full count when there are more; 20
// bytes show as the first 16 followed by " ... (20 bytes)".
std::string Hex(std::span<const uint8_t> bytes, size_t limit = 16) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += digits;
    }
    if (bytes.size() > limit) {
        text += " ... (" + std::to_string(bytes.size()) + " bytes)";
    }
    return text;
}

// Wrap-safe "A is at or before B" on the 32-bit tick scale.
bool NotAfter(uint32_t a, uint32_t b) { return static_cast<int32_t>(b - a) >= 0; }

// What a poll costs when it follows another one with nothing in between.
constexpr uint32_t kBusyPollCostMs = 1;

} // namespace

// The cases come from LK_FAMILY through LK_IF_BOUND; a call with no case gives "?".
const char* CallName(Call call) {
#define FAKELINK_CALL_NAME(name, parameters, arguments, libraries, use, kind)                      \
    LK_IF_BOUND(use, case Call::name : return #name;)
    switch (call) { LK_FAMILY(FAKELINK_CALL_NAME) }
#undef FAKELINK_CALL_NAME
    return "?";
}

// The clock is held by reference, so it must outlive the backend.
DatagramBackend::DatagramBackend(pw::VirtualClock& clock, Responder responder)
    : clock_(clock), responder_(std::move(responder)) {}

void DatagramBackend::SetResponder(Responder responder) { responder_ = std::move(responder); }

void DatagramBackend::SetCountMode(CountMode mode) { countMode_ = mode; }

void DatagramBackend::SetReceiveTimeout(uint32_t ms) { receiveTimeoutMs_ = ms; }

// Queues a datagram no request asked for; it is ordered and delivered like a responder's reply.
void DatagramBackend::Inject(std::vector<uint8_t> bytes, uint32_t delayMs) {
    Enqueue(std::move(bytes), delayMs);
}

// Calls are numbered from 1 per kind, because Begin counts a call before InjectedFailure checks
// it. NTH 2 with TIMES 3 fails the 2nd, 3rd and 4th calls. TIMES 0 adds nothing, and several
// ranges can be set for one kind.
void DatagramBackend::FailCall(Call call, uint32_t nth, LK_STATUS status, uint32_t times) {
    if (times == 0) {
        return;
    }
    failures_.emplace(call, Failure{nth, nth + times - 1, status});
}

std::vector<CallRecord> DatagramBackend::CallsOf(Call call) const {
    std::vector<CallRecord> selected;
    for (const CallRecord& record : calls_) {
        if (record.call == call) {
            selected.push_back(record);
        }
    }
    return selected;
}

size_t DatagramBackend::CountOf(Call call) const {
    return static_cast<size_t>(std::count_if(
        calls_.begin(), calls_.end(), [call](const auto& record) { return record.call == call; }));
}

// Only writes that returned LK_OK count as frames sent; a write that failed or was refused stays
// in the transcript only.
std::vector<std::vector<uint8_t>> DatagramBackend::Frames() const {
    std::vector<std::vector<uint8_t>> frames;
    for (const CallRecord& call : calls_) {
        if (call.call == Call::Write && call.status == LK_OK) {
            frames.push_back(call.data);
        }
    }
    return frames;
}

// One line per call: the name, the handle for calls that take one, the bytes for writes and
// successful reads, the size asked for on reads, the status, the count for successful queue
// checks, and the tick the call began at.
std::vector<std::string> DatagramBackend::Transcript() const {
    std::vector<std::string> lines;
    for (const CallRecord& call : calls_) {
        const Call kind = call.call;
        std::string line = CallName(kind);
        if (kind == Call::Write || kind == Call::Read || kind == Call::CheckRXQueue ||
            kind == Call::Close || kind == Call::FlushBuffers) {
            line += " " + std::to_string(call.handle);
        }
        if (kind == Call::Write || (kind == Call::Read && call.status == LK_OK)) {
            line += " [" + Hex(call.data) + "]";
        }
        if (kind == Call::Read) {
            line += " size " + std::to_string(call.size);
        }
        line += " -> " + std::to_string(call.status);
        if (kind == Call::CheckRXQueue && call.status == LK_OK) {
            line += " count " + std::to_string(call.count);
        }
        line += " @" + std::to_string(call.time);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Every call is recorded before it does anything, so refused and failed calls appear too. The
// caller fills status and results through the returned record.
CallRecord& DatagramBackend::Begin(Call call, LK_HANDLE handle) {
    CallRecord record;
    record.call = call;
    record.handle = handle;
    record.time = clock_.Now();
    calls_.push_back(std::move(record));
    ++callNumbers_[static_cast<size_t>(call)];
    return calls_.back();
}

// NUMBER already includes this call, since Begin counted it.
LK_STATUS DatagramBackend::InjectedFailure(Call call) const {
    const uint32_t number = callNumbers_[static_cast<size_t>(call)];
    auto [begin, end] = failures_.equal_range(call);
    for (auto it = begin; it != end; ++it) {
        if (number >= it->second.first && number <= it->second.last) {
            return it->second.status;
        }
    }
    return LK_OK;
}

// Datagrams are compared by their offset from now, so the order holds across a wrap of the tick
// counter. Example: with datagrams due at now+5 and now+10, a delay of 5 goes between them, after
// the one already due at the same tick.
void DatagramBackend::Enqueue(std::vector<uint8_t> bytes, uint32_t delayMs) {
    const uint32_t now = clock_.Now();
    const uint32_t due = now + delayMs;
    // Keep arrival order: after everything due at or before this one.
    auto position = std::find_if(queue_.begin(), queue_.end(), [&](const Pending& pending) {
        return static_cast<int32_t>(pending.due - now) > static_cast<int32_t>(delayMs);
    });
    queue_.insert(position, Pending{std::move(bytes), due});
}

// Only the head needs checking, because Enqueue keeps the queue in due order.
bool DatagramBackend::HeadDue() const {
    return !queue_.empty() && NotAfter(queue_.front().due, clock_.Now());
}

// Waits as a blocking receive would: if the head arrives within the timeout, the clock moves to
// its due tick and this returns true; otherwise the whole timeout passes and it returns false. It
// is called only when the head is not yet due.
bool DatagramBackend::BlockForArrival() {
    const uint32_t now = clock_.Now();
    if (!queue_.empty() && queue_.front().due - now <= receiveTimeoutMs_) {
        clock_.Advance(queue_.front().due - now);
        return true;
    }
    clock_.Advance(receiveTimeoutMs_);
    return false;
}

// Back-to-back queue checks at the same tick cost one millisecond, so a polling loop moves the
// clock forward and in time sees arrivals.
void DatagramBackend::ChargeBusyPoll() {
    if (!calls_.empty() && calls_.back().call == Call::CheckRXQueue &&
        calls_.back().time == clock_.Now()) {
        clock_.Advance(kBusyPollCostMs);
    }
}

// Always reports exactly one device.
LK_STATUS DatagramBackend::GetNumDevices(uint32_t* count) {
    CallRecord& call = Begin(Call::GetNumDevices);
    if ((call.status = InjectedFailure(call.call)) != LK_OK) {
        return call.status;
    }
    *count = 1;
    call.count = 1;
    return LK_OK;
}

LK_STATUS DatagramBackend::SetIpAddress(int32_t, const char* text) {
    CallRecord& call = Begin(Call::SetIpAddress);
    const size_t length = std::strlen(text);
    call.data.assign(text, text + length);
    if ((call.status = InjectedFailure(call.call)) != LK_OK) {
        return call.status;
    }
    if (length < 7 || length > 15) {
        return call.status = LK_BAD_ADDRESS_TEXT;
    }
    address_ = text;
    return LK_OK;
}

// Returns the last address text that SetIpAddress accepted, including its terminator.
LK_STATUS DatagramBackend::GetProductString(int32_t, char* buffer, uint32_t) {
    CallRecord& call = Begin(Call::GetProductString);
    if ((call.status = InjectedFailure(call.call)) != LK_OK) {
        return call.status;
    }
    std::memcpy(buffer, address_.c_str(), address_.size() + 1);
    return LK_OK;
}

// The first Open discards whatever was queued while the link was closed; opening again while open
// keeps the queue. Every Open returns the same handle.
LK_STATUS DatagramBackend::Open(int32_t, LK_HANDLE* handle) {
    CallRecord& call = Begin(Call::Open);
    if ((call.status = InjectedFailure(call.call)) != LK_OK) {
        return call.status;
    }
    if (!open_) {
        queue_.clear();
        open_ = true;
    }
    *handle = kHandle;
    call.handle = kHandle;
    return LK_OK;
}

// Only the backend's own handle closes the link and empties the queue; any other handle succeeds
// without effect.
LK_STATUS DatagramBackend::Close(LK_HANDLE handle) {
    CallRecord& call = Begin(Call::Close, handle);
    if ((call.status = InjectedFailure(call.call)) != LK_OK) {
        return call.status;
    }
    if (handle == kHandle) {
        open_ = false;
        queue_.clear();
    }
    return LK_OK;
}

// Waits up to the receive timeout for the head datagram.
LK_STATUS DatagramBackend::Read(LK_HANDLE handle, uint8_t* buffer, uint32_t size, uint32_t* count,
                                void*) {
    CallRecord& call = Begin(Call::Read, handle);
    call.size = size;
    if ((call.status = InjectedFailure(call.call)) != LK_OK) {
        return call.status;
    }
    if (handle != kHandle || !open_) {
        return call.status = LK_RECEIVE_FAILED;
    }
    if (!HeadDue() && !BlockForArrival()) {
        return call.status = LK_RECEIVE_FAILED;
    }
    // The head is removed before it is checked, so an empty datagram or one larger than SIZE is
    // dropped while the read fails.
    std::vector<uint8_t> datagram = std::move(queue_.front().bytes);
    queue_.pop_front();
    if (datagram.empty() || datagram.size() > size) {
        return call.status = LK_RECEIVE_FAILED;
    }
    std::memcpy(buffer, datagram.data(), datagram.size());
    *count = static_cast<uint32_t>(datagram.size());
    call.count = *count;
    call.data = std::move(datagram);
    return LK_OK;
}

// The bytes are recorded before the failure check, so a failed write still shows its frame in the
// transcript.
LK_STATUS DatagramBackend::Write(LK_HANDLE handle, const uint8_t* buffer, uint32_t size,
                                 uint32_t* count, void*) {
    CallRecord& call = Begin(Call::Write, handle);
    call.size = size;
    call.data.assign(buffer, buffer + size);
    if ((call.status = InjectedFailure(call.call)) != LK_OK) {
        return call.status;
    }
    if (handle != kHandle || !open_) {
        return call.status = LK_SEND_FAILED;
    }
    *count = size;
    call.count = size;
    // When set, datagrams already due are dropped before the new request goes out; those still in
    // flight stay queued.
    while (discardBeforeWrite_ && HeadDue()) {
        queue_.pop_front();
    }
    // The responder may look at the transcript; hand it a copy of the frame.
    const std::vector<uint8_t> frame = call.data;
    if (responder_) {
        for (Datagram& reply : responder_(frame)) {
            // Replies are due relative to the write's tick.
            Enqueue(std::move(reply.bytes), reply.delayMs);
        }
    }
    return LK_OK;
}

LK_STATUS DatagramBackend::FlushBuffers(LK_HANDLE handle, uint32_t, uint32_t) {
    CallRecord& call = Begin(Call::FlushBuffers, handle);
    if ((call.status = InjectedFailure(call.call)) != LK_OK) {
        return call.status;
    }
    // Only datagrams already due are flushed, and only on the open handle when flushing is
    // enabled.
    if (flushDiscards_ && open_ && handle == kHandle) {
        while (HeadDue()) {
            queue_.pop_front();
        }
    }
    return LK_OK;
}

void DatagramBackend::SetFlushDiscards(bool discards) { flushDiscards_ = discards; }

void DatagramBackend::SetDiscardBeforeWrite(bool discard) { discardBeforeWrite_ = discard; }

LK_STATUS DatagramBackend::SetTimeouts(uint32_t, uint32_t) {
    CallRecord& call = Begin(Call::SetTimeouts);
    return call.status = InjectedFailure(call.call);
}

LK_STATUS DatagramBackend::CheckRXQueue(LK_HANDLE handle, uint32_t* count, uint32_t*) {
    // This runs before Begin so that it compares against the previous call, not this one.
    ChargeBusyPoll();
    CallRecord& call = Begin(Call::CheckRXQueue, handle);
    if ((call.status = InjectedFailure(call.call)) != LK_OK) {
        return call.status;
    }
    if (handle != kHandle || !open_) {
        return call.status = LK_TRANSPORT_FAILED;
    }
    if (HeadDue()) {
        uint32_t queued = static_cast<uint32_t>(queue_.front().bytes.size());
        // The count is the head datagram's size, or in AllQueued mode the sum of every datagram
        // already due.
        if (countMode_ == CountMode::AllQueued) {
            queued = 0;
            for (const Pending& pending : queue_) {
                if (NotAfter(pending.due, clock_.Now())) {
                    queued += static_cast<uint32_t>(pending.bytes.size());
                }
            }
        }
        if (queued != 0) {
            *count = queued;
            call.count = queued;
            return LK_OK;
        }
        // Nothing to count but a datagram there: it is empty, and the peek
        // that follows reports the closed port.
        return call.status = LK_TRANSPORT_FAILED;
    }
    // Nothing is due yet: wait up to the timeout. An arrival that is empty reports the failure
    // now; any other arrival still reports 0 and is counted by the next check.
    if (BlockForArrival() && queue_.front().bytes.empty()) {
        return call.status = LK_TRANSPORT_FAILED;
    }
    *count = 0;
    return LK_OK;
}

// Both version calls report 1.0.
LK_STATUS DatagramBackend::GetDLLVersion(uint32_t* high, uint32_t* low) {
    CallRecord& call = Begin(Call::GetDLLVersion);
    if ((call.status = InjectedFailure(call.call)) != LK_OK) {
        return call.status;
    }
    *high = 1;
    *low = 0;
    return LK_OK;
}

LK_STATUS DatagramBackend::GetDriverVersion(uint32_t* high, uint32_t* low) {
    CallRecord& call = Begin(Call::GetDriverVersion);
    if ((call.status = InjectedFailure(call.call)) != LK_OK) {
        return call.status;
    }
    *high = 1;
    *low = 0;
    return LK_OK;
}

} // namespace fakelink
