// pwdrive: works another program's windows through the window system only,
// as a person and a screen reader would, for the window tests under Wine.
//
//   pwdrive [--desktop NAME] STEP ARG...    one step; status 0 when it holds
//   pwdrive [--desktop NAME] -              steps from standard input, one a line
//
// Each step answers one line: "ok" or "ok VALUE" when it holds, "fail WHY"
// when it does not (a session goes on after a failure; the caller decides).
// Words are separated by spaces; a word in double quotes may hold spaces, \"
// and \\. Texts are UTF-8; a value's line breaks are written as \n.
//
// Windows are found by their caption among the visible top-level windows; the
// first window found fixes the program's process, and every later search looks
// only at that process's windows (its message boxes, its file dialog). Controls
// are found by their id in the window. Every wait is a bounded poll: the last
// argument MS (default 10000) is its bound.
//
// --desktop NAME joins the desktop a program was started on with
// "explorer /desktop=NAME,WxH": its windows are found there, input goes there.

#include "window_system.h"

#include <commctrl.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace pwdrive {
namespace {

constexpr DWORD kDefaultWaitMs = 10000;
constexpr DWORD kDesktopWaitMs = 30000;
constexpr int kMessageBoxText = 0xFFFF; // the text control of a message box
constexpr int kFileNameCombo = 0x47C;   // cmb13: the open-file dialog's file name
constexpr int kFileNameEdit = 0x480;    // edt1: the same in the older template

struct Answer {
    bool ok = false;
    std::string value;
};
Answer Ok(std::string value = {}) { return {true, std::move(value)}; }
Answer Fail(std::string why) { return {false, std::move(why)}; }

using Words = std::vector<std::string>;

class Driver {
  public:
    using Step = Answer (Driver::*)(const Words&);
    struct Row {
        const char* name;
        size_t least; // arguments at least
        size_t most;  // and at most
        Step step;
        const char* usage;
        const char* what;
    };
    static const Row kSteps[];

    Answer Run(const Words& words);

  private:
    // Steps, each with its arguments after the step's name.
    Answer WaitWindow(const Words& a);
    Answer WaitGone(const Words& a);
    Answer Text(const Words& a);
    Answer WaitText(const Words& a);
    Answer IsEnabled(const Words& a);
    Answer WaitEnabled(const Words& a);
    Answer Click(const Words& a);
    Answer ProgressOf(const Words& a);
    Answer WaitProgress(const Words& a);
    Answer Type(const Words& a);
    Answer Key(const Words& a);
    Answer SetAddressStep(const Words& a);
    Answer GetAddressStep(const Words& a);
    Answer SysCommand(const Words& a);
    Answer Box(const Words& a);
    Answer Owner(const Words& a);
    Answer AnswerBox(const Words& a);
    Answer FileName(const Words& a);
    Answer WaitExit(const Words& a);
    Answer EndProgram(const Words& a);
    Answer Controls(const Words& a);
    Answer Boxes(const Words& a);

    HWND Window(const std::string& caption);
    std::optional<HWND> Control(const std::string& caption, const std::string& id, Answer& why);
    HWND MessageBoxOf(const std::string& caption);

    DWORD program_ = 0;
    ProcessHandle process_;
};

const Driver::Row Driver::kSteps[] = {
    {"wait-window", 1, 2, &Driver::WaitWindow, "CAPTION [MS]",
     "the window shows (the first fixes the program)"},
    {"wait-gone", 1, 2, &Driver::WaitGone, "CAPTION [MS]", "the window has gone"},
    {"text", 2, 2, &Driver::Text, "CAPTION ID", "the control's text (WM_GETTEXT)"},
    {"wait-text", 3, 4, &Driver::WaitText, "CAPTION ID TEXT [MS]", "the control shows TEXT"},
    {"enabled", 2, 2, &Driver::IsEnabled, "CAPTION ID", "1 or 0"},
    {"wait-enabled", 3, 4, &Driver::WaitEnabled, "CAPTION ID 1|0 [MS]",
     "the control is (not) enabled"},
    {"click", 2, 2, &Driver::Click, "CAPTION ID", "BM_CLICK posted to an enabled button"},
    {"progress", 2, 2, &Driver::ProgressOf, "CAPTION ID", "POSITION LOW HIGH of a progress bar"},
    {"wait-progress", 3, 4, &Driver::WaitProgress, "CAPTION ID AT-LEAST [MS]",
     "the bar at AT-LEAST or beyond"},
    {"type", 3, 3, &Driver::Type, "CAPTION ID TEXT",
     "keys into the control, its first field focused"},
    {"key", 3, 3, &Driver::Key, "CAPTION ID BackSpace|Tab|Return|Escape",
     "a key where the focus is in the control"},
    {"set-address", 3, 3, &Driver::SetAddressStep, "CAPTION ID A.B.C.D", "IPM_SETADDRESS"},
    {"get-address", 2, 2, &Driver::GetAddressStep, "CAPTION ID", "IPM_GETADDRESS: FILLED A.B.C.D"},
    {"syscommand", 2, 2, &Driver::SysCommand, "CAPTION COMMAND",
     "WM_SYSCOMMAND posted (the window menu)"},
    {"box", 1, 2, &Driver::Box, "CAPTION [MS]", "a message box's text"},
    {"owner", 1, 1, &Driver::Owner, "CAPTION",
     "the caption of the window that owns the one on top so captioned (empty: none)"},
    {"answer", 3, 4, &Driver::AnswerBox, "CAPTION TEXT OK|Cancel|Yes|No [MS]",
     "the box says TEXT: the button pressed"},
    {"file-name", 2, 3, &Driver::FileName, "CAPTION PATH [MS]",
     "PATH typed into the file dialog, Open"},
    {"wait-exit", 0, 1, &Driver::WaitExit, "[MS]", "the program's exit status"},
    {"end-program", 0, 0, &Driver::EndProgram, "", "the program ended if it still runs"},
    {"controls", 1, 1, &Driver::Controls, "CAPTION", "the window's controls: id, class, text"},
    {"boxes", 0, 0, &Driver::Boxes, "", "the program's dialogs and their texts"},
};

DWORD Bound(const Words& a, size_t index) {
    return index < a.size() ? static_cast<DWORD>(std::strtoul(a[index].c_str(), nullptr, 10))
                            : kDefaultWaitMs;
}

std::string OneLine(const std::wstring& text) {
    std::string line;
    for (char c : Narrow(text)) {
        if (c == '\n') {
            line += "\\n";
        } else if (c != '\r') {
            line += c;
        }
    }
    return line;
}

Answer Driver::Run(const Words& words) {
    if (words.empty()) {
        return Fail("no step");
    }
    for (const Row& row : kSteps) {
        if (words[0] == row.name) {
            const Words args(words.begin() + 1, words.end());
            if (args.size() < row.least || args.size() > row.most) {
                return Fail(std::string("usage: ") + row.name + " " + row.usage);
            }
            return (this->*row.step)(args);
        }
    }
    return Fail("unknown step " + words[0]);
}

HWND Driver::Window(const std::string& caption) { return TopLevel(Wide(caption), program_); }

std::optional<HWND> Driver::Control(const std::string& caption, const std::string& id,
                                    Answer& why) {
    // The window captioned CAPTION that holds the control: a box of the same
    // caption may be in front of it.
    const std::vector<HWND> windows = TopLevels(Wide(caption), program_);
    if (windows.empty()) {
        why = Fail("no window \"" + caption + "\"");
        return std::nullopt;
    }
    const int number = static_cast<int>(std::strtol(id.c_str(), nullptr, 0));
    for (HWND window : windows) {
        if (HWND control = GetDlgItem(window, number)) {
            return control;
        }
    }
    why = Fail("no control " + id + " in \"" + caption + "\"");
    return std::nullopt;
}

Answer Driver::WaitWindow(const Words& a) {
    HWND found = nullptr;
    if (!Poll(Bound(a, 1), [&] { return (found = Window(a[0])) != nullptr; })) {
        return Fail("no window \"" + a[0] + "\"");
    }
    if (program_ == 0) {
        // The program: its windows from now on, and its end for wait-exit.
        program_ = ProcessOf(found);
        process_.Reset(OpenProcess(
            SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, program_));
    }
    return Ok();
}

Answer Driver::WaitGone(const Words& a) {
    if (!Poll(Bound(a, 1), [&] { return Window(a[0]) == nullptr; })) {
        return Fail("the window \"" + a[0] + "\" stays");
    }
    return Ok();
}

Answer Driver::Text(const Words& a) {
    Answer why;
    const auto control = Control(a[0], a[1], why);
    std::wstring text;
    if (!control) {
        return why;
    }
    if (!ReadText(*control, text)) {
        return Fail("no answer to WM_GETTEXT");
    }
    return Ok(OneLine(text));
}

Answer Driver::WaitText(const Words& a) {
    Answer last;
    if (!Poll(Bound(a, 3), [&] {
            last = Text(a);
            return last.ok && last.value == a[2];
        })) {
        return Fail(last.ok ? "the text stays \"" + last.value + "\"" : last.value);
    }
    return Ok();
}

Answer Driver::IsEnabled(const Words& a) {
    Answer why;
    const auto control = Control(a[0], a[1], why);
    return control ? Ok(Enabled(*control) ? "1" : "0") : why;
}

Answer Driver::WaitEnabled(const Words& a) {
    Answer last;
    if (!Poll(Bound(a, 3), [&] {
            last = IsEnabled(a);
            return last.ok && last.value == a[2];
        })) {
        return Fail(last.ok ? "the enabled state stays " + last.value : last.value);
    }
    return Ok();
}

Answer Driver::Click(const Words& a) {
    Answer why;
    const auto control = Control(a[0], a[1], why);
    if (!control) {
        return why;
    }
    if (!Enabled(*control)) {
        return Fail("control " + a[1] + " is disabled");
    }
    return PostClick(*control) ? Ok() : Fail("BM_CLICK not posted");
}

Answer Driver::ProgressOf(const Words& a) {
    Answer why;
    const auto control = Control(a[0], a[1], why);
    Progress p;
    if (!control) {
        return why;
    }
    if (!ReadProgress(*control, p)) {
        return Fail("no answer to PBM_GETPOS");
    }
    return Ok(std::to_string(p.position) + " " + std::to_string(p.low) + " " +
              std::to_string(p.high));
}

Answer Driver::WaitProgress(const Words& a) {
    const int least = std::atoi(a[2].c_str());
    Answer last;
    if (!Poll(Bound(a, 3), [&] {
            last = ProgressOf(a);
            return last.ok && std::atoi(last.value.c_str()) >= least;
        })) {
        return Fail(last.ok ? "the bar stays at " + last.value : last.value);
    }
    return last;
}

namespace {

// Where keys for CONTROL go: the leftmost edit field inside it (an address
// control's first field, the edit field of a combo box, also one inside an
// extended combo box), else the control itself.
BOOL CALLBACK LeftmostEdit(HWND window, LPARAM data) {
    auto& found = *reinterpret_cast<std::pair<HWND, LONG>*>(data);
    RECT place{};
    if (ClassOf(window) == L"Edit" && GetWindowRect(window, &place) && place.left < found.second) {
        found = {window, place.left};
    }
    return TRUE;
}

HWND KeyTarget(HWND control) {
    std::pair<HWND, LONG> found{control, LONG_MAX};
    EnumChildWindows(control, LeftmostEdit, reinterpret_cast<LPARAM>(&found));
    return found.first;
}

} // namespace

Answer Driver::Type(const Words& a) {
    Answer why;
    const auto control = Control(a[0], a[1], why);
    if (!control) {
        return why;
    }
    if (!Focus(GetAncestor(*control, GA_ROOT), KeyTarget(*control))) {
        return Fail("the keyboard focus did not reach control " + a[1]);
    }
    return TypeCharacters(Wide(a[2])) ? Ok() : Fail("keys not taken by the system's input");
}

Answer Driver::Key(const Words& a) {
    Answer why;
    const auto control = Control(a[0], a[1], why);
    if (!control) {
        return why;
    }
    // The key goes where the focus is when it is inside the control already
    // (the field typed into last), else to the control's first field.
    HWND window = GetAncestor(*control, GA_ROOT);
    HWND focus = FocusOf(*control);
    const bool inside = focus == *control || IsChild(*control, focus);
    if (!(inside && GetForegroundWindow() == window) && !Focus(window, KeyTarget(*control))) {
        return Fail("the keyboard focus did not reach control " + a[1]);
    }
    return PressKey(a[2]) ? Ok() : Fail("no key " + a[2]);
}

Answer Driver::SetAddressStep(const Words& a) {
    Answer why;
    const auto control = Control(a[0], a[1], why);
    unsigned f[4] = {};
    char rest = 0;
    if (!control) {
        return why;
    }
    if (std::sscanf(a[2].c_str(), "%u.%u.%u.%u%c", &f[0], &f[1], &f[2], &f[3], &rest) != 4 ||
        f[0] > 255 || f[1] > 255 || f[2] > 255 || f[3] > 255) {
        return Fail("no IPv4 address: " + a[2]);
    }
    return SetAddress(*control, static_cast<BYTE>(f[0]), static_cast<BYTE>(f[1]),
                      static_cast<BYTE>(f[2]), static_cast<BYTE>(f[3]))
               ? Ok()
               : Fail("no answer to IPM_SETADDRESS");
}

Answer Driver::GetAddressStep(const Words& a) {
    Answer why;
    const auto control = Control(a[0], a[1], why);
    int filled = 0;
    DWORD address = 0;
    if (!control) {
        return why;
    }
    if (!GetAddress(*control, filled, address)) {
        return Fail("no answer to IPM_GETADDRESS");
    }
    return Ok(std::to_string(filled) + " " + std::to_string(FIRST_IPADDRESS(address)) + "." +
              std::to_string(SECOND_IPADDRESS(address)) + "." +
              std::to_string(THIRD_IPADDRESS(address)) + "." +
              std::to_string(FOURTH_IPADDRESS(address)));
}

Answer Driver::SysCommand(const Words& a) {
    HWND window = Window(a[0]);
    if (window == nullptr) {
        return Fail("no window \"" + a[0] + "\"");
    }
    return PostSysCommand(window, std::strtoul(a[1].c_str(), nullptr, 0))
               ? Ok()
               : Fail("WM_SYSCOMMAND not posted");
}

HWND Driver::MessageBoxOf(const std::string& caption) {
    // A message box: a dialog of the program's with the caption and a text control.
    for (HWND dialog : Dialogs(program_)) {
        std::wstring text;
        if (ReadText(dialog, text) && text == Wide(caption) &&
            GetDlgItem(dialog, kMessageBoxText) != nullptr) {
            return dialog;
        }
    }
    return nullptr;
}

Answer Driver::Box(const Words& a) {
    HWND box = nullptr;
    if (!Poll(Bound(a, 1), [&] { return (box = MessageBoxOf(a[0])) != nullptr; })) {
        return Fail("no message box \"" + a[0] + "\"");
    }
    std::wstring text;
    if (!ReadText(GetDlgItem(box, kMessageBoxText), text)) {
        return Fail("no answer from the box's text");
    }
    return Ok(OneLine(text));
}

Answer Driver::Owner(const Words& a) {
    HWND window = Window(a[0]);
    if (window == nullptr) {
        return Fail("no window \"" + a[0] + "\"");
    }
    std::wstring caption;
    if (HWND owner = GetWindow(window, GW_OWNER); owner != nullptr && !ReadText(owner, caption)) {
        return Fail("no answer from the owner");
    }
    return Ok(OneLine(caption));
}

Answer Driver::AnswerBox(const Words& a) {
    static const std::pair<const char*, int> kButtons[] = {
        {"OK", IDOK}, {"Cancel", IDCANCEL}, {"Yes", IDYES}, {"No", IDNO}};
    int id = 0;
    for (const auto& [name, button] : kButtons) {
        if (a[2] == name) {
            id = button;
        }
    }
    if (id == 0) {
        return Fail("no button " + a[2]);
    }
    const Answer said = Box({a[0], a.size() > 3 ? a[3] : std::to_string(kDefaultWaitMs)});
    if (!said.ok) {
        return said;
    }
    if (said.value != a[1]) {
        return Fail("the box says \"" + said.value + "\"");
    }
    HWND box = MessageBoxOf(a[0]);
    HWND button = GetDlgItem(box, id);
    if (button == nullptr) {
        return Fail("the box has no " + a[2]);
    }
    PostClick(button);
    if (!Poll(kDefaultWaitMs, [&] { return !IsWindow(box) || !IsWindowVisible(box); })) {
        return Fail("the box stays");
    }
    return Ok();
}

Answer Driver::FileName(const Words& a) {
    HWND dialog = nullptr;
    if (!Poll(Bound(a, 2), [&] { return (dialog = Window(a[0])) != nullptr; })) {
        return Fail("no file dialog \"" + a[0] + "\"");
    }
    HWND field = GetDlgItem(dialog, kFileNameCombo);
    field = field != nullptr ? KeyTarget(field) : GetDlgItem(dialog, kFileNameEdit);
    if (field == nullptr || ClassOf(field) != L"Edit") {
        return Fail("no file name field in \"" + a[0] + "\"");
    }
    if (!Focus(dialog, field) || !TypeCharacters(Wide(a[1]))) {
        return Fail("the file name field took no keys");
    }
    std::wstring typed;
    if (!Poll(Bound(a, 2), [&] { return ReadText(field, typed) && typed == Wide(a[1]); })) {
        return Fail("the file name field shows \"" + Narrow(typed) + "\"");
    }
    // The dialog's accept button.
    PostClick(GetDlgItem(dialog, IDOK));
    if (!Poll(Bound(a, 2), [&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); })) {
        return Fail("the file dialog stays");
    }
    return Ok();
}

Answer Driver::WaitExit(const Words& a) {
    if (!process_) {
        return Fail("no program found yet");
    }
    if (WaitForSingleObject(process_.Get(), Bound(a, 0)) != WAIT_OBJECT_0) {
        return Fail("the program still runs");
    }
    DWORD status = 0;
    GetExitCodeProcess(process_.Get(), &status);
    return Ok(std::to_string(status));
}

Answer Driver::EndProgram(const Words&) {
    // A test that failed half-way leaves no program behind: it is ended.
    if (!process_ || WaitForSingleObject(process_.Get(), 0) == WAIT_OBJECT_0) {
        return Ok("not running");
    }
    TerminateProcess(process_.Get(), 1);
    return Ok("ended");
}

Answer Driver::Controls(const Words& a) {
    HWND window = Window(a[0]);
    if (window == nullptr) {
        return Fail("no window \"" + a[0] + "\"");
    }
    std::wstring listing;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        std::wstring text;
        ReadText(child, text);
        listing += std::to_wstring(GetDlgCtrlID(child)) + L" " + ClassOf(child) + L" \"" + text +
                   L"\"" + (Enabled(child) ? L"" : L" disabled") + L"; ";
    }
    return Ok(OneLine(listing));
}

Answer Driver::Boxes(const Words&) {
    // Every dialog of the program with its caption, and a box's text.
    std::wstring listing;
    for (HWND dialog : Dialogs(program_)) {
        std::wstring caption;
        std::wstring text;
        ReadText(dialog, caption);
        if (HWND control = GetDlgItem(dialog, kMessageBoxText)) {
            ReadText(control, text);
        }
        listing += L"\"" + caption + L"\": \"" + text + L"\"; ";
    }
    return Ok(OneLine(listing));
}

// A line's words: spaces between them, double quotes around one with spaces.
Words Split(const std::string& line) {
    Words words;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    ++i;
                }
                word += line[i];
            }
            ++i;
        } else {
            for (; i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r'; ++i) {
                word += line[i];
            }
        }
        words.push_back(word);
    }
    return words;
}

void Say(const Answer& answer) {
    std::cout << (answer.ok ? "ok" : "fail") << (answer.value.empty() ? "" : " ") << answer.value
              << std::endl;
}

// The desktop NAME once its explorer has made it (kDesktopWaitMs at most).
bool JoinDesktop(const std::string& name) {
    HDESK desktop = nullptr;
    Poll(kDesktopWaitMs, [&] {
        return (desktop = OpenDesktopW(Wide(name).c_str(), 0, FALSE, GENERIC_ALL)) != nullptr;
    });
    return desktop != nullptr && SetThreadDesktop(desktop) != 0;
}

// The steps on OUT; STATUS is what the program ends with (0 for --help).
int Usage(std::ostream& out, int status) {
    out << "usage: pwdrive [--desktop NAME] STEP ARG... | pwdrive [--desktop NAME] -\n";
    for (const Driver::Row& row : Driver::kSteps) {
        out << "  " << row.name << (*row.usage != '\0' ? " " : "") << row.usage << ": " << row.what
            << "\n";
    }
    return status;
}

int Main(int argc, char** argv) {
    Words args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--desktop") {
        if (!JoinDesktop(args[1])) {
            std::cerr << "pwdrive: no desktop " << args[1] << " (" << GetLastError() << ")\n";
            return 2;
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        return Usage(std::cerr, 2);
    }
    if (args[0] == "--help") {
        return Usage(std::cout, 0);
    }
    Driver driver;
    if (args.size() == 1 && args[0] == "-") {
        std::string line;
        while (std::getline(std::cin, line)) {
            Say(driver.Run(Split(line)));
        }
        return 0;
    }
    const Answer answer = driver.Run(args);
    Say(answer);
    return answer.ok ? 0 : 1;
}

} // namespace
} // namespace pwdrive

int main(int argc, char** argv) { return pwdrive::Main(argc, argv); }
