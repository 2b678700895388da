// The dialog model: controls from the template, the rules of each kind, data
// exchange, command delivery one handler at a time, the window menu, the
// operator and what the observer is told.
#include "dialog/dialog.h"
#include "test_dialog.h"

#include "platform/messagebox.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace pw::ui;

// Ids for the controls the tests look up. OK and Cancel use the model's kIdOk and kIdCancel, and
// the "Address:" label uses kIdStatic.
constexpr int kEdit = 1000;
constexpr int kList = 1001;
constexpr int kSorted = 1002;
constexpr int kAddress = 1003;
constexpr int kProgress = 1004;
constexpr int kButton = 1005;
constexpr int kHidden = 1006;
constexpr int kLabelText = 1007;

// The tests index this list: controls[0] is OK, controls[3] is the address field and controls[8]
// is the Go button. Only kSorted carries kStyleSort, and kEdit starts disabled and kHidden hidden.
DialogTemplate TestTemplate() {
    DialogTemplate t = testutil::TestDialog(200, "Test Dialog", 120, 80);
    t.controls = {
        {kIdOk, ControlKind::DefaultPushButton, "OK", {5, 60, 50, 14}, kStyleNone, {}},
        {kIdCancel, ControlKind::PushButton, "Cancel", {60, 60, 50, 14}, kStyleNone, {}},
        {kIdStatic, ControlKind::StaticText, "Address:", {5, 5, 40, 10}, kStyleNone, {}},
        {kAddress, ControlKind::IpAddress, "", {50, 5, 60, 12}, kStyleNone, {}},
        {kEdit, ControlKind::Edit, "initial", {5, 20, 60, 12}, kStyleDisabled | kStyleBorder, {}},
        {kList, ControlKind::DropDownList, "", {70, 20, 40, 60}, kStyleNone, {"b", "a", "c"}},
        {kSorted, ControlKind::DropDownList, "", {70, 35, 40, 60}, kStyleSort, {"b", "C", "a"}},
        {kProgress, ControlKind::ProgressBar, "", {5, 35, 60, 10}, kStyleNone, {}},
        {kButton, ControlKind::PushButton, "Go", {5, 48, 30, 10}, kStyleNone, {}},
        {kHidden, ControlKind::StaticText, "secret", {40, 48, 30, 10}, kStyleHidden, {}},
        {kLabelText, ControlKind::StaticText, "", {80, 48, 30, 10}, kStyleNone, {}},
    };
    return t;
}

// Everything the view would be told, as text.
class Recorder : public DialogObserver {
  public:
    // Each notification becomes one line in the log, so tests can compare the whole sequence and
    // its order.
    void ControlChanged(const Control& c) override {
        log.push_back("control " + std::to_string(c.Id()));
    }
    void CaptionChanged(const std::string& caption) override {
        log.push_back("caption " + caption);
    }
    void MenuChanged() override { log.push_back("menu"); }
    void Ended(int result) override { log.push_back("ended " + std::to_string(result)); }
    std::vector<std::string> log;
};

// A dialog whose handlers record what ran and can be made to do more.
class TestDialog : public Dialog {
  public:
    // The controls exist only after Create; until then Item throws.
    TestDialog() : Dialog(TestTemplate()) {}

    // UpdateData(true) copies these four controls into the members, and UpdateData(false) copies
    // the members back. For the list the value is the text of the selected entry, and for the
    // address field it is its dotted text.
    void DoDataExchange(DataExchange& dx) override {
        DDX_Text(dx, kEdit, edit);
        DDX_Text(dx, kList, listText);
        DDX_Text(dx, kAddress, address);
        DDX_Text(dx, kLabelText, label);
    }
    // "init" is recorded before the base runs, so the list shows the handler was entered even if
    // onInit acts.
    bool OnInitDialog() override {
        ran.push_back("init");
        Dialog::OnInitDialog();
        if (onInit) {
            onInit();
        }
        return true;
    }
    // Going by the tests, kIdOk and kIdCancel do not arrive here: Cancel runs OnCancel instead,
    // and OK saves the data and ends the dialog.
    bool OnCommand(int id) override {
        ran.push_back("command " + std::to_string(id));
        if (onCommand) {
            onCommand(id);
        }
        return true;
    }
    // Only command 16 is handled here. Any other returns false and gets the model's own handling;
    // for the close command that ends in OnCancel, as the window-menu test expects.
    bool OnSysCommand(int command) override {
        ran.push_back("sys " + std::to_string(command));
        return command == 16;
    }
    // The base ends the dialog with kIdCancel.
    void OnCancel() override {
        ran.push_back("cancel");
        Dialog::OnCancel();
    }
    // Only records, so tests can count how many times the dialog was destroyed.
    void OnDestroy() override { ran.push_back("destroy"); }

    std::string edit;
    std::string listText;
    std::string address;
    std::string label;
    std::vector<std::string> ran;
    // Hooks that let a test act from inside a handler while the dialog is busy.
    std::function<void()> onInit;
    std::function<void(int)> onCommand;
};

// An operator with canned answers that records what it was asked.
class CannedOperator : public Operator {
  public:
    // Records the caption, the text, whether an owner was given and whether the buttons were
    // yes/no, then gives the canned answer, kAnswerYes unless a test changes it.
    int MessageBox(const Dialog* owner, std::string_view text, std::string_view caption,
                   MessageButtons buttons) override {
        asked.push_back(std::string(caption) + ": " + std::string(text) +
                        (owner ? " [owned]" : " [no owner]") +
                        (buttons == MessageButtons::YesNo ? " [yes/no]" : ""));
        return answer;
    }
    // Records the filter and always declines, as if the user cancelled.
    std::optional<std::string> OpenFile(const Dialog*, const FileDialogRequest& request) override {
        asked.push_back("open " + request.filter);
        return std::nullopt;
    }
    // Initialises the dialog, sends the scripted commands in order and returns the result, or -1
    // if nothing ended the dialog. The model ignores commands sent after the dialog has ended.
    int RunModal(Dialog& dialog) override {
        dialog.Initialise();
        for (int id : script) {
            dialog.Command(id);
        }
        return dialog.Result().value_or(-1);
    }
    std::vector<std::string> asked;
    std::vector<int> script;
    int answer = kAnswerYes;
};

// The observer is attached only after Create, so every logged line comes from the test body.
class DialogModel : public testing::Test {
  protected:
    void SetUp() override {
        dialog.Create();
        dialog.SetObserver(&recorder);
    }
    TestDialog dialog;
    Recorder recorder;
};

TEST_F(DialogModel, ControlsComeFromTheTemplateWithTheirInitialStates) {
    ASSERT_EQ(dialog.Controls().size(), TestTemplate().controls.size());
    EXPECT_EQ(dialog.Caption(), "Test Dialog");
    EXPECT_EQ(dialog.Item(kEdit).Text(), "initial");
    EXPECT_FALSE(dialog.Item(kEdit).Enabled());
    EXPECT_TRUE(dialog.Item(kEdit).Visible());
    EXPECT_FALSE(dialog.Item(kHidden).Visible());
    EXPECT_TRUE(dialog.Item(kHidden).Enabled());
    EXPECT_EQ(dialog.Item(kList).Items(), (std::vector<std::string>{"b", "a", "c"}));
    // Sorting ignores case, so "C" comes after "b".
    EXPECT_EQ(dialog.Item(kSorted).Items(), (std::vector<std::string>{"a", "b", "C"}));
    EXPECT_EQ(dialog.Item(kList).CurSel(), -1);
    EXPECT_EQ(dialog.Item(kAddress).FilledFieldCount(), 0);
    EXPECT_EQ(dialog.Item(kProgress).RangeLow(), 0);
    EXPECT_EQ(dialog.Item(kProgress).RangeHigh(), 100);
    EXPECT_EQ(dialog.DefaultCommand(), kIdOk);
    EXPECT_TRUE(dialog.HasItem(kButton));
    // The label uses kIdStatic, which HasItem does not find.
    EXPECT_FALSE(dialog.HasItem(kIdStatic)) << "labels have no id to find them by";
    EXPECT_THROW(dialog.Item(4242), std::out_of_range);
    EXPECT_TRUE(recorder.log.empty()) << "making the controls tells nobody";
}

// A second Create rebuilds everything from the template: text, caption, window menu and the ended
// state.
TEST_F(DialogModel, CreatingAgainStartsFromTheTemplate) {
    dialog.Item(kEdit).SetText("changed");
    dialog.SetCaption("other");
    dialog.SystemMenu().Append(16, "&About");
    dialog.EndDialog(kIdOk);
    dialog.Create();
    EXPECT_EQ(dialog.Item(kEdit).Text(), "initial");
    EXPECT_EQ(dialog.Caption(), "Test Dialog");
    // The one entry left is the Close entry every window menu starts with.
    EXPECT_EQ(dialog.SystemMenu().Entries().size(), 1u);
    EXPECT_FALSE(dialog.Ended());
}

// Trace: the first SetText and Enable(true) on the disabled edit each log 1000, and the repeats
// log nothing. Show logs 1006, AddItem and the first SetCurSel log 1001, the first SetAddress logs
// 1003, and SetRange and the first SetPos each log 1004.
TEST_F(DialogModel, EveryChangeIsToldOnceAndNoChangeIsNotTold) {
    Control& edit = dialog.Item(kEdit);
    edit.SetText("x");
    edit.SetText("x");
    edit.Enable(true);
    edit.Enable(true);
    dialog.Item(kHidden).Show(true);
    dialog.Item(kList).AddItem("d");
    dialog.Item(kList).SetCurSel(3);
    dialog.Item(kList).SetCurSel(3);
    dialog.Item(kAddress).SetAddress(10, 0, 0, 1);
    dialog.Item(kAddress).SetAddress(10, 0, 0, 1);
    dialog.Item(kProgress).SetRange(0, 50);
    dialog.Item(kProgress).SetPos(20);
    dialog.Item(kProgress).SetPos(20);
    dialog.SetCaption("New");
    dialog.SystemMenu().AppendSeparator();
    dialog.EndDialog(kIdCancel);
    std::vector<std::string> expected = {"control 1000", "control 1000", "control 1006",
                                         "control 1001", "control 1001", "control 1003",
                                         "control 1004", "control 1004", "caption New",
                                         "menu",         "ended 2"};
    EXPECT_EQ(recorder.log, expected);
}

// Insertion ignores case and puts equal keys after the existing ones; the selection follows "b".
// Trace from a, b, C: "B2" goes to 2, "0" to 0, "c" to 5 after "C", "zz" to 6 and "A" to 2 after
// "a".
TEST_F(DialogModel, SortedListsInsertInOrderAndKeepTheSelectedEntry) {
    Control& list = dialog.Item(kSorted); // a, b, C
    list.SetCurSel(1);
    struct Case {
        const char* text;
        int index;
    };
    for (const Case& c : {Case{"B2", 2}, Case{"0", 0}, Case{"c", 5}, Case{"zz", 6}, Case{"A", 2}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(list.AddItem(c.text), c.index);
        EXPECT_EQ(list.SelectedText(), "b");
    }
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"0", "a", "A", "b", "B2", "C", "c", "zz"}));
    // An unsorted list appends.
    EXPECT_EQ(dialog.Item(kList).AddItem("a0"), 3);
    // Index 8 is past the last of the eight entries, so the selection is cleared.
    list.SetCurSel(8);
    EXPECT_EQ(list.CurSel(), -1);
    EXPECT_EQ(list.SelectedText(), "");
    list.SetCurSel(0);
    // Emptying the list also clears its selection.
    list.ResetContent();
    EXPECT_EQ(list.ItemCount(), 0);
    EXPECT_EQ(list.CurSel(), -1);
}

// Matching ignores case: "BANK" selects "Bank", and "Ba" is only a prefix of "Bank". No match, or
// empty text, returns false.
TEST_F(DialogModel, ListSelectionByText) {
    Control& list = dialog.Item(kList); // b, a, c
    list.AddItem("Bank");
    EXPECT_TRUE(list.SelectText("BANK"));
    EXPECT_EQ(list.CurSel(), 3) << "an exact match wins over a prefix";
    EXPECT_TRUE(list.SelectText("Ba"));
    EXPECT_EQ(list.CurSel(), 3);
    EXPECT_FALSE(list.SelectText("x"));
    EXPECT_FALSE(list.SelectText(""));
    EXPECT_EQ(list.CurSel(), 3) << "no match leaves the selection";
}

// Empty fields are allowed and do not count as filled, and up to three digits are read with
// leading zeros dropped. A value over 255, a count of fields other than four, a non-digit, a sign,
// four digits, empty text or a leading space are refused, and a refusal keeps the previous
// address, here 7.0.255.1.
TEST_F(DialogModel, AddressTextRoundTripsAndRefusesWhatIsNoAddress) {
    Control& field = dialog.Item(kAddress);
    struct Case {
        const char* text;
        bool accepted;
        const char* shown; // AddressText afterwards
        int filled;
    };
    const Case cases[] = {
        {"192.168.1.250", true, "192.168.1.250", 4},
        {"10..0.1", true, "10..0.1", 3},
        {"...", true, "...", 0},
        {"007.0.255.1", true, "7.0.255.1", 4},
        {"1.2.3.256", false, "7.0.255.1", 4},
        {"1.2.3", false, "7.0.255.1", 4},
        {"1.2.3.4.5", false, "7.0.255.1", 4},
        {"1.2.3.x", false, "7.0.255.1", 4},
        {"1.2.3.-1", false, "7.0.255.1", 4},
        {"1.2.3.0001", false, "7.0.255.1", 4},
        {"", false, "7.0.255.1", 4},
        {" 1.2.3.4", false, "7.0.255.1", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(field.SetAddressText(c.text), c.accepted);
        EXPECT_EQ(field.AddressText(), c.shown);
        EXPECT_EQ(field.Text(), c.shown) << "the text of an address field is its address";
        EXPECT_EQ(field.FilledFieldCount(), c.filled);
    }
    // A field with no value shows as nothing between its dots.
    field.SetAddress(IpFields{1, std::nullopt, 3, std::nullopt});
    EXPECT_EQ(field.AddressText(), "1..3.");
    // SetText on an address field is read as address text.
    field.SetText("4.3.2.1");
    EXPECT_EQ(field.AddressText(), "4.3.2.1");
    field.ClearAddress();
    EXPECT_EQ(field.FilledFieldCount(), 0);
}

// The caption of an address field in the template becomes its starting address; controls[3] is
// kAddress.
TEST_F(DialogModel, AddressFromTheTemplateCaption) {
    DialogTemplate t = TestTemplate();
    t.controls[3].caption = "127.0.0.1";
    Dialog other(t);
    other.Create();
    EXPECT_EQ(other.Item(kAddress).AddressText(), "127.0.0.1");
}

// SetPos returns the previous position and clamps to the range: 150 becomes 100 and returns 0, and
// -5 becomes 0 and returns 100. SetRange(10, 40) pulls 80 down to 40.
TEST_F(DialogModel, ProgressStaysWithinItsRange) {
    Control& bar = dialog.Item(kProgress);
    EXPECT_EQ(bar.SetPos(150), 0);
    EXPECT_EQ(bar.Pos(), 100);
    EXPECT_EQ(bar.SetPos(-5), 100);
    EXPECT_EQ(bar.Pos(), 0);
    bar.SetPos(80);
    bar.SetRange(10, 40);
    EXPECT_EQ(bar.Pos(), 40) << "a new range holds the position too";
    bar.SetPos(5);
    EXPECT_EQ(bar.Pos(), 10);
}

// Index 1 of the unsorted b, a, c is "a". Writing back selects "c" by its text and sets the
// label's text to empty.
TEST_F(DialogModel, DataExchangeBothWays) {
    dialog.Item(kList).SetCurSel(1);
    dialog.Item(kAddress).SetAddressText("10.1..4");
    dialog.Item(kLabelText).SetText("label");
    ASSERT_TRUE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.edit, "initial");
    EXPECT_EQ(dialog.listText, "a");
    EXPECT_EQ(dialog.address, "10.1..4");
    EXPECT_EQ(dialog.label, "label");

    dialog.edit = "path/to/file.hex";
    dialog.listText = "c";
    dialog.address = "1.2.3.4";
    dialog.label = "";
    ASSERT_TRUE(dialog.UpdateData(false));
    EXPECT_EQ(dialog.Item(kEdit).Text(), "path/to/file.hex");
    EXPECT_EQ(dialog.Item(kList).SelectedText(), "c");
    EXPECT_EQ(dialog.Item(kAddress).AddressText(), "1.2.3.4");
    EXPECT_EQ(dialog.Item(kLabelText).Text(), "");
}

// OK saves the controls into the members before ending, and the result is kIdOk.
TEST_F(DialogModel, OkSavesTheControlsThenEndsWithOk) {
    dialog.Item(kEdit).SetText("typed");
    dialog.Command(kIdOk);
    EXPECT_EQ(dialog.edit, "typed");
    EXPECT_EQ(dialog.Result(), kIdOk);
    EXPECT_EQ(recorder.log.back(), "ended 1");
}

TEST_F(DialogModel, CommandsGoToTheirHandlers) {
    dialog.Command(kButton);
    dialog.Command(kIdCancel);
    EXPECT_EQ(dialog.ran, (std::vector<std::string>{"command 1005", "cancel"}));
    EXPECT_EQ(dialog.Result(), kIdCancel);
    dialog.Command(kButton);
    // The ended dialog drops the command before any handler runs.
    EXPECT_EQ(dialog.ran.size(), 2u) << "an ended dialog takes no more commands";
}

// While a handler runs, the dialog and Dialog::AnyBusy report busy. The nested command, Cancel and
// the close command are all dropped, so only the outer command is recorded and the dialog stays
// open.
TEST_F(DialogModel, ACommandDuringAHandlerIsDiscarded) {
    bool busyInside = false;
    bool anyBusyInside = false;
    dialog.onCommand = [&](int id) {
        if (id != kButton) {
            return;
        }
        busyInside = dialog.Busy();
        anyBusyInside = Dialog::AnyBusy();
        dialog.Command(kButton + 1);
        dialog.Command(kIdCancel);
        dialog.SysCommand(kSysCommandClose);
    };
    dialog.Command(kButton);
    EXPECT_TRUE(busyInside);
    EXPECT_TRUE(anyBusyInside);
    EXPECT_FALSE(dialog.Busy());
    EXPECT_FALSE(Dialog::AnyBusy());
    EXPECT_EQ(dialog.ran, (std::vector<std::string>{"command 1005"}));
    EXPECT_FALSE(dialog.Ended());
}

// The exception passes through Command, but the busy state is cleared on the way out.
TEST_F(DialogModel, AHandlerThatThrowsLeavesTheDialogIdle) {
    dialog.onCommand = [](int) { throw std::runtime_error("boom"); };
    EXPECT_THROW(dialog.Command(kButton), std::runtime_error);
    EXPECT_FALSE(dialog.Busy());
    EXPECT_FALSE(Dialog::AnyBusy());
}

// Initialise also counts as busy, so a command sent from OnInitDialog is dropped.
TEST_F(DialogModel, CommandsDuringInitialisationAreDiscarded) {
    dialog.onInit = [&] {
        EXPECT_TRUE(dialog.Busy());
        dialog.Command(kButton);
    };
    dialog.Initialise();
    EXPECT_EQ(dialog.ran, (std::vector<std::string>{"init"}));
}

// The menu starts with a single Close entry, and each append notifies the observer once.
TEST_F(DialogModel, WindowMenuStartsWithCloseAndTakesWhatTheDialogAppends) {
    ASSERT_TRUE(dialog.HasSystemMenu());
    dialog.SystemMenu().AppendSeparator();
    dialog.SystemMenu().Append(16, "&About Test...");
    const auto& entries = dialog.SystemMenu().Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].command, kSysCommandClose);
    EXPECT_EQ(entries[0].text, "&Close");
    EXPECT_TRUE(entries[1].separator);
    EXPECT_EQ(entries[2].command, 16);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"menu", "menu"}));

    dialog.SysCommand(16);
    EXPECT_FALSE(dialog.Ended()) << "handled by the dialog";
    dialog.SysCommand(kSysCommandClose);
    // "sys 61536" is the close command, which OnSysCommand leaves unhandled and which then ends
    // the dialog through OnCancel.
    EXPECT_EQ(dialog.ran, (std::vector<std::string>{"sys 16", "sys 61536", "cancel"}));
    EXPECT_EQ(dialog.Result(), kIdCancel);

    // Without kDialogSysMenu the dialog has no window menu and no entries at all.
    DialogTemplate bare = TestTemplate();
    bare.style = kDialogModalFrame | kDialogCaption;
    Dialog noMenu(bare);
    noMenu.Create();
    EXPECT_FALSE(noMenu.HasSystemMenu());
    EXPECT_TRUE(noMenu.SystemMenu().Entries().empty());
}

// Makes Go, controls[8], the default push button instead of OK, and DefaultCommand follows it.
TEST_F(DialogModel, TheDefaultButtonGivesEntersCommand) {
    DialogTemplate t = TestTemplate();
    t.controls[0].kind = ControlKind::PushButton;
    t.controls[8].kind = ControlKind::DefaultPushButton;
    Dialog other(t);
    other.Create();
    EXPECT_EQ(other.DefaultCommand(), kButton);
}

// With no operator, boxes are written to stderr with the caption in brackets; the default caption
// is the program name, "dialog_tests" here. An OK box answers OK, a yes/no box answers No, and
// DoModal runs init, then cancel, then destroy, and returns kIdCancel.
TEST(DialogOperator, WithoutAnOperatorBoxesAnswerOkOrNoAndSubDialogsCancel) {
    ASSERT_EQ(CurrentOperator(), nullptr);
    TestDialog dialog;
    dialog.Create();
    testing::internal::CaptureStderr();
    EXPECT_EQ(dialog.MessageBox("Done"), kAnswerOk);
    EXPECT_EQ(dialog.MessageBox("Sure?", "Question", MessageButtons::YesNo), kAnswerNo);
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("[dialog_tests] Done"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[Question] Sure?"), std::string::npos) << shown;

    TestDialog sub;
    EXPECT_EQ(sub.DoModal(), kIdCancel);
    EXPECT_EQ(sub.ran, (std::vector<std::string>{"init", "cancel", "destroy"}));
}

// While a ScopedOperator is active, owned and ownerless boxes and modal runs all go to the
// operator. The program name is global, so it is set back before the scope ends.
TEST(DialogOperator, TheOperatorAnswersBoxesRunsSubDialogsAndTakesOwnerlessBoxes) {
    CannedOperator op;
    {
        ScopedOperator scoped(op);
        Dialog::SetProgramName("pagewright");
        TestDialog dialog;
        dialog.Create();
        EXPECT_EQ(dialog.MessageBox("Question?", {}, MessageButtons::YesNo), kAnswerYes);
        // A box from platform/messagebox.h reaches the operator with no owner and returns the
        // canned answer, even for MB_OK.
        EXPECT_EQ(::MessageBox(nullptr, "Timeout", "Error", MB_OK), kAnswerYes);

        op.script = {kButton, kIdOk, kButton};
        TestDialog sub;
        EXPECT_THROW(sub.Item(kEdit), std::out_of_range) << "no controls before Create";
        // The second kButton comes after OK has ended the dialog, so it is never run.
        EXPECT_EQ(sub.DoModal(), kIdOk);
        EXPECT_EQ(sub.ran, (std::vector<std::string>{"init", "command 1005", "destroy"}));
        // Destroy after DoModal does nothing more, because DoModal has already destroyed the
        // dialog.
        sub.Destroy();
        EXPECT_EQ(sub.ran.size(), 3u) << "destroyed once";
        Dialog::SetProgramName("dialog_tests");
    }
    EXPECT_EQ(op.asked, (std::vector<std::string>{"pagewright: Question? [owned] [yes/no]",
                                                  "Error: Timeout [no owner]"}));
    EXPECT_EQ(CurrentOperator(), nullptr);
    testing::internal::CaptureStderr();
    // Once the scope ends the operator is gone, and the platform's own presenter answers No to a
    // yes/no box.
    EXPECT_EQ(::MessageBox(nullptr, "Later", "Error", MB_YESNO), IDNO)
        << "the platform's presenter is back";
    testing::internal::GetCapturedStderr();
}

} // namespace
