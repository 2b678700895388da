// The view as a program installs it: the common controls, the operator with
// the system's boxes and open-file dialog, the idle hook and the program icon.
#include "win32view/dialog_window.h"
#include "win32view/win32view.h"

#include "platform/kernel.h"
#include "platform/wide_text.h"
#include "system_box.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cwchar>

namespace pw::win32view {
namespace {

// Holds resource 0 and null icons until a call to SetProgramIcon succeeds.
struct ProgramIconStore {
    int resource = 0;
    HICON large = nullptr; // shared images: the system frees them
    HICON smallIcon = nullptr;
};

// A function-local static, made on first use.
ProgramIconStore& IconStore() {
    static ProgramIconStore store;
    return store;
}

// Loaded at the size the system metrics give for the large or the small icon.
HICON LoadProgramIcon(int resource, int widthMetric, int heightMetric) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource),
                                         IMAGE_ICON, GetSystemMetrics(widthMetric),
                                         GetSystemMetrics(heightMetric), LR_SHARED));
}

// A null owner, or a dialog with no open window, gives no owner window.
HWND OwnerWindow(const ui::Dialog* owner) {
    DialogWindow* window = DialogWindow::Of(owner);
    return window != nullptr ? window->Handle() : nullptr;
}

// The longest path the open-file dialog hands back.
constexpr size_t kPathCapacity = 32768;

} // namespace

void RegisterCommonControls() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_INTERNET_CLASSES | ICC_PROGRESS_CLASS;
    InitCommonControlsEx(&controls);
}

int ProgramIconResource() { return IconStore().resource; }

HICON ProgramIcon(bool smallIcon) { return smallIcon ? IconStore().smallIcon : IconStore().large; }

// Both sizes must load, otherwise the store stays as it was. The icons are loaded as shared
// images, so replaced ones are not freed here.
bool SetProgramIcon(int resourceId) {
    HICON large = LoadProgramIcon(resourceId, SM_CXICON, SM_CYICON);
    HICON smallIcon = LoadProgramIcon(resourceId, SM_CXSMICON, SM_CYSMICON);
    if (large == nullptr || smallIcon == nullptr) {
        return false;
    }
    IconStore() = ProgramIconStore{resourceId, large, smallIcon};
    return true;
}

bool IsInputMessage(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
}

// Returns at once when no dialog is busy. Input aimed at a window outside the dialogs, or at a
// dialog that is not busy, is still dispatched.
void PumpWhileBusy() {
    if (!ui::Dialog::AnyBusy()) {
        return;
    }
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT is posted again so the outer message loop still sees it and ends.
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam)); // for the loop that owns it
            return;
        }
        if (IsInputMessage(message.message)) {
            DialogWindow* window = DialogWindow::OfWindow(message.hwnd);
            if (window != nullptr && window->Model().Busy()) {
                continue; // dropped, not queued for later
            }
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// The views are copied into strings to get NUL-terminated text. With Yes/No buttons, any answer
// other than IDYES counts as no.
int Win32Operator::MessageBox(const ui::Dialog* owner, std::string_view text,
                              std::string_view caption, ui::MessageButtons buttons) {
    const std::string body(text);
    const std::string title(caption);
    const UINT type = buttons == ui::MessageButtons::YesNo ? MB_YESNO : MB_OK;
    const int answer = ShowSystemBox(OwnerWindow(owner), body.c_str(), title.c_str(), type);
    if (buttons == ui::MessageButtons::YesNo) {
        return answer == IDYES ? ui::kAnswerYes : ui::kAnswerNo;
    }
    return ui::kAnswerOk;
}

// The initial name is copied with at most capacity minus one characters, so the buffer keeps a
// terminating NUL. An empty filter passes no filter, and nFilterIndex 1 selects the first filter
// pair. On success the path is cut at its first NUL.
std::optional<std::string> Win32Operator::OpenFile(const ui::Dialog* owner,
                                                   const ui::FileDialogRequest& request) {
    std::wstring path(kPathCapacity, L'\0');
    const std::wstring initial = WideFromUtf8(request.initialName);
    initial.copy(path.data(), std::min(initial.size(), kPathCapacity - 1));
    const std::wstring filter = FileFilterToSystem(request.filter);
    const std::wstring extension = WideFromUtf8(request.defaultExtension);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = OwnerWindow(owner);
    ofn.lpstrFilter = request.filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = static_cast<DWORD>(path.size());
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    ofn.Flags = request.flags;
    if (!GetOpenFileNameW(&ofn)) {
        return std::nullopt;
    }
    path.resize(wcsnlen(path.c_str(), path.size()));
    return Utf8FromWide(path);
}

// The dialog is created first because DialogWindow needs a created dialog. An app-window dialog
// stays ownerless. The inner scope destroys the window object, which drops it from the open list
// and detaches the observer, before the result is read. A missing result counts as cancel.
int Win32Operator::RunModal(ui::Dialog& dialog) {
    dialog.Create();
    HWND owner = OwnerWindow(dialog.Parent());
    if (owner == nullptr && !(dialog.Template().style & ui::kDialogAppWindow)) {
        // An ownerless dialog sits over the one showing.
        if (DialogWindow* innermost = DialogWindow::Innermost()) {
            owner = innermost->Handle();
        }
    }
    {
        DialogWindow window(dialog);
        window.RunModal(owner);
        dialog.Destroy();
    }
    return dialog.Result().value_or(ui::kIdCancel);
}

// Holds the operator and idle hook that were installed before the View, and the destructor puts
// them back in reverse order.
struct View::Impl {
    Win32Operator op;
    ui::Operator* previousOperator = nullptr;
    IdleHook previousHook;
};

View::View() : impl_(std::make_unique<Impl>()) {
    RegisterCommonControls();
    impl_->previousOperator = ui::SetOperator(&impl_->op);
    impl_->previousHook = SetIdleHook(PumpWhileBusy);
}

View::~View() {
    SetIdleHook(std::move(impl_->previousHook));
    ui::SetOperator(impl_->previousOperator);
}

int View::Run(ui::Dialog& dialog) { return dialog.DoModal(); }

} // namespace pw::win32view
