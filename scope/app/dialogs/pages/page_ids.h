/*
 * Gives the pages the numbers by which they find their templates, controls and texts, and declares
 * the call that registers these. Besides the preferences it covers the card, display, FFT,
 * sub-channel and averaging pages. Control numbers need to be distinct only within one template,
 * and several are used twice: 1081, 1174, 1225 and 1227. Code that handles a control number must
 * therefore know which page it came from.
 */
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
// Shares 1227 with IDC_DS_FINITE on the display settings page.
inline constexpr UINT IDC_BROWSE_USER_CONFIG = 1227;
inline constexpr UINT IDC_SMART_TAB = 1047;
inline constexpr UINT IDC_SHOW_TOOLTIPS = 1050;
inline constexpr UINT IDC_AUTO_RESTORE = 1461;
inline constexpr UINT IDC_RESTORE_FROM_DEEP = 1462;
// The three alignment numbers run from 1028 to 1030 without a gap, so a range call such as
// CheckRadioButton can cover them. Keep them together.
inline constexpr UINT IDC_ALIGN_START = 1028;
inline constexpr UINT IDC_ALIGN_TRIGGER = 1029;
inline constexpr UINT IDC_ALIGN_SMART = 1030;
// These three do not form a run: a range from 1005 to 1146 would also take in 1028 to 1030, 1047
// and 1050 of the same group, so each has to be handled by its own number.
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
// Each of these five spins has the number of its edit box plus 147: 1392 goes with 1539, and 1396
// with 1543.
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
// The numbers 32995 to 32998 are taken by this and three other constants below. A command number
// must fit in 16 bits, since WM_COMMAND carries it in the low word of wParam.
inline constexpr UINT IDC_POWER_ON = 32995;
inline constexpr UINT ID_TOGGLE_POWER_CONTROL = 32996;
// Text numbers are looked up apart from control numbers, so 1027 would not clash with a control of
// that number.
inline constexpr UINT IDS_EXT_CLOCK_WARNING = 1027;
inline constexpr UINT IDS_EXT_RATE_OUT_OF_RANGE = 33062;

inline constexpr UINT IDS_DECIM_MIN_MAX = 33103;
inline constexpr UINT IDS_DECIM_SKIP = 33104;

// The display pages: "General" (time base and channel list) and "Settings".
inline constexpr UINT IDD_DISPLAY_GENERAL = 217;
// Shares 1174 with IDC_FT_OFFSET_SPIN on the FFT trace page.
inline constexpr UINT IDC_DG_TIMEBASE_GROUP = 1174;
inline constexpr UINT IDC_DG_TIMEBASE = 1097;
inline constexpr UINT IDC_DG_FASTER = 1177;
inline constexpr UINT IDC_DG_SLOWER = 1176;
inline constexpr UINT IDC_DG_CHANNELS = 1114;
// Sent with notification code 40 by whoever hides every trace of a display's list.
inline constexpr UINT ID_HIDE_ALL_TRACES = 32998;
// The code travels in the high word of wParam. As BN_CLICKED is 0, a receiver can tell this
// message from a plain click with the same number.
inline constexpr UINT kHideAllTracesCode = 40;
// What the "General" page's faster button hands the view's zoom-in.
inline constexpr UINT ID_PAGE_ZOOM_IN = 32997;

inline constexpr UINT IDD_DISPLAY_SETTINGS = 218;
inline constexpr UINT IDC_DS_GRID = 1001;
inline constexpr UINT IDC_DS_GRID_COLOR = 1109;
inline constexpr UINT IDC_DS_X_AXIS = 1010;
inline constexpr UINT IDC_DS_X_AXIS_COLOR = 1058;
inline constexpr UINT IDC_DS_Y_AXIS = 1013;
inline constexpr UINT IDC_DS_Y_AXIS_COLOR = 1065;
inline constexpr UINT IDC_DS_BACK_COLOR = 1108;
inline constexpr UINT IDC_DS_TRIGGER_LINES = 1016;
inline constexpr UINT IDC_DS_ZERO_LINES = 1019;
inline constexpr UINT IDC_DS_INFINITE = 1074;
inline constexpr UINT IDC_DS_FINITE = 1227;
// Shares 1225 with IDC_USER_CONFIG_PATH, which is a different control on another page.
inline constexpr UINT IDC_DS_PERSISTENCE_SPIN = 1225;

// The FFT trace page and the FFT view's "General" page.
inline constexpr UINT IDD_FFT_TRACE = 360;
inline constexpr UINT IDC_FT_POINTS = 1169;
inline constexpr UINT IDC_FT_POINTS_SPIN = 1168;
inline constexpr UINT IDC_FT_OFFSET = 1518;
inline constexpr UINT IDC_FT_OFFSET_SPIN = 1174;
inline constexpr UINT IDC_FT_TYPE = 1170;
inline constexpr UINT IDC_FT_WINDOW = 1171;
// Does two jobs: its check mark switches averaging, and its text shows the count.
inline constexpr UINT IDC_FT_AVERAGING = 1173;
// Has no edit box beside it; the page keeps the count itself and shows it on the averaging check
// box.
inline constexpr UINT IDC_FT_COUNT_SPIN = 1175;
inline constexpr UINT IDC_FT_RUNNING = 1367;
// Enabled and shown while a change waits for its spectrum; a click on it asks for a new
// computation.
inline constexpr UINT IDC_FT_UPDATE = 1081;
inline constexpr UINT IDC_FT_UPDATE_LABEL = 1515;

inline constexpr UINT IDD_FFT_VIEW_GENERAL = 381;
inline constexpr UINT IDC_FV_CHANNELS = 1261;
inline constexpr UINT IDC_FV_MAX_SPIN = 1185;
inline constexpr UINT IDC_FV_MIN_SPIN = 1068;
// Moves both vertical limits one step in the same direction.
inline constexpr UINT IDC_FV_BOTH_SPIN = 1248;
inline constexpr UINT IDC_FV_CENTER_SPIN = 1191;
inline constexpr UINT IDC_FV_SPAN_SPIN = 1069;

// The sub-channel page: per boundary (start, end) the search box, count, event, reference
// and offset.
inline constexpr UINT IDD_SUB_CHANNEL = 437;
// Do not derive an end control by adding 1 to its start control. That works for the events, 1283
// and 1284, but not for the search boxes, 1387 and 1366, nor for the counts: 1285 plus 1 is the
// start offset.
inline constexpr UINT IDC_SC_START_SEARCH = 1387;
inline constexpr UINT IDC_SC_END_SEARCH = 1366;
inline constexpr UINT IDC_SC_START_COUNT = 1285;
inline constexpr UINT IDC_SC_END_COUNT = 1039;
inline constexpr UINT IDC_SC_START_COUNT_SPIN = 1279;
inline constexpr UINT IDC_SC_END_COUNT_SPIN = 1280;
inline constexpr UINT IDC_SC_START_EVENT = 1283;
inline constexpr UINT IDC_SC_END_EVENT = 1284;
inline constexpr UINT IDC_SC_START_REF = 1288;
inline constexpr UINT IDC_SC_END_REF = 1289;
inline constexpr UINT IDC_SC_START_OFFSET = 1286;
inline constexpr UINT IDC_SC_END_OFFSET = 1287;
inline constexpr UINT IDC_SC_START_OFFSET_SPIN = 1281;
inline constexpr UINT IDC_SC_END_OFFSET_SPIN = 1282;

// The averaging page.
inline constexpr UINT IDD_VERT_AVG = 102;
inline constexpr UINT IDC_AV_COUNT = 1240;
// The spins do not follow the order of their boxes: 1077 is for the count, 1078 for the depth,
// 1079 for the start and 1080 for the record.
inline constexpr UINT IDC_AV_COUNT_SPIN = 1077;
inline constexpr UINT IDC_AV_START = 1255;
inline constexpr UINT IDC_AV_START_SPIN = 1079;
inline constexpr UINT IDC_AV_DEPTH = 1275;
inline constexpr UINT IDC_AV_DEPTH_SPIN = 1078;
inline constexpr UINT IDC_AV_AVERAGE = 1140;
inline constexpr UINT IDC_AV_COADD = 1043;
inline constexpr UINT IDC_AV_MULREC = 1007;
inline constexpr UINT IDC_AV_RUNNING = 1273;
inline constexpr UINT IDC_AV_INT_RESULTS = 1048;
inline constexpr UINT IDC_AV_RESET = 1241;
inline constexpr UINT IDC_AV_RECORD_LABEL = 1083;
inline constexpr UINT IDC_AV_RECORD = 1085;
inline constexpr UINT IDC_AV_RECORD_SPIN = 1080;
// Shares 1081 with IDC_FT_UPDATE.
inline constexpr UINT ID_AV_REFRESH = 1081;

// Registers the templates and texts of this library once; the module that holds them.
HINSTANCE VTPagesModule();

} // namespace velotrace::pages
