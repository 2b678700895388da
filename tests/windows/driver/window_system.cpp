/*
 * Wraps the Win32 calls the window driver uses to find, read and operate another process's
 * windows. Lookups run EnumWindows over visible top-level windows and filter them by process,
 * caption or the dialog class. Reads go through Send, which limits every cross-process
 * SendMessageTimeoutW to kSendTimeoutMs and gives up on a hung target. Presses are posted,
 * keystrokes go through SendInput, and waits are Poll loops. GetAddress is the only caller of
 * RemoteWord, which places a word in the target for IPM_GETADDRESS to write into and frees it when
 * the call ends.
 */
#include "window_system.h"

#include <commctrl.h>

#include <map>

namespace pwdrive {
namespace {

// A few bytes allocated in another process for the answer of a message that
// writes through a pointer, freed when it goes.
class RemoteWord {
  public:
    // Opens the target with just the rights needed to allocate, read and free. If OpenProcess
    // fails, nothing is allocated and Address() stays null, so callers must check it before use.
    explicit RemoteWord(DWORD process)
        : process_(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                               process)) {
        if (process_) {
            address_ = VirtualAllocEx(process_.Get(), nullptr, sizeof(DWORD),
                                      MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        }
    }
    // MEM_RELEASE needs a size of 0 and frees the whole region that VirtualAllocEx reserved.
    ~RemoteWord() {
        if (address_ != nullptr) {
            VirtualFreeEx(process_.Get(), address_, 0, MEM_RELEASE);
        }
    }
    // Copies are deleted because two owners would each release the same remote allocation in their
    // destructors.
    RemoteWord(const RemoteWord&) = delete;
    RemoteWord& operator=(const RemoteWord&) = delete;

    void* Address() const { return address_; }
    // Counts as success only when the whole DWORD came back from the target, so a partial read is
    // a failure.
    bool Read(DWORD& value) const {
        SIZE_T read = 0;
        return ReadProcessMemory(process_.Get(), address_, &value, sizeof value, &read) != 0 &&
               read == sizeof value;
    }

  private:
    ProcessHandle process_;
    void* address_ = nullptr;
};

// SMTO_ABORTIFHUNG returns at once for a target the system judges hung, instead of waiting the
// full kSendTimeoutMs. The message's answer lands in RESULT. False means a timeout or a failed
// send.
bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR& result) {
    return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                               &result) != 0;
}

// One key of the system's input: a virtual key, or a Unicode character.
INPUT Key(WORD virtualKey, wchar_t character, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = character;
    // With a nonzero character, wVk is 0 and wScan carries the UTF-16 unit under
    // KEYEVENTF_UNICODE. With character 0, the virtual key alone is used. For example, Key(VK_TAB,
    // 0, true) gives wVk VK_TAB and the flags KEYEVENTF_KEYUP.
    input.ki.dwFlags = (character != 0 ? KEYEVENTF_UNICODE : 0) | (up ? KEYEVENTF_KEYUP : 0);
    return input;
}

// SendInput returns how many events it inserted, and anything short of all of them counts as
// failure.
bool Inject(std::vector<INPUT> inputs) {
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) ==
           inputs.size();
}

} // namespace

// Converts in two passes: the first call, with no buffer, returns the UTF-16 length, and the
// second fills a string of exactly that size. Empty input returns early because a zero-length
// source makes MultiByteToWideChar fail.
std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// Uses the same two-pass pattern toward UTF-8. For example, L"é" gives size 2 and a two-byte
// string.
std::string Narrow(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                        nullptr, nullptr);
    return narrow;
}

// The condition is tested before the deadline, so a zero timeout still evaluates it once. After
// each miss the loop sleeps kPollMs, so a false return can come up to about kPollMs past the
// deadline.
bool Poll(DWORD timeoutMs, const std::function<bool()>& condition) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (GetTickCount64() >= deadline) {
            return false;
        }
        Sleep(kPollMs);
    }
}

DWORD ProcessOf(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

// GetClassNameW truncates names longer than 63 characters, and the dialog class name fits well
// within that.
std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return name;
}

namespace {

// Carries the process filter into CollectVisible through the LPARAM and gathers its matches.
struct Search {
    DWORD process;
    std::vector<HWND> found;
};

// Returning TRUE keeps EnumWindows going over every top-level window. A process of 0 accepts
// windows of any process.
BOOL CALLBACK CollectVisible(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<Search*>(data);
    if (IsWindowVisible(window) && (search.process == 0 || ProcessOf(window) == search.process)) {
        search.found.push_back(window);
    }
    return TRUE;
}

// Results keep the EnumWindows order, top of the z-order first, and TopLevels and Dialogs rely on
// that order.
std::vector<HWND> VisibleTopLevel(DWORD process) {
    Search search{process, {}};
    EnumWindows(CollectVisible, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace

// Each caption is read under the send timeout, so a hung window is skipped rather than blocking
// the search. The match is exact and case-sensitive.
std::vector<HWND> TopLevels(const std::wstring& caption, DWORD process) {
    // EnumWindows goes from the top of the order down.
    std::vector<HWND> found;
    for (HWND window : VisibleTopLevel(process)) {
        std::wstring text;
        if (ReadText(window, text) && text == caption) {
            found.push_back(window);
        }
    }
    return found;
}

HWND TopLevel(const std::wstring& caption, DWORD process) {
    const std::vector<HWND> found = TopLevels(caption, process);
    return found.empty() ? nullptr : found.front();
}

// #32770 is the system's predefined dialog class, used by message boxes and by dialogs built from
// templates.
std::vector<HWND> Dialogs(DWORD process) {
    std::vector<HWND> dialogs;
    for (HWND window : VisibleTopLevel(process)) {
        if (ClassOf(window) == L"#32770") {
            dialogs.push_back(window);
        }
    }
    return dialogs;
}

// Uses two sends: the length first, then the text into a buffer one longer for the terminator.
// WM_GETTEXT answers the count copied without the terminator, so the resize trims the buffer to
// the real text. If the text grew between the two sends, the copy is cut to the first length.
bool ReadText(HWND window, std::wstring& text) {
    DWORD_PTR length = 0;
    if (!Send(window, WM_GETTEXTLENGTH, 0, 0, length)) {
        return false;
    }
    std::wstring buffer(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!Send(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), copied)) {
        return false;
    }
    buffer.resize(copied);
    text = buffer;
    return true;
}

bool Enabled(HWND control) { return IsWindowEnabled(control) != 0; }

// PBM_GETRANGE answers the low limit with wParam TRUE and the high limit with FALSE, so three
// sends fill the structure. PROGRESS is left untouched if any send fails.
bool ReadProgress(HWND bar, Progress& progress) {
    DWORD_PTR position = 0;
    DWORD_PTR low = 0;
    DWORD_PTR high = 0;
    if (!Send(bar, PBM_GETPOS, 0, 0, position) || !Send(bar, PBM_GETRANGE, TRUE, 0, low) ||
        !Send(bar, PBM_GETRANGE, FALSE, 0, high)) {
        return false;
    }
    progress = {static_cast<int>(position), static_cast<int>(low), static_cast<int>(high)};
    return true;
}

bool PostClick(HWND button) { return PostMessageW(button, BM_CLICK, 0, 0) != 0; }

bool PostSysCommand(HWND window, WPARAM command) {
    return PostMessageW(window, WM_SYSCOMMAND, command, 0) != 0;
}

// MAKEIPADDRESS packs the four fields into one LPARAM with A first. For example, 192,168,0,1
// becomes 0xC0A80001.
bool SetAddress(HWND control, BYTE a, BYTE b, BYTE c, BYTE d) {
    DWORD_PTR result = 0;
    return Send(control, IPM_SETADDRESS, 0, MAKEIPADDRESS(a, b, c, d), result);
}

// IPM_GETADDRESS writes through its LPARAM pointer, which must be valid in the control's process,
// so the word is allocated there. The send's answer is the count of non-blank fields. FILLED is
// set only when every step succeeds.
bool GetAddress(HWND control, int& filled, DWORD& address) {
    RemoteWord word(ProcessOf(control));
    DWORD_PTR result = 0;
    if (word.Address() == nullptr ||
        !Send(control, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(word.Address()), result) ||
        !word.Read(address)) {
        return false;
    }
    filled = static_cast<int>(result);
    return true;
}

// Asks for the GUI state of the thread that owns WINDOW. hwndFocus is null when that thread holds
// no focus.
HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) {
        return nullptr;
    }
    return info.hwndFocus;
}

// SetFocus acts only on windows attached to the caller's input queue, so the driver attaches to
// the target thread just for the two calls and then detaches. The result comes from polling for up
// to 2000 ms until both the focus and the foreground match, since the other thread may not show
// them at once.
bool Focus(HWND top, HWND field) {
    // The driver's input joins the window's thread for the moment, as the
    // system does for the window in front when a person clicks into it.
    const DWORD own = GetCurrentThreadId();
    const DWORD theirs = GetWindowThreadProcessId(top, nullptr);
    AttachThreadInput(own, theirs, TRUE);
    SetForegroundWindow(top);
    SetFocus(field);
    AttachThreadInput(own, theirs, FALSE);
    return Poll(2000, [&] { return FocusOf(top) == field && GetForegroundWindow() == top; });
}

// Each UTF-16 unit is injected as its own down-up pair, so a surrogate pair goes in as two units.
// The loop stops at the first pair the system does not fully take, and characters before it may
// already have been typed.
bool TypeCharacters(const std::wstring& text) {
    for (wchar_t character : text) {
        if (!Inject({Key(0, character, false), Key(0, character, true)})) {
            return false;
        }
    }
    return true;
}

// Names match exactly and case-sensitively. An unknown name injects nothing and returns false.
bool PressKey(const std::string& name) {
    static const std::map<std::string, WORD> kKeys = {
        {"BackSpace", VK_BACK}, {"Tab", VK_TAB}, {"Return", VK_RETURN}, {"Escape", VK_ESCAPE}};
    const auto key = kKeys.find(name);
    return key != kKeys.end() && Inject({Key(key->second, 0, false), Key(key->second, 0, true)});
}

} // namespace pwdrive
