// drive_target: a small dialog with the kinds of control the programmer's
// window holds (an address control, a drop-down list, a disabled edit field,
// a progress bar, buttons, the window menu's About entry, message boxes and
// the open-file dialog), so that the driver's own test proves each of its
// steps against the platform's controls.
//
// Set shows the address the control holds; Browse... puts the chosen file's
// path into the field and offers Run; Run moves the bar from 0 to kBarEnd, one
// step a timer tick, then asks "Run again?"; Exit ends with kExitStatus.

#include "drive_target.h"

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>

#include <string>

namespace {

constexpr int kBarEnd = 40;
constexpr UINT_PTR kBarTimer = 1;
constexpr UINT kBarTickMs = 25;
constexpr int kExitStatus = 3;
constexpr wchar_t kCaption[] = L"pwdrive target";

void Say(HWND dialog, const std::wstring& text, UINT buttons = MB_OK) {
    MessageBoxW(dialog, text.c_str(), kCaption, buttons);
}

void OnSet(HWND dialog) {
    DWORD address = 0;
    const LRESULT filled = SendDlgItemMessageW(dialog, IDC_ADDRESS, IPM_GETADDRESS, 0,
                                               reinterpret_cast<LPARAM>(&address));
    if (filled != 4) {
        Say(dialog, L"Address incomplete: " + std::to_wstring(filled) + L" fields");
        return;
    }
    Say(dialog, L"Set to " + std::to_wstring(FIRST_IPADDRESS(address)) + L"." +
                    std::to_wstring(SECOND_IPADDRESS(address)) + L"." +
                    std::to_wstring(THIRD_IPADDRESS(address)) + L"." +
                    std::to_wstring(FOURTH_IPADDRESS(address)));
    EnableWindow(GetDlgItem(dialog, IDC_SET), FALSE);
}

void OnBrowse(HWND dialog) {
    wchar_t path[MAX_PATH] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    ofn.lpstrFilter = L"Hex Files (*.hex)\0*.hex\0All Files (*.*)\0*.*\0";
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = L"hex";
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (GetOpenFileNameW(&ofn)) {
        SetDlgItemTextW(dialog, IDC_PATH, path);
        EnableWindow(GetDlgItem(dialog, IDC_RUN), TRUE);
    }
}

void OnTick(HWND dialog) {
    HWND bar = GetDlgItem(dialog, IDC_BAR);
    const int position = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)) + 1;
    SendMessageW(bar, PBM_SETPOS, position, 0);
    if (position == kBarEnd) {
        KillTimer(dialog, kBarTimer);
        if (MessageBoxW(dialog, L"Run again?", kCaption, MB_YESNO) == IDYES) {
            EnableWindow(GetDlgItem(dialog, IDC_RUN), TRUE);
        }
    }
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetDlgItemTextW(dialog, IDC_ABOUT_TEXT, L"pwdrive target 1.0");
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK TargetProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        HMENU menu = GetSystemMenu(dialog, FALSE);
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, IDM_ABOUT, L"&About pwdrive target...");
        for (const wchar_t* bank : {L"None", L"B01", L"B02"}) {
            SendDlgItemMessageW(dialog, IDC_BANK, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(bank));
        }
        SendDlgItemMessageW(dialog, IDC_BANK, CB_SETCURSEL, 1, 0);
        SendDlgItemMessageW(dialog, IDC_BAR, PBM_SETRANGE32, 0, kBarEnd);
        return TRUE;
    }
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == IDM_ABOUT) {
            DialogBoxW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TARGET_ABOUT), dialog,
                       AboutProc);
            return TRUE;
        }
        return FALSE;
    case WM_TIMER:
        OnTick(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_SET:
            OnSet(dialog);
            return TRUE;
        case IDC_BROWSE:
            OnBrowse(dialog);
            return TRUE;
        case IDC_RUN:
            EnableWindow(GetDlgItem(dialog, IDC_RUN), FALSE);
            SendDlgItemMessageW(dialog, IDC_BAR, PBM_SETPOS, 0, 0);
            SetTimer(dialog, kBarTimer, kBarTickMs, nullptr);
            return TRUE;
        case IDOK:
            EndDialog(dialog, kExitStatus);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_INTERNET_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    return static_cast<int>(
        DialogBoxW(instance, MAKEINTRESOURCEW(IDD_TARGET), nullptr, TargetProc));
}
