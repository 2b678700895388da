// The identifiers of the programmer's windows: dialog templates, their
// controls, the program icon and the window-menu command. Control ids are
// those of the dialog that holds them (1053 is the fixed link address in the
// main dialog and the bank list in the bank dialog).
#pragma once

// The program icon (app/pagewright.rc reads this too).
#define PW_IDR_MAINFRAME 128

#ifndef RC_INVOKED
#include "dialog/dialog.h"

namespace pw {

// Dialog templates and the program icon.
constexpr int kIddAboutBox = 100;
constexpr int kIddProgrammerDialog = 102;
constexpr int kIdrMainFrame = PW_IDR_MAINFRAME;
constexpr int kIddSelectBank = 130;

// Main dialog.
constexpr int kIdExit = ui::kIdOk; // the accept command
constexpr int kIdResetDevice = 1007;
constexpr int kIdDeviceList = 1018;
constexpr int kIdOpenClose = 1020;
constexpr int kIdFilePath = 1022;
constexpr int kIdBrowse = 1023;
constexpr int kIdDownload = 1024;
constexpr int kIdDownloadProgress = 1026;
constexpr int kIdSet = 1027;
constexpr int kIdLoadProgress = 1028;
constexpr int kIdDeviceCount = 1037;
constexpr int kIdDeviceAddress = 1052;
constexpr int kIdFixedLinkAddress = 1053;
constexpr int kIdBankText = 1054;

// Bank dialog.
constexpr int kIdBankList = 1053;

// About box.
constexpr int kIdVersionText = 1045;

// Window-menu command of the About entry; the platform's own commands keep the
// low four bits free, so a command is compared with them cleared.
constexpr int kIdmAboutBox = 16;
constexpr int kSysCommandMask = ~0xF;

} // namespace pw
#endif // RC_INVOKED
