// The dialog templates of the programmer's three windows: every control with
// its id, kind, caption, rectangle (dialog units), style and initial state.
// The order of the controls is the tab order.
#pragma once

#include "dialog/dialog.h"

namespace pw {

// Template 102: the main window, "Velora Release Programmer [Ethernet] v1.03".
const ui::DialogTemplate& ProgrammerDialogTemplate();
// Template 130: the bank confirmation, "Select Flash Bank".
const ui::DialogTemplate& SelectBankTemplate();
// Template 100: the About box, "About Kestrel Bootloader".
const ui::DialogTemplate& AboutBoxTemplate();

} // namespace pw
