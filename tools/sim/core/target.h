// The simulated target: a flash part with a resident bootloader and a running
// firmware that can be sent into the bootloader. The core knows nothing of
// sockets or serial lines; the front ends (UDP/TCP, serial, the in-process fake
// link) feed it requests and deliver its replies.
#pragma once

#include "flash/geometry.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pwsim {

constexpr uint32_t kFlashSize = pw::kFlashImageSize;
constexpr uint32_t kPageSize = pw::kPageSize;
// Last page (also the signature page) of a device code outside the table.
constexpr uint8_t kUnknownDeviceLastPage = 127;
// The byte an oversized reply unit gains at its end.
constexpr uint8_t kOversizeFill = 0xEE;
// A transcript line shows at most this many bytes of a frame that is not a
// half-page frame, then how many more there were.
constexpr size_t kTranscriptShownBytes = 24;

enum class Mode { Firmware, Bootloader };

// Deterministic faults, each off by default. Requests are counted from 1 in
// the order they reach the bootloader; flash operations (page erase, half-page
// program, signature write, signature erase) are counted from 1 as well.
struct FaultPlan {
    std::optional<uint32_t> dropReplyTo;          // no reply unit for request N
    uint32_t replyDelayMs = 0;                    // every reply unit this much later
    std::optional<uint32_t> duplicateReplyTo;     // request N's reply units each sent twice
    std::optional<uint8_t> corruptCrcOfPage;      // page CRC reported for this page is wrong
    std::optional<uint8_t> forcedAckCommand;      // answer this command code ...
    uint8_t forcedAckValue = 0x01;                // ... with this acknowledgement
    std::optional<uint32_t> truncateReplyTo;      // request N's reply units lose their last byte
    std::optional<uint32_t> oversizeReplyTo;      // request N's reply units gain one byte
    double lossRate = 0.0;                        // each reply unit lost with this chance
    uint64_t lossSeed = 1;                        // seed of that random loss
    std::optional<uint32_t> silentAfter;          // no answer to any request after the Nth
    std::optional<uint32_t> powerCutAfterFlashOp; // power is cut during/after flash op N
    bool powerCutHalfway = false;                 // cut a half-page write after 256 bytes
    std::optional<uint32_t> lateReplyTo;          // request N's reply units come ...
    uint32_t lateReplyMs = 0;                     // ... this much later
    // A copy of request N (replayRequest) reaches the bootloader a second time
    // just before request M (replayBefore), as a datagram the network
    // duplicated and delivered late: it is carried out and answered, its
    // replies going out before those of request M. The copy is not counted.
    std::optional<uint32_t> replayRequest;
    std::optional<uint32_t> replayBefore;
};

struct Options {
    uint8_t deviceCode = 0x85;
    std::array<uint8_t, 4> reserved{0, 0, 0, 0};
    // Unset: firmware when the loaded flash holds a valid signature, else bootloader.
    std::optional<Mode> startMode;
    FaultPlan faults;
};

// Receives the transcript line of every request frame the target is handed,
// whatever the mode (see Target::TranscriptLine).
using TranscriptSink = std::function<void(const std::string& line)>;

// One reply unit, sent as its own datagram (or its bytes on a serial line),
// delayMs after the request that caused it arrived.
struct Reply {
    std::vector<uint8_t> bytes;
    uint32_t delayMs = 0;
};

class Target {
  public:
    // FLASH: the 128 KB loaded at start; empty means all erased (0xFF).
    explicit Target(Options options, std::vector<uint8_t> flash = {});

    Mode mode() const;

    // The bootloader: one request frame in, its reply units out, in order.
    // In firmware mode, after a power cut or when silenced, nothing comes out.
    std::vector<Reply> HandleRequest(std::span<const uint8_t> frame);

    // The running firmware's trigger port: the bytes one receive delivered.
    // Exactly "#BLD" answers "OK" and switches to bootloader mode; anything
    // else (or bootloader mode) gets no answer (nullopt).
    std::optional<std::string> HandleTrigger(std::span<const uint8_t> request);

    // Replaces the fault plan from the next request on (the link repaired,
    // or broken anew); the flash, the mode and a power cut already suffered
    // stay as they are.
    void SetFaults(const FaultPlan& faults);

    const std::vector<uint8_t>& Flash() const;
    // Where the transcript lines go. By default nowhere: the target keeps no
    // record of its requests, so its memory does not grow with their number.
    void SetTranscriptSink(TranscriptSink sink);
    bool PoweredOff() const;

    // Frame length for a command on a byte-stream link (the serial line):
    // 0 for a command code the bootloader does not know.
    static size_t FrameLength(uint8_t command);

    // Inspection, for front ends and tests.
    uint8_t LastPage() const;    // from the device code (signature page)
    bool SignatureValid() const; // upper byte 0x3D, lower byte 0xC2
    bool KeysArmed() const;
    std::optional<uint8_t> SelectedPage() const;
    uint32_t RequestCount() const;        // requests the bootloader counted
    uint32_t FlashOperationCount() const; // erases, half-page programs, signature ops

    // The models' table (pw::LastPageOf), and kUnknownDeviceLastPage outside it.
    static uint8_t LastPageFor(uint8_t deviceCode);
    // CRC-16/KERMIT (poly 0x8408 reflected, init 0): 0x2189 for "123456789".
    static uint16_t Crc16Kermit(std::span<const uint8_t> bytes);
    // The transcript line of one request frame: uppercase hex bytes separated
    // by spaces. A half-page frame (an 03 frame longer than two bytes) shows
    // its first two bytes and "+N" for the N bytes after them ("03 01 +512");
    // any other frame longer than kTranscriptShownBytes shows that many and
    // "+N" for the rest, so a line stays short whatever arrives.
    static std::string TranscriptLine(std::span<const uint8_t> frame);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// The transcript of a target kept in memory, for tests: every line, or only
// the last LIMIT of them. It listens from its construction to its end.
class TranscriptLog {
  public:
    explicit TranscriptLog(Target& target, size_t limit = SIZE_MAX);
    ~TranscriptLog();
    TranscriptLog(const TranscriptLog&) = delete;
    TranscriptLog& operator=(const TranscriptLog&) = delete;

    std::vector<std::string> Lines() const { return {lines_.begin(), lines_.end()}; }
    // Lines seen, including those no longer kept.
    uint64_t Count() const { return count_; }

  private:
    Target target_; // shares the target's state
    size_t limit_;
    std::deque<std::string> lines_;
    uint64_t count_ = 0;
};

} // namespace pwsim
