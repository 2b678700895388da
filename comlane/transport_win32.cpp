// comlane's serial ports on Windows: "\\.\COMn" opened for overlapped I/O
// and shared with no one, a DCB of 8N1 at the chosen rate with every other
// setting as the port had it. Each read or write is one overlapped ReadFile
// or WriteFile that is waited for at most IO_WAIT_MS, then cancelled
// (CancelIo); the port's own timeouts end a read after READ_INTERVAL_MS of
// silence once bytes came.
#include "transport.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace comlane {

namespace {

// On top of IO_WAIT_MS, the port's own read timeout per byte asked for.
constexpr DWORD READ_MS_PER_BYTE = 1;
// How long a query of an empty input queue waits before it asks again (see
// QueuedBytes).
constexpr DWORD EMPTY_QUEUE_WAIT_MS = 1;
// What a flush discards: the bytes in the input and the output queue
// (PURGE_RXCLEAR | PURGE_TXCLEAR, 0x0C). No transfer is pending when the
// family's flush runs (each read and write has ended, or was cancelled and
// waited for, before it returned), so there is nothing to abort.
constexpr DWORD DISCARD_BOTH_QUEUES = PURGE_RXCLEAR | PURGE_TXCLEAR;

HANDLE handleOf(LK_HANDLE port) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(port)); }

LK_HANDLE portOf(HANDLE handle) {
    return static_cast<LK_HANDLE>(reinterpret_cast<intptr_t>(handle));
}

enum class Direction { Read, Write };

// A transfer that ended without all its bytes because a wait ended: our
// cancel, or the port's own timeout. Windows completes the latter with
// STATUS_TIMEOUT, a success that GetOverlappedResult reports as such; Wine
// reports it as a failure with ERROR_TIMEOUT.
bool endedByTimeout(DWORD error) {
    return error == ERROR_OPERATION_ABORTED || error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT;
}

// One overlapped transfer waited for at most IO_WAIT_MS, cancelled after
// that. *MOVED is what it moved; a completion with fewer bytes than asked for
// (the port's own timeouts) is a timeout with those bytes.
//
// Each transfer waits on an unnamed, manual-reset event of its own, made for
// it and closed after it. A named event ("hIOComplete") would be one object
// for every process that opens that name: another program's transfer would
// signal ours, and our wait would end before our bytes moved (or reset the
// other's signal). Manual reset keeps the completion's signal set until
// GetOverlappedResult has seen it, whichever of the two waits first.
IoResult transfer(Direction direction, HANDLE port, void* buffer, uint32_t size, uint32_t* moved) {
    *moved = 0;
    const pw::UniqueKernelHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) {
        return IoResult::Failed;
    }
    OVERLAPPED io{};
    io.hEvent = done.Get();
    const BOOL started = direction == Direction::Read ? ReadFile(port, buffer, size, nullptr, &io)
                                                      : WriteFile(port, buffer, size, nullptr, &io);
    if (!started && GetLastError() != ERROR_IO_PENDING) {
        return IoResult::Failed;
    }
    if (WaitForSingleObject(done.Get(), static_cast<DWORD>(IO_WAIT_MS)) != WAIT_OBJECT_0) {
        CancelIo(port);
    }
    // Waits for the cancelled transfer to end too: the buffer and the
    // OVERLAPPED must outlive it.
    DWORD transferred = 0;
    const BOOL finished = GetOverlappedResult(port, &io, &transferred, TRUE);
    *moved = transferred;
    if (!finished && !endedByTimeout(GetLastError())) {
        return IoResult::Failed;
    }
    // Fewer bytes: a read that ended after silence (its bytes are handed
    // over), or a wait that ended.
    return transferred == size ? IoResult::Done : IoResult::TimedOut;
}

// The ports this program holds open, by path. Windows's serial driver admits
// one opener of a port at a time; Wine lets a port be opened again, so the
// library keeps its own record too (one link per port in the program).
std::vector<std::pair<LK_HANDLE, std::string>> heldPorts;

bool held(const std::string& path) {
    return std::any_of(heldPorts.begin(), heldPorts.end(), [&path](const auto& entry) {
        return _stricmp(entry.second.c_str(), path.c_str()) == 0;
    });
}

void release(LK_HANDLE port) {
    std::erase_if(heldPorts, [port](const auto& entry) { return entry.first == port; });
}

} // namespace

void PortTraits::Close(LK_HANDLE port) noexcept {
    release(port);
    CloseHandle(handleOf(port));
}

UniquePort OpenPortExclusive(const std::string& path) noexcept {
    if (held(path)) {
        return UniquePort();
    }
    // No sharing: while it is open, every other opener is refused.
    UniquePort port(portOf(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr)));
    if (port) {
        try {
            heldPorts.emplace_back(port.Get(), path);
        } catch (...) {
            return UniquePort(); // out of memory: closed, refused
        }
    }
    return port;
}

bool ConfigurePort(LK_HANDLE port, uint32_t rate) noexcept {
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!GetCommState(handleOf(port), &settings)) {
        return false;
    }
    // The line format and the rate; every other setting (flow control, the
    // modem lines, the special characters) stays as the port had it.
    settings.BaudRate = rate;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    if (!SetCommState(handleOf(port), &settings)) {
        return false;
    }
    // A read ends after the interval's silence once bytes came; the port's
    // total (the wait and a millisecond a byte) comes after our own wait,
    // which cancels it. A write ends after the wait.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = static_cast<DWORD>(READ_INTERVAL_MS);
    timeouts.ReadTotalTimeoutMultiplier = READ_MS_PER_BYTE;
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(IO_WAIT_MS);
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(IO_WAIT_MS);
    return SetCommTimeouts(handleOf(port), &timeouts) != 0;
}

bool ClosePort(LK_HANDLE port) noexcept {
    release(port);
    return CloseHandle(handleOf(port)) != 0;
}

bool PortAlive(LK_HANDLE port) noexcept {
    DWORD flags = 0;
    return GetHandleInformation(handleOf(port), &flags) != 0;
}

IoResult ReadPort(LK_HANDLE port, uint8_t* buffer, uint32_t size, uint32_t* count) noexcept {
    return transfer(Direction::Read, handleOf(port), buffer, size, count);
}

IoResult WritePort(LK_HANDLE port, const uint8_t* buffer, uint32_t size, uint32_t* count) noexcept {
    uint32_t written = 0;
    const IoResult result =
        transfer(Direction::Write, handleOf(port), const_cast<uint8_t*>(buffer), size, &written);
    if (result == IoResult::TimedOut) {
        PurgeComm(handleOf(port), PURGE_TXABORT | PURGE_TXCLEAR);
        return result;
    }
    *count = written;
    return result;
}

bool QueuedBytes(LK_HANDLE port, uint32_t* count) noexcept {
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(handleOf(port), &errors, &status)) {
        return false;
    }
    if (status.cbInQue == 0) {
        // Nothing yet: wait a millisecond and ask once more before answering.
        // Callers poll this in a tight loop while they await a reply; an
        // empty answer at once would spin a core for the whole reply wait
        // and starve the driver's delivery of the bytes awaited (on Linux the
        // count query and the tty layer's delivery share a lock; replies were
        // seen late under load). A millisecond is far below any reply time.
        Sleep(EMPTY_QUEUE_WAIT_MS);
        if (!ClearCommError(handleOf(port), &errors, &status)) {
            return false;
        }
    }
    *count = status.cbInQue;
    return true;
}

bool DiscardQueues(LK_HANDLE port) noexcept {
    return PurgeComm(handleOf(port), DISCARD_BOTH_QUEUES) != 0;
}

} // namespace comlane
