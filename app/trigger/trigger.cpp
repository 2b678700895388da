/*
 * Asks a device over TCP to enter its bootload mode. The socket library is started and the address
 * text parsed. A stream socket is then connected to kTriggerPort within the wait, and the request
 * is sent once. One reply is read into a zeroed buffer and its text compared with kTriggerReplyOk.
 * Each failing step maps to its own TriggerOutcome, which TriggerOutcomeText turns into the
 * message shown.
 */
#include "trigger/trigger.h"

#include "trigger/trigger_system.h"

#include <cstring>

namespace pw {
namespace {

// Longest dotted-decimal IPv4 text, "255.255.255.255".
constexpr size_t kAddressTextMax = 15;

// The address of TEXT, copied into a zeroed buffer as the system reads it.
std::optional<uint32_t> ParseAddress(std::string_view text) {
    // Text longer than 15 characters cannot be an address and is refused before the copy, so the
    // buffer always keeps its terminating zero.
    if (text.size() > kAddressTextMax) {
        return std::nullopt;
    }
    char buffer[kAddressTextMax + 1] = {};
    std::memcpy(buffer, text.data(), text.size());
    return trigger_system::ParseAddress(buffer);
}

} // namespace

bool sendTriggerRequest(TriggerSocket socket, std::string_view request, TriggerReply& reply) {
    // Zeroed first, so that the bytes after a short reply read as the end of its text.
    reply.fill(0);
    if (!trigger_system::SendOnce(socket, request)) {
        return false;
    }
    // A receive that ran out of time has simply not heard "OK".
    return trigger_system::ReceiveOnce(socket, reply.data(), reply.size()) !=
           trigger_system::Received::Failed;
}

bool IsTriggerReplyOk(const TriggerReply& reply) {
    const auto* text = reinterpret_cast<const char*>(reply.data());
    // strnlen stops at the buffer's end when the reply filled it with no zero byte. The text up to
    // the first zero must equal kTriggerReplyOk exactly, so trailing bytes such as a line end make
    // it unequal.
    return std::string_view(text, strnlen(text, reply.size())) == kTriggerReplyOk;
}

TriggerOutcome RequestBootloadMode(std::string_view addressText, uint32_t waitMs) {
    const trigger_system::SocketLibrary library;
    if (!library.Started()) {
        return TriggerOutcome::WrongSocketLibrary;
    }
    const std::optional<uint32_t> address = ParseAddress(addressText);
    if (!address) {
        // An address that does not parse is reported the same way as one that cannot be reached.
        return TriggerOutcome::CannotConnect;
    }
    // Closed before the library is released: declared after it.
    const trigger_system::Socket socket = trigger_system::OpenStreamSocket();
    if (!socket) {
        return TriggerOutcome::InvalidSocket;
    }
    if (!trigger_system::ConnectWithin(socket.Get(), *address, kTriggerPort, waitMs)) {
        return TriggerOutcome::CannotConnect;
    }
    if (!trigger_system::SetWaits(socket.Get(), waitMs)) {
        return TriggerOutcome::CommunicationError;
    }
    TriggerReply reply;
    if (!sendTriggerRequest(socket.Get(), kTriggerRequest, reply)) {
        return TriggerOutcome::CommunicationError;
    }
    // A receive that timed out arrives here with the buffer still zeroed, and that buffer is
    // compared like any other reply.
    return IsTriggerReplyOk(reply) ? TriggerOutcome::Ok : TriggerOutcome::NotOk;
}

std::string_view TriggerOutcomeText(TriggerOutcome outcome) {
    switch (outcome) {
    case TriggerOutcome::Ok:
        return "Device was sucessfully set to bootload mode";
    case TriggerOutcome::NotOk:
        // NotOk has no text of its own; the caller gets an empty view.
        return {};
    case TriggerOutcome::CannotConnect:
        return "Cannot connect. Check IP Address.";
    case TriggerOutcome::CommunicationError:
        return "Communication Error!";
    case TriggerOutcome::InvalidSocket:
        return "Invalid Socket";
    case TriggerOutcome::WrongSocketLibrary:
        return "Wrong WinSock version.";
    }
    return {};
}

} // namespace pw
