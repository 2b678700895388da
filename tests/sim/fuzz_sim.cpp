// Fuzzes the simulated target with arbitrary request streams, cut into frames
// as the serial front end cuts them, under arbitrary options and faults, and
// checks what must hold whatever arrives.
#include "target.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Aborts on a broken rule, so the fuzzer records the input as a crash.
void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

// The first six bytes configure the target: device code, start mode in bit 0 of byte 1, a bit mask
// in byte 2 choosing faults, byte 3 as their shared number, byte 4 for cut, loss or forced-ack
// settings, byte 5 for the page whose CRC is corrupted; shorter inputs are skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) {
        return 0;
    }
    pwsim::Options options;
    options.deviceCode = data[0];
    options.startMode = (data[1] & 1) ? pwsim::Mode::Firmware : pwsim::Mode::Bootloader;
    pwsim::FaultPlan& f = options.faults;
    const uint8_t pick = data[2];
    const uint8_t n = data[3];
    if (pick & 0x01) {
        f.dropReplyTo = n;
    }
    if (pick & 0x02) {
        f.duplicateReplyTo = n;
    }
    if (pick & 0x04) {
        f.truncateReplyTo = n;
    }
    if (pick & 0x08) {
        f.oversizeReplyTo = n;
    }
    if (pick & 0x10) {
        // % 8 keeps the cut at operations 0 to 7; bit 7 asks for a cut halfway.
        f.powerCutAfterFlashOp = data[4] % 8;
        f.powerCutHalfway = data[4] & 0x80;
    }
    if (pick & 0x20) {
        f.lossRate = data[4] / 255.0;
        f.lossSeed = n;
    }
    if (pick & 0x40) {
        f.forcedAckCommand = data[4] & 0x0F;
        f.forcedAckValue = n;
    }
    if (pick & 0x80) {
        f.silentAfter = n;
    }
    f.corruptCrcOfPage = data[5] & 0x7F;
    // Bootloader pages carry a pattern that must survive anything.
    std::vector<uint8_t> flash(pwsim::kFlashSize, 0xFF);
    // The nine bootloader pages get a * 7 cut to 8 bits, a pattern the final check compares.
    for (uint32_t a = 0; a < 9 * pwsim::kPageSize; ++a) {
        flash[a] = static_cast<uint8_t>(a * 7);
    }
    const std::vector<uint8_t> original = flash;
    pwsim::Target target(options, flash);
    pwsim::TranscriptLog transcript(target, 1);

    data += 6;
    size -= 6;
    size_t requests = 0;
    while (size > 0) {
        // 0xFE starts a trigger of data[1] % 6 bytes, at most what is left; size > 1 keeps size -
        // 2 from wrapping. A trigger may answer only OK, only in firmware mode, only to #BLD.
        if (data[0] == 0xFE && size > 1) { // the trigger, with what follows as its bytes
            const size_t length = std::min<size_t>(size - 2, data[1] % 6);
            const bool wasFirmware = target.mode() == pwsim::Mode::Firmware;
            auto answer = target.HandleTrigger(std::span<const uint8_t>(data + 2, length));
            Check(!answer || (*answer == "OK" && wasFirmware && length == 4 &&
                              std::memcmp(data + 2, "#BLD", 4) == 0));
            const size_t used = std::min(size, 2 + length);
            data += used;
            size -= used;
            continue;
        }
        size_t length = pwsim::Target::FrameLength(data[0]);
        // A zero length is taken as one byte so the loop always advances; longer frames are cut to
        // what is left.
        length = length == 0 ? 1 : std::min(length, size);
        const bool armed = target.KeysArmed();
        const uint32_t opsBefore = target.FlashOperationCount();
        const bool silentBefore = target.PoweredOff() || target.mode() != pwsim::Mode::Bootloader;
        const auto replies = target.HandleRequest(std::span<const uint8_t>(data, length));
        ++requests;
        Check(transcript.Count() == requests);
        // A line stays short whatever the frame: a few dozen bytes and a count.
        Check(transcript.Lines().back().size() <= 3 * pwsim::kTranscriptShownBytes + 8);
        if (silentBefore) {
            Check(replies.empty());
        }
        if (!armed) {
            Check(target.FlashOperationCount() == opsBefore);
        }
        for (const pwsim::Reply& reply : replies) {
            // No delay fault is set here, so every delay must be 0.
            Check(reply.bytes.size() <= 10);
            Check(reply.delayMs == 0);
        }
        data += length;
        size -= length;
    }
    // Whatever arrived, the bootloader pages must be unchanged and the flash its full size.
    Check(std::equal(original.begin(), original.begin() + 9 * pwsim::kPageSize,
                     target.Flash().begin()));
    Check(target.Flash().size() == pwsim::kFlashSize);
    return 0;
}
