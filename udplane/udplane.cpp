// udplane: the link family over UDP on IPv4. It knows one device, the target
// at the address text last stored, reached at UDP port 1024. The platform's
// sockets are behind transport.h (one implementation per platform, chosen by
// CMake); the debug lines go to the platform's debug output. The functions
// that write one run through lk::GuardedStatus: the debug output may throw.
#include "guarded_status.h"
#include "lk/lk.h"
#include "open_handles.h"
#include "platform/kernel.h"
#include "transport.h"

#include <cstdio>
#include <cstring>

namespace {

using udplane::PeekResult;

constexpr uint16_t UDP_LINK_PORT = 1024;
constexpr uint32_t UDP_RECEIVE_TIMEOUT_MS = 5000;
// The most datagrams one flush discards, so that a flood cannot hold it.
constexpr int UDP_FLUSH_LIMIT = 4096;

// Process-wide state; callers serialise all calls.
char deviceAddressText[16] = "";
unsigned char socketLayerStarted = 0;
lk::OpenHandles openSockets; // the sockets LK_Open handed out, until LK_Close

void debugLine(const char* text) { pw::DebugOutput(text); }

void debugLineError(const char* format, int error) {
    char line[64];
    std::snprintf(line, sizeof line, format, error);
    pw::DebugOutput(line);
}

} // namespace

extern "C" {

LK_STATUS LK_CALL LK_SetIpAddress(int32_t, const char* text) {
    if (text == nullptr) {
        return LK_BAD_ADDRESS_TEXT; // no text is shorter
    }
    size_t length = strnlen(text, 16);
    if (length < 7 || length > 15) {
        return LK_BAD_ADDRESS_TEXT;
    }
    std::memcpy(deviceAddressText, text, length + 1);
    return LK_OK;
}

LK_STATUS LK_CALL LK_GetNumDevices(uint32_t* count) {
    return lk::GuardedStatus(LK_TRANSPORT_FAILED, [&] {
        if (count == nullptr) {
            return LK_TRANSPORT_FAILED;
        }
        if (socketLayerStarted != 1) {
            if (!udplane::StartSocketLibrary()) {
                debugLine("Socket startup failed\n");
                return LK_TRANSPORT_FAILED; // tried again on the next call
            }
            socketLayerStarted = 1; // for the rest of the process's life
        }
        *count = 1;
        return LK_OK;
    });
}

LK_STATUS LK_CALL LK_GetProductString(int32_t, char* buffer, uint32_t) {
    if (buffer == nullptr) {
        return LK_NO_SUCH_DEVICE;
    }
    std::memcpy(buffer, deviceAddressText, std::strlen(deviceAddressText) + 1);
    return LK_OK;
}

// A failure, an exception included, leaves no socket open.
LK_STATUS LK_CALL LK_Open(int32_t, LK_HANDLE* handle) {
    return lk::GuardedStatus(LK_PORT_FAILED, [&] {
        if (handle == nullptr) {
            return LK_PORT_FAILED; // no socket is made that nobody could close
        }
        udplane::UniqueSocket socket = udplane::CreateDatagramSocket();
        if (!socket) {
            debugLineError("WSASocket() failed %d\n", udplane::LastSocketError());
            return LK_TRANSPORT_FAILED;
        }
        if (!udplane::BindAnyPort(socket.Get())) {
            debugLine("Cannot bind address to socket.\n");
            return LK_TRANSPORT_FAILED;
        }
        debugLine("Successfully created a UDP socket ...\n");
        if (!udplane::SetReceiveTimeout(socket.Get(), UDP_RECEIVE_TIMEOUT_MS)) {
            debugLine("recv Timeout not set\n");
            return LK_PORT_FAILED;
        }
        debugLine("recv Timeout set\n");      // before the record: nothing may throw after it
        if (!openSockets.Add(socket.Get())) { // out of memory: a socket nobody could close
            return LK_PORT_FAILED;
        }
        // From here the socket is the caller's, until LK_Close.
        *handle = socket.Release();
        return LK_OK;
    });
}

// Closes only a socket that LK_Open handed out; any other number, or one
// already closed, is left alone. Always 0.
LK_STATUS LK_CALL LK_Close(LK_HANDLE handle) {
    if (openSockets.Remove(handle)) {
        udplane::UniqueSocket closing(handle); // back from the caller, closed here
    }
    return LK_OK;
}

LK_STATUS LK_CALL LK_Read(LK_HANDLE handle, uint8_t* buffer, uint32_t size, uint32_t* count,
                          void*) {
    return lk::GuardedStatus(LK_RECEIVE_FAILED, [&] {
        if (buffer == nullptr || count == nullptr) {
            debugLineError("recv failed: %d\n", udplane::kBadPointerError);
            return LK_RECEIVE_FAILED;
        }
        if (!openSockets.Contains(handle)) {
            debugLineError("recv failed: %d\n", udplane::kNotOurSocketError);
            return LK_RECEIVE_FAILED;
        }
        int error = 0;
        const int64_t received = udplane::ReceiveDatagram(handle, buffer, size, &error);
        if (received > 0) {
            *count = static_cast<uint32_t>(received);
            return LK_OK;
        }
        if (received == 0) {
            debugLine("Port closed when reading socket\n");
            return LK_RECEIVE_FAILED;
        }
        debugLineError("recv failed: %d\n", error);
        return LK_RECEIVE_FAILED;
    });
}

LK_STATUS LK_CALL LK_Write(LK_HANDLE handle, const uint8_t* buffer, uint32_t size, uint32_t* count,
                           void*) {
    return lk::GuardedStatus(LK_SEND_FAILED, [&] {
        if (buffer == nullptr || count == nullptr) {
            debugLineError("send failed: %d\n", udplane::kBadPointerError);
            return LK_SEND_FAILED;
        }
        if (!openSockets.Contains(handle)) {
            debugLineError("send failed: %d\n", udplane::kNotOurSocketError);
            return LK_SEND_FAILED;
        }
        int error = 0;
        const int64_t sent =
            udplane::SendDatagram(handle, buffer, size, deviceAddressText, UDP_LINK_PORT, &error);
        if (sent < 0) {
            debugLineError("send failed: %d\n", error);
            return LK_SEND_FAILED;
        }
        *count = static_cast<uint32_t>(sent);
        return LK_OK;
    });
}

// Discards what waits on the socket: datagrams that came in since the last
// read (a reply that came after its wait ended, a repeated one, a stranger's)
// and error reports, so that the next read sees only what answers the next
// write. Never waits; the flags are not examined and the status is always 0.
// This is the family's one deliberate deviation; lk.h gives the reason.
LK_STATUS LK_CALL LK_FlushBuffers(LK_HANDLE handle, uint32_t, uint32_t) {
    // Only a socket this library opened is drained; any other descriptor of
    // the process is left as it is.
    if (openSockets.Contains(handle)) {
        udplane::DiscardWaiting(handle, UDP_FLUSH_LIMIT);
    }
    return LK_OK;
}

LK_STATUS LK_CALL LK_CheckRXQueue(LK_HANDLE handle, uint32_t* count, uint32_t*) {
    if (count == nullptr || !openSockets.Contains(handle)) {
        return LK_TRANSPORT_FAILED;
    }
    uint32_t queued = 0;
    if (!udplane::QueuedBytes(handle, &queued)) {
        return LK_TRANSPORT_FAILED;
    }
    if (queued != 0) {
        *count = queued;
        return LK_OK;
    }
    // Nothing queued: wait up to the receive timeout for data or an error. A
    // datagram that arrives meanwhile is counted by the next call.
    switch (udplane::PeekWaiting(handle)) {
    case PeekResult::EmptyDatagram:
    case PeekResult::Reset:
        return LK_TRANSPORT_FAILED;
    case PeekResult::Data:
    case PeekResult::Nothing:
        break;
    }
    *count = 0;
    return LK_OK;
}

LK_STATUS LK_CALL LK_SetBaudRate(int32_t, int32_t) { return LK_OK; }

LK_STATUS LK_CALL LK_GetDLLVersion(uint32_t* high, uint32_t* low) {
    if (high == nullptr || low == nullptr) {
        return LK_TRANSPORT_FAILED;
    }
    *high = 1;
    *low = 0;
    return LK_OK;
}

LK_STATUS LK_CALL LK_GetDriverVersion(uint32_t* high, uint32_t* low) {
    return LK_GetDLLVersion(high, low);
}

} // extern "C"
