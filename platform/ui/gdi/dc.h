#pragma once
// Device contexts: drawing on a caller's image (a window's surface), on a bitmap selected
// into a memory DC, or on a printer page.
//
// Pixel rules on images: nothing is antialiased; a line leaves out its end point; a fill
// covers left <= x < right and top <= y < bottom; cosmetic pens (width 0 or 1) keep their
// dash patterns across the segments of one figure and of successive LineTo calls; the mix
// mode (SetROP2) and raster operations (BitBlt) work on each pixel's RGB bits. Colours are
// COLORREF 0x00BBGGRR; images are 32-bit RGB (0xFFRRGGBB). A printer DC draws through
// QPainter at the printer's resolution.
//
// Every drawing call reports the device rectangle it touched to the change listener, so a
// window can schedule one repaint for many calls.

#include "platform/ui/gdi/gdi_objects.h"

#include <QRect>
#include <functional>
#include <memory>
#include <string_view>

class QImage;
class QPrinter;

constexpr UINT BDR_RAISEDOUTER = 0x0001;
constexpr UINT BDR_SUNKENOUTER = 0x0002;
constexpr UINT BDR_RAISEDINNER = 0x0004;
constexpr UINT BDR_SUNKENINNER = 0x0008;
constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr UINT BF_LEFT = 0x1, BF_TOP = 0x2, BF_RIGHT = 0x4, BF_BOTTOM = 0x8;
constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
constexpr UINT DFC_SCROLL = 3;
constexpr UINT DFCS_SCROLLLEFT = 0x0002;
constexpr UINT DFCS_SCROLLRIGHT = 0x0003;
constexpr UINT DFCS_INACTIVE = 0x0100;

class CDC {
public:
    CDC();
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr; // set while the DC has a drawing target
    BOOL m_bPrinting = FALSE;

    // Draws into `image` (owned by the caller, 32-bit RGB or ARGB, which is kept opaque).
    // The DC's state (objects, colours, mapping, clipping) is reset.
    BOOL AttachImage(QImage* image);
    QImage* image() const; // the current target image: attached, or the selected bitmap's
    // A memory DC: draws into the bitmap selected into it (a 1x1 one until then). `like`
    // may be null, a screen or bitmap DC, or a printer DC (for its resolution).
    BOOL CreateCompatibleDC(CDC* like);
    // Draws on the printer's pages between StartDoc and EndDoc. The printer stays the caller's.
    BOOL AttachPrinter(QPrinter* printer);
    QPrinter* printer() const;
    BOOL DeleteDC(); // releases the target; selected objects go back to their owners
    BOOL IsPrinting() const { return m_bPrinting; }

    void SetChangeListener(std::function<void(const QRect&)> listener);
    HDC GetSafeHdc() const { return m_hDC; }
    static CDC* FromHandle(HDC dc); // null for an unknown handle

    // Printer pages; on an image DC these answer failure.
    int StartDoc(const char* documentName);
    int StartPage();
    int EndPage();
    int EndDoc();
    int AbortDoc();

    // Objects. Each answers the object it replaced.
    HGDIOBJ SelectObject(HGDIOBJ object);
    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CFont* SelectObject(CFont* font);
    CBitmap* SelectObject(CBitmap* bitmap);
    int SelectObject(CRgn* rgn); // sets the clip region; answers its kind (SIMPLEREGION...)
    CGdiObject* SelectStockObject(int id);
    CPen* GetCurrentPen() const;
    CBrush* GetCurrentBrush() const;
    CFont* GetCurrentFont() const;
    CBitmap* GetCurrentBitmap() const;

    // Attributes; each setter answers the previous value.
    COLORREF SetTextColor(COLORREF color);
    COLORREF GetTextColor() const;
    COLORREF SetBkColor(COLORREF color);
    COLORREF GetBkColor() const;
    int SetBkMode(int mode);
    int GetBkMode() const;
    int SetROP2(int mode);
    int GetROP2() const;
    UINT SetTextAlign(UINT align);
    UINT GetTextAlign() const;
    int SetPolyFillMode(int mode);
    int GetPolyFillMode() const;
    int GetDeviceCaps(int index) const;

    // Mapping between logical and device coordinates.
    int SetMapMode(int mode);
    int GetMapMode() const;
    CPoint SetWindowOrg(int x, int y);
    CPoint SetWindowOrg(POINT p) { return SetWindowOrg(p.x, p.y); }
    CPoint GetWindowOrg() const;
    CPoint OffsetWindowOrg(int dx, int dy);
    CSize SetWindowExt(int cx, int cy);
    CSize SetWindowExt(SIZE s) { return SetWindowExt(s.cx, s.cy); }
    CSize GetWindowExt() const;
    CPoint SetViewportOrg(int x, int y);
    CPoint SetViewportOrg(POINT p) { return SetViewportOrg(p.x, p.y); }
    CPoint GetViewportOrg() const;
    CPoint OffsetViewportOrg(int dx, int dy);
    CSize SetViewportExt(int cx, int cy);
    CSize SetViewportExt(SIZE s) { return SetViewportExt(s.cx, s.cy); }
    CSize GetViewportExt() const;
    void LPtoDP(POINT* points, int count = 1) const;
    void LPtoDP(RECT* rect) const;
    void LPtoDP(SIZE* size) const;
    void DPtoLP(POINT* points, int count = 1) const;
    void DPtoLP(RECT* rect) const;
    void DPtoLP(SIZE* size) const;

    // Clipping (rectangles in logical units, regions in device pixels).
    int IntersectClipRect(int left, int top, int right, int bottom);
    int IntersectClipRect(const RECT* rect) {
        return IntersectClipRect(rect->left, rect->top, rect->right, rect->bottom);
    }
    int ExcludeClipRect(int left, int top, int right, int bottom);
    int ExcludeClipRect(const RECT* rect) {
        return ExcludeClipRect(rect->left, rect->top, rect->right, rect->bottom);
    }
    int SelectClipRgn(CRgn* rgn, int mode = RGN_COPY); // null with RGN_COPY: no clipping
    int SelectClipRgn(HRGN rgn, int mode = RGN_COPY);
    int GetClipBox(RECT* rect) const; // logical units
    BOOL PtVisible(int x, int y) const;

    // SaveDC answers the new level; RestoreDC(-1) goes back one level, RestoreDC(n) to level n.
    int SaveDC();
    BOOL RestoreDC(int level);

    // Lines and figures.
    CPoint MoveTo(int x, int y);
    CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
    CPoint GetCurrentPosition() const;
    BOOL LineTo(int x, int y);
    BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
    BOOL Polyline(const POINT* points, int count);
    BOOL PolylineTo(const POINT* points, int count);
    BOOL PolyPolyline(const POINT* points, const DWORD* counts, int polylines);
    BOOL Polygon(const POINT* points, int count);
    BOOL Rectangle(int left, int top, int right, int bottom);
    BOOL Rectangle(const RECT* rect) {
        return Rectangle(rect->left, rect->top, rect->right, rect->bottom);
    }
    BOOL Ellipse(int left, int top, int right, int bottom);
    BOOL Ellipse(const RECT* rect) {
        return Ellipse(rect->left, rect->top, rect->right, rect->bottom);
    }
    // A pie of the ellipse in the box, from the radial through (x1, y1) to the one through
    // (x2, y2), counter-clockwise; filled with the brush and outlined with the pen.
    BOOL Pie(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
    // A frame of 3-D edges (EDGE_ETCHED with BF_RECT) in the fixed system colours.
    BOOL DrawEdge(RECT* rect, UINT edge, UINT flags);
    // A frame control: the scroll arrows (DFC_SCROLL, DFCS_SCROLLLEFT or DFCS_SCROLLRIGHT,
    // with DFCS_INACTIVE drawn grey).
    BOOL DrawFrameControl(RECT* rect, UINT type, UINT state);
    void FillRect(const RECT* rect, CBrush* brush);
    BOOL FillRect(const RECT* rect, HBRUSH brush);
    void FrameRect(const RECT* rect, CBrush* brush);
    BOOL FrameRect(const RECT* rect, HBRUSH brush);
    // Fills with `color`, which also becomes the background colour.
    void FillSolidRect(const RECT* rect, COLORREF color);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
    COLORREF SetPixel(int x, int y, COLORREF color); // answers the colour set, or CLR_INVALID
    BOOL SetPixelV(int x, int y, COLORREF color) { return SetPixel(x, y, color) != CLR_INVALID; }
    COLORREF GetPixel(int x, int y) const; // CLR_INVALID outside the image or the clip region
    COLORREF GetPixel(POINT p) const { return GetPixel(p.x, p.y); }

    // Block transfers with any ternary raster operation (SRCCOPY, SRCINVERT, PATCOPY...).
    BOOL PatBlt(int x, int y, int width, int height, DWORD rop);
    BOOL BitBlt(int x, int y, int width, int height, CDC* src, int srcX, int srcY, DWORD rop);
    BOOL StretchBlt(int x, int y, int width, int height, CDC* src, int srcX, int srcY, int srcWidth,
                    int srcHeight, DWORD rop);
    // Blends the source onto the destination with a constant source alpha (0 keeps the
    // destination, 255 copies the source), the source stretched to the destination's size.
    BOOL AlphaBlend(int x, int y, int width, int height, CDC* src, int srcX, int srcY, int srcWidth,
                    int srcHeight, BYTE constantAlpha);

    // Text (UTF-8).
    BOOL TextOut(int x, int y, const char* text, int count);
    BOOL TextOut(int x, int y, std::string_view text) {
        return TextOut(x, y, text.data(), int(text.size()));
    }
    BOOL ExtTextOut(int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                    const int* advances = nullptr);
    BOOL ExtTextOut(int x, int y, UINT options, const RECT* rect, std::string_view text,
                    const int* advances = nullptr) {
        return ExtTextOut(x, y, options, rect, text.data(), UINT(text.size()), advances);
    }
    // Answers the height of the text drawn (logical units); with DT_CALCRECT it only
    // measures and widens or narrows `rect` to the text.
    int DrawText(const char* text, int count, RECT* rect, UINT format);
    int DrawText(std::string_view text, RECT* rect, UINT format) {
        return DrawText(text.data(), int(text.size()), rect, format);
    }
    CSize GetTextExtent(const char* text, int count) const;
    CSize GetTextExtent(std::string_view text) const {
        return GetTextExtent(text.data(), int(text.size()));
    }
    CSize GetOutputTextExtent(std::string_view text) const { return GetTextExtent(text); }
    BOOL GetTextMetrics(TEXTMETRIC* metrics) const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// The same calls on a handle.
HDC CreateCompatibleDC(HDC like); // a memory DC owned by its handle: DeleteDC frees it
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
int SelectClipRgn(HDC dc, HRGN rgn);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, RECT* rect);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int level);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
int SetPolyFillMode(HDC dc, int mode);
int GetDeviceCaps(HDC dc, int index);
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL SetWindowExtEx(HDC dc, int cx, int cy, SIZE* previous);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL SetViewportExtEx(HDC dc, int cx, int cy, SIZE* previous);
BOOL LPtoDP(HDC dc, POINT* points, int count);
BOOL DPtoLP(HDC dc, POINT* points, int count);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL PolylineTo(HDC dc, const POINT* points, int count);
BOOL PolyPolyline(HDC dc, const POINT* points, const DWORD* counts, int polylines);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
BOOL SetPixelV(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, DWORD rop);
BOOL TextOut(HDC dc, int x, int y, const char* text, int count);
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                const int* advances);
int DrawText(HDC dc, const char* text, int count, RECT* rect, UINT format);
BOOL GetTextExtentPoint32(HDC dc, const char* text, int count, SIZE* size);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
