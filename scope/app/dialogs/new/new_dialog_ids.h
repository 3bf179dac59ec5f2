/*
 * Gives the numbers by which templates, controls and strings are registered and later looked up.
 * The template code and the page code must use the same constant, since a control is found only by
 * its number. Control numbers need to be unique within one template, not across the header, and
 * several are reused between pages.
 */
#pragma once
// Resource and control numbers of the "New" dialog, its host pages and its kind pages.

#include "platform/ui/win_types.h"

inline constexpr UINT IDD_VT_NEW = 302;
inline constexpr UINT IDD_VT_NEW_CHANNEL = 345;
// Holds only the tree of systems; the measurement list, group and reference levels sit in the
// separate template IDD_VT_NEW_PARAMETER1.
inline constexpr UINT IDD_VT_NEW_PARAMETER = 303;
inline constexpr UINT IDD_VT_NEW_MATH = 346;
inline constexpr UINT IDD_VT_NEW_MULTI_FILE = 108;

// The new-object dialog's tab window.
inline constexpr UINT IDC_VT_NEW_TABS = 0xE900;
// The channel host's list of kinds.
inline constexpr UINT IDC_VT_NEW_KINDS = 1167;
// The parameter host's tree of systems.
inline constexpr UINT IDC_VT_NEW_SYSTEM_TREE = 1125;

// Math page.
inline constexpr UINT IDC_MATH_OPERAND1 = 1087;
inline constexpr UINT IDC_MATH_OPERAND2 = 1033;
// The frame around operand 2 has its own number so that it can be hidden and shown together with
// the combo box.
inline constexpr UINT IDC_MATH_OPERAND2_GROUP = 1249;
inline constexpr UINT IDC_MATH_RESULT = 1088;
// The four operation numbers are not consecutive (1137, 1151, 1153, 1155), so code must compare
// against each one and not test a range.
inline constexpr UINT IDC_MATH_OP1 = 1137;
inline constexpr UINT IDC_MATH_OP2 = 1151;
inline constexpr UINT IDC_MATH_OP3 = 1153;
inline constexpr UINT IDC_MATH_OP4 = 1155;

// File-played channels page.
inline constexpr UINT IDC_MF_DIRECTORY = 1196;
inline constexpr UINT IDC_MF_BROWSE = 1195;
inline constexpr UINT IDC_MF_PREFIX = 1193;
inline constexpr UINT IDC_MF_SOURCES = 1037;
inline constexpr UINT IDC_MF_FREE_NUMBERS = 1032;
inline constexpr UINT IDC_MF_SEARCH = 1213;

// Strings.
inline constexpr UINT IDS_VT_NEW_SPLIT_FILE = 32909;
inline constexpr UINT IDS_VT_NEW_AUTOSAVE = 32916;
inline constexpr UINT IDS_VT_NEW_FFT = 32917;
inline constexpr UINT IDS_VT_NEW_MATH = 32918;
inline constexpr UINT IDS_VT_NEW_EXT_MATH = 32919;
inline constexpr UINT IDS_VT_NEW_SUB = 32920;
inline constexpr UINT IDS_VT_NEW_AVERAGE = 32921;
inline constexpr UINT IDS_VT_TAB_ANALYSIS = 431;
inline constexpr UINT IDS_VT_TAB_CHANNEL = 432;
inline constexpr UINT IDS_VT_TAB_PARAMETER = 433;
inline constexpr UINT IDS_MF_SOURCE_CHANNEL = 32948;
inline constexpr UINT IDS_MF_DEST_CHANNEL = 32949;
inline constexpr UINT IDS_MF_RECORDS = 32950;
// Button i (0 to 3) uses base + 2 * i for its plain tip and one more for the extended tip: button
// 2 gives 457 and 458. All eight numbers must stay reserved for these strings.
inline constexpr UINT IDS_MATH_TIP_BASE = 453; // 453 ... 460, plain and extended alternating

// Measurement parameters page.
inline constexpr UINT IDD_VT_NEW_PARAMETER1 = 314;
inline constexpr UINT IDC_PAR_LIST = 1126;
inline constexpr UINT IDC_PAR_SELECT_ALL = 1123;
inline constexpr UINT IDC_PAR_DESELECT_ALL = 1124;
inline constexpr UINT IDC_PAR_HIGH = 1132;
inline constexpr UINT IDC_PAR_MIDDLE = 1133;
inline constexpr UINT IDC_PAR_LOW = 1040;
inline constexpr UINT IDC_PAR_METHOD = 1128;
inline constexpr UINT IDC_PAR_GROUP = 1127;
// Labels with a number of their own can be fetched singly, unlike the captions registered with
// 0xFFFF.
inline constexpr UINT IDC_PAR_NO_DATA = 1516;
inline constexpr UINT IDC_PAR_SELECT_HINT = 1370;
inline constexpr UINT IDC_PAR_REFERENCES = 1136;
inline constexpr UINT IDC_PAR_METHOD_LABEL = 1135;
inline constexpr UINT IDC_PAR_GROUP_LABEL = 1517;
inline constexpr UINT IDC_PAR_HIGH_LABEL = 1129;
inline constexpr UINT IDC_PAR_MIDDLE_LABEL = 1130;
inline constexpr UINT IDC_PAR_LOW_LABEL = 1131;

// Sub-channel page (start / end boundary).
inline constexpr UINT IDD_VT_NEW_SUB = 429;
// The source and result numbers, 1250 and 1274, are also those of the averaging page. 1255 is
// shared too, as a check box here and an edit field there, so a lookup must go through the right
// dialog.
inline constexpr UINT IDC_SUB_SOURCE = 1250;
inline constexpr UINT IDC_SUB_RESULT = 1274;
inline constexpr UINT IDC_SUB_START_SEARCH = 1255;
inline constexpr UINT IDC_SUB_END_SEARCH = 1272;
inline constexpr UINT IDC_SUB_START_COUNT = 1251;
inline constexpr UINT IDC_SUB_END_COUNT = 1253;
inline constexpr UINT IDC_SUB_START_REF = 1288;
inline constexpr UINT IDC_SUB_END_REF = 1293;
inline constexpr UINT IDC_SUB_START_OFFSET = 1289;
inline constexpr UINT IDC_SUB_END_OFFSET = 1291;
// Start and end numbers have no fixed distance: rise differs by 10 (1257, 1267), edge by 1 (1276,
// 1277) and peak by 8 (1262, 1270). One side cannot be computed from the other.
inline constexpr UINT IDC_SUB_START_RISE = 1257;
inline constexpr UINT IDC_SUB_START_FALL = 1259;
inline constexpr UINT IDC_SUB_START_EDGE = 1276;
inline constexpr UINT IDC_SUB_START_PEAK = 1262;
inline constexpr UINT IDC_SUB_START_TROUGH = 1256;
inline constexpr UINT IDC_SUB_END_RISE = 1267;
inline constexpr UINT IDC_SUB_END_FALL = 1269;
inline constexpr UINT IDC_SUB_END_EDGE = 1277;
inline constexpr UINT IDC_SUB_END_PEAK = 1270;
inline constexpr UINT IDC_SUB_END_TROUGH = 1265;

// Averaging page.
inline constexpr UINT IDD_VT_NEW_AVG = 435;
inline constexpr UINT IDC_AVG_SOURCE = 1250;
inline constexpr UINT IDC_AVG_RESULT = 1274;
inline constexpr UINT IDC_AVG_AVERAGE = 1140;
inline constexpr UINT IDC_AVG_COADD = 1043;
inline constexpr UINT IDC_AVG_MULREC = 1007;
inline constexpr UINT IDC_AVG_RUNNING = 1273;
inline constexpr UINT IDC_AVG_INTERMEDIATE = 1048;
inline constexpr UINT IDC_AVG_COUNT = 1240;
inline constexpr UINT IDC_AVG_START = 1255;
inline constexpr UINT IDC_AVG_DEPTH = 1275;
inline constexpr UINT IDC_AVG_RECORD = 1085;
inline constexpr UINT IDC_AVG_RECORD_LABEL = 1198;
// The limit texts are labels apart from the edit fields. Count and depth have only a maximum,
// while start and record have both ends.
inline constexpr UINT IDC_AVG_COUNT_MAX = 1279;
inline constexpr UINT IDC_AVG_START_MIN = 1280;
inline constexpr UINT IDC_AVG_START_MAX = 1281;
inline constexpr UINT IDC_AVG_DEPTH_MAX = 1278;
inline constexpr UINT IDC_AVG_RECORD_MIN = 1282;
inline constexpr UINT IDC_AVG_RECORD_MAX = 1283;

// FFT page.
inline constexpr UINT IDD_VT_NEW_FFT = 352;
inline constexpr UINT IDC_FFT_SOURCE = 1172;
// The template captions this combo box "Display", and the edit field IDC_FFT_COUNT "Average".
inline constexpr UINT IDC_FFT_TARGET = 1264;
inline constexpr UINT IDC_FFT_POINTS = 1169;
inline constexpr UINT IDC_FFT_OFFSET = 1518;
inline constexpr UINT IDC_FFT_COUNT = 1392;
inline constexpr UINT IDC_FFT_RUNNING = 1365;
inline constexpr UINT IDC_FFT_TYPE = 1170;
inline constexpr UINT IDC_FFT_WINDOW = 1171;
