// Blending with a constant source alpha, as the range shade of a trace uses it.

#include "platform/ui/gdi/dc.h"
#include "platform/ui/gdi/dc_impl.h"

#include <QPainter>

using zarn::gdi::ClipRects;
using zarn::gdi::TargetKind;

// Blends by cutting the source rectangle out as a copy, stretching it to the destination's size
// and mixing it channel by channel into the target, clip rectangle by clip rectangle. Working from
// a copy keeps the source pixels unchanged when both DCs draw on one image. A printer DC leaves
// the mixing to QPainter's opacity, and an image DC reports the destination afterwards.
BOOL CDC::AlphaBlend(int x, int y, int width, int height, CDC* src, int srcX, int srcY,
                     int srcWidth, int srcHeight, BYTE constantAlpha) {
    if (d->kind == TargetKind::None || src == nullptr || width <= 0 || height <= 0 ||
        srcWidth <= 0 || srcHeight <= 0)
        return FALSE;
    QImage* sourceImage = src->d->image();
    if (sourceImage == nullptr)
        return FALSE;
    // The second point becomes QRect's inclusive corner, one pixel too far, hence the later
    // adjustment: 0 to 10 becomes 0 to 9.
    const QRect from(src->d->toDevice(srcX, srcY),
                     src->d->toDevice(srcX + srcWidth, srcY + srcHeight));
    const QImage source =
        sourceImage->copy(from.normalized().adjusted(0, 0, -1, -1)).scaled(width, height);
    const QRect dest(d->toDevice(x, y), QSize(width, height));
    if (QPainter* p = d->printerPainterForDrawing()) {
        p->save();
        p->setOpacity(constantAlpha / 255.0);
        p->drawImage(dest, source);
        p->restore();
        return TRUE;
    }
    QImage* target = d->image();
    if (target == nullptr)
        return FALSE;
    const ClipRects clip = d->clipRects();
    const uint32_t a = constantAlpha, keep = 255 - a;
    for (const QRect& c : clip.rects()) {
        const QRect r = c.intersected(dest);
        for (int row = r.top(); row <= r.bottom(); ++row) {
            auto* out = reinterpret_cast<uint32_t*>(target->scanLine(row));
            const auto* in =
                reinterpret_cast<const uint32_t*>(source.constScanLine(row - dest.top()));
            for (int col = r.left(); col <= r.right(); ++col) {
                const uint32_t s = in[col - dest.left()], t = out[col];
                uint32_t mixed = 0xFF000000u;
                for (int shift = 0; shift < 24; shift += 8) {
                    const uint32_t cs = (s >> shift) & 0xFF, ct = (t >> shift) & 0xFF;
                    // Adding 127 rounds to nearest: source 255 over 0 at alpha 128 gives 32767 /
                    // 255 = 128.
                    mixed |= ((cs * a + ct * keep + 127) / 255) << shift;
                }
                out[col] = mixed;
            }
        }
    }
    d->changed(dest);
    return TRUE;
}
