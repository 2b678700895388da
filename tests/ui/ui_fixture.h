// What the window tests share: virtual time, the fake link with a scripted
// bootloader behind it, the scripted operator, and the main dialog.
#pragma once

#include "datagram_backend.h"
#include "fakelink.h"
#include "platform/kernel.h"
#include "scripted_operator.h"
#include "two_part_state.h"
#include "ui/programmer_dialog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ui_test {

using fakelink::Call;
using fakelink::Datagram;
using fakelink::DatagramBackend;

// The network link as the window sees it: DEVICES devices, each with the
// serial string "UDP<index>", and a bootloader that answers GetDeviceInfo with
// INFO (nothing at all when ANSWERS is false) and every other request with 0x00.
class UiLink : public DatagramBackend {
  public:
    explicit UiLink(pw::VirtualClock& clock)
        : DatagramBackend(clock, [this](std::span<const uint8_t> frame) { return Answer(frame); }) {
    }

    uint32_t devices = 1;
    bool answers = true;
    std::vector<uint8_t> info{0, 0, 0, 0, 1, 2, 0x3D, 0xC2, 0x83};

    LK_STATUS GetNumDevices(uint32_t* count) override {
        const LK_STATUS status = DatagramBackend::GetNumDevices(count);
        if (status == LK_OK) {
            *count = devices;
        }
        return status;
    }
    LK_STATUS GetProductString(int32_t index, char* buffer, uint32_t option) override {
        const LK_STATUS status = DatagramBackend::GetProductString(index, buffer, option);
        if (status == LK_OK && option == 0) {
            std::snprintf(buffer, 256, "UDP%d", static_cast<int>(index));
        }
        return status;
    }

    // The kinds of the calls so far, in order.
    std::vector<Call> Kinds() const {
        std::vector<Call> kinds;
        for (const auto& record : Calls()) {
            kinds.push_back(record.call);
        }
        return kinds;
    }

  private:
    std::vector<Datagram> Answer(std::span<const uint8_t> frame) const {
        if (!answers || frame.empty() || frame[0] == pw::kCmdResetDevice) {
            return {};
        }
        if (frame[0] == pw::kCmdGetDeviceInfo) {
            return {{info}};
        }
        return {{{pw::kAckDone}}};
    }
};

class MainDialogTest : public ::testing::Test {
  protected:
    static constexpr LK_HANDLE kHandle = DatagramBackend::kHandle;

    MainDialogTest() { pw::ui::Dialog::SetProgramName(testutil::kProgramCaption); }

    // The dialog comes up; the start-up's link calls are then forgotten.
    void Start() {
        dialog.Initialise();
        op.Verify();
        link.ClearCalls();
    }
    // Started and connected to a target with DEVICECODE.
    void Connect(uint8_t deviceCode = 0x83) {
        link.info[8] = deviceCode;
        Start();
        dialog.Command(pw::kIdOpenClose);
        op.Verify();
        ASSERT_EQ(dialog.openCloseButton().Text(), "Close");
        link.ClearCalls();
    }
    // Started, and Open pressed with no target answering: the link is open
    // but the target unidentified, the caption still "Open".
    void OpenUnidentified() {
        link.answers = false;
        Start();
        op.ExpectMessage("Error reading device bootloader version")
            .ExpectMessage("Failed to read device info!");
        dialog.Command(pw::kIdOpenClose);
        op.Verify();
        link.ClearCalls();
        link.answers = true;
    }
    bool Enabled(int id) { return dialog.Item(id).Enabled(); }

    pw::VirtualClock clock{100000};
    pw::ScopedClock useClock{clock};
    UiLink link{clock};
    fakelink::ScopedBackend useLink{link};
    testutil::ScriptedOperator op;
    testutil::TwoPartStateReset twoPart;
    pw::CProgrammerDialog dialog;
};

} // namespace ui_test
