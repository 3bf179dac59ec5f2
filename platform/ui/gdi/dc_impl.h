#pragma once
// The state behind a CDC, shared by its state, drawing and text code.

#include "platform/ui/gdi/dc.h"
#include "platform/ui/gdi/gdi_object_data.h"

#include <QPainter>
#include <QPoint>
#include <QRegion>
#include <QSize>
#include <optional>
#include <vector>

class QPrinter;

namespace zarn::gdi {

// The drawable pixels: the clip region cut to the image, as rectangles.
class ClipRects {
public:
    ClipRects(const QRect& bounds, const std::optional<QRegion>& clip);
    bool contains(int x, int y) const {
        if (rects_.size() == 1)
            return x >= first_.left() && x <= first_.right() && y >= first_.top() &&
                   y <= first_.bottom();
        for (const QRect& r : rects_) {
            if (r.contains(x, y))
                return true;
        }
        return false;
    }
    const std::vector<QRect>& rects() const { return rects_; }
    QRect bounds() const { return bounds_; }
    bool empty() const { return rects_.empty(); }

private:
    std::vector<QRect> rects_;
    QRect first_;
    QRect bounds_;
};

constexpr uint32_t toRgb32(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
constexpr COLORREF fromRgb32(uint32_t p) {
    return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
}

// The mix of a pen or brush colour `p` with the pixel `d` (24-bit RGB values).
inline uint32_t mix(int rop2, uint32_t p, uint32_t d) {
    switch (rop2) {
    case R2_BLACK:
        return 0;
    case R2_NOTMERGEPEN:
        return ~(p | d);
    case R2_MASKNOTPEN:
        return ~p & d;
    case R2_NOTCOPYPEN:
        return ~p;
    case R2_MASKPENNOT:
        return p & ~d;
    case R2_NOT:
        return ~d;
    case R2_XORPEN:
        return p ^ d;
    case R2_NOTMASKPEN:
        return ~(p & d);
    case R2_MASKPEN:
        return p & d;
    case R2_NOTXORPEN:
        return ~(p ^ d);
    case R2_NOP:
        return d;
    case R2_MERGENOTPEN:
        return ~p | d;
    case R2_MERGEPENNOT:
        return p | ~d;
    case R2_MERGEPEN:
        return p | d;
    case R2_WHITE:
        return 0xFFFFFF;
    default:
        return p; // R2_COPYPEN
    }
}

// A ternary raster operation: bit (P << 2 | S << 1 | D) of `code` gives the result bit.
inline uint32_t rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
    switch (code) {
    case 0xCC:
        return s;
    case 0x66:
        return s ^ d;
    case 0x88:
        return s & d;
    case 0xEE:
        return s | d;
    case 0xF0:
        return p;
    case 0x00:
        return 0;
    case 0xFF:
        return 0xFFFFFF;
    default:
        break;
    }
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if ((code >> i) & 1)
            r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r;
}

struct DcState {
    ObjectRef pen;
    ObjectRef brush;
    ObjectRef font;
    ObjectRef bitmap; // memory DCs
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int polyFillMode = ALTERNATE;
    UINT textAlign = 0;
    int mapMode = MM_TEXT;
    QPoint windowOrg;
    QSize windowExt{1, 1};
    QPoint viewportOrg;
    QSize viewportExt{1, 1};
    std::optional<QRegion> clip; // device pixels; none: the whole target
    QPoint position;             // logical
};

enum class TargetKind { None, Image, Memory, Printer };

} // namespace zarn::gdi

struct CDC::Impl {
    CDC* self = nullptr;
    zarn::gdi::TargetKind kind = zarn::gdi::TargetKind::None;
    QImage* attached = nullptr;
    QPrinter* printer = nullptr;
    std::unique_ptr<QPainter> printerPainter; // between StartDoc and EndDoc
    bool pageStarted = false;
    int pagesStarted = 0;
    int dpiX = 96;
    int dpiY = 96;
    HBITMAP defaultBitmap = nullptr; // a memory DC's 1x1 bitmap until one is selected
    std::function<void(const QRect&)> listener;
    zarn::gdi::DcState s;
    std::vector<zarn::gdi::DcState> saved;
    // Position in the current pen's dash pattern, carried from one LineTo to the next.
    int styleStep = 0;

    QImage* image() const;
    QPainter* printerPainterForDrawing();
    QRect deviceBounds() const;
    zarn::gdi::ClipRects clipRects() const { return {deviceBounds(), s.clip}; }
    void changed(const QRect& deviceRect) const;

    // Logical -> device.
    int toDeviceX(int x) const;
    int toDeviceY(int y) const;
    QPoint toDevice(int x, int y) const { return {toDeviceX(x), toDeviceY(y)}; }
    QPoint toDevice(POINT p) const { return toDevice(p.x, p.y); }
    QRect toDeviceRect(int left, int top, int right,
                       int bottom) const; // normalized, exclusive ends
    double scaleX() const;
    double scaleY() const;
    int devicePenWidth() const;
    void resetState();
    void fixIsotropic();
    bool selectBitmap(zarn::gdi::ObjectData* bitmap);

    // Drawing in device pixels (dc_draw.cpp).
    void drawPath(const QPoint* points, int count, bool closed, bool resetStyle);
    void fillSpanRow(int y, int x0, int x1, zarn::gdi::ObjectData* brush, int rop2);
    void fillRect(const QRect& r, zarn::gdi::ObjectData* brush, int rop2);
    void applyMask(const QImage& mask, QPoint origin, uint32_t color, int rop2);
    void applyBrushMask(const QImage& mask, QPoint origin, zarn::gdi::ObjectData* brush, int rop2);
};
