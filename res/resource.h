//{{NO_DEPENDENCIES}}
// Resource ids of Folivant, shared by folivant.rc and the program.
//
#define IDM_ABOUTBOX                    0x0010
#define IDD_ABOUTBOX                    100
#define IDS_ABOUTBOX                    101
#define IDD_FOLIVANT_DIALOG             102
#define IDB_LOGO                        129
#define IDR_MAINFRAME                   133

// Controls of the main window (IDD_FOLIVANT_DIALOG)
#define IDC_BTN_ADD_FILES               1000
#define IDC_LIST_FILES                  1002
#define IDC_BTN_REMOVE                  1003
#define IDC_BTN_CLEAR                   1004
#define IDC_BTN_START                   1005
#define IDC_BTN_ABOUT                   1006
#define IDC_BTN_CHANGE_FOLDER           1008
#define IDC_RADIO_LARGE                 1009
#define IDC_RADIO_MEDIUM                1010
#define IDC_RADIO_SMALL                 1011
#define IDC_EDIT_OUTPUT                 1012
#define IDC_BTN_OPEN_FOLDER             1013
#define IDC_BTN_WEBSITE                 1014
#define IDC_COMBO_FORMAT                1017
#define IDC_STATIC_SIZE                 1018
#define IDC_STATIC_FORMAT               1019
#define IDC_STATIC_OUTPUT               1020
#define IDC_BTN_ADD_FOLDER              1022

// Controls of the about box (IDD_ABOUTBOX); their ids overlap the main window's
#define IDC_BTN_ABOUT_WEBSITE           1000
#define IDC_BTN_SHOP                    1003

// Next default values for new objects
//
#ifdef APSTUDIO_INVOKED
#ifndef APSTUDIO_READONLY_SYMBOLS
#define _APS_NEXT_RESOURCE_VALUE        134
#define _APS_NEXT_COMMAND_VALUE         32771
#define _APS_NEXT_CONTROL_VALUE         1023
#define _APS_NEXT_SYMED_VALUE           101
#endif
#endif
