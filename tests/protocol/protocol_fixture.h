// What the protocol tests share: virtual time, the fake link with a scripted
// bootloader behind it, and a recorder for the "Error" boxes.
#pragma once

#include "box_recorder.h"
#include "datagram_backend.h"
#include "fakelink.h"
#include "platform/kernel.h"
#include "platform/messagebox.h"
#include "protocol/protocol.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace protocol_test {

using fakelink::Call;
using fakelink::Datagram;
using fakelink::DatagramBackend;

using testutil::Box;
using testutil::BoxRecorder;

// Answers every request as a healthy bootloader would, unless a test replaced
// the replies to a request kind. Kinds are the command byte in hex ("01"),
// and for half-page frames the first two bytes ("03 01").
struct ScriptedBootloader {
    std::map<std::string, std::vector<Datagram>> replace;
    std::vector<uint8_t> deviceInfo{0, 0, 0, 0, 1, 2, 0x3D, 0xC2, 0x83};
    uint16_t pageCrc = 0x1234;

    static std::string Kind(std::span<const uint8_t> frame) {
        char text[8];
        if (frame.size() >= 2 && frame[0] == pw::kCmdWriteHalfPage) {
            std::snprintf(text, sizeof text, "%02X %02X", frame[0], frame[1]);
        } else {
            std::snprintf(text, sizeof text, "%02X", frame.empty() ? 0xFF : frame[0]);
        }
        return text;
    }

    std::vector<Datagram> operator()(std::span<const uint8_t> frame) const {
        const std::string kind = Kind(frame);
        if (auto it = replace.find(kind); it != replace.end()) {
            return it->second;
        }
        switch (frame[0]) {
        case pw::kCmdGetDeviceInfo:
            return {{deviceInfo}};
        case pw::kCmdResetDevice:
            return {};
        case pw::kCmdWriteHalfPage:
            if (frame[1] == 1) {
                return {{{0x00}}, {{0x00}}, {{uint8_t(pageCrc >> 8), uint8_t(pageCrc & 0xFF)}}};
            }
            return {{{0x00}}, {{0x00}}};
        default:
            return {{{0x00}}};
        }
    }
};

class ProtocolTest : public ::testing::Test {
  protected:
    static constexpr LK_HANDLE kHandle = DatagramBackend::kHandle;

    ProtocolTest() {
        link.SetResponder([this](auto frame) { return bootloader(frame); });
    }

    std::vector<std::string> Texts() const { return boxes.ErrorTexts(); }

    pw::VirtualClock clock{100000};
    pw::ScopedClock useClock{clock};
    ScriptedBootloader bootloader;
    DatagramBackend link{clock};
    fakelink::ScopedBackend useLink{link};
    BoxRecorder boxes;
    LK_HANDLE handle = kHandle;
};

} // namespace protocol_test
