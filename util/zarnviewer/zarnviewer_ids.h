/*
 * Gives the viewer's dialogs, strings, controls and commands their numbers and names the profile
 * entries its settings are kept under, so that the program and its tests agree on them.
 */
#pragma once
// Resource and command ids of ZarnViewer.

#include "platform/ui/core/messages.h"

namespace zarn::zarnviewer {

// The dialog and the string below can share 100, as Windows resources of different kinds are
// numbered separately.
constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDS_OLE_INIT_FAILED = 100;
constexpr UINT IDD_FORMVIEW = 101;
constexpr UINT IDR_POPUP_EDIT = 119;
constexpr UINT IDS_TOOLBAR_STANDARD = 124;
constexpr UINT IDS_TOOLBAR_CUSTOMIZE = 125;
constexpr UINT ID_VIEW_CUSTOMIZE = 126;
constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDD_CUSTOMIZE = 130;
constexpr UINT IDR_MAINFRAME_256 = 129;
// The id of the chosen look is also the value stored in the profile, so renumbering would change
// what a saved setting means.
constexpr UINT ID_VIEW_APPLOOK_FIRST = 210; // 210 .. 218
constexpr UINT ID_VIEW_APPLOOK_LAST = 218;
constexpr UINT kDefaultLook = 214;
constexpr UINT IDS_EDIT_MENU = 306;
constexpr UINT IDD_SOURCE_DATA = 315;
constexpr UINT ID_VIEW_SOURCE_DATA = 32771;
constexpr UINT IDS_APP_NAME = 57344;

// The program test writes some control ids as plain numbers, such as 1002 and 2091, and has to
// change with them.
constexpr UINT IDC_SAMPLE_SIZE = 1001;
constexpr UINT IDC_CHANNEL_COUNT = 1002;
constexpr UINT IDC_CHANNEL_SPIN = 1003;
constexpr UINT IDC_SEGMENT_SIZE = 1004;
constexpr UINT IDC_SAMPLE_NUMBER = 1005;
constexpr UINT IDC_HEADER_BYTES = 1011;
constexpr UINT IDC_PLACEHOLDER = 1024;
constexpr UINT IDC_GO = 1045;
constexpr UINT IDC_SEGMENT_LABEL = 1006;
constexpr UINT IDC_HEADER_LABEL = 1012;
constexpr UINT kScopeControlId = 1;
// The check boxes must end before 2090, which leaves room for 89.
constexpr UINT IDC_CUSTOMIZE_FIRST = 2001; // one check box per tool-bar command
constexpr UINT IDC_USER_BAR_COUNT = 2090;
constexpr UINT IDC_NEW_TOOLBAR = 2091;
constexpr UINT kUserToolBarFirstId = 0xE810; // the bars' own ids

constexpr UINT ID_FILE_SAVE_COPY_AS = 0xE10B;
constexpr UINT ID_EDIT_COPY = 0xE122;
constexpr UINT ID_EDIT_CUT = 0xE123;
constexpr UINT ID_EDIT_PASTE = 0xE125;
constexpr UINT ID_EDIT_UNDO = 0xE12B;
constexpr UINT ID_EDIT_REDO = 0xE12C;
constexpr UINT ID_NEXT_PANE = 0xE150;
constexpr UINT ID_PREV_PANE = 0xE151;
constexpr UINT ID_VIEW_TOOLBAR = 0xE800;
constexpr UINT ID_VIEW_STATUS_BAR = 0xE801;

constexpr UINT kRecentFiles = 10;
constexpr const char* kCompanyKey = "Dorvanic";
// Renaming a section or entry makes settings saved under the old name unreachable.
constexpr const char* kWorkspaceSection = "Workspace";
constexpr const char* kLookEntry = "ApplicationLook";
constexpr const char* kHiddenButtonsEntry = "HiddenButtons";
constexpr const char* kUserToolBarsEntry = "UserToolbars";

} // namespace zarn::zarnviewer
