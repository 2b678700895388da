// The simulated target: a flash part with a resident bootloader and a running
// firmware that can be sent into the bootloader. The core knows nothing of
// sockets or serial lines; the front ends (UDP/TCP, serial, the in-process fake
// link) feed it requests and deliver its replies.
#pragma once

#include "flash/geometry.h"

#include <array>
#include <cstdint>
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
};

struct Options {
    uint8_t deviceCode = 0x85;
    std::array<uint8_t, 4> reserved{0, 0, 0, 0};
    // Unset: firmware when the loaded flash holds a valid signature, else bootloader.
    std::optional<Mode> startMode;
    FaultPlan faults;
};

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

    const std::vector<uint8_t>& Flash() const;
    // One line per request: uppercase hex bytes separated by spaces; a
    // half-page frame as its first two bytes followed by " +512".
    const std::vector<std::string>& Transcript() const;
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

    static uint8_t LastPageFor(uint8_t deviceCode);
    // CRC-16/KERMIT (poly 0x8408 reflected, init 0): 0x2189 for "123456789".
    static uint16_t Crc16Kermit(std::span<const uint8_t> bytes);
    // The transcript line of one request frame.
    static std::string TranscriptLine(std::span<const uint8_t> frame);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace pwsim
