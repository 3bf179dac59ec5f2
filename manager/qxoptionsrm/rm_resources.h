#pragma once
// Ids of the "Resource Manager" page library: its dialog templates, controls, strings and the
// system menu, and the registration of those resources with the library's module.

#include "platform/ui/win_types.h"

inline constexpr UINT IDD_RM_SETTINGS_PAGE = 17000;
inline constexpr UINT IDD_DEMO_DIALOG = 17003;
inline constexpr UINT IDD_SIMPLE_AUX_IO = 17006;
inline constexpr UINT IDD_MIRROW_AUX_IO = 17007;
inline constexpr UINT IDD_CORVANE_AUX_IO = 17008;

// Page controls.
inline constexpr UINT IDC_SYSTEM_LIST = 17001;
inline constexpr UINT IDC_REFRESH_EDIT = 17002;
inline constexpr UINT IDC_OWNER_STATIC = 17006;
inline constexpr UINT IDC_ACTIVE_TIME_STATIC = 17007;
inline constexpr UINT IDC_REFRESH_NOW = 17008;
inline constexpr UINT IDC_REFRESH_LABEL = 17010;
inline constexpr UINT IDC_MESSAGE_STATIC = 17011;
inline constexpr UINT IDC_VIRTUAL_SYSTEM = 17012;
inline constexpr UINT IDC_ENABLE_REMOTE = 17030;

// Virtual-system dialog controls.
inline constexpr UINT IDC_VIRTUAL_LIST = 17013;
inline constexpr UINT IDC_REMOVE_VIRTUAL = 17014;
inline constexpr UINT IDC_ADD_8_BIT = 17015;
inline constexpr UINT IDC_ADD_12_BIT = 17016;
inline constexpr UINT IDC_ADD_14_BIT = 17017;
inline constexpr UINT IDC_ADD_16_BIT = 17018;

// Auxiliary I/O dialog controls.
inline constexpr UINT IDC_CLOCK_OUT_LIST = 17033;
inline constexpr UINT IDC_TRIGGER_OUT_LIST = 17034;
inline constexpr UINT IDC_SAVE_CONFIGURATION = 17035;
inline constexpr UINT IDC_TRIGGER_IN_LIST = 17036;
inline constexpr UINT IDC_AS_OUTPUT = 17037;
inline constexpr UINT IDC_AS_INPUT = 17038; // also "Ext. Trigger Enable" of the third kind
inline constexpr UINT IDC_AUX_OUT_LIST = 17040;
inline constexpr UINT IDC_TIMESTAMP_RESET_LIST = 17041;
inline constexpr UINT IDC_TIMESTAMP_RESET = 17042;

// Strings.
inline constexpr UINT IDS_COMPONENTS_MISSING = 17001;
inline constexpr UINT IDS_NO_SYSTEM = 17003;
inline constexpr UINT IDS_SYSTEMS_RUNNING = 17004;
inline constexpr UINT IDS_REFRESH_NEEDS_ADMIN = 17005;
inline constexpr UINT IDS_DEMO_MISSING = 17006;
inline constexpr UINT IDS_DEMO_NOT_LISTED = 17007;
inline constexpr UINT IDS_REMOTE_NEEDS_ADMIN = 17008;
inline constexpr UINT IDS_FIRMWARE_UNSUPPORTED = 17009;
inline constexpr UINT IDS_FIRMWARE_UNREADABLE = 17010;
inline constexpr UINT IDS_FIRMWARE_VALID = 17011;

// The system menu.
inline constexpr UINT IDR_SYSTEM_MENU = 17005;
inline constexpr UINT ID_RESET_SYSTEM = 32775;
inline constexpr UINT ID_AUX_IO_CONFIGURATION = 32852;
inline constexpr UINT ID_CALIBRATION_AUTO = 32827;
inline constexpr UINT ID_CALIBRATION_FACTORY = 32828;
inline constexpr UINT ID_DEFAULT_CALIBRATION_AUTO = 32825;
inline constexpr UINT ID_DEFAULT_CALIBRATION_FACTORY = 32826;

// Registers the templates, strings and the menu with `module` (once per module).
void registerRmResources(HINSTANCE module);
