#pragma once
// Drawing objects: pens, brushes, fonts, bitmaps and regions, by handle (HGDIOBJ) and as
// owning C++ objects (CPen, CBrush, CFont, CBitmap, CRgn).
//
// An object selected into a device context stays alive until it is deselected, even when
// its owner deletes it meanwhile: the deletion takes effect at the last deselection. Stock
// objects are never deleted.

#include "platform/ui/gdi/gdi_defs.h"

#include <QImage>
#include <QRegion>

class CDC;

// Handle functions.
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HFONT CreateFontIndirect(const LOGFONT* font);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                 DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, const char* faceName);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
int OffsetRgn(HRGN rgn, int dx, int dy);
int GetRgnBox(HRGN rgn, RECT* box);
BOOL PtInRegion(HRGN rgn, int x, int y);
HGDIOBJ GetStockObject(int id);
BOOL DeleteObject(HGDIOBJ object);
// Copies the object's description (LOGPEN, LOGBRUSH, LOGFONT or BITMAP); answers the bytes
// copied, or the size needed when `out` is null, or 0 for a bad handle or a short buffer.
int GetObject(HGDIOBJ object, int size, void* out);

namespace zarn::gdi {
// The pixels of a bitmap handle (32-bit RGB), or null when it is not a bitmap.
QImage* bitmapImage(HBITMAP bitmap);
// The area of a region handle in device pixels, or null when it is not a region.
const QRegion* regionArea(HRGN rgn);
} // namespace zarn::gdi

class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject();
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ m_hObject = nullptr;

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }
    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    BOOL DeleteObject();
    BOOL CreateStockObject(int id);
    int GetObject(int size, void* out) const { return ::GetObject(m_hObject, size, out); }
    // The object that owns the handle, or a wrapper that lives as long as the handle.
    static CGdiObject* FromHandle(HGDIOBJ object);

protected:
    BOOL adopt(HGDIOBJ object);
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    BOOL CreatePen(int style, int width, COLORREF color) {
        return adopt(::CreatePen(style, width, color));
    }
    BOOL CreatePenIndirect(const LOGPEN* pen) { return adopt(::CreatePenIndirect(pen)); }
    int GetLogPen(LOGPEN* pen) const { return GetObject(sizeof(LOGPEN), pen); }
    static CPen* FromHandle(HPEN pen) { return static_cast<CPen*>(CGdiObject::FromHandle(pen)); }
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    CBrush(int hatch, COLORREF color) { CreateHatchBrush(hatch, color); }
    BOOL CreateSolidBrush(COLORREF color) { return adopt(::CreateSolidBrush(color)); }
    BOOL CreateHatchBrush(int hatch, COLORREF color) {
        return adopt(::CreateHatchBrush(hatch, color));
    }
    BOOL CreateBrushIndirect(const LOGBRUSH* brush) { return adopt(::CreateBrushIndirect(brush)); }
    int GetLogBrush(LOGBRUSH* brush) const { return GetObject(sizeof(LOGBRUSH), brush); }
    static CBrush* FromHandle(HBRUSH brush) {
        return static_cast<CBrush*>(CGdiObject::FromHandle(brush));
    }
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONT* font) { return adopt(::CreateFontIndirect(font)); }
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                    BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                    BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, const char* faceName) {
        return adopt(::CreateFont(height, width, escapement, orientation, weight, italic, underline,
                                  strikeOut, charSet, outPrecision, clipPrecision, quality,
                                  pitchAndFamily, faceName));
    }
    // A font of `tenthsOfPoint` / 10 points at the resolution of `dc` (96 dpi without one).
    BOOL CreatePointFont(int tenthsOfPoint, const char* faceName, CDC* dc = nullptr);
    int GetLogFont(LOGFONT* font) const { return GetObject(sizeof(LOGFONT), font); }
    static CFont* FromHandle(HFONT font) {
        return static_cast<CFont*>(CGdiObject::FromHandle(font));
    }
};

class CBitmap : public CGdiObject {
public:
    BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
        return adopt(::CreateBitmap(width, height, planes, bitsPerPixel, bits));
    }
    int GetBitmap(BITMAP* bitmap) const { return GetObject(sizeof(BITMAP), bitmap); }
    CSize GetBitmapDimension() const;
    // The pixels (32-bit RGB, 0xFFRRGGBB), or null without a bitmap.
    QImage* image() const { return zarn::gdi::bitmapImage(m_hObject); }
    static CBitmap* FromHandle(HBITMAP bitmap) {
        return static_cast<CBitmap*>(CGdiObject::FromHandle(bitmap));
    }
};

class CRgn : public CGdiObject {
public:
    BOOL CreateRectRgn(int left, int top, int right, int bottom) {
        return adopt(::CreateRectRgn(left, top, right, bottom));
    }
    BOOL CreateRectRgnIndirect(const RECT* rect) { return adopt(::CreateRectRgnIndirect(rect)); }
    int CombineRgn(CRgn* src1, CRgn* src2, int mode) {
        return ::CombineRgn(m_hObject, src1 ? src1->m_hObject : nullptr,
                            src2 ? src2->m_hObject : nullptr, mode);
    }
    int OffsetRgn(int dx, int dy) { return ::OffsetRgn(m_hObject, dx, dy); }
    int GetRgnBox(RECT* box) const { return ::GetRgnBox(m_hObject, box); }
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(m_hObject, x, y); }
    static CRgn* FromHandle(HRGN rgn) { return static_cast<CRgn*>(CGdiObject::FromHandle(rgn)); }
};
