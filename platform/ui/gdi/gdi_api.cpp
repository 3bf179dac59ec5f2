// The drawing calls on a DC handle: each forwards to the CDC behind the handle.
#include "platform/ui/gdi/dc.h"

namespace {

// Looks the handle up and runs the call on its CDC, or answers failed without running it when
// there is none. Result is deduced from failed alone, which is why callers write int(ERROR) or
// HGDIOBJ(nullptr): the type of that argument becomes the return type. The call runs before this
// returns, so the lambdas may capture by reference.
template <class Result, class Call> Result onDc(HDC handle, Result failed, Call&& call) {
    CDC* dc = CDC::FromHandle(handle);
    return dc ? call(*dc) : failed;
}

// Adds nothing to CDC; the type itself is the mark. It lets DeleteDC tell the objects allocated by
// CreateCompatibleDC below from those owned elsewhere.
class HandleOwnedDc : public CDC {};

} // namespace

// Allocates a CDC that only its handle keeps reachable for the caller, who must end it with
// DeleteDC.
HDC CreateCompatibleDC(HDC like) {
    auto dc = std::make_unique<HandleOwnedDc>();
    // On failure the unique_ptr still owns the object and frees it at the return.
    if (!dc->CreateCompatibleDC(CDC::FromHandle(like)))
        return nullptr;
    // Ownership passes to the handle here; from now on only DeleteDC frees the object.
    return dc.release()->GetSafeHdc();
}

// Undoes CreateCompatibleDC, but also accepts the handle of a CDC that someone else owns. An
// unknown handle gives FALSE.
BOOL DeleteDC(HDC handle) {
    CDC* dc = CDC::FromHandle(handle);
    if (!dc)
        return FALSE;
    // Only an object allocated here may be deleted. For another CDC just its DC is deleted, since
    // the C++ object belongs to its owner.
    if (auto* owned = dynamic_cast<HandleOwnedDc*>(dc)) {
        delete owned;
        return TRUE;
    }
    return dc->DeleteDC();
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    return onDc(dc, HGDIOBJ(nullptr), [&](CDC& c) { return c.SelectObject(object); });
}
// For this and the other clip calls ERROR (0) means failure, while an empty region is NULLREGION
// (1).
int SelectClipRgn(HDC dc, HRGN rgn) {
    return onDc(dc, int(ERROR), [&](CDC& c) { return c.SelectClipRgn(rgn); });
}
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    return onDc(dc, int(ERROR),
                [&](CDC& c) { return c.IntersectClipRect(left, top, right, bottom); });
}
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
    return onDc(dc, int(ERROR),
                [&](CDC& c) { return c.ExcludeClipRect(left, top, right, bottom); });
}
int GetClipBox(HDC dc, RECT* rect) {
    return onDc(dc, int(ERROR), [&](CDC& c) { return c.GetClipBox(rect); });
}
int SaveDC(HDC dc) {
    return onDc(dc, 0, [&](CDC& c) { return c.SaveDC(); });
}
BOOL RestoreDC(HDC dc, int level) {
    return onDc(dc, FALSE, [&](CDC& c) { return c.RestoreDC(level); });
}
// The failure value is CLR_INVALID and not 0, because 0 is black and a valid previous colour. The
// other colour calls follow the same rule.
COLORREF SetTextColor(HDC dc, COLORREF color) {
    return onDc(dc, CLR_INVALID, [&](CDC& c) { return c.SetTextColor(color); });
}
COLORREF GetTextColor(HDC dc) {
    return onDc(dc, CLR_INVALID, [&](CDC& c) { return c.GetTextColor(); });
}
COLORREF SetBkColor(HDC dc, COLORREF color) {
    return onDc(dc, CLR_INVALID, [&](CDC& c) { return c.SetBkColor(color); });
}
COLORREF GetBkColor(HDC dc) {
    return onDc(dc, CLR_INVALID, [&](CDC& c) { return c.GetBkColor(); });
}
// 0 can stand for failure because the background modes start at 1; the mix, fill and mapping modes
// do too.
int SetBkMode(HDC dc, int mode) {
    return onDc(dc, 0, [&](CDC& c) { return c.SetBkMode(mode); });
}
int GetBkMode(HDC dc) {
    return onDc(dc, 0, [&](CDC& c) { return c.GetBkMode(); });
}
int SetROP2(HDC dc, int mode) {
    return onDc(dc, 0, [&](CDC& c) { return c.SetROP2(mode); });
}
int GetROP2(HDC dc) {
    return onDc(dc, 0, [&](CDC& c) { return c.GetROP2(); });
}
// All bits set marks failure, since 0 is a real alignment, TA_LEFT with TA_TOP.
UINT SetTextAlign(HDC dc, UINT align) {
    return onDc(dc, UINT(0xFFFFFFFF), [&](CDC& c) { return c.SetTextAlign(align); });
}
int SetPolyFillMode(HDC dc, int mode) {
    return onDc(dc, 0, [&](CDC& c) { return c.SetPolyFillMode(mode); });
}
int GetDeviceCaps(HDC dc, int index) {
    return onDc(dc, 0, [&](CDC& c) { return c.GetDeviceCaps(index); });
}
int SetMapMode(HDC dc, int mode) {
    return onDc(dc, 0, [&](CDC& c) { return c.SetMapMode(mode); });
}
int GetMapMode(HDC dc) {
    return onDc(dc, 0, [&](CDC& c) { return c.GetMapMode(); });
}

// CDC returns the old origin by value, and this turns it into the optional out-parameter: previous
// may be null, and it is left untouched when the handle is unknown. The other Ex calls below work
// the same way.
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous) {
    return onDc(dc, FALSE, [&](CDC& c) {
        const CPoint old = c.SetWindowOrg(x, y);
        if (previous)
            *previous = old;
        return TRUE;
    });
}
BOOL SetWindowExtEx(HDC dc, int cx, int cy, SIZE* previous) {
    return onDc(dc, FALSE, [&](CDC& c) {
        const CSize old = c.SetWindowExt(cx, cy);
        if (previous)
            *previous = old;
        return TRUE;
    });
}
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
    return onDc(dc, FALSE, [&](CDC& c) {
        const CPoint old = c.SetViewportOrg(x, y);
        if (previous)
            *previous = old;
        return TRUE;
    });
}
BOOL SetViewportExtEx(HDC dc, int cx, int cy, SIZE* previous) {
    return onDc(dc, FALSE, [&](CDC& c) {
        const CSize old = c.SetViewportExt(cx, cy);
        if (previous)
            *previous = old;
        return TRUE;
    });
}
// Converts the points in place. TRUE says only that the handle was known.
BOOL LPtoDP(HDC dc, POINT* points, int count) {
    return onDc(dc, FALSE, [&](CDC& c) {
        c.LPtoDP(points, count);
        return TRUE;
    });
}
BOOL DPtoLP(HDC dc, POINT* points, int count) {
    return onDc(dc, FALSE, [&](CDC& c) {
        c.DPtoLP(points, count);
        return TRUE;
    });
}
// Returns the old position through previous, which the script's MoveTo discards.
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    return onDc(dc, FALSE, [&](CDC& c) {
        const CPoint old = c.MoveTo(x, y);
        if (previous)
            *previous = old;
        return TRUE;
    });
}
BOOL LineTo(HDC dc, int x, int y) {
    return onDc(dc, FALSE, [&](CDC& c) { return c.LineTo(x, y); });
}
BOOL Polyline(HDC dc, const POINT* points, int count) {
    return onDc(dc, FALSE, [&](CDC& c) { return c.Polyline(points, count); });
}
BOOL PolylineTo(HDC dc, const POINT* points, int count) {
    return onDc(dc, FALSE, [&](CDC& c) { return c.PolylineTo(points, count); });
}
// The points of all lines lie one after another: with counts {2, 3} the first line takes points 0
// and 1, the second points 2 to 4.
BOOL PolyPolyline(HDC dc, const POINT* points, const DWORD* counts, int polylines) {
    return onDc(dc, FALSE, [&](CDC& c) { return c.PolyPolyline(points, counts, polylines); });
}
BOOL Polygon(HDC dc, const POINT* points, int count) {
    return onDc(dc, FALSE, [&](CDC& c) { return c.Polygon(points, count); });
}
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    return onDc(dc, FALSE, [&](CDC& c) { return c.Rectangle(left, top, right, bottom); });
}
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    return onDc(dc, FALSE, [&](CDC& c) { return c.Ellipse(left, top, right, bottom); });
}
// The cast gives the lambda the same int type as the failure value 0.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    return onDc(dc, 0, [&](CDC& c) { return int(c.FillRect(rect, brush)); });
}
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    return onDc(dc, 0, [&](CDC& c) { return int(c.FrameRect(rect, brush)); });
}
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    return onDc(dc, CLR_INVALID, [&](CDC& c) { return c.SetPixel(x, y, color); });
}
// Reports only success, where SetPixel reports a colour; hence FALSE here and CLR_INVALID there.
BOOL SetPixelV(HDC dc, int x, int y, COLORREF color) {
    return onDc(dc, FALSE, [&](CDC& c) { return c.SetPixelV(x, y, color); });
}
COLORREF GetPixel(HDC dc, int x, int y) {
    return onDc(dc, CLR_INVALID, [&](CDC& c) { return c.GetPixel(x, y); });
}
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    return onDc(dc, FALSE, [&](CDC& c) { return c.PatBlt(x, y, width, height, rop); });
}
// Only dc decides whether the call is made. The source is looked up and passed on as found, null
// included, so CDC::BitBlt has to deal with a missing one.
BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    return onDc(dc, FALSE, [&](CDC& c) {
        return c.BitBlt(x, y, width, height, CDC::FromHandle(src), srcX, srcY, rop);
    });
}
// Like BitBlt, but with a source size of its own, so the picture is scaled when the two sizes
// differ.
BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, DWORD rop) {
    return onDc(dc, FALSE, [&](CDC& c) {
        return c.StretchBlt(x, y, width, height, CDC::FromHandle(src), srcX, srcY, srcWidth,
                            srcHeight, rop);
    });
}
BOOL TextOut(HDC dc, int x, int y, const char* text, int count) {
    return onDc(dc, FALSE, [&](CDC& c) { return c.TextOut(x, y, text, count); });
}
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                const int* advances) {
    return onDc(dc, FALSE,
                [&](CDC& c) { return c.ExtTextOut(x, y, options, rect, text, count, advances); });
}
// The rectangle is not const: with DT_CALCRECT the measured size is written back to the caller.
int DrawText(HDC dc, const char* text, int count, RECT* rect, UINT format) {
    return onDc(dc, 0, [&](CDC& c) { return c.DrawText(text, count, rect, format); });
}
// Measures with the state of this DC, so the font must be selected first. A null size is refused
// before anything is measured.
BOOL GetTextExtentPoint32(HDC dc, const char* text, int count, SIZE* size) {
    return onDc(dc, FALSE, [&](CDC& c) {
        if (!size)
            return FALSE;
        *size = c.GetTextExtent(text, count);
        return TRUE;
    });
}
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics) {
    return onDc(dc, FALSE, [&](CDC& c) { return c.GetTextMetrics(metrics); });
}
