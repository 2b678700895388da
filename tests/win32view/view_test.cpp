// The Win32 view under Wine, on an X display of its own: the programmer's
// dialogs made from their templates (ids, classes, positions and sizes,
// styles, font, tab order), model and controls kept equal both ways, commands
// one handler at a time, input dropped while a handler runs, the system menu,
// the icons and resources, the system's boxes owned and captioned as asked.
#include "win32view/dialog_window.h"
#include "win32view/win32view.h"

#include "debug_lines.h"
#include "platform/kernel.h"
#include "platform/wide_text.h"
#include "ui/about_box.h"
#include "ui/programmer_dialog.h"
#include "ui/resource.h"
#include "ui/select_bank.h"
#include "ui/templates.h"
#include "version_info.h"

#include <commctrl.h>
#include <dlgs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace pw;
using pw::win32view::DialogWindow;

namespace {

// The tests' bootloader address (never the fixed 192.168.1.250).
const Ipv4Address kTestBootloader = {127, 73, 0, 1};

// SetUp runs once before any test. It registers the common control classes that the templates use
// (the IP address and progress controls), loads the program icon, and sets the program name that
// the box test expects as the dialog's box caption.
class ViewEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        win32view::RegisterCommonControls();
        ASSERT_TRUE(win32view::SetProgramIcon(kIdrMainFrame)) << "no icon resource 128";
        ui::Dialog::SetProgramName("pagewright");
    }
};
// The pointer is kept only so that the registration runs during static initialisation; gtest owns
// the environment and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ViewEnvironment);

// Class names longer than 63 characters would be cut off, which is enough for the control classes
// that the tests compare.
std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The text comes from the window as UTF-16 and is turned into UTF-8, so it can be compared with
// the UTF-8 strings of the templates and the model.
std::string TextOf(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return Utf8FromWide(text);
}

// Both helpers read the style bits from the window itself, after the system has added or removed
// any bits of its own.
DWORD StyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)); }
DWORD ExStyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)); }

// A rectangle of the template in the dialog's pixels, its place and its size
// each mapped as the dialog manager maps them.
RECT InPixels(HWND dialog, const ui::DialogRect& r) {
    // Width and height travel in right and bottom so that MapDialogRect maps the size separately
    // from the place, as the dialog manager does. With a horizontal base unit of 8, x 10 and width
    // 50 map to 20 and 100, so the right edge is 120; mapping x + width as one value could round
    // differently.
    RECT place{r.x, r.y, r.width, r.height};
    MapDialogRect(dialog, &place);
    return RECT{place.left, place.top, place.left + place.right, place.top + place.bottom};
}

// Where a control lies in its dialog's client area.
RECT PlaceOf(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    // Mapping the two corner points from screen coordinates to the parent's client coordinates
    // gives the control's place in its dialog.
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// A dialog of the model on a template, recording the commands it gets.
class Recorder : public ui::Dialog {
  public:
    // The template is passed straight to ui::Dialog, so any template can be shown without the
    // dialog's own handlers.
    explicit Recorder(const ui::DialogTemplate& t) : ui::Dialog(t) {}
    // Records every command, then runs during, if set, inside the handler; returning true marks
    // the command as handled.
    bool OnCommand(int id) override {
        commands.push_back(id);
        if (during) {
            during(id);
        }
        return true;
    }
    // Enter and the OK command are recorded as kIdOk; no base handler is called.
    void OnOK() override { commands.push_back(ui::kIdOk); }
    std::vector<int> commands;
    // Runs inside OnCommand, so the tests can act while a handler is busy or make it throw.
    std::function<void(int)> during;
};

// DIALOG's window made and initialised, not shown in a loop of its own.
std::unique_ptr<DialogWindow> Show(ui::Dialog& dialog) {
    // The model is created before the window, and the window reads its template and state from it;
    // the window has no owner.
    dialog.Create();
    auto window = std::make_unique<DialogWindow>(dialog);
    EXPECT_TRUE(window->CreateModeless(nullptr));
    return window;
}

// The next top-level dialog window captioned CAPTION (a box or one of ours),
// acted on by ACT once it shows, from a timer of the thread: the modal loop
// that shows it runs the timer. Polls every 50 ms, at most 400 times.
class WhenShown {
  public:
    WhenShown(std::wstring caption, std::function<void(HWND)> act)
        : caption_(std::move(caption)), act_(std::move(act)) {
        // The timer is a thread timer with no window, so its callback cannot carry this. The one
        // watcher in use is kept in pending_ instead, and making a new WhenShown replaces the one
        // watched before.
        pending_ = this;
        // WM_TIMER reaches the callback only when some message loop on this thread dispatches it;
        // here that loop is the modal loop of the box or dialog that is being waited for.
        timer_ = SetTimer(nullptr, 0, 50, Tick);
    }
    ~WhenShown() {
        KillTimer(nullptr, timer_);
        pending_ = nullptr;
    }
    bool Seen() const { return seen_; }

  private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        WhenShown* self = pending_;
        // Acts at most once, and gives up after 400 ticks, which at 50 ms is 20 seconds, so a box
        // that never appears cannot keep the callback running.
        if (self == nullptr || self->seen_ || ++self->ticks_ > 400) {
            return;
        }
        // Looks for a window of the system's dialog class with exactly this caption that is
        // already visible, and then hands it to act_ exactly once.
        HWND found = FindWindowW(L"#32770", self->caption_.c_str());
        if (found == nullptr || !IsWindowVisible(found)) {
            return;
        }
        self->seen_ = true;
        self->act_(found);
    }

    // A static pointer shared by all instances, cleared by the destructor.
    static inline WhenShown* pending_ = nullptr;
    std::wstring caption_;
    std::function<void(HWND)> act_;
    UINT_PTR timer_ = 0;
    int ticks_ = 0;
    bool seen_ = false;
};

// The text of a message box (its static text control).
std::string BoxText(HWND box) { return TextOf(GetDlgItem(box, 0xFFFF)); }

// --- templates

// What each control of a template must be: its id, its class, and its style
// bits among those the test looks at.
struct Expected {
    int id;
    // The class name is compared without regard to case, since the system may report it in a
    // different case than the template names it.
    const wchar_t* className;
    DWORD style;
    // framed accepts a WS_BORDER, a client edge or a static edge, because the system may draw a
    // template's border in any of these forms.
    bool framed = false; // a border of one kind or another
    DWORD exStyle = 0;   // WS_EX_CLIENTEDGE: sunken
};

// Short names for the state bits, so that the expected styles read as a row of on, tab stop and
// disabled.
constexpr DWORD kOn = WS_VISIBLE;
constexpr DWORD kTab = WS_TABSTOP;
constexpr DWORD kOff = WS_DISABLED;

// Style bits that tell a control's kind and its state.
DWORD KindBits(const std::wstring& className) {
    // For each class, only the bits that tell the control's kind are compared; every other class
    // has its window state bits compared and nothing else.
    if (lstrcmpiW(className.c_str(), L"Button") == 0) {
        return BS_TYPEMASK;
    }
    if (lstrcmpiW(className.c_str(), L"Static") == 0) {
        return SS_TYPEMASK | SS_NOPREFIX;
    }
    if (lstrcmpiW(className.c_str(), L"Edit") == 0) {
        return ES_AUTOHSCROLL | ES_READONLY;
    }
    if (lstrcmpiW(className.c_str(), L"ComboBox") == 0) {
        return CBS_DROPDOWNLIST | CBS_SORT;
    }
    return 0;
}

void ExpectControls(const DialogWindow& window, const std::vector<Expected>& expected) {
    const ui::DialogTemplate& tmpl = window.Model().Template();
    HWND dialog = window.Handle();
    // ASSERT ends the check when the counts differ, because the loop below indexes every list by
    // position.
    ASSERT_EQ(tmpl.controls.size(), expected.size());
    // Every control is a child of the dialog, in template order.
    std::vector<HWND> children;
    // Walks the dialog's children in z-order, which follows the order in which they were created;
    // the test requires that order to be the template order.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    ASSERT_EQ(children.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("control " + std::to_string(i) + " (" + tmpl.controls[i].caption + ")");
        HWND control = children[i];
        // The view's index of controls must give the same window as the child at that position.
        EXPECT_EQ(control, window.ControlAt(i));
        // A template id of -1 is stored in 16 bits, so GetDlgCtrlID returns 65535; narrowing that
        // to int16_t gives back -1 for comparison.
        EXPECT_EQ(static_cast<int>(static_cast<int16_t>(GetDlgCtrlID(control))), expected[i].id);
        EXPECT_EQ(lstrcmpiW(ClassOf(control).c_str(), expected[i].className), 0)
            << Utf8FromWide(ClassOf(control));
        // Only the state bits and the kind bits chosen for the class are compared, so any other
        // bits the system adds do not matter.
        const DWORD mask = WS_VISIBLE | WS_DISABLED | WS_TABSTOP | KindBits(expected[i].className);
        EXPECT_EQ(StyleOf(control) & mask, expected[i].style) << std::hex << StyleOf(control);
        // The system may draw a control's border as an edge of its own (an
        // edit field's as a client edge). A progress bar takes its border
        // over: it drops WS_BORDER and draws a static edge or its theme's
        // frame, which no style tells.
        const bool framed = (StyleOf(control) & WS_BORDER) ||
                            (ExStyleOf(control) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
        // Progress bars are left out of the border check, as the comment above explains.
        if (lstrcmpiW(expected[i].className, PROGRESS_CLASSW) != 0) {
            EXPECT_EQ(framed, expected[i].framed || expected[i].exStyle != 0);
        }
        // Of the extended styles, only the client edge is compared, and it must match exactly.
        EXPECT_EQ(ExStyleOf(control) & WS_EX_CLIENTEDGE, expected[i].exStyle);
        // Position and size: the template's dialog units, mapped as the
        // system maps them. A drop-down list's height is its list's; an icon
        // takes the icon's size.
        const RECT want = InPixels(dialog, tmpl.controls[i].rect);
        const RECT got = PlaceOf(control);
        EXPECT_EQ(got.left, want.left);
        EXPECT_EQ(got.top, want.top);
        // An icon control sizes itself to its icon, so only its place is compared.
        if (tmpl.controls[i].kind != ui::ControlKind::Icon) {
            EXPECT_EQ(got.right - got.left, want.right - want.left);
            if (tmpl.controls[i].kind != ui::ControlKind::DropDownList) {
                EXPECT_EQ(got.bottom - got.top, want.bottom - want.top);
            }
        }
        // Texts: what the template says (the icon shows the icon).
        if (tmpl.controls[i].kind == ui::ControlKind::Icon) {
            // The icon control must hold an icon, which STM_GETICON returns as a non-zero handle.
            EXPECT_NE(SendMessageW(control, STM_GETICON, 0, 0), 0);
        } else if (tmpl.controls[i].kind != ui::ControlKind::IpAddress &&
                   tmpl.controls[i].kind != ui::ControlKind::DropDownList) {
            // The text of an IP address control or a drop-down list is not compared, because
            // neither shows the template's caption as its window text.
            EXPECT_EQ(TextOf(control), tmpl.controls[i].caption);
        }
    }
}

LOGFONTW FontOf(HWND dialog) {
    LOGFONTW font{};
    // WM_GETFONT returns the font the dialog manager made from the template; GetObjectW copies its
    // description into LOGFONTW.
    auto handle = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    GetObjectW(handle, sizeof font, &font);
    return font;
}

int PointsToPixels(int points) {
    HDC screen = GetDC(nullptr);
    // MulDiv scales by the screen's vertical dots per inch and rounds to the nearest pixel: 8
    // points at 96 dpi is 8 × 96 / 72 = 10.67, which gives 11 pixels.
    const int pixels = MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    return pixels;
}

void ExpectFrame(const DialogWindow& window, bool appWindow) {
    const ui::DialogTemplate& tmpl = window.Model().Template();
    HWND dialog = window.Handle();
    EXPECT_EQ(TextOf(dialog), tmpl.caption);
    // All four frame bits must be set; any other style bits are ignored.
    EXPECT_EQ(StyleOf(dialog) & (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME),
              static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME));
    // Only the main dialog is expected to have its own taskbar button.
    EXPECT_EQ((ExStyleOf(dialog) & WS_EX_APPWINDOW) != 0, appWindow);
    RECT client{};
    GetClientRect(dialog, &client);
    // The whole dialog's size in dialog units, mapped to pixels, must equal the size of the client
    // area.
    const RECT want = InPixels(dialog, {0, 0, tmpl.width, tmpl.height});
    EXPECT_EQ(client.right, want.right);
    EXPECT_EQ(client.bottom, want.bottom);
    // The font the template names, at its size: not the system's shell font
    // in its place (DS_SHELLFONT is DS_SETFONT with DS_FIXEDSYS).
    EXPECT_EQ(StyleOf(dialog) & (DS_SETFONT | DS_FIXEDSYS), static_cast<DWORD>(DS_SETFONT));
    // The height is compared as an absolute value, because a negative lfHeight gives the character
    // height, which is the form in which a point size is stored.
    const LOGFONTW font = FontOf(dialog);
    EXPECT_EQ(Utf8FromWide(font.lfFaceName), tmpl.fontName);
    EXPECT_EQ(std::abs(font.lfHeight), PointsToPixels(tmpl.fontPointSize));
}

TEST(Win32ViewTemplates, MainDialogIsItsTemplate) {
    // The bare template under a Recorder, so that the frame and controls are checked without the
    // programmer dialog's own set-up changing their state.
    Recorder dialog(ProgrammerDialogTemplate());
    auto window = Show(dialog);
    ExpectFrame(*window, true);
    // The face name is also compared as a literal, not only with the template's own field.
    EXPECT_STREQ(FontOf(window->Handle()).lfFaceName, L"MS Sans Serif");
    const DWORD button = BS_PUSHBUTTON;
    // The drop-down list 1018 lacks kOn, so it starts hidden; the buttons with kOff start disabled
    // until the model enables them.
    ExpectControls(*window,
                   {
                       {1, L"Button", kOn | kTab | BS_DEFPUSHBUTTON},
                       {1007, L"Button", kOn | kTab | kOff | button},
                       {1018, L"ComboBox", kTab | CBS_DROPDOWNLIST | CBS_SORT},
                       {1020, L"Button", kOn | kTab | kOff | button},
                       // An edit field's border: the system draws it as a client edge.
                       {1022, L"Edit", kOn | kTab | kOff | ES_AUTOHSCROLL, true, WS_EX_CLIENTEDGE},
                       {1023, L"Button", kOn | kTab | kOff | button},
                       {1024, L"Button", kOn | kTab | kOff | button},
                       {-1, L"Button", kOn | BS_GROUPBOX},
                       {-1, L"Static", kOn | SS_LEFT},
                       {1052, L"SysIPAddress32", kOn | kTab},
                       {1027, L"Button", kOn | kTab | button},
                       {-1, L"Button", kOn | BS_GROUPBOX},
                       {-1, L"Static", kOn | SS_LEFT},
                       {1053, L"SysIPAddress32", kOn | kTab | kOff, true, WS_EX_CLIENTEDGE},
                       {-1, L"Static", SS_LEFT},
                       {1037, L"Static", SS_LEFT},
                       {-1, L"Button", kOn | BS_GROUPBOX},
                       {-1, L"Static", kOn | SS_LEFT},
                       {1054, L"Static", kOn | SS_LEFT},
                       {-1, L"Static", kOn | SS_LEFT},
                       {1028, L"msctls_progress32", kOn},
                       {-1, L"Button", kOn | BS_GROUPBOX},
                       {1026, L"msctls_progress32", kOn},
                   });
}

TEST(Win32ViewTemplates, BankDialogAndAboutBoxAreTheirTemplates) {
    {
        CSelectBank bank;
        // The selection is set before Show, so the list must come up with the caller's entry
        // already selected.
        bank.selection = 3;
        auto window = Show(bank);
        ExpectFrame(*window, false);
        ExpectControls(*window, {
                                    {-1, L"Static", kOn | SS_RIGHT},
                                    {1053, L"ComboBox", kOn | kTab | kOff | CBS_DROPDOWNLIST},
                                    {1, L"Button", kOn | kTab | BS_DEFPUSHBUTTON},
                                    {2, L"Button", kOn | kTab | BS_PUSHBUTTON},
                                });
        // The list as the template fills it, the caller's entry selected.
        HWND list = window->Control(1053);
        // The template fills the list with five entries; index 3 selected shows "B02".
        ASSERT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 5);
        EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), 3);
        EXPECT_EQ(TextOf(list), "B02");
    }
    {
        CAboutBox about;
        auto window = Show(about);
        ExpectFrame(*window, false);
        // Its version text is set by OnInitDialog, after the template's empty one.
        about.Item(kIdVersionText).SetText("");
        ExpectControls(*window, {
                                    {-1, L"Static", kOn | SS_ICON},
                                    {1045, L"Static", kOn | SS_LEFT | SS_NOPREFIX},
                                    {-1, L"Static", kOn | SS_LEFT},
                                    {-1, L"Static", kOn | SS_LEFT},
                                    {1, L"Button", kOn | kTab | BS_DEFPUSHBUTTON},
                                });
    }
}

TEST(Win32ViewTemplates, TabOrderIsTheTemplateOrder) {
    Recorder dialog(ProgrammerDialogTemplate());
    auto window = Show(dialog);
    HWND hwnd = window->Handle();
    std::vector<int> stops;
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (StyleOf(child) & WS_TABSTOP) {
            stops.push_back(GetDlgCtrlID(child));
        }
    }
    // Every tab stop in template order, including the hidden list and the disabled controls.
    EXPECT_EQ(stops, (std::vector<int>{1, 1007, 1018, 1020, 1022, 1023, 1024, 1052, 1027, 1053}));
    // Tab goes to the next stop that is enabled and shown, around the end.
    HWND exitButton = window->Control(1);
    // Tab skips the disabled 1007, the hidden 1018 and the disabled 1020 to 1024, reaching 1052;
    // after 1027 it skips the disabled 1053 and wraps round to Exit.
    EXPECT_EQ(GetNextDlgTabItem(hwnd, exitButton, FALSE), window->Control(1052));
    EXPECT_EQ(GetNextDlgTabItem(hwnd, window->Control(1052), FALSE), window->Control(1027));
    EXPECT_EQ(GetNextDlgTabItem(hwnd, window->Control(1027), FALSE), exitButton);
    // Once the model enables "Open", it takes its place.
    dialog.Item(1020).Enable(true);
    // 1020 comes before 1052 in template order, so it becomes the stop after Exit as soon as it is
    // enabled.
    EXPECT_EQ(GetNextDlgTabItem(hwnd, exitButton, FALSE), window->Control(1020));
}

// --- model and controls

TEST(Win32ViewModel, EveryModelChangeReachesItsControlAtOnce) {
    // Each case changes only the model and then reads the control straight away, with no messages
    // pumped in between, so every change has to reach its control synchronously.
    Recorder dialog(ProgrammerDialogTemplate());
    auto window = Show(dialog);
    // Looks up the control by its dialog id each time it is called, so each check reads the live
    // window.
    auto control = [&](int id) { return window->Control(id); };
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"a text", [&] { dialog.Item(1054).SetText("B02"); },
         [&] { EXPECT_EQ(TextOf(control(1054)), "B02"); }},
        {"a caption", [&] { dialog.Item(1020).SetText("Close"); },
         [&] { EXPECT_EQ(TextOf(control(1020)), "Close"); }},
        {"an edit field", [&] { dialog.Item(1022).SetText("C:\\fw\\a-B01.hex"); },
         [&] { EXPECT_EQ(TextOf(control(1022)), "C:\\fw\\a-B01.hex"); }},
        {"enabled", [&] { dialog.Item(1024).Enable(true); },
         [&] { EXPECT_TRUE(IsWindowEnabled(control(1024))); }},
        {"disabled", [&] { dialog.Item(1027).Enable(false); },
         [&] { EXPECT_FALSE(IsWindowEnabled(control(1027))); }},
        {"shown", [&] { dialog.Item(1018).Show(true); },
         [&] { EXPECT_TRUE(StyleOf(control(1018)) & WS_VISIBLE); }},
        {"hidden", [&] { dialog.Item(1054).Show(false); },
         [&] { EXPECT_FALSE(StyleOf(control(1054)) & WS_VISIBLE); }},
        {"a progress range and position",
         [&] {
             dialog.Item(1028).SetRange(0, 120);
             dialog.Item(1028).SetPos(48);
         },
         [&] {
             // PBM_GETRANGE with FALSE returns the upper limit of the range.
             EXPECT_EQ(SendMessageW(control(1028), PBM_GETRANGE, FALSE, 0), 120);
             EXPECT_EQ(SendMessageW(control(1028), PBM_GETPOS, 0, 0), 48);
         }},
        {"list entries, kept in the model's order, and a selection",
         [&] {
             // The model's list gets the entries in the order SN-0002, then SN-0001.
             dialog.Item(1018).AddItem("SN-0002");
             dialog.Item(1018).AddItem("SN-0001");
             dialog.Item(1018).SetCurSel(1);
         },
         [&] {
             ASSERT_EQ(SendMessageW(control(1018), CB_GETCOUNT, 0, 0), 2);
             wchar_t first[32] = {};
             SendMessageW(control(1018), CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
             // The first entry is compared with the model's first entry rather than a fixed
             // string, so the control must show the model's order, whatever that order is.
             EXPECT_EQ(Utf8FromWide(first), dialog.Item(1018).Items()[0]);
             EXPECT_EQ(SendMessageW(control(1018), CB_GETCURSEL, 0, 0), 1);
         }},
        {"a whole address", [&] { dialog.Item(1052).SetAddress(127, 73, 0, 9); },
         [&] {
             DWORD address = 0;
             // IPM_GETADDRESS returns the number of fields that are not blank: 4 for a whole
             // address.
             EXPECT_EQ(
                 SendMessageW(control(1052), IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)),
                 4);
             EXPECT_EQ(address, static_cast<DWORD>(MAKEIPADDRESS(127, 73, 0, 9)));
         }},
        {"an address with a blank field", [&] { dialog.Item(1052).SetAddressText("10..0.1"); },
         [&] {
             // The blank second field is std::nullopt, which keeps it apart from a field set to 0.
             const ui::IpFields want{10, std::nullopt, 0, 1};
             EXPECT_EQ(win32view::AddressFieldsOf(control(1052)), want);
         }},
        {"an address cleared", [&] { dialog.Item(1052).ClearAddress(); },
         [&] { EXPECT_TRUE(SendMessageW(control(1052), IPM_ISBLANK, 0, 0)); }},
        {"the dialog's caption", [&] { dialog.SetCaption("Programmer"); },
         [&] { EXPECT_EQ(TextOf(window->Handle()), "Programmer"); }},
    };
    // The cases run in order on one dialog, so later ones see the state left by earlier ones;
    // "hidden" hides 1054 after "a text" has set it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        c.check();
    }
    // The controls' own notifications of those changes came to no command.
    EXPECT_TRUE(dialog.commands.empty());
}

TEST(Win32ViewModel, WhatThePersonDoesInAControlReachesTheModel) {
    Recorder dialog(ProgrammerDialogTemplate());
    auto window = Show(dialog);
    // A click.
    SendMessageW(window->Control(1027), BM_CLICK, 0, 0);
    EXPECT_EQ(dialog.commands, std::vector<int>{1027});
    // Typing into the edit field.
    dialog.Item(1022).Enable(true);
    // Setting the window text makes the edit control send a change notification, and that is what
    // has to copy the text into the model.
    SetWindowTextW(window->Control(1022), L"C:\\fw\\b.hex");
    EXPECT_EQ(dialog.Item(1022).Text(), "C:\\fw\\b.hex");
    // The address control: its own message, then keystrokes into its first field.
    HWND address = window->Control(1052);
    SendMessageW(address, IPM_SETADDRESS, 0, static_cast<LPARAM>(MAKEIPADDRESS(127, 73, 0, 2)));
    EXPECT_EQ(dialog.Item(1052).AddressText(), "127.73.0.2");
    SendMessageW(address, IPM_CLEARADDRESS, 0, 0);
    // The address control's four edit fields are its children; they are sorted by their left edge
    // because child order is not taken to be left to right.
    HWND firstField = GetWindow(address, GW_CHILD);
    std::vector<HWND> fields;
    for (HWND f = firstField; f; f = GetWindow(f, GW_HWNDNEXT)) {
        fields.push_back(f);
    }
    ASSERT_EQ(fields.size(), 4u);
    std::sort(fields.begin(), fields.end(),
              [](HWND a, HWND b) { return PlaceOf(a).left < PlaceOf(b).left; });
    for (wchar_t c : std::wstring(L"10")) {
        // WM_CHAR sent straight to the first field acts as typing "10"; the other fields stay
        // blank, so the model's text reads "10..." with empty parts between the dots.
        SendMessageW(fields[0], WM_CHAR, c, 0);
    }
    EXPECT_EQ(dialog.Item(1052).AddressText(), "10...");
    // A selection in the drop-down list, as the list tells its dialog.
    dialog.Item(1018).AddItem("SN-1");
    dialog.Item(1018).AddItem("SN-2");
    HWND list = window->Control(1018);
    // CB_SETCURSEL does not notify the list's parent, so the test sends the CBN_SELCHANGE that a
    // selection made by mouse or key would send.
    SendMessageW(list, CB_SETCURSEL, 1, 0);
    SendMessageW(window->Handle(), WM_COMMAND, MAKEWPARAM(1018, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(dialog.Item(1018).CurSel(), 1);
    // Typing and selecting update the model only; the single command is still the click from the
    // start.
    EXPECT_EQ(dialog.commands, std::vector<int>{1027});
}

// Enter and Escape as the dialog manager hands them on.
void PressKey(HWND dialog, HWND focus, WPARAM key) {
    // The message is given to IsDialogMessageW directly, so the dialog manager sees the key just
    // as its message loop would pass it on.
    MSG message{focus, WM_KEYDOWN, key, 0, 0, {}};
    // IsDialogMessageW returns true when it has handled the message as dialog navigation, which
    // includes Enter and Escape.
    EXPECT_TRUE(IsDialogMessageW(dialog, &message));
}

TEST(Win32ViewModel, EnterRunsTheDefaultButtonAndEscapeCancels) {
    Recorder dialog(ProgrammerDialogTemplate());
    auto window = Show(dialog);
    PressKey(window->Handle(), window->Control(1052), VK_RETURN);
    // Enter from the address field runs the default push button, which is id 1 ("Exit" in the
    // template), and that arrives as OnOK.
    EXPECT_EQ(dialog.commands, std::vector<int>{ui::kIdOk}); // "Exit"
    // Nothing while "Exit" is disabled.
    dialog.Item(ui::kIdOk).Enable(false);
    PressKey(window->Handle(), window->Control(1052), VK_RETURN);
    EXPECT_EQ(dialog.commands.size(), 1u);
    // Escape ends the dialog as cancelled, and the ended dialog's window is hidden.
    PressKey(window->Handle(), window->Control(1052), VK_ESCAPE);
    EXPECT_EQ(dialog.Result(), std::optional<int>(ui::kIdCancel));
    EXPECT_FALSE(IsWindowVisible(window->Handle()));
}

TEST(Win32ViewModel, WhileAHandlerRunsItsDialogTakesNoCommandAndNoInput) {
    Recorder dialog(ProgrammerDialogTemplate());
    auto window = Show(dialog);
    dialog.Item(1022).Enable(true);
    dialog.Item(1022).SetText("kept.hex");
    HWND edit = window->Control(1022);
    LRESULT limitDuring = 0;
    // Runs only inside the handler for 1027, so the nested click it sends does not start another
    // round.
    dialog.during = [&](int id) {
        if (id != 1027) {
            return;
        }
        // A command sent now is discarded; a text typed now goes back.
        SendMessageW(window->Control(1027), BM_CLICK, 0, 0);
        SetWindowTextW(edit, L"typed.hex");
        // Queued input aimed at the busy dialog is dropped by the idle hook,
        // other queued messages are dispatched (the windows stay painted).
        PostMessageW(edit, WM_CHAR, L'x', 0);
        PostMessageW(window->Control(1024), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        PostMessageW(window->Control(1024), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        PostMessageW(edit, EM_LIMITTEXT, 200, 0);
        // Pumps the queue once while busy: the posted typing and mouse clicks are dropped, and the
        // posted EM_LIMITTEXT is dispatched, as limitDuring shows.
        win32view::PumpWhileBusy();
        limitDuring = SendMessageW(edit, EM_GETLIMITTEXT, 0, 0);
    };
    // 1024 is enabled so that clicks posted to it would become a command if they were not dropped.
    dialog.Item(1024).Enable(true);
    SendMessageW(window->Control(1027), BM_CLICK, 0, 0);
    // Only the outer click is recorded; the nested click and the dropped clicks on 1024 produce
    // nothing.
    EXPECT_EQ(dialog.commands, std::vector<int>{1027});
    // Both the control and the model must still hold the text from before the handler ran.
    EXPECT_EQ(TextOf(edit), "kept.hex");
    EXPECT_EQ(dialog.Item(1022).Text(), "kept.hex");
    EXPECT_EQ(limitDuring, 200);
    // Dropped, not queued for later.
    MSG left{};
    // Nothing in the keyboard-to-mouse range is left for the dialog, and nothing at all is left
    // for the two children, which shows the input was removed from the queue, not put off.
    EXPECT_FALSE(PeekMessageW(&left, window->Handle(), WM_KEYFIRST, WM_MOUSELAST, PM_NOREMOVE));
    for (HWND child : {edit, window->Control(1024)}) {
        EXPECT_FALSE(PeekMessageW(&left, child, 0, 0, PM_NOREMOVE));
    }
}

TEST(Win32ViewModel, AHandlerThatThrowsEndsItsDialogWithADebugLine) {
    Recorder dialog(ProgrammerDialogTemplate());
    auto window = Show(dialog);
    // The exception is thrown from inside OnCommand, so the view has to catch it before it reaches
    // the system's window procedure.
    dialog.during = [](int) { throw std::runtime_error("no link"); };
    // DebugLines collects the debug output written while it is alive.
    testutil::DebugLines debug;
    SendMessageW(window->Control(1027), BM_CLICK, 0, 0);
    EXPECT_EQ(dialog.Result(), std::optional<int>(ui::kIdCancel));
    ASSERT_EQ(debug.lines.size(), 1u);
    // The debug line must include the exception's message in parentheses.
    EXPECT_NE(debug.lines[0].find("a handler failed (no link)"), std::string::npos);
}

// The same while the window is set up: no exception reaches the system's
// dialog manager, and the dialog ends as cancelled as soon as it is made.
TEST(Win32ViewModel, ADialogWhoseSetUpThrowsEndsAsCancelled) {
    class FailsToStart : public Recorder {
      public:
        using Recorder::Recorder;
        // The throw comes during window creation, before the dialog has ever been shown.
        bool OnInitDialog() override { throw std::runtime_error("no device list"); }
    };
    FailsToStart dialog(ProgrammerDialogTemplate());
    testutil::DebugLines debug;
    auto window = Show(dialog);
    EXPECT_EQ(dialog.Result(), std::optional<int>(ui::kIdCancel));
    EXPECT_FALSE(IsWindowVisible(window->Handle()));
    ASSERT_EQ(debug.lines.size(), 1u);
    EXPECT_NE(debug.lines[0].find("a handler failed (no device list)"), std::string::npos);
}

TEST(Win32ViewModel, TheViewsIdleHookRunsDuringAPauseOfAHandler) {
    // The View is created first and lives for the whole test; this test relies on it to install
    // the idle hook.
    win32view::View view;
    Recorder dialog(ProgrammerDialogTemplate());
    auto window = Show(dialog);
    HWND edit = window->Control(1022);
    LRESULT limitDuring = 0;
    dialog.during = [&](int) {
        PostMessageW(edit, EM_LIMITTEXT, 321, 0);
        // The handler sleeps through pw::Sleep for three idle-hook intervals; the posted limit can
        // only be applied by then if the view's hook dispatches queued messages during that sleep.
        pw::Sleep(3 * kIdleHookIntervalMs);
        limitDuring = SendMessageW(edit, EM_GETLIMITTEXT, 0, 0);
    };
    SendMessageW(window->Control(1027), BM_CLICK, 0, 0);
    EXPECT_EQ(limitDuring, 321);
}

// --- the main dialog, the system menu, icons and boxes

struct MenuItem {
    UINT id;
    bool separator;
    std::string text;
};

// Reads each item's type, id and text by position; buffers are 128 characters, and separators give
// an empty text.
std::vector<MenuItem> ItemsOf(HMENU menu) {
    std::vector<MenuItem> items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 128;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        items.push_back({info.wID, (info.fType & MFT_SEPARATOR) != 0, Utf8FromWide(text)});
    }
    return items;
}

TEST(Win32ViewMainDialog, SystemMenuGainsOneSeparatorAndTheAboutEntry) {
    // The system's own menu of a dialog, for comparison.
    CSelectBank plain;
    auto plainWindow = Show(plain);
    // The number of items in a plain dialog's system menu, used as the place where the main
    // dialog's own entries must start.
    const size_t systemItems = ItemsOf(GetSystemMenu(plainWindow->Handle(), FALSE)).size();

    CProgrammerDialog dialog(kTestBootloader);
    auto window = Show(dialog);
    const std::vector<MenuItem> items = ItemsOf(GetSystemMenu(window->Handle(), FALSE));
    // Exactly two entries are added after the system's items: a separator, then the entry whose id
    // 16 is used by the About command below.
    ASSERT_EQ(items.size(), systemItems + 2);
    EXPECT_TRUE(items[systemItems].separator);
    EXPECT_FALSE(items[systemItems + 1].separator);
    EXPECT_EQ(items[systemItems + 1].id, 16u);
    EXPECT_EQ(items[systemItems + 1].text, "&About Quillet...");
    // The fixed field shows the address given (--bootloader-address).
    DWORD address = 0;
    // The fixed address field shows the address the dialog was built with, packed with its first
    // field in the high byte.
    SendMessageW(window->Control(1053), IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
    EXPECT_EQ(address, static_cast<DWORD>(MAKEIPADDRESS(127, 73, 0, 1)));
}

TEST(Win32ViewMainDialog, AboutCommandWithLowBitsSetShowsTheAboutBoxOwnedByTheDialog) {
    win32view::View view;
    CProgrammerDialog dialog(kTestBootloader);
    auto window = Show(dialog);
    std::string version;
    HWND owner = nullptr;
    // The box is handled from the timer while its modal loop runs: the callback reads the box's
    // version text and owner, then posts IDOK so the loop ends and SendMessageW returns.
    WhenShown about(L"About Kestrel Bootloader", [&](HWND box) {
        version = TextOf(GetDlgItem(box, kIdVersionText));
        owner = GetWindow(box, GW_OWNER);
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    // The low four bits of a system command's value are reserved for the system, so the dialog has
    // to mask them off: 16 | 0x3 is 19, and 19 & 0xFFF0 is 16, which must still open the About
    // box.
    SendMessageW(window->Handle(), WM_SYSCOMMAND, 16 | 0x3, 0);
    EXPECT_TRUE(about.Seen());
    EXPECT_EQ(version, "pagewright Ver. 0.3.0.0");
    EXPECT_EQ(owner, window->Handle());
    // The system's own commands stay the system's: the close command cancels.
    SendMessageW(window->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(dialog.Result(), std::optional<int>(ui::kIdCancel));
}

TEST(Win32ViewMainDialog, LargeAndSmallIconsAndTheDraggedIconAreTheProgramIcon) {
    CProgrammerDialog dialog(kTestBootloader);
    auto window = Show(dialog);
    HWND hwnd = window->Handle();
    const LRESULT large = SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0);
    const LRESULT smallIcon = SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0);
    // The large icon is ProgramIcon(false) and the small one ProgramIcon(true), and neither handle
    // may be null.
    EXPECT_EQ(large, reinterpret_cast<LRESULT>(win32view::ProgramIcon(false)));
    EXPECT_EQ(smallIcon, reinterpret_cast<LRESULT>(win32view::ProgramIcon(true)));
    EXPECT_NE(large, 0);
    EXPECT_NE(smallIcon, 0);
    // The window is minimised and painted at once, so its minimised icon is drawn before
    // WM_QUERYDRAGICON is asked for the icon to drag.
    ShowWindow(hwnd, SW_MINIMIZE);
    UpdateWindow(hwnd); // painted minimised: the icon centred
    EXPECT_TRUE(IsIconic(hwnd));
    // The dragged icon must be the large program icon.
    EXPECT_EQ(SendMessageW(hwnd, WM_QUERYDRAGICON, 0, 0), large);
}

TEST(Win32ViewBoxes, BoxesAreTheSystemsOwnedAndCaptionedAsAsked) {
    win32view::View view;
    Recorder dialog(ProgrammerDialogTemplate());
    auto window = Show(dialog);
    struct Case {
        const char* what;
        std::function<int()> show;
        std::wstring caption;
        HWND owner;
        int press;
        int answer;
    };
    // Each case shows a box, presses one button from the timer, and compares the answer: the
    // dialog's boxes give ui answers, while the system call gives its own IDOK.
    const std::vector<Case> cases = {
        {"the dialog's OK box", [&] { return dialog.MessageBox("Invalid IP address"); },
         L"pagewright", window->Handle(), IDOK, ui::kAnswerOk},
        {"a question answered Yes",
         [&] { return dialog.MessageBox("Continue?", {}, ui::MessageButtons::YesNo); },
         L"pagewright", window->Handle(), IDYES, ui::kAnswerYes},
        {"a question answered No",
         [&] { return dialog.MessageBox("Continue?", {}, ui::MessageButtons::YesNo); },
         L"pagewright", window->Handle(), IDNO, ui::kAnswerNo},
        {"an ownerless Error box", [&] { return ::MessageBox(nullptr, "Bad CRC", "Error", MB_OK); },
         L"Error", nullptr, IDOK, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The owner starts as -1, which no callback ever writes, so the ownerless case's expected
        // null owner can be told apart from a callback that never ran.
        HWND owner = reinterpret_cast<HWND>(-1);
        std::string text;
        WhenShown box(c.caption, [&](HWND found) {
            owner = GetWindow(found, GW_OWNER);
            text = BoxText(found);
            PostMessageW(found, WM_COMMAND, MAKEWPARAM(c.press, BN_CLICKED), 0);
        });
        // show() returns only after the posted button has ended the box's modal loop.
        EXPECT_EQ(c.show(), c.answer);
        EXPECT_TRUE(box.Seen());
        EXPECT_EQ(owner, c.owner);
        EXPECT_FALSE(text.empty());
    }
}

TEST(Win32ViewBoxes, OpenFileDialogTakesTheRequestsFilterAndDefaultExtension) {
    win32view::View view;
    Recorder dialog(ProgrammerDialogTemplate());
    auto window = Show(dialog);
    // A firmware file in a folder of the prefix's own.
    wchar_t temp[MAX_PATH] = {};
    // A folder of its own in the temp directory holds an empty firmware.hex created and closed at
    // once, so the Open dialog has a real file to accept.
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"pw-open-file-test";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring file = folder + L"\\firmware.hex";
    CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));

    ui::FileDialogRequest request;
    request.defaultExtension = "hex";
    request.flags = ui::kFileOverwritePrompt;
    // The filter is in the request's pipe-separated form, which the view turns into the system's
    // form before showing the dialog.
    request.filter = "Hex Files (*.hex)|*.hex|All Files (*.*)|*.*|";
    std::string filterShown;
    HWND owner = nullptr;
    WhenShown open(L"Open", [&](HWND found) {
        owner = GetWindow(found, GW_OWNER);
        filterShown = TextOf(GetDlgItem(found, cmb1));
        // The name typed without its extension: the default one is added.
        HWND name = GetDlgItem(found, cmb13);
        // Newer Open dialogs put the file name in the cmb13 combo box and older ones in the edt1
        // edit box; the name is written to whichever one exists.
        SetWindowTextW(name != nullptr ? name : GetDlgItem(found, edt1),
                       (folder + L"\\firmware").c_str());
        PostMessageW(found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    const std::optional<std::string> chosen = ui::CurrentOperator()->OpenFile(&dialog, request);
    // The temporary file and folder are removed before the checks, so an ASSERT that fails below
    // cannot leave them behind.
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
    EXPECT_TRUE(open.Seen());
    EXPECT_EQ(owner, window->Handle());
    // The filter list shows the description of the first pair as the current filter.
    EXPECT_EQ(filterShown, "Hex Files (*.hex)");
    ASSERT_TRUE(chosen.has_value());
    // The name was typed without an extension, so the default "hex" must have been added, giving
    // the full path of the file that was created.
    EXPECT_EQ(*chosen, Utf8FromWide(file));
}

TEST(Win32ViewBoxes, FileFiltersBecomeTheSystemsForm) {
    // Each pipe becomes a zero and the list ends with a second zero: 17 + 1 + 5 + 1 + 15 + 1 + 3 +
    // 1 + 1 gives 45 characters.
    EXPECT_EQ(win32view::FileFilterToSystem("Hex Files (*.hex)|*.hex|All Files (*.*)|*.*|"),
              std::wstring(L"Hex Files (*.hex)\0*.hex\0All Files (*.*)\0*.*\0\0", 45));
    // A filter without a trailing pipe still ends with two zeros: 11 + 1 + 5 + 2 gives 19.
    EXPECT_EQ(win32view::FileFilterToSystem("Hex (*.hex)|*.hex"),
              std::wstring(L"Hex (*.hex)\0*.hex\0\0", 19));
}

// --- the program's resources

#pragma pack(push, 2)
struct GroupIconEntry {
    // A width or height of 0 in an icon directory entry means 256 pixels.
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    // Packing to 2 keeps this entry at 14 bytes, with the resource id directly after the byte
    // count and no padding at the end.
    WORD id;
};
// The 6-byte header of a group icon resource; count gives the number of 14-byte entries that
// follow it.
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

// Loads the executable only as a data file so that its resources can be read; none of its code
// runs, and the destructor frees it again.
struct LoadedAsData {
    explicit LoadedAsData(const wchar_t* path)
        : module(LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
    ~LoadedAsData() {
        if (module) {
            FreeLibrary(module);
        }
    }
    // Returns a copy of the named resource's bytes, or an empty string when the resource cannot be
    // found.
    std::string Resource(LPCWSTR type, LPCWSTR name) const {
        HRSRC found = FindResourceW(module, name, type);
        if (!found) {
            return {};
        }
        const auto* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
        return std::string(data, SizeofResource(module, found));
    }
    HMODULE module;
};

TEST(Win32ViewResources, ProgramHoldsItsIconInFourSizesItsVersionAndAClassicManifest) {
    LoadedAsData exe(PW_PAGEWRIGHT_EXE);
    ASSERT_NE(exe.module, nullptr);
    const std::string group = exe.Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(kIdrMainFrame));
    ASSERT_GE(group.size(), sizeof(GroupIconHeader));
    const auto* header = reinterpret_cast<const GroupIconHeader*>(group.data());
    // The size must match the header's count exactly: 4 entries give 6 + 4 × 14 = 62 bytes.
    ASSERT_EQ(group.size(), sizeof(GroupIconHeader) + header->count * sizeof(GroupIconEntry));
    const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
    std::vector<int> sizes;
    for (int i = 0; i < header->count; ++i) {
        // Maps the stored 0 back to 256 before sorting, so the four sizes compare as 16, 32, 48
        // and 256.
        sizes.push_back(entries[i].width == 0 ? 256 : entries[i].width);
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 256}));

    const testutil::VersionInfo info(PW_PAGEWRIGHT_EXE);
    const VS_FIXEDFILEINFO* fixed = info.Fixed();
    ASSERT_NE(fixed, nullptr);
    // MAKELONG(3, 0) puts 3 in the low word and 0 in the high word, so the major and minor parts
    // read 0.3, and the low DWORD of 0 supplies the rest of 0.3.0.0.
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(3, 0)));
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(info.String(L"ProductVersion"), L"0.3.0");

    const std::string manifest = exe.Resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
    // The manifest must ask to run at the caller's own level.
    EXPECT_NE(manifest.find("asInvoker"), std::string::npos);
    // The manifest must have no dependency on the common-controls assembly, so the program gets
    // the classic controls.
    EXPECT_EQ(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
}

} // namespace
