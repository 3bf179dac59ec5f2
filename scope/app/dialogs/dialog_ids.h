#pragma once
// Resource numbers of the property bars, their pages and the dialogs they open.

#include "platform/ui/win_types.h"

#include <cstdint>

namespace velotrace::dialogs {

// Dialog templates.
inline constexpr UINT IDD_CHANNEL_DISPLAY = 212;
inline constexpr UINT IDD_TRACE_STYLES = 279;
inline constexpr UINT IDD_TRACE_FORMAT = 404;
inline constexpr UINT IDD_ENG_UNITS = 444;

// Tab titles.
inline constexpr UINT IDS_TAB_INPUT = 33162;
inline constexpr UINT IDS_TAB_TRACE = 33163;
inline constexpr UINT IDS_TAB_DRAWING = 33164;
inline constexpr UINT IDS_TAB_GENERAL = 33165;
inline constexpr UINT IDS_TAB_SETTINGS = 33166;
inline constexpr UINT IDS_TAB_AVERAGING = 33167;
inline constexpr UINT IDS_TAB_SUBCHANNEL = 33168;
inline constexpr UINT IDS_TAB_ALL = 32951;

// Tab controls of the bars.
inline constexpr UINT IDC_CHANNELS_TABS = 33000;
inline constexpr UINT IDC_DISPLAYS_TABS = 33001;
inline constexpr UINT IDC_CHANNEL_PAGE_TABS = 33024;
inline constexpr UINT IDC_VIEW_PAGE_TABS = 33025;

// The message the " All " bar sends its current page to re-read its view.
inline constexpr UINT VTWM_COMPOSITE_REFRESH = 0x8001;
// The help request of a page (F1); lParam carries a context or 0.
inline constexpr UINT WM_COMMANDHELP = 0x0365;
inline constexpr UINT kHelpContextBase = 0x20000;
inline constexpr UINT kHelpCommand = 15;

// Trace styles page.
inline constexpr UINT IDC_DRAW_METHOD = 1122;
inline constexpr UINT IDC_CONNECT_DOTS = 1121;
inline constexpr UINT IDC_ALIGN_START = 1142;
inline constexpr UINT IDC_ALIGN_TRIGGER = 1145;
inline constexpr UINT IDC_FORMAT = 1228;
inline constexpr UINT IDC_COLOR = 1091;
inline constexpr UINT IDC_RANGE_SHADE = 1365;
inline constexpr UINT IDC_SHADE_ALPHA = 1536;

// Trace format dialog: the style buttons (solid ... dash-dot-dot), the width buttons (1 ... 5).
inline constexpr UINT kStyleButtons[5] = {1139, 1147, 1149, 1152, 1154};
inline constexpr UINT kWidthButtons[5] = {1156, 1158, 1157, 1159, 1160};
inline constexpr UINT IDC_FORMAT_PREVIEW = 1229;

// Engineering units dialog.
inline constexpr UINT IDC_UNITS_TEXT = 1361;
inline constexpr UINT IDC_UNITS_FACTOR = 1362;

// Channel display page.
inline constexpr UINT IDC_SCALE_GROUP = 1174;
inline constexpr UINT IDC_SCALE_TEXT = 1100;
inline constexpr UINT IDC_SCALE_DOWN = 1178;
inline constexpr UINT IDC_SCALE_UP = 1179;
inline constexpr UINT IDC_UNITS_BUTTON = 1361;
inline constexpr UINT IDC_POSITION_TEXT = 1099;
inline constexpr UINT IDC_POSITION_DOWN = 1180;
inline constexpr UINT IDC_POSITION_UP = 1181;
inline constexpr UINT IDC_RECORD_LABEL = 1198;
inline constexpr UINT IDC_RECORD_EDIT = 1197;
inline constexpr UINT IDC_RECORD_SPIN = 1455;

} // namespace velotrace::dialogs

namespace velotrace::dialogs {

// Channel input page.
inline constexpr UINT IDD_CHANNEL_PARAMETERS = 213;
inline constexpr UINT IDC_RANGE_COMBO = 1052;
inline constexpr UINT IDC_RANGE_LABEL = 1526;
inline constexpr UINT IDC_COUPLING = 1522;
inline constexpr UINT IDC_COUPLING_LABEL = 1188;
inline constexpr UINT IDC_IMPEDANCE = 1107;
inline constexpr UINT IDC_IMPEDANCE_LABEL = 1163;
inline constexpr UINT IDC_DIFF_INPUT = 1246;
inline constexpr UINT IDC_INVERT = 1101;
inline constexpr UINT IDC_FILTER = 1247;
inline constexpr UINT IDC_DIRECT_ADC = 1248;
inline constexpr UINT IDC_OFFSET_CHECK = 1108;
inline constexpr UINT IDC_OFFSET_EDIT = 1392;
inline constexpr UINT IDC_OFFSET_SPIN = 1520;

// Range flags of an input-range entry.
inline constexpr uint32_t kRangeFlags1MOhm = 0x0F0F;
inline constexpr uint32_t kRangeFlags50Ohm = 0xF0F0;
inline constexpr uint32_t kRangeFlagsDc = 0x55555555;
inline constexpr uint32_t kRangeFlagsAc = 0xAAAAAAAA;
inline constexpr uint32_t kRangeFlagsDiff = 0xFF00;

} // namespace velotrace::dialogs

namespace velotrace::dialogs {

// Composite display page.
inline constexpr UINT IDD_COMPOSITE_DISPLAY = 5002;
inline constexpr UINT IDC_TRACE_GROUP = 1215;

} // namespace velotrace::dialogs

namespace velotrace::dialogs {

// Trigger depth page.
inline constexpr UINT IDD_TRIGGER_DEPTH = 215;
inline constexpr UINT IDC_PRETRIG_CHECK = 1200;
inline constexpr UINT IDC_PRETRIG_EDIT = 1110;
inline constexpr UINT IDC_PRETRIG_SPIN = 1060;
inline constexpr UINT IDC_POSTTRIG_EDIT = 1115;
inline constexpr UINT IDC_POSTTRIG_SPIN = 1066;
inline constexpr UINT IDC_MULREC_CHECK = 1120;
inline constexpr UINT IDC_MULREC_EDIT = 1190;
inline constexpr UINT IDC_MULREC_SPIN = 1071;
inline constexpr UINT IDC_TIMEOUT_CHECK = 1201;
inline constexpr UINT IDC_TIMEOUT_EDIT = 1051;
inline constexpr UINT IDC_TOTAL_TEXT = 1112;

} // namespace velotrace::dialogs

namespace velotrace::dialogs {

// Trigger source page.
inline constexpr UINT IDD_TRIGGER_SOURCE = 210;
inline constexpr UINT IDC_TRIGGER_SOURCE = 1036;
inline constexpr UINT IDC_SLOPE_RISING = 1102;  // condition 1
inline constexpr UINT IDC_SLOPE_FALLING = 1103; // condition 0
inline constexpr UINT IDC_EXT_RANGE = 1365;
inline constexpr UINT IDC_EXT_COUPLING = 1366;
inline constexpr UINT IDC_EXT_IMPEDANCE = 1367;
inline constexpr UINT IDC_LEVEL_BAR = 1113;
inline constexpr UINT IDC_LEVEL_TEXT = 1044;
inline constexpr UINT IDC_LEVEL_ZERO = 1092;
inline constexpr UINT IDC_ADVANCED = 1006;
inline constexpr UINT IDC_CONFIGURE = 1235;

} // namespace velotrace::dialogs

namespace velotrace::dialogs {

// Advanced trigger dialog.
inline constexpr UINT IDD_ADV_TRIGGER = 414;
inline constexpr UINT IDC_ADV_SOURCE = 1533;
inline constexpr UINT IDC_ADV_SLOPE_RISING = 1145;  // condition 1
inline constexpr UINT IDC_ADV_SLOPE_FALLING = 1141; // condition 0
inline constexpr UINT IDC_ADV_LEVEL_TEXT = 1236;
inline constexpr UINT IDC_ADV_LEVEL_SPIN = 1063;
inline constexpr UINT IDC_ADV_LEVEL_ZERO = 1233;
inline constexpr UINT IDC_ADV_ROWS = 1038;
inline constexpr UINT IDC_ADV_ADD = 1531;
inline constexpr UINT IDC_ADV_REMOVE = 1532;

} // namespace velotrace::dialogs
