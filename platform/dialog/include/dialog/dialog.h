// The dialog framework: a model of modal dialogs built from dialog templates,
// with no windowing system in it. A dialog holds one model control per
// template entry; handlers change the model (captions, enabled and visible
// states, texts, list contents, address fields, progress bars), and the view
// that shows the dialog (the Qt view in the window program, nothing at all in
// tests) is told of every change at once through DialogObserver.
//
// What a person answers (message boxes, the open-file dialog, whether a modal
// sub-dialog ends with OK or Cancel) goes through the installed Operator: the
// Qt view's in the window program, a scripted one in tests.
//
// Contract:
// - Dialog::Create builds the controls from the template; Dialog::Initialise
//   (what a host calls) creates, runs OnInitDialog and then leaves the dialog
//   to its host's events until EndDialog. A host that must see the controls
//   before OnInitDialog changes them calls Create, attaches its observer, then
//   InitDialog. DoModal hands the dialog to the operator, which runs it and
//   returns the result given to EndDialog; DoModal then destroys the window.
// - Commands are delivered by Dialog::Command(id): kIdOk runs OnOK, kIdCancel
//   runs OnCancel, every other id goes to OnCommand. A command that arrives
//   while another handler of the same dialog is still running (OnInitDialog,
//   a command, a window-menu command), or after the dialog ended, is
//   discarded, so no handler ever starts inside another.
// - Window-menu commands are delivered by Dialog::SysCommand(id) to
//   OnSysCommand; one it leaves unhandled gets the platform's handling
//   (kSysCommandClose: the cancel command).
// - A dialog with a window menu (kDialogSysMenu) starts with the platform's
//   entry "&Close" (kSysCommandClose) in it; what the dialog appends follows.
// - Everything runs on one thread; nothing here is thread-safe.
#pragma once

// The platform's boxes; on Windows also <windows.h>, without the MessageBox
// macro that would rename Dialog::MessageBox wherever both are seen.
#include "platform/messagebox.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pw::ui {

// Dialog results and the two standard command ids.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
// A control without an id of its own (labels, group boxes).
constexpr int kIdStatic = -1;

// The window menu's own close command (the platform's customary value).
constexpr int kSysCommandClose = 0xF060;

// Answers of a message box.
constexpr int kAnswerOk = 1;
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;

enum class MessageButtons { Ok, YesNo };

enum class ControlKind {
    PushButton,
    DefaultPushButton,
    StaticText,
    Edit,
    DropDownList,
    IpAddress,
    ProgressBar,
    GroupBox,
    Icon,
};

// Style bits of a control template.
enum ControlStyle : uint32_t {
    kStyleNone = 0,
    kStyleDisabled = 1u << 0,    // starts disabled
    kStyleHidden = 1u << 1,      // starts hidden
    kStyleSort = 1u << 2,        // drop-down list keeps its entries sorted
    kStyleBorder = 1u << 3,      // edit field, progress bar: a border
    kStyleSunken = 1u << 4,      // a sunken client edge
    kStyleAutoHScroll = 1u << 5, // edit field scrolls horizontally
    kStyleRight = 1u << 6,       // static text aligned right
    kStyleNoPrefix = 1u << 7,    // static text shows '&' as it is
    kStyleReadOnly = 1u << 8,    // edit or address field: the user cannot type into it
    kStyleTabStop = 1u << 9,
};

// A rectangle in dialog units: a quarter of the font's average character
// width across, an eighth of its height down.
struct DialogRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const DialogRect&) const = default;
};

struct ControlTemplate {
    int id = kIdStatic;
    ControlKind kind = ControlKind::StaticText;
    std::string caption;
    DialogRect rect;
    uint32_t style = kStyleNone;
    std::vector<std::string> items = {}; // initial entries of a drop-down list
    // The name a screen reader (and a window test) knows a control by when it
    // has no caption of its own ("Download progress"); empty: the view names
    // it after the label before it in the template. A static text that shows
    // a value (an id, no caption) is named by the value and described by
    // this (or that label).
    std::string accessibleName = {};
};

// Style bits of a dialog template.
enum DialogStyle : uint32_t {
    kDialogModalFrame = 1u << 0,
    kDialogCaption = 1u << 1,
    kDialogSysMenu = 1u << 2,   // has a window menu
    kDialogAppWindow = 1u << 3, // own task-bar button
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    int width = 0; // dialog units
    int height = 0;
    std::string fontName;
    int fontPointSize = 8;
    uint32_t style = kDialogModalFrame | kDialogCaption | kDialogSysMenu;
    // The controls; their order is the tab order.
    std::vector<ControlTemplate> controls;
};

// An IPv4 address field: four fields, each blank or 0..255.
using IpFields = std::array<std::optional<uint8_t>, 4>;

// The model of one control. Changing it through these setters tells the
// dialog's observer; reading never does.
class Control {
  public:
    Control(class Dialog& owner, const ControlTemplate& tmpl);

    int Id() const { return id_; }
    ControlKind Kind() const { return kind_; }
    const ControlTemplate& Template() const { return template_; }

    // Caption of a button, group or label; the text of an edit or static text field.
    const std::string& Text() const { return text_; }
    void SetText(std::string text);

    bool Enabled() const { return enabled_; }
    void Enable(bool enabled);
    bool Visible() const { return visible_; }
    void Show(bool visible);

    // Drop-down list.
    const std::vector<std::string>& Items() const { return items_; }
    int AddItem(std::string text); // returns its index (sorted lists insert in order)
    void ResetContent();
    int ItemCount() const { return static_cast<int>(items_.size()); }
    int CurSel() const { return curSel_; } // -1 when nothing is selected
    void SetCurSel(int index);             // out of range: nothing selected
    std::string SelectedText() const;      // empty when nothing is selected
    // Selects the entry equal to TEXT in any case, else the first that begins
    // with it; false and no change when none does (or TEXT is empty and no
    // entry is).
    bool SelectText(std::string_view text);

    // IPv4 address field.
    const IpFields& Address() const { return address_; }
    void SetAddress(const IpFields& fields);
    void SetAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
    void ClearAddress();
    int FilledFieldCount() const;
    // "a.b.c.d"; a blank field is empty between its dots ("10..0.1").
    std::string AddressText() const;
    // Parses "a.b.c.d" (fields may be blank); false and no change when it is not that form.
    bool SetAddressText(std::string_view text);

    // Progress bar.
    int RangeLow() const { return rangeLow_; }
    int RangeHigh() const { return rangeHigh_; }
    void SetRange(int low, int high);
    int Pos() const { return pos_; }
    // Sets the position (held within the range); returns the previous one.
    int SetPos(int pos);

  private:
    void Changed();

    Dialog& owner_;
    ControlTemplate template_;
    int id_;
    ControlKind kind_;
    std::string text_;
    bool enabled_ = true;
    bool visible_ = true;
    std::vector<std::string> items_;
    int curSel_ = -1;
    IpFields address_{};
    int rangeLow_ = 0;
    int rangeHigh_ = 100;
    int pos_ = 0;
};

// The window menu of a dialog: the platform's entries first, then whatever the
// dialog appends.
struct MenuEntry {
    int command = 0;  // 0 for a separator
    std::string text; // with '&' before the mnemonic
    bool separator = false;
};

class WindowMenu {
  public:
    void AppendSeparator();
    void Append(int command, std::string text);
    const std::vector<MenuEntry>& Entries() const { return entries_; }
    void Clear();
    // Called after every change (the dialog sets it to tell its observer).
    void SetChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

  private:
    void Changed();

    std::vector<MenuEntry> entries_;
    std::function<void()> changed_;
};

// What the view of a dialog is told.
class DialogObserver {
  public:
    virtual void ControlChanged(const Control& control) = 0;
    virtual void CaptionChanged(const std::string& caption) = 0;
    virtual void MenuChanged() = 0;
    virtual void Ended(int result) = 0;

  protected:
    ~DialogObserver() = default;
};

// Flags of the open-file dialog (the platform's customary values).
constexpr uint32_t kFileOverwritePrompt = 0x2;
constexpr uint32_t kFileHideReadOnly = 0x4;
constexpr uint32_t kFileMustExist = 0x1000; // only an existing file can be chosen

// The open-file dialog's settings and answer.
struct FileDialogRequest {
    std::string defaultExtension; // "hex"
    std::string initialName;      // empty: none
    uint32_t flags = 0;
    // Filter as the platform writes it: "Name (*.x)|*.x|Name2|*.*|".
    std::string filter;
};

class Dialog;

// Whoever answers for the person at the screen.
class Operator {
  public:
    // A modal message box owned by OWNER (nullptr: no owner). Returns
    // kAnswerOk, kAnswerYes or kAnswerNo.
    virtual int MessageBox(const Dialog* owner, std::string_view text, std::string_view caption,
                           MessageButtons buttons) = 0;
    // The open-file dialog: the chosen path, or nothing when it was cancelled.
    virtual std::optional<std::string> OpenFile(const Dialog* owner,
                                                const FileDialogRequest& request) = 0;
    // Runs DIALOG modally (Create, OnInitDialog, then until EndDialog) and
    // returns its result.
    virtual int RunModal(Dialog& dialog) = 0;

  protected:
    ~Operator() = default;
};

// Installs the operator (nullptr: none; then boxes answer OK/No, file choices
// are cancelled and sub-dialogs end with Cancel at once). Returns the previous
// one. While an operator is installed, the platform's ownerless message boxes
// (::MessageBox, e.g. the protocol's "Error" boxes) go to it as well, with no
// owner; removing it restores the platform's default presenter.
Operator* SetOperator(Operator* op);
Operator* CurrentOperator();

// Installs an operator for the lifetime of a scope.
class ScopedOperator {
  public:
    explicit ScopedOperator(Operator& op) : previous_(SetOperator(&op)) {}
    ~ScopedOperator() { SetOperator(previous_); }
    ScopedOperator(const ScopedOperator&) = delete;
    ScopedOperator& operator=(const ScopedOperator&) = delete;

  private:
    Operator* previous_;
};

// Data exchange between a dialog's members and its controls.
class DataExchange {
  public:
    DataExchange(class Dialog& dialog, bool saveAndValidate)
        : dialog_(dialog), save_(saveAndValidate) {}
    bool Saving() const { return save_; }
    Dialog& Owner() const { return dialog_; }

  private:
    Dialog& dialog_;
    bool save_;
};

// Text of control ID <-> VALUE (an edit field, a static text; a drop-down
// list's selected entry).
void DDX_Text(DataExchange& dx, int id, std::string& value);

class Dialog {
  public:
    explicit Dialog(DialogTemplate tmpl, Dialog* parent = nullptr);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    const DialogTemplate& Template() const { return template_; }
    Dialog* Parent() const { return parent_; }

    // --- the framework's operations a dialog overrides
    virtual void DoDataExchange(DataExchange& dx);
    // Base: one exchange into the controls (UpdateData(false)). Returns true
    // when the framework should set the focus.
    virtual bool OnInitDialog();
    // Base: UpdateData(true), then EndDialog(kIdOk).
    virtual void OnOK();
    // Base: EndDialog(kIdCancel).
    virtual void OnCancel();
    // Any other command id. Returns true when handled.
    virtual bool OnCommand(int id);
    // A window-menu command. Returns true when handled.
    virtual bool OnSysCommand(int command);
    // The window is going away (after the dialog ended, before it is destroyed).
    virtual void OnDestroy();

    // --- operations
    // Exchanges data: true = from the controls into the members.
    bool UpdateData(bool saveAndValidate = true);
    void EndDialog(int result);
    // Runs the dialog modally through the operator.
    int DoModal();
    // A message box owned by this dialog; CAPTION empty means the program's name.
    int MessageBox(std::string_view text, std::string_view caption = {},
                   MessageButtons buttons = MessageButtons::Ok);

    // The control with ID; std::out_of_range when there is none (or the
    // dialog is not created).
    Control& Item(int id);
    const Control& Item(int id) const;
    bool HasItem(int id) const;
    // All controls in template (tab) order.
    const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);
    // The window menu; appending to it tells the observer (MenuChanged).
    WindowMenu& SystemMenu() { return menu_; }
    const WindowMenu& SystemMenu() const { return menu_; }
    // Tells the observer that the menu changed (appending already does).
    void MenuUpdated();

    // --- for hosts (the view, the scripted operator, tests)
    // Builds the controls from the template (again: the previous ones go).
    void Create();
    // Create, then InitDialog.
    void Initialise();
    // Runs OnInitDialog as a handler (commands meanwhile are discarded).
    // Returns what OnInitDialog returned.
    bool InitDialog();
    // Delivers a command (a button's id, kIdOk, kIdCancel); discarded while a
    // handler runs.
    void Command(int id);
    void SysCommand(int command);
    bool Busy() const { return busy_ > 0; }
    // True while a handler of any dialog runs.
    static bool AnyBusy();
    // The command Enter gives: the default push button's id (kIdOk when the
    // template has none). Enter does nothing while that button is disabled.
    int DefaultCommand() const;
    bool HasSystemMenu() const { return (template_.style & kDialogSysMenu) != 0; }
    bool Ended() const { return result_.has_value(); }
    std::optional<int> Result() const { return result_; }
    // Ends the window: OnDestroy once.
    void Destroy();

    void SetObserver(DialogObserver* observer) { observer_ = observer; }
    DialogObserver* Observer() const { return observer_; }

    // The name message boxes are captioned with when none is given.
    static void SetProgramName(std::string name);
    static const std::string& ProgramName();

  private:
    friend class Control;
    void NotifyControl(const Control& control);

    DialogTemplate template_;
    Dialog* parent_;
    std::vector<std::unique_ptr<Control>> controls_;
    std::string caption_;
    WindowMenu menu_;
    DialogObserver* observer_ = nullptr;
    std::optional<int> result_;
    int busy_ = 0;
    bool created_ = false;
    bool building_ = false; // controls being made: nobody to tell yet
    bool destroyed_ = false;
};

} // namespace pw::ui
