// The ids of drive_target's dialogs, shared by its program and its template.
#pragma once

#define IDD_TARGET 100
#define IDD_TARGET_ABOUT 101
#define IDC_ADDRESS 1052
#define IDC_SET 1027
#define IDC_BANK 1053
#define IDC_PATH 1022
#define IDC_BROWSE 1023
#define IDC_RUN 1024
#define IDC_BAR 1026
#define IDC_ABOUT_TEXT 1045
#define IDM_ABOUT 16
