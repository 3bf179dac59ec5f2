#pragma once
// Template, control and string numbers of the preferences dialog.

#include "platform/ui/win_types.h"

namespace velotrace::pages {

inline constexpr UINT IDD_WIN_OPTIONS = 402;

inline constexpr UINT IDC_LOAD_PATH = 1220;
inline constexpr UINT IDC_SAVE_PATH = 1221;
inline constexpr UINT IDC_AUTOSAVE_PATH = 1224;
inline constexpr UINT IDC_USER_CONFIG_PATH = 1225;
inline constexpr UINT IDC_BROWSE_LOAD = 1222;
inline constexpr UINT IDC_BROWSE_SAVE = 1223;
inline constexpr UINT IDC_BROWSE_AUTOSAVE = 1226;
inline constexpr UINT IDC_BROWSE_USER_CONFIG = 1227;
inline constexpr UINT IDC_SMART_TAB = 1047;
inline constexpr UINT IDC_SHOW_TOOLTIPS = 1050;
inline constexpr UINT IDC_AUTO_RESTORE = 1461;
inline constexpr UINT IDC_RESTORE_FROM_DEEP = 1462;
inline constexpr UINT IDC_ALIGN_START = 1028;
inline constexpr UINT IDC_ALIGN_TRIGGER = 1029;
inline constexpr UINT IDC_ALIGN_SMART = 1030;
inline constexpr UINT IDC_NO_ABORT_DIALOG = 1005;
inline constexpr UINT IDC_ALWAYS_WAIT = 1138;
inline constexpr UINT IDC_ALWAYS_ABORT = 1146;
inline constexpr UINT IDC_PLAYER_SPEED = 1318;
inline constexpr UINT IDC_BUFFER_SPIN = 1305;
inline constexpr UINT IDC_BUFFER_EDIT = 1306;
inline constexpr UINT IDC_DECIM_METHOD = 1436;
inline constexpr UINT IDC_FFT_POWER_EDIT = 1392;
inline constexpr UINT IDC_FFT_FREQUENCY_EDIT = 1393;
inline constexpr UINT IDC_MARKER_H_EDIT = 1394;
inline constexpr UINT IDC_MARKER_V_EDIT = 1395;
inline constexpr UINT IDC_PARAMETER_EDIT = 1396;
inline constexpr UINT IDC_FFT_POWER_SPIN = 1539;
inline constexpr UINT IDC_FFT_FREQUENCY_SPIN = 1540;
inline constexpr UINT IDC_MARKER_H_SPIN = 1541;
inline constexpr UINT IDC_MARKER_V_SPIN = 1542;
inline constexpr UINT IDC_PARAMETER_SPIN = 1543;

inline constexpr UINT IDD_CARD_GENERAL = 214;
inline constexpr UINT IDC_RATE_LABEL = 1263;
inline constexpr UINT IDC_RATE_COMBO = 1046;
inline constexpr UINT IDC_EFFECTIVE_RATE = 1210;
inline constexpr UINT IDC_EXT_CLOCK_CHECK = 1002;
inline constexpr UINT IDC_REF_CLOCK = 1365;
inline constexpr UINT IDC_MODE_COMBO = 1009;
inline constexpr UINT IDC_EXT_CLOCK_GROUP = 1204;
inline constexpr UINT IDC_EXT_RATE_EDIT = 1205;
inline constexpr UINT IDC_DIVIDER_LABEL = 1202;
inline constexpr UINT IDC_DIVIDER_TEXT = 1208;
inline constexpr UINT IDC_POWER_ON = 32995;
inline constexpr UINT ID_TOGGLE_POWER_CONTROL = 32996;
inline constexpr UINT IDS_EXT_CLOCK_WARNING = 1027;
inline constexpr UINT IDS_EXT_RATE_OUT_OF_RANGE = 33062;

inline constexpr UINT IDS_DECIM_MIN_MAX = 33103;
inline constexpr UINT IDS_DECIM_SKIP = 33104;

// Registers the templates and texts of this library once; the module that holds them.
HINSTANCE VTPagesModule();

} // namespace velotrace::pages
