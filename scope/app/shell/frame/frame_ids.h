/*
 * Fixes the numbers by which the main frame's menu, tool bar, accelerators, strings and handlers
 * find each other. A command keeps one number on its whole path: a menu item, key or tool-bar
 * entry sends it, the frame's command table picks the handler by it, and the enable rules switch
 * on it. The string table uses the same number for the command's help text. The resource tables
 * write these numbers as plain literals, so a value changed here has to be changed there too.
 */
#pragma once
// Command, control and message ids of the main frame, its bars and its menu.

#include "platform/ui/core/messages.h"
#include "platform/ui/win_types.h"

#include <array>

namespace vtframe {
// Messages the model and the workers send to the main frame.
inline constexpr UINT WM_INFOVIEW_FORWARD = WM_APP + 2;
inline constexpr UINT WM_FFT_PAGE_RESET = WM_APP + 3;
inline constexpr UINT WM_DEEP_MEMORY_MODE = WM_APP + 4;
inline constexpr UINT WM_DEEP_MEMORY_FIT = WM_APP + 5;
inline constexpr UINT WM_CAPTURE_DONE = WM_APP + 6;
// Each message is an offset from WM_APP, the start of the range Win32 leaves to applications. The
// offsets must stay distinct, because the receiver tells the messages apart by number alone.
inline constexpr UINT WM_APPLY_PAGE = WM_APP + 12;

// Commands.
inline constexpr UINT ID_LOAD_CHANNEL = 32922, ID_SAVE_CHANNEL = 32927;
inline constexpr UINT ID_ONE_SHOT = 32944, ID_CONTINUOUS = 32945, ID_STOP = 32943;
inline constexpr UINT ID_FORCE_TRIGGER = 32976, ID_ABORT = 32974, ID_RELOAD = 33171;
inline constexpr UINT ID_AUTOSAVE_SETUP = 32968;
inline constexpr UINT ID_TRIG_LEFT = 32924, ID_TRIG_CENTER = 32925, ID_TRIG_RIGHT = 32926;
inline constexpr UINT ID_ZOOM_IN = 32910, ID_ZOOM_OUT = 32911, ID_DEEP_ZOOM = 33161;
inline constexpr UINT ID_ARRANGE = 32935, ID_OVERDRAW = 32934, ID_ERASE = 32964;
inline constexpr UINT ID_MATH = 32970, ID_MATH_AVG_SUB = 32991, ID_SUBCHANNEL = 32992;
inline constexpr UINT ID_AVERAGED = 32993, ID_FFT = 32971, ID_EXT_MATH = 32973;
inline constexpr UINT ID_AUTOSAVE_PLAY = 32972, ID_SPLIT_PLAY = 33138;
inline constexpr UINT ID_WAVEFORM_PARAMS = 33019, ID_PREFERENCES = 32975;
inline constexpr UINT ID_FULL_SCREEN = 32937, ID_VIEW_SYSTEMS = 32930, ID_VIEW_DISPLAYS = 32932;
// The frame handles the bar commands as ranges, 32930 to 32932 and 32959 to 32960, so the
// channels' 32931 has to stay between its two neighbours.
inline constexpr UINT ID_VIEW_CHANNELS = 32931, ID_VIEW_INFO = 32959, ID_VIEW_TOOLBAR = 32960;
inline constexpr UINT ID_SUPERRES = 32977, ID_SUPERRES_BUTTON = 32978, IDC_SUPERRES_COMBO = 5010;
inline constexpr UINT ID_POWER_CONTROL = 32996, ID_SPLIT_SAVE = 33125;
// 33142 to 33145 are handled as one range and 33146 to 33149 as another, so these ids have to stay
// consecutive and in this order.
inline constexpr UINT ID_TIMEBASE_DOWN = 33142, ID_TIMEBASE_UP = 33143;
inline constexpr UINT ID_VSCALE_DOWN = 33144, ID_VSCALE_UP = 33145;
inline constexpr UINT ID_SCROLL_START = 33146, ID_SCROLL_END = 33147;
inline constexpr UINT ID_PAGE_LEFT = 33148, ID_PAGE_RIGHT = 33149;
inline constexpr UINT ID_NEW_DISPLAY = 57648, ID_REBUILD_INFO = 33117;
inline constexpr UINT ID_ALIGN_RECORDS = 32957, ID_RUN_PLAYER = 32953, ID_CONT_PLAY = 32979;
inline constexpr UINT ID_PAUSE_PLAYER = 32954, ID_PREV_RECORD = 32956, ID_NEXT_RECORD = 32955;
inline constexpr UINT ID_CURSOR1 = 32936, ID_CURSOR2 = 32940, ID_TRACK_MODE = 32942;
inline constexpr UINT ID_PRINT = 57607;

// Bars and panes.
inline constexpr UINT IDW_STATUS_BAR = 59393;
inline constexpr UINT IDW_INFO_VIEW = 33018, IDC_INFO_TREE = 33020;
inline constexpr UINT IDC_SYSTEM_TABS = 5009, IDC_PAGE_TABS = 33024;
// One number serves the menu, the accelerators and the icon.
inline constexpr UINT IDR_MAINFRAME = 120;
inline constexpr UINT IDB_LOGO = 387, IDB_LOGO_MASK = 388;

// Strings.
inline constexpr UINT IDS_COMMAND_FAILED = 61705, IDS_CANNOT_LOAD_CHANNEL = 33056;
inline constexpr UINT IDS_BITS_FORMAT = 447, IDS_MATH_SHORT = 449;
inline constexpr UINT IDS_EDIT_PARAMETERS = 33023;

// The tool bar's entries in order; 0 is a separator.
inline constexpr std::array<UINT, 46> kToolBarButtons = {
    32922, 32927, 0,     57607, 0,     32944, 32945, 32943, 32976, 32974, 0,     32924,
    32925, 32926, 0,     32910, 32911, 33161, 0,     32935, 32934, 32964, 0,     32991,
    32971, 32973, 33019, 32972, 0,     32957, 32953, 32979, 32954, 32956, 32955, 0,
    32936, 32940, 0,     32942, 0,     32977, 32978, 0,     57648, 32937};
} // namespace vtframe
