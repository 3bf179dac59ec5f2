/*
 * Supplies Win32-style names built on fixed-width integers, pointers to incomplete structs and
 * plain geometry records. CPoint, CSize and CRect derive from the records without adding fields,
 * so they convert to and from them with the same values. Rectangles are half-open: right and
 * bottom lie just outside, and the width, emptiness and hit tests all depend on that. Colours and
 * message words are packed and unpacked by small constexpr functions, which keep no state.
 */
#pragma once
// The handle, message and geometry types that window and drawing code passes around.
// Handles are opaque pointers: each names an object of the window layer, never memory a
// caller may read.

#include <cstdint>

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using LONG = int32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using COLORREF = DWORD; // 0x00BBGGRR

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// These structs are declared without a body. Separate tags make the compiler refuse an HDC where
// an HWND is expected, while pens, fonts and the other aliases of HGDIOBJ can be exchanged without
// a cast.
struct HWND__;
struct HDC__;
struct HGDIOBJ__;
struct HMENU__;
struct HACCEL__;
struct HICON__;
struct HINSTANCE__;
using HWND = HWND__*;
using HDC = HDC__*;
using HGDIOBJ = HGDIOBJ__*; // pens, brushes, fonts, bitmaps and regions alike
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HFONT = HGDIOBJ;
using HBITMAP = HGDIOBJ;
using HRGN = HGDIOBJ;
using HMENU = HMENU__*;
using HACCEL = HACCEL__*;
using HICON = HICON__*;
using HCURSOR = HICON;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;

struct POINT {
    LONG x = 0;
    LONG y = 0;
};
struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};
struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};
// Pins the record sizes to 32-bit fields without padding. Making LONG a native long would double
// them on 64-bit Linux and stop the build here.
static_assert(sizeof(RECT) == 16 && sizeof(POINT) == 8 && sizeof(SIZE) == 8);

// Each channel is cut to its low byte, so 256 becomes 0. Red goes lowest: RGB(255, 128, 0) is
// 0x000080FF.
constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) {
    return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE((c >> 16) & 0xFF); }

constexpr WORD LOWORD(uintptr_t v) { return WORD(v & 0xFFFF); }
// Takes bits 16 to 31 and drops anything above. The result is unsigned, so a packed coordinate of
// -1 reads as 65535 until it is cast to a signed 16-bit type.
constexpr WORD HIWORD(uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
// hi is widened before the shift so that its top bit does not move into the sign of an int:
// MAKELONG(0x1234, 0xABCD) is 0xABCD1234.
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return DWORD(lo) | (DWORD(hi) << 16); }

// Value classes over the geometry records, as window and drawing code uses them.
struct CPoint : POINT {
    constexpr CPoint() = default;
    constexpr CPoint(int px, int py) : POINT{px, py} {}
    constexpr CPoint(POINT p) : POINT(p) {}
    constexpr bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
    constexpr CPoint operator+(const CPoint& o) const { return {x + o.x, y + o.y}; }
    constexpr CPoint operator-(const CPoint& o) const { return {x - o.x, y - o.y}; }
    void Offset(int dx, int dy) {
        x += dx;
        y += dy;
    }
};

struct CSize : SIZE {
    constexpr CSize() = default;
    constexpr CSize(int w, int h) : SIZE{w, h} {}
    constexpr CSize(SIZE s) : SIZE(s) {}
    constexpr bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
};

struct CRect : RECT {
    constexpr CRect() = default;
    constexpr CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    constexpr CRect(const RECT& r) : RECT(r) {}
    // The far corner is derived: top left (10, 20) with size (30, 40) gives right 40 and bottom
    // 60.
    constexpr CRect(POINT topLeft, SIZE size)
        : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr CSize Size() const { return {Width(), Height()}; }
    constexpr CPoint TopLeft() const { return {left, top}; }
    constexpr CPoint BottomRight() const { return {right, bottom}; }
    // Division rounds towards zero, so the middle of 0 and 5 is 2, and that of -5 and 0 is -2.
    constexpr CPoint CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }
    // Inverted rectangles count as empty too, not just those of zero width or height.
    constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
    // A rectangle from (0, 0) to (10, 10) contains (9, 9) but not (10, 10), so two rectangles
    // sharing an edge never both claim a point.
    constexpr bool PtInRect(POINT p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    constexpr bool operator==(const CRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    void SetRect(int l, int t, int r, int b) { *this = CRect(l, t, r, b); }
    void SetRectEmpty() { *this = CRect(); }
    void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // Moves every side, so the width grows by twice dx and the height by twice dy.
    void InflateRect(int dx, int dy) {
        left -= dx;
        right += dx;
        top -= dy;
        bottom += dy;
    }
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    // Each axis is swapped on its own: (10, 5, 2, 8) becomes (2, 5, 10, 8). An inverted rectangle
    // contains no point until this is done.
    void NormalizeRect() {
        if (left > right) {
            LONG t = left;
            left = right;
            right = t;
        }
        if (top > bottom) {
            LONG t = top;
            top = bottom;
            bottom = t;
        }
    }
    // Lets a CRect be passed where a RECT pointer is expected. The pointer refers to this object,
    // so writes through it change the rectangle and it must not outlive it.
    operator RECT*() { return this; }
    operator const RECT*() const { return this; }
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPPOINT = POINT*;

// The answers of message boxes and dialogs.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDCLOSE = 8;
constexpr int IDHELP = 9;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;
