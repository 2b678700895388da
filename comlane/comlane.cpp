// comlane: the link family over a serial port. Its devices are the serial
// ports that the last LK_GetNumDevices found; a link is one open port, raw
// 8 data bits, no parity, one stop bit. Reads and writes wait at most about
// 500 ms. The status says it all; the one diagnostic is a debug line for an
// entry of COMLANE_PORTS that the scan leaves out. The platform's ports are
// the transport built (transport.h), its scan the scan built
// (comlane_internal.h).
#include "comlane_internal.h"
#include "guarded_status.h"
#include "lk/lk.h"
#include "open_handles.h"
#include "transport.h"

#include <cstring>
#include <iterator>

namespace comlane {

PortRecord portTable[PORT_TABLE_SIZE] = {};
int32_t portCount = 0;
uint32_t baudRate = DEFAULT_BAUD_RATE;

void ResetState() {
    for (PortRecord& record : portTable) {
        record = PortRecord{};
    }
    portCount = 0;
    baudRate = DEFAULT_BAUD_RATE;
}

} // namespace comlane

namespace {

using comlane::portCount;
using comlane::portTable;

// The ports LK_Open handed out (also one it could not configure: the caller
// closes that), until LK_Close.
lk::OpenHandles openPorts;

// A port LK_Open handed out and the system still holds open.
bool ourOpenPort(LK_HANDLE handle) {
    return openPorts.Contains(handle) && comlane::PortAlive(handle);
}

bool validIndex(int32_t index) { return index >= 0 && index < portCount; }

} // namespace

extern "C" {

// The scan and LK_Open build strings: both run through lk::GuardedStatus, so
// memory running out is a failed scan or open. The other members call only
// the transport, which throws nothing.
LK_STATUS LK_CALL LK_GetNumDevices(uint32_t* count) {
    return lk::GuardedStatus(LK_TRANSPORT_FAILED, [&] {
        if (count == nullptr) {
            return LK_TRANSPORT_FAILED;
        }
        int stored = 0;
        std::string error;
        if (!comlane::enumeratePorts(portTable, stored, error)) {
            return LK_TRANSPORT_FAILED;
        }
        // PORT_COUNT_UNKNOWN goes to both as it is (the count reads 0xFFFFFFFF).
        portCount = stored;
        *count = static_cast<uint32_t>(stored);
        return LK_OK;
    });
}

LK_STATUS LK_CALL LK_GetProductString(int32_t index, char* buffer, uint32_t) {
    if (buffer == nullptr || !validIndex(index)) {
        return LK_NO_SUCH_DEVICE;
    }
    const char* name = portTable[index].portName;
    size_t length = strnlen(name, comlane::PORT_NAME_MAX);
    std::memcpy(buffer, name, length);
    buffer[length] = '~';
    buffer[length + 1] = '\0';
    return LK_OK;
}

LK_STATUS LK_CALL LK_Open(int32_t index, LK_HANDLE* handle) {
    return lk::GuardedStatus(LK_PORT_FAILED, [&] {
        if (handle == nullptr) {
            return LK_PORT_FAILED; // no port is opened that nobody could close
        }
        if (!validIndex(index)) {
            return LK_NO_SUCH_DEVICE;
        }
        comlane::UniquePort port =
            comlane::OpenPortExclusive(comlane::PortDevicePath(portTable[index].portName));
        if (!port || !openPorts.Add(port.Get())) {
            *handle = LK_INVALID_HANDLE;
            return LK_PORT_FAILED;
        }
        // From here the port is the caller's, even when it cannot be configured.
        *handle = port.Release();
        if (!comlane::ConfigurePort(*handle, comlane::baudRate)) {
            return LK_PORT_FAILED; // the port stays open; the caller closes it
        }
        return LK_OK;
    });
}

// Closes only a port that LK_Open handed out; any other number, or one
// already closed, is refused and left alone.
LK_STATUS LK_CALL LK_Close(LK_HANDLE handle) {
    if (!openPorts.Remove(handle)) {
        return LK_PORT_FAILED;
    }
    return comlane::ClosePort(handle) ? LK_OK : LK_PORT_FAILED;
}

LK_STATUS LK_CALL LK_Read(LK_HANDLE handle, uint8_t* buffer, uint32_t size, uint32_t* count,
                          void*) {
    if (buffer == nullptr || count == nullptr) {
        return LK_RECEIVE_FAILED;
    }
    *count = 0;
    if (!ourOpenPort(handle)) {
        return LK_RECEIVE_FAILED;
    }
    switch (comlane::ReadPort(handle, buffer, size, count)) {
    case comlane::IoResult::Done:
        return LK_OK;
    case comlane::IoResult::TimedOut:
        return *count > 0 ? LK_OK : LK_RECEIVE_TIMEOUT;
    case comlane::IoResult::Failed:
        break;
    }
    // The line failed. Bytes that did arrive are handed over; the next read
    // reports the failure.
    return *count > 0 ? LK_OK : LK_RECEIVE_FAILED;
}

LK_STATUS LK_CALL LK_Write(LK_HANDLE handle, const uint8_t* buffer, uint32_t size, uint32_t* count,
                           void*) {
    if (buffer == nullptr || count == nullptr) {
        return LK_SEND_FAILED;
    }
    *count = 0;
    if (!ourOpenPort(handle)) {
        return LK_SEND_FAILED;
    }
    switch (comlane::WritePort(handle, buffer, size, count)) {
    case comlane::IoResult::Done:
        return LK_OK;
    case comlane::IoResult::TimedOut:
        return LK_SEND_TIMEOUT;
    case comlane::IoResult::Failed:
        break;
    }
    return LK_SEND_FAILED;
}

LK_STATUS LK_CALL LK_FlushBuffers(LK_HANDLE handle, uint32_t, uint32_t) {
    if (!openPorts.Contains(handle)) {
        return LK_PORT_FAILED;
    }
    return comlane::DiscardQueues(handle) ? LK_OK : LK_PORT_FAILED;
}

LK_STATUS LK_CALL LK_CheckRXQueue(LK_HANDLE handle, uint32_t* count, uint32_t*) {
    if (count == nullptr || !openPorts.Contains(handle)) {
        return LK_QUEUE_QUERY_FAILED;
    }
    uint32_t queued = 0;
    if (!comlane::QueuedBytes(handle, &queued)) {
        return LK_QUEUE_QUERY_FAILED;
    }
    *count = queued;
    return LK_OK;
}

LK_STATUS LK_CALL LK_SetBaudRate(int32_t, int32_t baudIndex) {
    if (baudIndex >= 0 && baudIndex < static_cast<int32_t>(std::size(pw::kBaudRates))) {
        comlane::baudRate = pw::kBaudRates[baudIndex];
    }
    return LK_OK;
}

LK_STATUS LK_CALL LK_GetDLLVersion(uint32_t* high, uint32_t* low) {
    if (high == nullptr || low == nullptr) {
        return LK_TRANSPORT_FAILED;
    }
    *high = 3;
    *low = 0;
    return LK_OK;
}

// One and the same function under both names. The alias names the symbol as
// the assembler knows it: decorated with the argument bytes on Windows, where
// the compiler also wants the target's nothrow repeated.
#ifdef _WIN32
#define COMLANE_SAME_AS_DLL_VERSION __attribute__((nothrow, alias("LK_GetDLLVersion@8")))
#else
#define COMLANE_SAME_AS_DLL_VERSION __attribute__((alias("LK_GetDLLVersion")))
#endif
LK_STATUS LK_CALL LK_GetDriverVersion(uint32_t* high, uint32_t* low) COMLANE_SAME_AS_DLL_VERSION;

} // extern "C"
