// The window program's view of the dialog framework: real Qt 6 widgets for
// the dialog model. Only the window program links it; nothing here needs a Qt
// header from its user.
//
// A program makes one View at the start of main(). From then on
//  - every Dialog::DoModal (the main dialog's too) builds a window from the
//    dialog's template and runs it until EndDialog,
//  - message boxes (the dialogs' own and the platform's ownerless ones) and
//    the open-file dialog are real Qt windows,
//  - while a handler runs, its windows stay painted (the kernel's idle hook
//    processes the window system's events) but take no input: clicks, keys,
//    wheel, shortcuts and the close box aimed at a dialog whose handler runs
//    are dropped, not queued for later.
//
//   int main(int argc, char** argv) {
//       pw::qtview::View view(argc, argv);
//       pw::qtview::SetProgramIcon(iconPath);   // the program knows where it is
//       CProgrammerDialog dialog;
//       dialog.DoModal();
//   }
#pragma once

#include "dialog/dialog.h"

#include <memory>
#include <string>

namespace pw::qtview {

class View {
  public:
    // Makes the QApplication (unless the program made one already), installs
    // the operator, the idle hook and the input guard. The windows have no
    // icon until the program gives one (SetProgramIcon).
    View(int& argc, char** argv);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Runs DIALOG modally: the same as dialog.DoModal().
    int Run(ui::Dialog& dialog);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The icon of every window and of icon controls, from an image file (SVG or
// any format Qt reads) or a Qt resource path. False (and no change) when the
// file gives no image.
bool SetProgramIcon(const std::string& path);

} // namespace pw::qtview
