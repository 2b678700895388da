// The parts of the Win32 view that its tests look at: the in-memory dialog
// template made from a model template, the window of one dialog (the system's
// dialog with its controls, kept equal to the model), the operator with the
// system's boxes and open-file dialog, and the idle hook that keeps windows
// painted while a handler runs.
#pragma once

#include "dialog/dialog.h"
// <windows.h> without its MessageBox macro, which would rename the operator's.
#include "platform/messagebox.h"

#include <optional>
#include <string>
#include <vector>

namespace pw::win32view {

// Registers the common-control classes the templates use (the address
// control, the progress bar); View does it, a test without a View calls it.
void RegisterCommonControls();

// The system's window class of a control of KIND.
const wchar_t* ClassNameOf(ui::ControlKind kind);

// An in-memory extended dialog template (DLGTEMPLATEEX with its
// DLGITEMTEMPLATEEX entries), DWORD-aligned as the system wants it.
class DialogTemplateImage {
  public:
    // The dialog of TMPL: same ids, positions and sizes in dialog units, font,
    // styles; its controls in template order, which is the tab order. Icon
    // controls name the icon resource ICONRESOURCE (none when 0).
    DialogTemplateImage(const ui::DialogTemplate& tmpl, int iconResource);
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }
    size_t SizeInBytes() const { return words_.size() * sizeof(DWORD); }

  private:
    std::vector<DWORD> words_;
};

// The style bits of a dialog and of a control as the template writes them.
DWORD DialogStyleOf(const ui::DialogTemplate& tmpl);
DWORD DialogExStyleOf(const ui::DialogTemplate& tmpl);
DWORD ControlStyleOf(const ui::ControlTemplate& control);
DWORD ControlExStyleOf(const ui::ControlTemplate& control);

// "Hex Files (*.hex)|*.hex|All Files (*.*)|*.*|" -> the same with every '|'
// a NUL, ending in two NULs, as GetOpenFileNameW takes it.
std::wstring FileFilterToSystem(const std::string& filter);

// The window of one dialog: the system's dialog made from the model's
// template, kept equal to the model (it is the dialog's observer while the
// window exists); its controls' notifications go to the model.
class DialogWindow : public ui::DialogObserver {
  public:
    // DIALOG must be created (Dialog::Create).
    explicit DialogWindow(ui::Dialog& dialog);
    ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    // Runs the dialog with the system's modal loop (DialogBoxIndirectParamW)
    // over OWNER: OnInitDialog during WM_INITDIALOG, then until EndDialog.
    // Returns the dialog's result.
    int RunModal(HWND owner);
    // The same window without a loop of its own (tests): made and
    // initialised, not shown. False when the system refused the template.
    bool CreateModeless(HWND owner);

    ui::Dialog& Model() const { return dialog_; }
    HWND Handle() const { return hwnd_; }
    // The control window of ID (nullptr for none); ControlAt by template index.
    HWND Control(int id) const;
    HWND ControlAt(size_t index) const { return controls_.at(index); }

    // The dialog window that shows DIALOG (nullptr for none).
    static DialogWindow* Of(const ui::Dialog* dialog);
    // The dialog window whose window is HWND or holds it (nullptr for none).
    static DialogWindow* OfWindow(HWND hwnd);
    // The innermost dialog window still open.
    static DialogWindow* Innermost();

    // DialogObserver
    void ControlChanged(const ui::Control& control) override;
    void CaptionChanged(const std::string& caption) override;
    void MenuChanged() override;
    void Ended(int result) override;

  private:
    static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    // Never throws: a failure while the dialog is set up ends it as cancelled.
    BOOL OnInitDialog(HWND hwnd) noexcept;
    void OnCommand(int id, int code);
    bool OnSysCommand(WPARAM command);
    bool PaintMinimised();
    void Mirror(const ui::Control& control, HWND window);
    void SetIcons();
    // A handler threw: a debug line (when there is memory for it), and the
    // dialog ends as cancelled.
    void EndAfterFailure(const char* what) noexcept;

    ui::Dialog& dialog_;
    HWND hwnd_ = nullptr;
    bool modal_ = false;
    bool initialised_ = false;   // OnInitDialog has run
    bool mirroring_ = false;     // a model change is being written into a control
    std::vector<HWND> controls_; // one per model control, template order
};

// The four fields of an address control as shown (blank ones empty).
ui::IpFields AddressFieldsOf(HWND control);

// The operator with the system's windows.
class Win32Operator : public ui::Operator {
  public:
    int MessageBox(const ui::Dialog* owner, std::string_view text, std::string_view caption,
                   ui::MessageButtons buttons) override;
    std::optional<std::string> OpenFile(const ui::Dialog* owner,
                                        const ui::FileDialogRequest& request) override;
    int RunModal(ui::Dialog& dialog) override;
};

// The program icon's resource id (0: none) and its large and small images.
int ProgramIconResource();
HICON ProgramIcon(bool smallIcon);

// The idle hook the view installs: while a handler runs, the queued messages
// are dispatched, but input aimed at a dialog whose handler runs is dropped.
void PumpWhileBusy();

// True for a message of the keyboard, the mouse or the window frame's mouse.
bool IsInputMessage(UINT message);

} // namespace pw::win32view
