// What comlane asks of the platform's serial ports: a port opened for this
// program alone, set to 8N1 at a rate, reads and writes that each wait a
// bounded time, the input queue's length and a purge of both queues. One implementation is built,
// chosen by CMake: transport_posix.cpp (termios) or transport_win32.cpp (overlapped files on
// "\\.\COMn"). A port is an LK_HANDLE: the descriptor, or the Windows HANDLE's
// value. The family's logic and its statuses stay in comlane.cpp.
#ifndef COMLANE_TRANSPORT_H
#define COMLANE_TRANSPORT_H

#include "handle/unique_handle.h"
#include "lk/lk.h"

#include <cstdint>
#include <string>

namespace comlane {

// How long a read waits for its first byte, and a write for the port to take
// all its bytes.
constexpr int64_t IO_WAIT_MS = 500;
// A read that has bytes ends after this much silence.
constexpr int64_t READ_INTERVAL_MS = 100;

struct PortTraits {
    using Handle = LK_HANDLE;
    static constexpr LK_HANDLE kInvalid = LK_INVALID_HANDLE;
    static void Close(LK_HANDLE port) noexcept;
};
using UniquePort = pw::UniqueHandle<PortTraits>;

// Opens the port at PATH for this program alone: another opener, this program
// included, is refused while it is open. Invalid when it cannot be opened or
// is held.
UniquePort OpenPortExclusive(const std::string& path) noexcept;

// 8N1 at RATE (bits per second). On Linux the line is raw, receiver on,
// modem lines and flow control ignored; on Windows every other setting of
// the port stays as it was. False when the port refuses (it is then no
// serial port).
bool ConfigurePort(LK_HANDLE port, uint32_t rate) noexcept;

// Gives up the port; false when the system refuses the close.
bool ClosePort(LK_HANDLE port) noexcept;

// True while PORT is still an open port of the system's (it was not closed
// behind the library's back).
bool PortAlive(LK_HANDLE port) noexcept;

enum class IoResult {
    Done,     // every byte asked for was moved, or a read ended after silence
    TimedOut, // the wait ended first (what moved is in the count)
    Failed,   // the line or the call failed (what moved is in the count)
};

// Reads up to SIZE bytes: waits IO_WAIT_MS at most for the first byte; once
// bytes arrive it ends after READ_INTERVAL_MS of silence or when SIZE bytes
// are there. *COUNT is what arrived.
IoResult ReadPort(LK_HANDLE port, uint8_t* buffer, uint32_t size, uint32_t* count) noexcept;

// Writes SIZE bytes, waiting IO_WAIT_MS at most for the port to take them; on
// a timeout what is still queued is dropped, so no half frame goes out later.
// *COUNT is what the port took before a failure (0 on a timeout).
IoResult WritePort(LK_HANDLE port, const uint8_t* buffer, uint32_t size, uint32_t* count) noexcept;

// The bytes in the input queue. An empty queue is watched for about a
// millisecond before it is reported empty, so a caller that asks in a tight
// loop lets the line deliver. False when the query fails.
bool QueuedBytes(LK_HANDLE port, uint32_t* count) noexcept;

// Discards both queues.
bool DiscardQueues(LK_HANDLE port) noexcept;

} // namespace comlane

#endif // COMLANE_TRANSPORT_H
