// The bootload-mode request: a target that runs its normal firmware listens on
// TCP port 5001, and the four bytes "#BLD" sent there make it start its
// bootloader; it answers "OK". This unit is the exchange alone, with no
// message of its own, so that the window and a command-line flasher drive the
// same code and each reports the outcome in its own way.
//
// Contract of RequestBootloadMode:
// - holds the platform's socket library for the call, started at version 1.1
//   (WrongSocketLibrary when it will not start at that version);
// - connects to port 5001 of the IPv4 address, sends "#BLD" with one send,
//   receives once, at most 50 bytes, into a zeroed 50-byte buffer, and judges
//   the reply: the bytes up to the first zero byte must be exactly "OK";
// - waits are bounded: the connect and the receive each give up after the
//   given time (kTriggerWaitMs by default). A connect that gives up counts as
//   CannotConnect; a receive that gives up, or a peer that closes without an
//   answer, is simply no "OK" (NotOk), not a failure;
// - the socket is closed before the function returns, on every path;
// - nothing is retried, and nothing outlives the call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pw {

constexpr uint16_t kTriggerPort = 5001;
constexpr std::string_view kTriggerRequest = "#BLD";
constexpr std::string_view kTriggerReplyOk = "OK";
constexpr size_t kTriggerReplySize = 50;
constexpr uint32_t kTriggerWaitMs = 5000;

enum class TriggerOutcome {
    Ok,                 // the target answered "OK"
    NotOk,              // any other answer, none within the wait, or closed without one
    CannotConnect,      // no connection (refused, unreachable, timed out, bad address text)
    CommunicationError, // the send or the receive failed
    InvalidSocket,      // no socket could be made
    WrongSocketLibrary, // the socket library did not start at version 1.1 (Windows only)
};

using TriggerReply = std::array<uint8_t, kTriggerReplySize>;

// A connected stream socket as the system gives it: a POSIX descriptor or a
// Winsock SOCKET, both held in a pointer-sized integer (INVALID_SOCKET and -1
// alike are kNoTriggerSocket).
using TriggerSocket = std::intptr_t;
constexpr TriggerSocket kNoTriggerSocket = -1;

// Sends the bootload-mode request to ADDRESSTEXT (dotted decimal) and judges
// the reply. WAITMS bounds the connect and, separately, the receive.
TriggerOutcome RequestBootloadMode(std::string_view addressText, uint32_t waitMs = kTriggerWaitMs);

// On a connected socket: zeroes REPLY, sends REQUEST with one send and
// receives once into REPLY. False when the send or the receive failed; a
// receive that ran out of time or found the connection closed is not a failure
// and leaves REPLY zero.
bool sendTriggerRequest(TriggerSocket socket, std::string_view request, TriggerReply& reply);

// True when REPLY up to its first zero byte is exactly "OK".
bool IsTriggerReplyOk(const TriggerReply& reply);

// What the operator is told of an outcome: "Device was sucessfully set to
// bootload mode", "Cannot connect. Check IP Address.", "Invalid Socket",
// "Communication Error!", "Wrong WinSock version."; nothing (empty) for NotOk.
std::string_view TriggerOutcomeText(TriggerOutcome outcome);

} // namespace pw
