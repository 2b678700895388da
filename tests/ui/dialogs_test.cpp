// The three windows as their templates make them (ids, kinds, captions,
// rectangles, styles, tab order), the bank dialog, the About box and the
// window menu.
#include "ui_fixture.h"

#include "ui/about_box.h"
#include "ui/resource.h"
#include "ui/select_bank.h"
#include "ui/templates.h"

namespace ui_test {
namespace {

using pw::ui::ControlKind;
using pw::ui::DialogRect;
using pw::ui::DialogTemplate;
using Strings = std::vector<std::string>;

// Short names for the style bits used in the expected control tables below.
constexpr uint32_t kTab = pw::ui::kStyleTabStop;
constexpr uint32_t kOff = pw::ui::kStyleDisabled;
constexpr uint32_t kHidden = pw::ui::kStyleHidden;

struct Expected {
    // Control id, or kIdStatic for a control that has no id of its own.
    int id;
    ControlKind kind;
    std::string caption;
    DialogRect rect;
    uint32_t style;
};

// Every control of TMPL, found by id or (for controls without one) by caption
// and kind, has exactly the expected kind, caption, rectangle and style, and
// the template has no other control.
void ExpectControls(const DialogTemplate& tmpl, const std::vector<Expected>& expected) {
    // Sizes are compared first, so an extra control in the template fails even when every expected
    // one is found.
    EXPECT_EQ(tmpl.controls.size(), expected.size());
    for (const Expected& e : expected) {
        SCOPED_TRACE(std::to_string(e.id) + " \"" + e.caption + "\"");
        const auto found = std::find_if(
            tmpl.controls.begin(), tmpl.controls.end(), [&](const pw::ui::ControlTemplate& c) {
                // A control with its own id is matched by id alone. kIdStatic is shared by many
                // controls, so those must also match on kind and caption.
                return e.id != pw::ui::kIdStatic
                           ? c.id == e.id
                           : c.id == e.id && c.kind == e.kind && c.caption == e.caption;
            });
        // An ASSERT in a void helper returns from ExpectControls, so the controls listed after a
        // missing one go unchecked.
        ASSERT_NE(found, tmpl.controls.end());
        EXPECT_EQ(found->kind, e.kind);
        // Static text that has an id of its own is exempt from the caption check. Every other
        // control's caption must match exactly.
        if (e.id == pw::ui::kIdStatic || e.kind != ControlKind::StaticText) {
            EXPECT_EQ(found->caption, e.caption);
        }
        EXPECT_EQ(found->rect, e.rect);
        EXPECT_EQ(found->style, e.style);
    }
}

struct Frame {
    int id;
    std::string caption;
    int width;
    int height;
    std::string fontName;
    int fontPointSize;
    uint32_t style;
};

void ExpectFrame(const DialogTemplate& t, const Frame& f) {
    EXPECT_EQ(t.id, f.id);
    EXPECT_EQ(t.caption, f.caption);
    EXPECT_EQ(t.width, f.width);
    EXPECT_EQ(t.height, f.height);
    EXPECT_EQ(t.fontName, f.fontName);
    EXPECT_EQ(t.fontPointSize, f.fontPointSize);
    EXPECT_EQ(t.style, f.style);
}

// Frame style of every template here. The main window adds the application-window bit.
constexpr uint32_t kStandardDialog =
    pw::ui::kDialogModalFrame | pw::ui::kDialogCaption | pw::ui::kDialogSysMenu;

// The ids of the controls that take the focus, in template order.
std::vector<int> TabOrder(const DialogTemplate& tmpl) {
    std::vector<int> ids;
    for (const auto& c : tmpl.controls) {
        // Only controls with the tab-stop bit count, kept in their template order.
        if (c.style & kTab) {
            ids.push_back(c.id);
        }
    }
    return ids;
}

TEST(Templates, MainDialog) {
    const DialogTemplate& t = pw::ProgrammerDialogTemplate();
    ExpectFrame(t, {102, "Velora Release Programmer [Ethernet] v1.03", 179, 203, "MS Sans Serif",
                    10, kStandardDialog | pw::ui::kDialogAppWindow});
    using K = ControlKind;
    const int none = pw::ui::kIdStatic;
    // ExpectControls finds controls by id wherever they sit, so this table's order is not the
    // template's. TabOrder below checks the order.
    ExpectControls(
        t,
        {
            {none, K::GroupBox, "Set To Bootload Mode", {4, 5, 170, 38}, 0},
            {none, K::StaticText, "Device IP Address:", {10, 14, 68, 10}, 0},
            {1052, K::IpAddress, "", {9, 25, 104, 12}, kTab},
            {1027, K::PushButton, "Set", {118, 24, 50, 14}, kTab},
            {none, K::GroupBox, "Bootloader Connection", {4, 46, 170, 39}, 0},
            {none, K::StaticText, "IP Address: (Fixed)", {10, 55, 129, 10}, 0},
            {1053,
             K::IpAddress,
             "",
             {9, 66, 104, 12},
             kTab | kOff | pw::ui::kStyleSunken | pw::ui::kStyleReadOnly},
            {1020, K::PushButton, "Open", {118, 65, 50, 14}, kTab | kOff},
            {1018, K::DropDownList, "", {123, 40, 47, 135}, kTab | pw::ui::kStyleSort | kHidden},
            {none, K::StaticText, "Number of serial ports detected:", {121, 52, 13, 10}, kHidden},
            {1037, K::StaticText, "", {145, 51, 12, 10}, kHidden},
            {none, K::GroupBox, "Select Hex File", {4, 86, 170, 60}, 0},
            {none, K::StaticText, "Bank:", {10, 97, 21, 9}, 0},
            {1054, K::StaticText, "", {34, 97, 125, 9}, 0},
            {1022,
             K::Edit,
             "",
             {9, 110, 104, 13},
             kTab | pw::ui::kStyleBorder | pw::ui::kStyleAutoHScroll | kOff},
            {1023, K::PushButton, "Browse...", {118, 109, 50, 14}, kTab | kOff},
            {1028, K::ProgressBar, "", {9, 129, 103, 11}, pw::ui::kStyleBorder},
            {none, K::StaticText, "Load Progress", {119, 129, 49, 11}, 0},
            {none, K::GroupBox, "Download", {4, 148, 170, 32}, 0},
            {1026, K::ProgressBar, "", {9, 162, 103, 11}, pw::ui::kStyleBorder},
            {1024, K::PushButton, "Download", {118, 160, 50, 14}, kTab | kOff},
            {1007, K::PushButton, "Reset Device", {59, 184, 54, 14}, kTab | kOff},
            {pw::ui::kIdOk, K::DefaultPushButton, "Exit", {118, 184, 50, 14}, kTab},
        });
    // Exit, Reset Device, the device list, Open, the file path, Browse...,
    // Download, the device address, Set, the fixed link address.
    EXPECT_EQ(TabOrder(t), (std::vector<int>{pw::ui::kIdOk, 1007, 1018, 1020, 1022, 1023, 1024,
                                             1052, 1027, 1053}));
}

// The check fails if a field is missing its label or if the label sits anywhere other than
// directly before it.
TEST(Templates, EveryFieldFollowsItsLabel) {
    // The view names a field after the label just before it.
    const auto& controls = pw::ProgrammerDialogTemplate().controls;
    for (const auto& [label, id] :
         {std::pair<std::string, int>{"Device IP Address:", 1052}, {"IP Address: (Fixed)", 1053}}) {
        const auto field = std::find_if(controls.begin(), controls.end(),
                                        [id = id](const auto& c) { return c.id == id; });
        // A field at the very start would have no preceding control, and std::prev would be
        // invalid.
        ASSERT_NE(field, controls.begin());
        EXPECT_EQ(std::prev(field)->caption, label);
    }
}

TEST(Templates, SelectBank) {
    const DialogTemplate& t = pw::SelectBankTemplate();
    ExpectFrame(t, {130, "Select Flash Bank", 135, 51, "MS Shell Dlg", 8, kStandardDialog});
    using K = ControlKind;
    ExpectControls(
        t, {
               {pw::ui::kIdStatic, K::StaticText, "Bank#", {7, 9, 29, 11}, pw::ui::kStyleRight},
               {1053, K::DropDownList, "", {41, 7, 87, 67}, kTab | kOff},
               {pw::ui::kIdOk, K::DefaultPushButton, "OK", {7, 30, 50, 14}, kTab},
               {pw::ui::kIdCancel, K::PushButton, "Cancel", {78, 30, 50, 14}, kTab},
           });
    // Relies on the bank list being the second control in the template. It offers "None" followed
    // by four banks.
    EXPECT_EQ(t.controls[1].items, (Strings{"None", "B00", "B01", "B02", "B03"}));
    // The bank list takes the focus first, then OK, then Cancel.
    EXPECT_EQ(TabOrder(t), (std::vector<int>{1053, pw::ui::kIdOk, pw::ui::kIdCancel}));
}

TEST(Templates, AboutBox) {
    const DialogTemplate& t = pw::AboutBoxTemplate();
    ExpectFrame(t,
                {100, "About Kestrel Bootloader", 194, 61, "MS Sans Serif", 10, kStandardDialog});
    // Beyond control 1045 and OK, the About box controls are checked by position, so reordering
    // the template breaks these indexes.
    ASSERT_EQ(t.controls.size(), 5u);
    EXPECT_EQ(t.controls[0].kind, ControlKind::Icon);
    EXPECT_EQ(t.controls[0].rect.x, 10);
    EXPECT_EQ(t.controls[0].rect.y, 13);
    EXPECT_EQ(t.controls[1].id, 1045);
    EXPECT_EQ(t.controls[1].rect, (DialogRect{44, 13, 119, 8}));
    EXPECT_EQ(t.controls[1].style, pw::ui::kStyleNoPrefix);
    EXPECT_EQ(t.controls[2].rect.x, 44);
    EXPECT_EQ(t.controls[2].rect.y, 28);
    EXPECT_EQ(t.controls[3].rect.x, 44);
    EXPECT_EQ(t.controls[3].rect.y, 42);
    EXPECT_EQ(t.controls[4].id, pw::ui::kIdOk);
    EXPECT_EQ(t.controls[4].kind, ControlKind::DefaultPushButton);
    EXPECT_EQ(t.controls[4].rect, (DialogRect{145, 37, 39, 14}));
    // Our own maker and description lines; no web address of anyone.
    for (const auto& c : t.controls) {
        EXPECT_EQ(c.caption.find("http"), std::string::npos) << c.caption;
        EXPECT_EQ(c.caption.find("www"), std::string::npos) << c.caption;
    }
}

// The bank dialog shows the bank it was given; OK returns it as a bank
// number with its text, Cancel keeps what the caller set.
struct BankCase {
    const char* name;
    // List index selected before DoModal: 0 is "None" and 3 is "B02".
    int selection;
    int command;
    const char* shown;
    int result;
    // Value of selection after the dialog. On OK it is the list index minus one, so "B02" at index
    // 3 gives 2 and "None" gives -1. On Cancel it is left as set.
    int selectionAfter;
    // Bank text after the dialog: the chosen entry on OK, empty on Cancel.
    const char* textAfter;
    friend void PrintTo(const BankCase& c, std::ostream* os) { *os << c.name; }
};

class BankDialog : public ::testing::TestWithParam<BankCase> {};

// The scripted operator answers the modal "Select Flash Bank" with c.command. Before that it
// checks that the list shows the given selection and is disabled.
TEST_P(BankDialog, ConfirmsTheBank) {
    const BankCase& c = GetParam();
    testutil::ScriptedOperator op;
    op.ExpectDialog("Select Flash Bank", c.command, [&](pw::ui::Dialog& d) {
        const pw::ui::Control& list = d.Item(pw::kIdBankList);
        EXPECT_EQ(list.SelectedText(), c.shown);
        EXPECT_FALSE(list.Enabled());
        EXPECT_EQ(list.Items(), (Strings{"None", "B00", "B01", "B02", "B03"}));
    });
    pw::CSelectBank bank;
    bank.selection = c.selection;
    EXPECT_EQ(bank.DoModal(), c.result);
    EXPECT_EQ(bank.selection, c.selectionAfter);
    EXPECT_EQ(bank.bankText, c.textAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, BankDialog,
    ::testing::Values(BankCase{"B02Ok", 3, pw::ui::kIdOk, "B02", pw::ui::kIdOk, 2, "B02"},
                      BankCase{"NoneOk", 0, pw::ui::kIdOk, "None", pw::ui::kIdOk, -1, "None"},
                      BankCase{"B03Ok", 4, pw::ui::kIdOk, "B03", pw::ui::kIdOk, 3, "B03"},
                      BankCase{"B02Cancel", 3, pw::ui::kIdCancel, "B02", pw::ui::kIdCancel, 3, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The window menu keeps Close and gains exactly two entries: a separator and the About entry with
// command 16.
TEST_F(MainDialogTest, WindowMenuGainsOneSeparatorAndTheAboutEntry) {
    Start();
    const auto& entries = dialog.SystemMenu().Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].command, pw::ui::kSysCommandClose);
    EXPECT_TRUE(entries[1].separator);
    EXPECT_FALSE(entries[2].separator);
    EXPECT_EQ(entries[2].command, 16);
    EXPECT_EQ(entries[2].text, "&About Quillet...");
}

TEST_F(MainDialogTest, TheAboutEntryShowsTheAboutBox) {
    Start();
    // The low four bits of a window-menu command are the platform's.
    for (const int command : {16, 16 | 0x3}) {
        SCOPED_TRACE(command);
        op.ExpectDialog("About Kestrel Bootloader", pw::ui::kIdOk, [](pw::ui::Dialog& about) {
            EXPECT_EQ(about.Item(pw::kIdVersionText).Text(), "pagewright Ver. 0.3.0.0");
            EXPECT_EQ(static_cast<pw::CAboutBox&>(about).versionText, "pagewright Ver. 0.3.0.0");
        });
        // Each pass expects exactly one About box, answered with OK. The main dialog stays open
        // and makes no link call.
        dialog.SysCommand(command);
        op.Verify();
    }
    EXPECT_FALSE(dialog.Ended());
    EXPECT_TRUE(link.Calls().empty());
}

TEST_F(MainDialogTest, OtherWindowMenuCommandsShowNoAboutBox) {
    Start();
    // 32 differs from 16 outside the low four bits, so no dialog is expected and op.Verify would
    // report one that appeared.
    dialog.SysCommand(32);
    op.Verify();
    EXPECT_FALSE(dialog.Ended());
}

// Enter sends the default command, which is Exit, so with the flag set the Exit guard message
// appears and the dialog does not end.
TEST_F(MainDialogTest, EnterRunsExit) {
    Start();
    EXPECT_EQ(dialog.DefaultCommand(), pw::kIdExit);
    pw::awaitingB02 = pw::kAwaitingB02;
    op.ExpectMessage("Download B02 firmware before exiting!");
    dialog.Command(dialog.DefaultCommand());
    op.Verify();
    EXPECT_FALSE(dialog.Ended());
}

} // namespace
} // namespace ui_test
