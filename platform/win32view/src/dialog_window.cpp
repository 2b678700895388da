// The window of one dialog: the system's dialog made from the in-memory
// template, its controls kept equal to the model, and what the person does in
// them handed to the model.
#include "win32view/dialog_window.h"

#include "platform/kernel.h"
#include "platform/wide_text.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <exception>
#include <string>

namespace pw::win32view {
namespace {

using ui::ControlKind;

// The dialogs shown at the moment, innermost last.
std::vector<DialogWindow*> openWindows;

// The low four bits of a window-menu command are the system's own.
constexpr WPARAM kSysCommandMask = 0xFFF0;

// Reads the whole text into a buffer one wider than the reported length for the terminator, then
// resizes it to the count actually copied, so no trailing NULs remain; an empty or failed read
// gives an empty string.
std::wstring TextOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

// Writes only on a difference, so mirroring an unchanged model leaves an edit's caret and
// selection alone and raises no change notification from the control.
void SetTextIfChanged(HWND window, const std::string& utf8) {
    const std::wstring text = WideFromUtf8(utf8);
    if (TextOf(window) != text) {
        SetWindowTextW(window, text.c_str());
    }
}

// The four field edits of an address control, left to right.
std::vector<HWND> AddressFieldEdits(HWND control) {
    // The children are sorted by their left edge, so index 0 is the leftmost field whatever order
    // the children come in.
    std::vector<HWND> edits;
    for (HWND child = GetWindow(control, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        edits.push_back(child);
    }
    std::sort(edits.begin(), edits.end(), [](HWND a, HWND b) {
        RECT ra{};
        RECT rb{};
        GetWindowRect(a, &ra);
        GetWindowRect(b, &rb);
        return ra.left < rb.left;
    });
    return edits;
}

void ShowAddress(HWND control, const ui::IpFields& fields) {
    // Three cases: all four fields set go as one IPM_SETADDRESS, none set clears the control, and
    // a mix is written field by field. For example, {192, 168, none, 1} puts "192", "168", "" and
    // "1" into the four edits.
    const bool all =
        std::all_of(fields.begin(), fields.end(), [](auto f) { return f.has_value(); });
    const bool none =
        std::none_of(fields.begin(), fields.end(), [](auto f) { return f.has_value(); });
    if (all) {
        SendMessageW(
            control, IPM_SETADDRESS, 0,
            static_cast<LPARAM>(MAKEIPADDRESS(*fields[0], *fields[1], *fields[2], *fields[3])));
    } else if (none) {
        SendMessageW(control, IPM_CLEARADDRESS, 0, 0);
    } else {
        // Some fields blank: the control's messages set all four or none.
        const std::vector<HWND> edits = AddressFieldEdits(control);
        // Bounded by both sizes, so a control with fewer than four field edits sets only those it
        // has.
        for (size_t i = 0; i < edits.size() && i < fields.size(); ++i) {
            SetWindowTextW(edits[i], fields[i] ? std::to_wstring(*fields[i]).c_str() : L"");
        }
    }
}

// A negative length from the control (an error) is clamped to 0, giving an empty item rather than
// a negative buffer size.
std::vector<std::string> ListItems(HWND list) {
    std::vector<std::string> items;
    const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        std::wstring text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
        SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
        items.push_back(Utf8FromWide(text));
    }
    return items;
}

} // namespace

// A field stays empty unless its text is one to three digits, and larger values are clamped. For
// example, "999" reads as 255, while "" or "1a" leaves the field blank. Because of that check,
// stoi only ever sees a short string of digits.
ui::IpFields AddressFieldsOf(HWND control) {
    ui::IpFields fields{};
    const std::vector<HWND> edits = AddressFieldEdits(control);
    for (size_t i = 0; i < edits.size() && i < fields.size(); ++i) {
        const std::wstring text = TextOf(edits[i]);
        if (text.empty() || text.size() > 3 ||
            !std::all_of(text.begin(), text.end(),
                         [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
            continue;
        }
        fields[i] = static_cast<uint8_t>(std::min(std::stoi(text), 255));
    }
    return fields;
}

// Registered before any window exists. Of, OfWindow and Innermost skip entries whose hwnd_ is
// still null.
DialogWindow::DialogWindow(ui::Dialog& dialog) : dialog_(dialog) { openWindows.push_back(this); }

// The observer is cleared only while it is still this window, so an observer set since then is
// kept.
DialogWindow::~DialogWindow() {
    if (dialog_.Observer() == this) {
        dialog_.SetObserver(nullptr);
    }
    // Only a modeless window is destroyed here. After RunModal returns, the modal one is already
    // gone and hwnd_ is null.
    if (!modal_ && hwnd_ != nullptr) {
        SetWindowLongPtrW(hwnd_, DWLP_USER, 0); // its last messages find no window object
        DestroyWindow(hwnd_);
    }
    openWindows.erase(std::remove(openWindows.begin(), openWindows.end(), this), openWindows.end());
}

// The template image stays alive on the stack for the whole modal loop. A result of -1 means the
// system could not run the dialog and is reported as cancel. hwnd_ is cleared afterwards so
// lookups no longer find the destroyed window.
int DialogWindow::RunModal(HWND owner) {
    modal_ = true;
    const DialogTemplateImage image(dialog_.Template(), ProgramIconResource());
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), image.Get(), owner,
                                                   Procedure, reinterpret_cast<LPARAM>(this));
    hwnd_ = nullptr;
    return result == -1 ? ui::kIdCancel : static_cast<int>(result);
}

// hwnd_ is not taken from the return value. OnInitDialog sets it while the window is being
// created.
bool DialogWindow::CreateModeless(HWND owner) {
    modal_ = false;
    const DialogTemplateImage image(dialog_.Template(), ProgramIconResource());
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), image.Get(), owner, Procedure,
                                      reinterpret_cast<LPARAM>(this)) != nullptr;
}

// Pairs model controls and windows by index. kIdStatic never matches, because several labels can
// share it.
HWND DialogWindow::Control(int id) const {
    for (size_t i = 0; i < controls_.size() && i < dialog_.Controls().size(); ++i) {
        if (dialog_.Controls()[i]->Id() == id && id != ui::kIdStatic) {
            return controls_[i];
        }
    }
    return nullptr;
}

DialogWindow* DialogWindow::Of(const ui::Dialog* dialog) {
    for (DialogWindow* window : openWindows) {
        if (&window->dialog_ == dialog && window->hwnd_ != nullptr) {
            return window;
        }
    }
    return nullptr;
}

// Matches the dialog itself or any window whose root ancestor is the dialog. An input message
// aimed at an edit inside a dialog therefore finds that dialog.
DialogWindow* DialogWindow::OfWindow(HWND hwnd) {
    const HWND root = GetAncestor(hwnd, GA_ROOT);
    for (DialogWindow* window : openWindows) {
        if (window->hwnd_ != nullptr && (window->hwnd_ == hwnd || window->hwnd_ == root)) {
            return window;
        }
    }
    return nullptr;
}

// Searches newest first and skips windows not created yet or already closed.
DialogWindow* DialogWindow::Innermost() {
    for (auto it = openWindows.rbegin(); it != openWindows.rend(); ++it) {
        if ((*it)->hwnd_ != nullptr) {
            return *it;
        }
    }
    return nullptr;
}

// No exception leaves for the system's dialog manager: a handler that throws
// ends the dialog as cancelled, with a debug line; OnInitDialog catches its
// own.
INT_PTR CALLBACK DialogWindow::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam is the DialogWindow passed by RunModal or CreateModeless. It is stored before
    // OnInitDialog runs, so messages sent during initialisation already find the object.
    if (message == WM_INITDIALOG) {
        auto* window = reinterpret_cast<DialogWindow*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        return window->OnInitDialog(hwnd);
    }
    // Messages that arrive before WM_INITDIALOG, or after the destructor cleared the pointer, get
    // the dialog manager's default handling.
    auto* window = reinterpret_cast<DialogWindow*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (window == nullptr) {
        return FALSE;
    }
    try {
        return window->Handle(message, wParam, lParam);
    } catch (const std::exception& failure) {
        window->EndAfterFailure(failure.what());
    } catch (...) {
        window->EndAfterFailure("unknown exception");
    }
    // After a failure the message counts as handled.
    return TRUE;
}

// Logging and ending are guarded separately, so a failed log line still ends the dialog. The
// model's EndDialog normally reaches the window again through Ended.
void DialogWindow::EndAfterFailure(const char* what) noexcept {
    try {
        DebugOutput("dialog " + std::to_string(dialog_.Template().id) + ": a handler failed (" +
                    what + "); the dialog ends as cancelled");
    } catch (...) {
        // No memory for the line: the dialog ends all the same.
    }
    try {
        dialog_.EndDialog(ui::kIdCancel);
    } catch (...) {
        Ended(ui::kIdCancel); // the window at least, when the model cannot end
    }
}

// hwnd_ is set first because Mirror, SetIcons and MenuChanged all need the window. The observer is
// set only after the first full mirror, and before InitDialog, so whatever the handler changes is
// written into the controls as it happens.
BOOL DialogWindow::OnInitDialog(HWND hwnd) noexcept {
    hwnd_ = hwnd;
    bool setFocus = true;
    bool failed = false;
    try {
        // The system made the controls in template order, which is their
        // order among the dialog's children.
        controls_.clear();
        for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            controls_.push_back(child);
        }
        // Pads with nullptr when the system made fewer children than the model has controls, and
        // drops any extras. Every use of controls_ checks for null.
        controls_.resize(dialog_.Controls().size(), nullptr);
        for (size_t i = 0; i < controls_.size(); ++i) {
            if (controls_[i] != nullptr) {
                Mirror(*dialog_.Controls()[i], controls_[i]);
            }
        }
        SetIcons();
        dialog_.SetObserver(this);
        MenuChanged();
        setFocus = dialog_.InitDialog();
    } catch (const std::exception& failure) {
        failed = true;
        EndAfterFailure(failure.what());
    } catch (...) {
        failed = true;
        EndAfterFailure("unknown exception");
    }
    // Ended does nothing until this flag is set. An end requested inside InitDialog, or by a
    // failure, is therefore replayed just below with the model's result. When the model could not
    // end, it is replayed as cancel.
    initialised_ = true;
    if (dialog_.Ended()) {
        Ended(*dialog_.Result());
    } else if (failed) {
        Ended(ui::kIdCancel);
    }
    // The value InitDialog returned decides whether the system puts the focus on the first tab
    // stop. A failure before that call leaves it TRUE.
    return setFocus ? TRUE : FALSE;
}

// FALSE hands the message to the dialog manager's default processing. WM_COMMAND is always
// reported as handled.
INT_PTR DialogWindow::Handle(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_SYSCOMMAND:
        return OnSysCommand(wParam) ? TRUE : FALSE;
    case WM_PAINT:
        return PaintMinimised() ? TRUE : FALSE;
    case WM_QUERYDRAGICON:
        // The icon dragged for the minimised window.
        return reinterpret_cast<INT_PTR>(ProgramIcon(false));
    default:
        return FALSE;
    }
}

// Notifications raised by Mirror's own writes into a control are not taken back as the person's
// changes.
void DialogWindow::OnCommand(int id, int code) {
    if (mirroring_) {
        return;
    }
    // The system's standard ids come as words: -1 (a label) never commands.
    const size_t index = [&] {
        for (size_t i = 0; i < dialog_.Controls().size(); ++i) {
            if (dialog_.Controls()[i]->Id() == id) {
                return i;
            }
        }
        return dialog_.Controls().size();
    }();
    // A control matched by id takes only its kind's change notification; every other code is
    // ignored. Buttons fall through to the model's Command.
    if (index < dialog_.Controls().size()) {
        ui::Control& control = *dialog_.Controls()[index];
        HWND window = controls_[index];
        // What the person changed goes to the model; while a handler runs it
        // is refused and the control shows the model again.
        auto take = [&](int changed, auto apply) {
            if (code != changed) {
                return;
            }
            if (dialog_.Busy()) {
                Mirror(control, window);
            } else {
                apply();
            }
        };
        switch (control.Kind()) {
        case ControlKind::Edit:
            take(EN_CHANGE, [&] { control.SetText(Utf8FromWide(TextOf(window))); });
            return;
        case ControlKind::IpAddress:
            take(EN_CHANGE, [&] { control.SetAddress(AddressFieldsOf(window)); });
            return;
        case ControlKind::DropDownList:
            take(CBN_SELCHANGE, [&] {
                control.SetCurSel(static_cast<int>(SendMessageW(window, CB_GETCURSEL, 0, 0)));
            });
            return;
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
            if (code != BN_CLICKED) {
                return;
            }
            // Enter gives the default button's id; nothing while it is
            // disabled or hidden.
            if (!control.Enabled() || !control.Visible()) {
                return;
            }
            break;
        default:
            return;
        }
    } else if (id != ui::kIdOk && id != ui::kIdCancel) {
        return; // not a command of this dialog
    }
    dialog_.Command(id);
}

// Both sides are masked, and the model gets the unmasked command. For example, wParam 0x1013
// matches an entry of 0x1010. Returning true makes the procedure report the message handled, so
// the system does not also act on it.
bool DialogWindow::OnSysCommand(WPARAM command) {
    const WPARAM masked = command & kSysCommandMask;
    for (const ui::MenuEntry& entry : dialog_.SystemMenu().Entries()) {
        if (!entry.separator && (static_cast<WPARAM>(entry.command) & kSysCommandMask) == masked) {
            dialog_.SysCommand(static_cast<int>(command));
            return true;
        }
    }
    return false; // the system's own (move, minimise, the keyboard's menu)
}

// Centres the icon, rounding half up. For example, a 37-wide client area and a 32-wide icon give
// (37 - 32 + 1) / 2 = 3. The background is erased first through WM_ICONERASEBKGND.
bool DialogWindow::PaintMinimised() {
    if (!IsIconic(hwnd_)) {
        return false; // the system paints
    }
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd_, &paint);
    SendMessageW(hwnd_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client{};
    GetClientRect(hwnd_, &client);
    const int iconWidth = GetSystemMetrics(SM_CXICON);
    const int iconHeight = GetSystemMetrics(SM_CYICON);
    const int left = (client.right - client.left - iconWidth + 1) / 2;
    const int top = (client.bottom - client.top - iconHeight + 1) / 2;
    if (HICON icon = ProgramIcon(false)) {
        DrawIcon(dc, left, top, icon);
    }
    EndPaint(hwnd_, &paint);
    return true;
}

// An icon that was never loaded is left out, so the window keeps the system's default in its
// place.
void DialogWindow::SetIcons() {
    if (HICON large = ProgramIcon(false)) {
        SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));
    }
    if (HICON smallIcon = ProgramIcon(true)) {
        SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
    }
}

// The previous flag is restored rather than cleared, so a nested Mirror does not switch off the
// outer one's guard in OnCommand.
void DialogWindow::Mirror(const ui::Control& control, HWND window) {
    const bool wasMirroring = mirroring_;
    mirroring_ = true;
    switch (control.Kind()) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
    case ControlKind::StaticText:
    case ControlKind::GroupBox:
    case ControlKind::Edit:
        SetTextIfChanged(window, control.Text());
        // The edit's read-only state is written again from the template style on every mirror.
        if (control.Kind() == ControlKind::Edit) {
            SendMessageW(window, EM_SETREADONLY,
                         (control.Template().style & ui::kStyleReadOnly) ? TRUE : FALSE, 0);
        }
        break;
    case ControlKind::IpAddress:
        if (AddressFieldsOf(window) != control.Address()) {
            ShowAddress(window, control.Address());
        }
        break;
    case ControlKind::DropDownList: {
        // The list is rebuilt only when its items differ. The selection is set every time; the
        // model's value goes straight to CB_SETCURSEL.
        if (ListItems(window) != control.Items()) {
            SendMessageW(window, CB_RESETCONTENT, 0, 0);
            // Inserted at the model's places: the model keeps a sorted list's
            // order, and an insertion does not sort again.
            for (size_t i = 0; i < control.Items().size(); ++i) {
                SendMessageW(window, CB_INSERTSTRING, i,
                             reinterpret_cast<LPARAM>(WideFromUtf8(control.Items()[i]).c_str()));
            }
        }
        SendMessageW(window, CB_SETCURSEL, static_cast<WPARAM>(control.CurSel()), 0);
        break;
    }
    case ControlKind::ProgressBar:
        SendMessageW(window, PBM_SETRANGE32, static_cast<WPARAM>(control.RangeLow()),
                     static_cast<LPARAM>(control.RangeHigh()));
        SendMessageW(window, PBM_SETPOS, static_cast<WPARAM>(control.Pos()), 0);
        break;
    case ControlKind::Icon:
        break;
    }
    // Enabled and visible state are changed only on a difference. SW_SHOWNA shows the control
    // without activating it.
    if ((IsWindowEnabled(window) != FALSE) != control.Enabled()) {
        EnableWindow(window, control.Enabled() ? TRUE : FALSE);
    }
    if (((GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0) != control.Visible()) {
        ShowWindow(window, control.Visible() ? SW_SHOWNA : SW_HIDE);
    }
    mirroring_ = wasMirroring;
}

// The model control is found by pointer identity. A control that has no window is skipped.
void DialogWindow::ControlChanged(const ui::Control& control) {
    for (size_t i = 0; i < dialog_.Controls().size() && i < controls_.size(); ++i) {
        if (dialog_.Controls()[i].get() == &control && controls_[i] != nullptr) {
            Mirror(control, controls_[i]);
            // A handler holds the thread: paint now, not when it returns.
            if (dialog_.Busy()) {
                UpdateWindow(controls_[i]);
            }
            return;
        }
    }
}

void DialogWindow::CaptionChanged(const std::string& caption) {
    SetWindowTextW(hwnd_, WideFromUtf8(caption).c_str());
}

// Requesting the menu with TRUE resets it to the system's default, so calling this again does not
// append the model's entries twice. The model's close entry is skipped because the system menu
// already holds one.
void DialogWindow::MenuChanged() {
    if (hwnd_ == nullptr || !dialog_.HasSystemMenu()) {
        return;
    }
    // The system's menu afresh, then the model's entries beyond the system's own.
    GetSystemMenu(hwnd_, TRUE);
    HMENU menu = GetSystemMenu(hwnd_, FALSE);
    if (menu == nullptr) {
        return;
    }
    for (const ui::MenuEntry& entry : dialog_.SystemMenu().Entries()) {
        if (entry.separator) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        } else if (entry.command != ui::kSysCommandClose) {
            AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(entry.command),
                        WideFromUtf8(entry.text).c_str());
        }
    }
}

// A modal dialog ends its loop with the result. A modeless one is only hidden and stays until its
// DialogWindow is destroyed.
void DialogWindow::Ended(int result) {
    // During WM_INITDIALOG the dialog ends once OnInitDialog has returned.
    if (!initialised_ || hwnd_ == nullptr) {
        return;
    }
    if (modal_) {
        EndDialog(hwnd_, result);
    } else {
        ShowWindow(hwnd_, SW_HIDE);
    }
}

} // namespace pw::win32view
