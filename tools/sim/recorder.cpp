/*
 * Passes each request frame to the target and reports the exchange. The constructor sends the
 * target's transcript lines to an optional file, Request asks the target for replies and, when
 * verbose, logs the frame and replies to stderr, and StopAfter arms a callback that Request fires
 * once the target's request count reaches a set number.
 */
#include "front_ends.h"

#include <utility>

namespace pwsim {

namespace {

// Space-separated uppercase hex bytes; for example {0x01, 0xAB} gives "01 AB". hex[4] holds a
// space, two digits and the terminator.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char hex[4];
    for (uint8_t byte : bytes) {
        std::snprintf(hex, sizeof hex, text.empty() ? "%02X" : " %02X", byte);
        text += hex;
    }
    return text;
}

std::string UnitsText(const std::vector<Reply>& replies) {
    if (replies.empty()) {
        return "(no reply)";
    }
    std::string text;
    for (const Reply& reply : replies) {
        if (!text.empty()) {
            text += " | ";
        }
        text += reply.bytes.empty() ? std::string("(empty)") : Hex(reply.bytes);
    }
    // Only the first reply's delay is shown.
    if (replies.front().delayMs != 0) {
        text += " after " + std::to_string(replies.front().delayMs) + " ms";
    }
    return text;
}

} // namespace

Recorder::Recorder(Target& target, std::FILE* transcript, bool verbose)
    : target_(target), verbose_(verbose) {
    if (transcript != nullptr) {
        // Each line is flushed at once, so the file is complete up to the last request even if the
        // run ends abruptly.
        target_.SetTranscriptSink([transcript](const std::string& line) {
            std::fprintf(transcript, "%s\n", line.c_str());
            std::fflush(transcript);
        });
    }
}

// Clears the sink, which holds the transcript pointer, so the target does not keep it after the
// recorder is gone.
Recorder::~Recorder() { target_.SetTranscriptSink(nullptr); }

std::vector<Reply> Recorder::Request(std::span<const uint8_t> frame, const std::string& from) {
    std::vector<Reply> replies = target_.HandleRequest(frame);
    if (verbose_) {
        std::fprintf(stderr, "pagewright-sim: %s: %s -> %s\n", from.c_str(),
                     Target::TranscriptLine(frame).c_str(), UnitsText(replies).c_str());
    }
    if (stop_ && target_.RequestCount() >= stopAfter_) {
        Note("request " + std::to_string(stopAfter_) + " answered: the target goes");
        // stop_ is emptied before the call, so the callback runs once and later requests pass this
        // check.
        std::exchange(stop_, nullptr)();
    }
    return replies;
}

void Recorder::StopAfter(uint32_t n, std::function<void()> stop) {
    stopAfter_ = n;
    stop_ = std::move(stop);
}

void Recorder::Note(const std::string& text) {
    if (verbose_) {
        std::fprintf(stderr, "pagewright-sim: %s\n", text.c_str());
    }
}

} // namespace pwsim
