// A small program on the Qt view, for the window test on a real X server: an
// address field with its check, a handler that works for a while with a
// progress bar, the window menu with an About box, and Exit.
#include "dialog/dialog.h"
#include "platform/kernel.h"
#include "qtview/qtview.h"
#include "test_dialog.h"

#include <cstdio>
#include <string>

namespace {

using namespace pw::ui;

// These are control ids shared by the templates and the handlers below.
constexpr int kAddress = 1052;
constexpr int kCheck = 1027;
constexpr int kWork = 1100;
constexpr int kProgress = 1028;
constexpr int kStatus = 1054;
constexpr int kVersion = 1045;
constexpr int kAboutCommand = 16;
// How long OnWork holds the thread, in milliseconds.
constexpr uint32_t kWorkMs = 600;

DialogTemplate DemoTemplate() {
    DialogTemplate t =
        testutil::TestDialog(500, "Quillet Demo", 179, 110, testutil::kTestMainWindowStyle);
    // kIdOk is the Exit button, so closing with it ends DoModal with kIdOk, which main turns into
    // exit code 0.
    t.controls = {
        {kIdOk, ControlKind::DefaultPushButton, "Exit", {118, 90, 50, 14}},
        {kIdStatic, ControlKind::GroupBox, "Target", {4, 5, 170, 38}},
        {kIdStatic, ControlKind::StaticText, "Device IP Address:", {10, 14, 68, 10}},
        {kAddress, ControlKind::IpAddress, "", {9, 25, 104, 12}},
        {kCheck, ControlKind::PushButton, "Check", {118, 24, 50, 14}},
        {kIdStatic, ControlKind::GroupBox, "Work", {4, 46, 170, 40}},
        {kIdStatic, ControlKind::StaticText, "Status:", {10, 56, 30, 9}},
        {kStatus, ControlKind::StaticText, "", {42, 56, 70, 9}},
        {kProgress,
         ControlKind::ProgressBar,
         "",
         {9, 68, 103, 11},
         kStyleBorder,
         {},
         "Work progress"},
        {kWork, ControlKind::PushButton, "Work", {118, 66, 50, 14}},
    };
    return t;
}

DialogTemplate AboutTemplate() {
    DialogTemplate t = testutil::TestDialog(501, "About Quillet Demo", 150, 50);
    t.controls = {
        {kIdStatic, ControlKind::Icon, "", {10, 10, 0, 0}},
        {kVersion, ControlKind::StaticText, "", {44, 12, 100, 8}, kStyleNoPrefix},
        {kIdOk, ControlKind::DefaultPushButton, "OK", {94, 30, 50, 14}},
    };
    return t;
}

class AboutBox : public Dialog {
  public:
    explicit AboutBox(Dialog* parent) : Dialog(AboutTemplate(), parent) {}
    bool OnInitDialog() override {
        Dialog::OnInitDialog();
        // The version text is set after the base class has initialised the controls, so that Item
        // can find them.
        Item(kVersion).SetText("pagewright demo & view");
        return true;
    }
};

class DemoDialog : public Dialog {
  public:
    DemoDialog() : Dialog(DemoTemplate()) {}

    bool OnInitDialog() override {
        Dialog::OnInitDialog();
        // The separator and the About item are added to the window menu at the end of its existing
        // items.
        SystemMenu().AppendSeparator();
        SystemMenu().Append(kAboutCommand, "&About Quillet Demo...");
        Item(kStatus).SetText("Idle");
        return true;
    }

    bool OnCommand(int id) override {
        switch (id) {
        case kCheck:
            OnCheck();
            return true;
        case kWork:
            OnWork();
            return true;
        default:
            return false;
        }
    }

    bool OnSysCommand(int command) override {
        // The low four bits are masked off before the comparison, so any command from 16 to 31
        // opens the About box.
        if ((command & 0xFFF0) != kAboutCommand) {
            return false;
        }
        // The About box is modal with this dialog as its parent; the call returns once it is
        // closed.
        AboutBox about(this);
        about.DoModal();
        return true;
    }

  private:
    void OnCheck() {
        const Control& field = Item(kAddress);
        // Only a fully filled address is accepted; with fewer than four fields filled, a message
        // box asks for the rest.
        if (field.FilledFieldCount() != 4) {
            MessageBox("Enter all four fields of the address.");
            return;
        }
        MessageBox("Address " + field.AddressText() + " accepted.");
    }

    // Holds the thread the way a wait for a reply does.
    void OnWork() {
        Item(kStatus).SetText("Working");
        Control& bar = Item(kProgress);
        // The range is in milliseconds, so the bar's position is simply the elapsed time.
        bar.SetRange(0, static_cast<int>(kWorkMs));
        uint32_t start = pw::GetTickCount();
        // elapsed comes from an unsigned subtraction, so the loop still ends correctly if the tick
        // count wraps during the work.
        for (uint32_t elapsed = 0; elapsed < kWorkMs; elapsed = pw::GetTickCount() - start) {
            bar.SetPos(static_cast<int>(elapsed));
        }
        // The loop exits before setting the final value, so the bar is filled here.
        bar.SetPos(static_cast<int>(kWorkMs));
        Item(kStatus).SetText("Work done");
    }
};

} // namespace

int main(int argc, char** argv) {
    pw::qtview::View view(argc, argv);
    DemoDialog dialog;
    // The dialog's result is printed to standard output; the exit code is 0 only if the dialog
    // ended with kIdOk, and 3 otherwise.
    int result = view.Run(dialog);
    std::printf("result %d\n", result);
    return result == kIdOk ? 0 : 3;
}
