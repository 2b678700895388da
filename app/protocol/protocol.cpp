#include "protocol/protocol.h"

#include "link/locked_link.h"
#include "platform/kernel.h"
#include "platform/messagebox.h"

#include <cstring>

namespace pw {
namespace {

void ShowError(const char* text) { MessageBox(nullptr, text, "Error", MB_OK); }

bool Send(LK_HANDLE handle, const uint8_t* frame, uint32_t size) {
    uint32_t written = 0;
    return LockedWrite(handle, frame, size, &written, nullptr) == LK_OK;
}

// Fetches one reply unit of exactly SIZE bytes with one read.
bool Receive(LK_HANDLE handle, uint8_t* buffer, uint32_t size) {
    uint32_t received = 0;
    return LockedRead(handle, buffer, size, &received, nullptr) == LK_OK && received == size;
}

enum class PollFailure { KeepWaiting, EndWait };

struct WaitOutcome {
    bool pollFailed = false;
    bool enough = false;
};

// Polls the receive queue until COUNT reaches NEEDED or kReplyWaitMs have
// passed since the wait began. The count is tested before the clock and the
// clock before every poll, so a poll that blocks inside the link stretches
// the wait rather than being cut short. COUNT carries over from the caller:
// a wait that starts with enough bytes counted does not poll at all.
WaitOutcome AwaitQueued(LK_HANDLE handle, uint32_t needed, uint32_t& count, PollFailure onFailure) {
    WaitOutcome outcome;
    const uint32_t start = GetTickCount();
    while (count < needed) {
        if (GetTickCount() - start >= kReplyWaitMs) {
            break;
        }
        uint32_t queueStatus = 0;
        if (LockedCheckRXQueue(handle, &count, &queueStatus) != LK_OK) {
            outcome.pollFailed = true;
            if (onFailure == PollFailure::EndWait) {
                break;
            }
        }
    }
    outcome.enough = count >= needed;
    return outcome;
}

// Waits for and reads one acknowledgement byte; true when it is "done".
// TIMEOUTTEXT, when given, is shown if the byte does not arrive in time.
bool AwaitAck(LK_HANDLE handle, const char* timeoutText) {
    uint32_t count = 0;
    const WaitOutcome wait = AwaitQueued(handle, 1, count, PollFailure::KeepWaiting);
    if (wait.pollFailed || !wait.enough) {
        if (timeoutText != nullptr) {
            ShowError(timeoutText);
        }
        return false;
    }
    uint8_t ack = 0xFF;
    return Receive(handle, &ack, 1) && ack == kAckDone;
}

// One request and its acknowledgement.
bool Exchange(const LK_HANDLE& linkHandle, const uint8_t* frame, uint32_t size,
              const char* timeoutText) {
    const LK_HANDLE handle = linkHandle;
    if (handle == LK_INVALID_HANDLE) {
        return false;
    }
    if (!Send(handle, frame, size)) {
        return false;
    }
    return AwaitAck(handle, timeoutText);
}

// Sends one half of a page and takes its two acknowledgements. COUNT is left
// at the count last seen while waiting for the second one.
bool WriteHalfPage(LK_HANDLE handle, FlashImageView flashImage, uint8_t page, uint8_t half,
                   uint32_t& count) {
    uint8_t frame[kHalfPageFrameSize];
    frame[0] = kCmdWriteHalfPage;
    frame[1] = half;
    const size_t offset = size_t{page} * kPageSize + size_t{half} * kHalfPageSize;
    std::memcpy(frame + 2, flashImage.data() + offset, kHalfPageSize);

    Sleep(kCommandPauseMs);
    if (!Send(handle, frame, sizeof frame)) {
        return false;
    }

    count = 0;
    WaitOutcome wait = AwaitQueued(handle, 1, count, PollFailure::KeepWaiting);
    if (wait.pollFailed || !wait.enough) {
        ShowError("Device failed to send ACK to page write");
        return false;
    }
    uint8_t ack = 0xFF;
    if (!Receive(handle, &ack, 1)) {
        return false;
    }
    if (ack != kAckDone) {
        ShowError("Device Failed to Init Data For Page");
        return false;
    }

    count = 0;
    wait = AwaitQueued(handle, 1, count, PollFailure::KeepWaiting);
    if (wait.pollFailed || !wait.enough) {
        ShowError("Device Failed to send second Ack for Write command");
        return false;
    }
    ack = 0xFF;
    return Receive(handle, &ack, 1) && ack == kAckDone;
}

} // namespace

bool GetDeviceInfo(const LK_HANDLE& linkHandle, DeviceInfo& info) {
    const LK_HANDLE handle = linkHandle;
    if (handle == LK_INVALID_HANDLE) {
        return false;
    }
    const uint8_t frame[] = {kCmdGetDeviceInfo};
    if (!Send(handle, frame, sizeof frame)) {
        return false;
    }
    uint32_t count = 0;
    const WaitOutcome wait = AwaitQueued(handle, kDeviceInfoSize, count, PollFailure::EndWait);
    if (wait.pollFailed || !wait.enough) {
        return false;
    }
    uint8_t reply[kDeviceInfoSize] = {};
    if (!Receive(handle, reply, sizeof reply)) {
        return false;
    }
    std::memcpy(info.reserved, reply, sizeof info.reserved);
    info.firmwareMajor = reply[4];
    info.firmwareMinor = reply[5];
    info.validationSignature = uint32_t{reply[6]} * 256 + reply[7];
    info.deviceCode = reply[8];
    return true;
}

bool SetPage(const LK_HANDLE& linkHandle, uint8_t page) {
    const uint8_t frame[] = {kCmdSetPage, page};
    return Exchange(linkHandle, frame, sizeof frame, "Timeout setting page");
}

bool ErasePage(const LK_HANDLE& linkHandle, uint8_t page) {
    if (linkHandle == LK_INVALID_HANDLE) {
        return false;
    }
    Sleep(kCommandPauseMs);
    if (!SetPage(linkHandle, page)) {
        return false;
    }
    Sleep(kCommandPauseMs);
    const uint8_t frame[] = {kCmdErasePage};
    return Exchange(linkHandle, frame, sizeof frame, nullptr);
}

bool WritePage(const LK_HANDLE& linkHandle, FlashImageView flashImage, uint8_t page,
               int32_t& deviceCrc) {
    if (page >= kPageCount) {
        return false;
    }
    if (!ErasePage(linkHandle, page)) {
        return false;
    }
    const LK_HANDLE handle = linkHandle;
    uint32_t count = 0;
    for (uint8_t half = 0; half < 2; ++half) {
        if (!WriteHalfPage(handle, flashImage, page, half, count)) {
            return false;
        }
    }
    // The CRC follows the second acknowledgement of half 1; the count seen
    // then may already include it.
    const WaitOutcome wait = AwaitQueued(handle, kPageCrcSize, count, PollFailure::KeepWaiting);
    if (wait.pollFailed) {
        return false;
    }
    if (!wait.enough) {
        return true;
    }
    uint8_t crc[kPageCrcSize] = {};
    if (!Receive(handle, crc, sizeof crc)) {
        return false;
    }
    deviceCrc = int32_t{crc[0]} * 256 + crc[1];
    return true;
}

void DiscardReplies(const LK_HANDLE& linkHandle) {
    const LK_HANDLE handle = linkHandle;
    if (handle != LK_INVALID_HANDLE) {
        LockedFlushBuffers(handle, 0, 1);
    }
}

bool ResetDevice(const LK_HANDLE& linkHandle) {
    const LK_HANDLE handle = linkHandle;
    if (handle == LK_INVALID_HANDLE) {
        return false;
    }
    const uint8_t frame[] = {kCmdResetDevice};
    return Send(handle, frame, sizeof frame);
}

bool SetFlashKeys(const LK_HANDLE& linkHandle, uint8_t key0, uint8_t key1) {
    const uint8_t frame[] = {kCmdSetFlashKeys, key0, key1};
    return Exchange(linkHandle, frame, sizeof frame, nullptr);
}

bool WriteSignature(const LK_HANDLE& linkHandle) {
    const uint8_t frame[] = {kCmdWriteSignature, kSignatureByte0, kSignatureByte1};
    return Exchange(linkHandle, frame, sizeof frame, nullptr);
}

bool EraseSignature(const LK_HANDLE& linkHandle) {
    const uint8_t frame[] = {kCmdEraseSignature};
    return Exchange(linkHandle, frame, sizeof frame, "Timeout erasing signature");
}

} // namespace pw
