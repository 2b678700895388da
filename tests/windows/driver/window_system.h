// What the window driver asks of the window system about another process's
// windows, as a person and a screen reader reach them: top-level windows by
// caption, controls by id, texts, states, progress positions, message boxes,
// button presses, keystrokes and the address control's own messages.
//
// Contract:
// - Nothing here reads or writes the other process's memory but through the
//   window system, except the address control's IPM_GETADDRESS, whose answer
//   lands in a word the driver allocates in that process for the call.
// - Sends to another process carry a time limit (kSendTimeoutMs): a window that
//   does not answer is reported, never waited for without end.
// - Presses are posted, never sent: a handler may open a modal box and the
//   press returns before it runs.
// - Every wait is a bounded poll (kPollMs) of a condition; Poll says whether
//   the condition held before the deadline.
#pragma once

#include "handle/unique_handle.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace pwdrive {

constexpr DWORD kSendTimeoutMs = 5000;
constexpr DWORD kPollMs = 20;

// Another process, held open (OpenProcess) until the owner goes.
struct ProcessTraits {
    using Handle = HANDLE;
    static inline const HANDLE kInvalid = nullptr;
    static void Close(HANDLE handle) noexcept { CloseHandle(handle); }
};
using ProcessHandle = pw::UniqueHandle<ProcessTraits>;

// Text between the driver's UTF-8 and the window system's UTF-16.
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

// Polls CONDITION every kPollMs until it holds or TIMEOUT_MS have passed.
bool Poll(DWORD timeoutMs, const std::function<bool()>& condition);

// The visible top-level windows captioned CAPTION, of process PROCESS (0:
// any), the one on top first (a box before its owner); TopLevel: that one, or
// null.
std::vector<HWND> TopLevels(const std::wstring& caption, DWORD process = 0);
HWND TopLevel(const std::wstring& caption, DWORD process = 0);
// The visible top-level dialog windows (class #32770) of PROCESS.
std::vector<HWND> Dialogs(DWORD process);
DWORD ProcessOf(HWND window);
std::wstring ClassOf(HWND window);

// WM_GETTEXT across processes (a drop-down list answers with its selection's
// text, an address control with the dotted address or blanks).
bool ReadText(HWND window, std::wstring& text);

// The control's own enabled state (IsWindowEnabled).
bool Enabled(HWND control);

struct Progress {
    int position = 0;
    int low = 0;
    int high = 0;
};
bool ReadProgress(HWND bar, Progress& progress);

// BM_CLICK, posted.
bool PostClick(HWND button);
// WM_SYSCOMMAND with COMMAND, posted (the window menu's entries).
bool PostSysCommand(HWND window, WPARAM command);

// The address control's own messages: IPM_SETADDRESS with four fields, and
// IPM_GETADDRESS, which answers how many fields hold a number and the address.
bool SetAddress(HWND control, BYTE a, BYTE b, BYTE c, BYTE d);
bool GetAddress(HWND control, int& filled, DWORD& address);

// The focused window of the thread that owns WINDOW, or null.
HWND FocusOf(HWND window);
// Brings TOP to the foreground and puts the keyboard focus on FIELD (a window
// of TOP's thread) as a mouse click into it would; true once FIELD holds it.
bool Focus(HWND top, HWND field);
// Keystrokes through the system's input: each character of TEXT as a key
// press and release (Unicode keys), and named keys ("BackSpace", "Tab",
// "Return", "Escape").
bool TypeCharacters(const std::wstring& text);
bool PressKey(const std::string& name);

} // namespace pwdrive
