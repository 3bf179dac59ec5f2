/*
 * Gives the vocabulary of the window layer: message ids, the codes and flag bits that travel with
 * them, and the plain records their parameters point to. A MSG pairs an id with two parameters;
 * MAKEWPARAM and MAKELPARAM pack two 16-bit halves into one parameter, and GET_X_LPARAM and
 * GET_Y_LPARAM take signed halves out again. Notification records begin with an NMHDR, so a
 * receiver can read the code first and then choose the full type. Several names share a value, and
 * meaning then depends on the kind of window or on neighbouring flags. Nothing here holds state.
 */
#pragma once
// Window message ids, notification codes, styles and key codes, numbered as the programs
// of the suite were written against, so their tables and literals keep their meaning.

#include "platform/ui/win_types.h"

// Messages
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUERYENDSESSION = 0x0011;
// RunMessageLoop runs until this message, which PostQuitMessage requests together with the exit
// code.
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ENDSESSION = 0x0016;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_NCACTIVATE = 0x0086;
constexpr UINT WM_KEYDOWN = 0x0100;
// Lower end of an inclusive id range, usable as the filterMin of PeekMessage with WM_KEYLAST as
// filterMax. It equals WM_KEYDOWN, so the two cannot both be case labels in one switch.
constexpr UINT WM_KEYFIRST = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_KEYLAST = 0x0109;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
// The mouse range includes the wheel: 0x0200 to 0x020A. WM_PARENTNOTIFY (0x0210) and
// WM_CAPTURECHANGED (0x0215) lie outside it, so a mouse filter does not pick them up.
constexpr UINT WM_MOUSELAST = 0x020A;
constexpr UINT WM_PARENTNOTIFY = 0x0210;
constexpr UINT WM_MDIACTIVATE = 0x0222;
constexpr UINT WM_MDITILE = 0x0226;
constexpr UINT WM_MDINEXT = 0x0224;
constexpr UINT WM_DROPFILES = 0x0233;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_CONTEXTMENU = 0x007B;
// From here up to WM_APP an id has a meaning private to the receiving window class. The control
// messages further down are offsets from this base, for example PBM_SETPOS = 0x0402.
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;
// Private messages of the application framework.
constexpr UINT WM_IDLEUPDATECMDUI = 0x0363;
constexpr UINT WM_INITIALUPDATE = 0x0364;
constexpr UINT WM_KICKIDLE = 0x036A;
// Registered window messages take ids in this range.
constexpr UINT kFirstRegisteredMessage = 0xC000;
// The range is inclusive: 0xC000 to 0xFFFF gives 0x4000 (16384) ids, all above WM_APP, so a fixed
// WM_APP + n must stay below 0xC000.
constexpr UINT kLastRegisteredMessage = 0xFFFF;

// PeekMessage
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Special window handles
inline const HWND HWND_BROADCAST = reinterpret_cast<HWND>(uintptr_t(0xFFFF));
// Null is also the default of MSG::hwnd, so a comparison cannot tell the desktop from no window at
// all.
inline const HWND HWND_DESKTOP = nullptr;

// WM_ACTIVATE
constexpr UINT WA_INACTIVE = 0;
constexpr UINT WA_ACTIVE = 1;
// Activation by a mouse click. Code that asks whether a window became active compares with
// WA_INACTIVE, since a test for WA_ACTIVE alone misses this case.
constexpr UINT WA_CLICKACTIVE = 2;

// WM_SIZE
constexpr UINT SIZE_RESTORED = 0;
constexpr UINT SIZE_MINIMIZED = 1;
constexpr UINT SIZE_MAXIMIZED = 2;

// Mouse key state
constexpr UINT MK_LBUTTON = 0x0001;
constexpr UINT MK_RBUTTON = 0x0002;
constexpr UINT MK_SHIFT = 0x0004;
constexpr UINT MK_CONTROL = 0x0008;
// These are bits that combine: a drag with the left button and Ctrl held gives 0x0001 | 0x0008 =
// 0x0009, so test them with & and not with ==.
constexpr UINT MK_MBUTTON = 0x0010;

// ShowWindow
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// Window styles
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
// Two bits, one of which is WS_BORDER. A window with just a border gives a nonzero result for
// style & WS_CAPTION, so a caption test must compare the masked value with WS_CAPTION itself.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
// This bit is also WS_GROUP, and the next one is also WS_TABSTOP. On a framed window they mean the
// title bar boxes, on a control in a dialog the keyboard grouping, so look at the kind of window
// before reading them.
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
// Adds up to 0x00CF0000. WS_OVERLAPPED is zero and contributes no bit, which also means it cannot
// be tested for with &.
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD DS_MODALFRAME = 0x80;
// The smallest 32-bit int, -2147483648, serves as a marker and not as a coordinate. Compare for it
// before doing arithmetic, because negating it or subtracting from it overflows.
constexpr int CW_USEDEFAULT = int(0x80000000);

// Class styles
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_BYTEALIGNWINDOW = 0x2000;

// System colours for class brushes (COLOR_x + 1 as a brush)
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_BTNFACE = 15;

// Standard command ids (dialog answers IDOK ... are in win_types.h)
constexpr UINT ID_FILE_NEW = 0xE100;
constexpr UINT ID_FILE_OPEN = 0xE101;
constexpr UINT ID_FILE_CLOSE = 0xE102;
constexpr UINT ID_FILE_SAVE = 0xE103;
constexpr UINT ID_FILE_SAVE_AS = 0xE104;
constexpr UINT ID_FILE_PRINT_SETUP = 0xE106;
constexpr UINT ID_FILE_PRINT = 0xE107;
constexpr UINT ID_FILE_PRINT_DIRECT = 0xE108;
constexpr UINT ID_FILE_PRINT_PREVIEW = 0xE109;
constexpr UINT ID_FILE_MRU_FILE1 = 0xE110;
// Inclusive end of 16 recent-file ids. The list index is the id minus ID_FILE_MRU_FILE1: 0xE112
// gives 2.
constexpr UINT ID_FILE_MRU_LAST = 0xE11F;
constexpr UINT ID_WINDOW_CASCADE = 0xE132;
constexpr UINT ID_WINDOW_TILE_HORZ = 0xE133;
constexpr UINT ID_WINDOW_TILE_VERT = 0xE134;
constexpr UINT ID_APP_ABOUT = 0xE140;
constexpr UINT ID_APP_EXIT = 0xE141;
constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
constexpr UINT ID_SEPARATOR = 0;
constexpr UINT ID_INDICATOR_CAPS = 0xE701;
constexpr UINT ID_INDICATOR_NUM = 0xE702;
constexpr UINT ID_INDICATOR_SCRL = 0xE703;

// Command-routing codes
constexpr int CN_COMMAND = 0;
// Negative, so it cannot coincide with a notification code taken from a 16-bit half of a
// parameter. CN_COMMAND, by contrast, equals BN_CLICKED.
constexpr int CN_UPDATE_COMMAND_UI = -1;

// Button styles, messages and notifications
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_CHECKBOX = 0x2;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_RADIOBUTTON = 0x4;
constexpr DWORD BS_3STATE = 0x5;
constexpr DWORD BS_AUTO3STATE = 0x6;
constexpr DWORD BS_GROUPBOX = 0x7;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
// The button kinds are numbers and not flags: BS_AUTOCHECKBOX (3) contains the bit of BS_CHECKBOX
// (2). Mask with this first, then compare with ==.
constexpr DWORD BS_TYPEMASK = 0xF;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;
constexpr UINT BST_INDETERMINATE = 2;
constexpr UINT BN_CLICKED = 0;
constexpr UINT BN_DOUBLECLICKED = 5;

// Edit
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_NUMBER = 0x2000;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_SETREADONLY = 0x00CF;
constexpr UINT EN_SETFOCUS = 0x0100;
constexpr UINT EN_KILLFOCUS = 0x0200;
constexpr UINT EN_CHANGE = 0x0300;

// Combo box
constexpr DWORD CBS_DROPDOWN = 0x0002;
// Contains the CBS_DROPDOWN bit, so a test for that bit alone also matches a drop-down list;
// compare both low bits, style & 0x3.
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_SORT = 0x0100;
constexpr UINT CB_GETEDITSEL = 0x0140;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT CBN_DBLCLK = 2;
constexpr UINT CBN_EDITCHANGE = 5;
constexpr UINT CBN_DROPDOWN = 7;
// Compare the result of a send as a signed value; stored in an unsigned index, -1 becomes a huge
// position. LB_ERR has the same value and the same trap.
constexpr int CB_ERR = -1;

// List box
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_MULTIPLESEL = 0x0008;
constexpr DWORD LBS_EXTENDEDSEL = 0x0800;
constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_INSERTSTRING = 0x0181;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETSEL = 0x0185;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETSEL = 0x0187;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_GETSELCOUNT = 0x0190;
constexpr UINT LB_GETSELITEMS = 0x0191;
constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
constexpr UINT LB_GETITEMDATA = 0x0199;
constexpr UINT LB_SETITEMDATA = 0x019A;
constexpr UINT LBN_SELCHANGE = 1;
constexpr UINT LBN_DBLCLK = 2;
constexpr int LB_ERR = -1;

// Static
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;
constexpr DWORD SS_ICON = 0x3;
constexpr DWORD SS_NOTIFY = 0x0100;
constexpr UINT STN_CLICKED = 0;

// Progress bar, up-down, IP address
constexpr UINT PBM_SETRANGE = WM_USER + 1;
constexpr UINT PBM_SETPOS = WM_USER + 2;
constexpr UINT PBM_STEPIT = WM_USER + 5;
constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
constexpr UINT PBM_GETPOS = WM_USER + 8;
constexpr UINT UDM_SETRANGE = WM_USER + 101;
constexpr UINT UDM_SETPOS = WM_USER + 103;
constexpr UINT UDM_GETPOS = WM_USER + 104;
constexpr UINT UDM_SETRANGE32 = WM_USER + 111;
constexpr UINT UDM_SETPOS32 = WM_USER + 113;
constexpr UINT UDM_GETPOS32 = WM_USER + 114;
constexpr UINT IPM_CLEARADDRESS = WM_USER + 100;
// Same number as UDM_SETRANGE (WM_USER + 101 = 0x0465). The receiving control decides the meaning,
// so sending it to the wrong kind of window is not noticed as an unknown id.
constexpr UINT IPM_SETADDRESS = WM_USER + 101;
constexpr UINT IPM_GETADDRESS = WM_USER + 102;
constexpr UINT IPM_ISBLANK = WM_USER + 105;

// Common-control notifications (WM_NOTIFY codes)
constexpr UINT NM_FIRST = 0;
// The subtraction wraps in unsigned arithmetic: 0 - 2 is 0xFFFFFFFE. This matches the unsigned
// NMHDR::code, which must be compared as UINT.
constexpr UINT NM_CLICK = UINT(NM_FIRST - 2);
constexpr UINT NM_DBLCLK = UINT(NM_FIRST - 3);
constexpr UINT NM_RETURN = UINT(NM_FIRST - 4);
constexpr UINT NM_RCLICK = UINT(NM_FIRST - 5);
constexpr UINT NM_SETFOCUS = UINT(NM_FIRST - 7);
constexpr UINT NM_KILLFOCUS = UINT(NM_FIRST - 8);
constexpr UINT NM_CUSTOMDRAW = UINT(NM_FIRST - 12);
// Each control family counts down from its own base, which keeps the families apart:
// LVN_ITEMCHANGED is -101, or 0xFFFFFF9B, and TVN_SELCHANGED is -402.
constexpr UINT LVN_FIRST = UINT(0 - 100);
constexpr UINT LVN_ITEMCHANGED = UINT(LVN_FIRST - 1);
constexpr UINT LVN_COLUMNCLICK = UINT(LVN_FIRST - 8);
constexpr UINT LVN_KEYDOWN = UINT(LVN_FIRST - 55);
constexpr UINT TVN_FIRST = UINT(0 - 400);
constexpr UINT TVN_SELCHANGED = UINT(TVN_FIRST - 2);
constexpr UINT TVN_ITEMEXPANDED = UINT(TVN_FIRST - 6);
constexpr UINT TCN_FIRST = UINT(0 - 550);
constexpr UINT TCN_SELCHANGE = UINT(TCN_FIRST - 1);
constexpr UINT TCN_SELCHANGING = UINT(TCN_FIRST - 2);
constexpr UINT UDN_FIRST = UINT(0 - 721);
constexpr UINT UDN_DELTAPOS = UINT(UDN_FIRST - 1);
constexpr UINT IPN_FIRST = UINT(0 - 860);
constexpr UINT IPN_FIELDCHANGED = UINT(IPN_FIRST - 0);

// List view
constexpr DWORD LVS_REPORT = 0x0001;
constexpr DWORD LVS_SINGLESEL = 0x0004;
constexpr DWORD LVS_OWNERDRAWFIXED = 0x0400;
constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;
// The image number sits in bits 12 to 15: unchecked is 1 << 12 = 0x1000, checked is 2 << 12 =
// 0x2000. Shift right by 12 after masking to get it back.
constexpr UINT LVIS_STATEIMAGEMASK = 0xF000; // state image 1: a check box, 2: checked
constexpr UINT LVNI_ALL = 0x0000;
constexpr UINT LVNI_SELECTED = 0x0002;
constexpr UINT LVCFMT_LEFT = 0;
constexpr UINT LVCFMT_RIGHT = 1;
constexpr UINT LVCFMT_CENTER = 2;

// Tab control
constexpr DWORD TCS_BOTTOM = 0x0002;
// Shares its bit with TCS_BOTTOM; TCS_VERTICAL decides which side is meant.
constexpr DWORD TCS_RIGHT = 0x0002;
constexpr DWORD TCS_VERTICAL = 0x0080;

// Menus
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
// MF_ENABLED, MF_UNCHECKED, MF_STRING and MF_BYCOMMAND are zero, so they show as the absence of
// MF_GRAYED, MF_CHECKED and the like and cannot be tested with &.
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_RETURNCMD = 0x0100;

// Accelerator flags
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FNOINVERT = 0x02;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
// The modifiers combine with FVIRTKEY: Ctrl+Shift with a virtual key is 0x01 | 0x04 | 0x08 = 0x0D.
constexpr BYTE FALT = 0x10;

// Virtual keys
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
// The Alt key.
constexpr UINT VK_MENU = 0x12;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_INSERT = 0x2D;
constexpr UINT VK_DELETE = 0x2E;
constexpr UINT VK_F1 = 0x70; // F2..F24 follow in order
// Function key n is VK_F1 + n - 1: F5 is 0x74, and F24 is 0x70 + 23 = 0x87.
constexpr UINT VK_F24 = 0x87;

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

// Header of every WM_NOTIFY record.
struct NMHDR {
    HWND hwndFrom = nullptr;
    uintptr_t idFrom = 0;
    UINT code = 0;
};
// hdr has to stay the first member here and in the records below: a handler receives an NMHDR
// pointer and casts it to the full type once the code is known.
struct NMLISTVIEW {
    NMHDR hdr;
    // -1 stands for no item, so check it before using it as a row index.
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    POINT ptAction;
    LPARAM lParam = 0;
};
struct NMUPDOWN {
    NMHDR hdr;
    int iPos = 0;
    int iDelta = 0;
};
struct NMTREEVIEWITEM {
    NMHDR hdr;
    void* itemNew = nullptr; // the newly selected item (an HTREEITEM)
    void* itemOld = nullptr;
};

// The vertical values come before the horizontal ones (cy, cx, y, x). A positional initialiser
// written in the usual x, y order compiles but swaps them.
struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0;
    int cx = 0;
    int y = 0;
    int x = 0;
    LONG style = 0;
    const char* lpszName = nullptr;
    const char* lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

// The casts to WORD drop higher bits, so a half above 0xFFFF is cut without notice: 0x12345
// becomes 0x2345. For id 1001 and code 1 the result is 0x000103E9.
constexpr WPARAM MAKEWPARAM(unsigned lo, unsigned hi) {
    return WPARAM(MAKELONG(WORD(lo), WORD(hi)));
}
// Takes ints so that negative coordinates can be packed: x = -5, y = 10 becomes 0x000AFFFB.
constexpr LPARAM MAKELPARAM(int lo, int hi) {
    return LPARAM(MAKELONG(WORD(lo), WORD(hi)));
}
// The cast to short restores the sign: the low half 0xFFFB reads as -5. Plain LOWORD would give
// 65531 for a point left of the origin.
constexpr short GET_X_LPARAM(LPARAM l) {
    return short(LOWORD(uintptr_t(l)));
}
constexpr short GET_Y_LPARAM(LPARAM l) {
    return short(HIWORD(uintptr_t(l)));
}
