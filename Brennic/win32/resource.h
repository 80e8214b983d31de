// Resource identifiers of Brennic.exe, shared by the resource script and the program.
#ifndef BRENNIC_WIN32_RESOURCE_H
#define BRENNIC_WIN32_RESOURCE_H

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_BRENNIC_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_TEST 1001

// The system-menu item that opens the About box. System commands keep their low four bits
// for the system, so the item's command is a multiple of 16.
#define IDM_ABOUTBOX 0x0010
// The About button's command, the number dialog programs have always used for About.
#define ID_APP_ABOUT 0xE140

#endif
