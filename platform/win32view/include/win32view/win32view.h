// The window program's view of the dialog framework on Windows: the system's
// own dialog machinery and controls for the dialog model. Only the Windows
// window program links it; nothing here needs a system header from its user.
//
// A program makes one View at the start of WinMain/main. From then on
//  - every Dialog::DoModal (the main dialog's too) builds an in-memory dialog
//    template from the dialog's template (ids, positions and sizes in dialog
//    units, font, styles, tab order) and runs it with the system's modal
//    dialog loop until EndDialog;
//  - the controls are the system's (BUTTON, EDIT, STATIC, COMBOBOX,
//    SysIPAddress32, msctls_progress32); every model change is written into
//    its control at once, and what the person does in a control (a click,
//    typing, a selection) goes back to the model, one handler at a time;
//  - the window menu is the system menu: the model's entries beyond the
//    system's own "&Close" are appended to it, and WM_SYSCOMMAND goes to the
//    model for the commands it holds (compared with their low four bits
//    cleared); the others get the system's handling;
//  - message boxes (the dialogs' own, owned by their dialog, and the
//    platform's ownerless ones) are the system's boxes, and the open-file
//    dialog is GetOpenFileNameW with the request's extension, flags, filter;
//  - every dialog shows the program icon (SetProgramIcon) as its large and
//    small icon, paints it centred while minimised, and icon controls show it;
//  - while a handler runs, its windows stay painted (the kernel's idle hook
//    dispatches the queued messages) but take no input: keys, mouse and the
//    frame's clicks aimed at a dialog whose handler runs are dropped, not
//    queued for later.
//
//   int main(int argc, char** argv) {
//       pw::win32view::View view;
//       pw::win32view::SetProgramIcon(kIdrMainFrame); // the program's icon resource
//       CProgrammerDialog dialog;
//       dialog.DoModal();
//   }
#pragma once

#include "dialog/dialog.h"

#include <memory>

namespace pw::win32view {

class View {
  public:
    // Registers the common controls the templates use, installs the operator
    // and the idle hook.
    View();
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Runs DIALOG modally: the same as dialog.DoModal().
    int Run(ui::Dialog& dialog);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The icon of every dialog and of icon controls: the program's icon resource
// RESOURCEID. False (and no change) when the program holds no such icon.
bool SetProgramIcon(int resourceId);

} // namespace pw::win32view
