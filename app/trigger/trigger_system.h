// Inside the bootload-mode request: the system's side of it (trigger_posix.cpp
// or trigger_win32.cpp, chosen by CMake). trigger.cpp keeps the exchange and
// its judgement; these are the socket calls beneath it.
#pragma once

#include "trigger/trigger.h"

#include "handle/unique_handle.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pw::trigger_system {

// The socket library held for the life of the object: started at the version
// the request needs and released when it goes (Winsock's start and release are
// counted, so a link library's own start is not disturbed). POSIX has nothing
// to start.
class SocketLibrary {
  public:
    SocketLibrary() noexcept;
    ~SocketLibrary();
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;

    // False when the library did not start, or not at the version asked for.
    bool Started() const noexcept { return started_; }

  private:
    bool started_ = false;
};

// The stream socket, closed on every path out of the request.
void CloseSocket(TriggerSocket socket) noexcept;
struct SocketTraits {
    using Handle = TriggerSocket;
    static constexpr TriggerSocket kInvalid = kNoTriggerSocket;
    static void Close(TriggerSocket socket) noexcept { CloseSocket(socket); }
};
using Socket = UniqueHandle<SocketTraits>;

// The IPv4 address of the zero-terminated dotted-decimal TEXT in network byte
// order; nothing when TEXT is no such address.
std::optional<uint32_t> ParseAddress(const char* text);
// An IPv4 TCP socket; empty when none could be made.
Socket OpenStreamSocket();
// Connects SOCKET to ADDRESS (network byte order) at PORT, giving up after
// WAITMS; the socket blocks again afterwards.
bool ConnectWithin(TriggerSocket socket, uint32_t address, uint16_t port, uint32_t waitMs);
// Bounds each later send and receive on SOCKET by WAITMS.
bool SetWaits(TriggerSocket socket, uint32_t waitMs);
// One send of DATA; false when it failed (a peer that has gone included,
// without ending the program).
bool SendOnce(TriggerSocket socket, std::string_view data);

enum class Received {
    Data, // bytes, or none because the peer closed the connection
    TimedOut,
    Failed,
};
// One receive of at most SIZE bytes into BUFFER.
Received ReceiveOnce(TriggerSocket socket, uint8_t* buffer, size_t size);

} // namespace pw::trigger_system
