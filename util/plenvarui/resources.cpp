// The trigger-mark image is an arrow pointing right at the level row; the panning cursor a
// hand-sized cross of four arrows. Both use only the 16 colours of a 4-bit picture.
#include "util/plenvarui/resources.h"

#include <QBitmap>
#include <QPainter>
#include <QPixmap>

namespace plenvarui {

const QImage& triggerMarkImage() {
    static const QImage image = [] {
        QImage img(24, 15, QImage::Format_RGB32);
        img.fill(QColor(0, 128, 128));
        const QRgb body = qRgb(255, 255, 0), edge = qRgb(0, 0, 0);
        // A shaft from x 1 to 12 over rows 5..9, then a head narrowing to the tip at x 22.
        for (int y = 0; y < 15; ++y) {
            const int dy = std::abs(y - 7);
            for (int x = 1; x < 23; ++x) {
                bool inside = x < 13 ? dy <= 2 : dy <= 7 - (x - 13) * 7 / 9;
                if (inside)
                    img.setPixel(x, y, body);
            }
        }
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 24; ++x) {
                if (img.pixel(x, y) != body)
                    continue;
                auto outside = [&](int px, int py) {
                    return px < 0 || py < 0 || px >= 24 || py >= 15 ||
                           (img.pixel(px, py) != body && img.pixel(px, py) != edge);
                };
                if (outside(x - 1, y) || outside(x + 1, y) || outside(x, y - 1) ||
                    outside(x, y + 1))
                    img.setPixel(x, y, edge);
            }
        return img;
    }();
    return image;
}

const QCursor& panningCursor() {
    static const QCursor cursor = [] {
        QPixmap pix(32, 32);
        pix.fill(Qt::transparent);
        QPainter p(&pix);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        const QPoint c(16, 14);
        p.drawLine(c.x() - 10, c.y(), c.x() + 10, c.y());
        p.drawLine(c.x(), c.y() - 10, c.x(), c.y() + 10);
        for (int s : {-1, 1}) {
            QPolygon h{
                {c.x() + s * 12, c.y()}, {c.x() + s * 8, c.y() - 4}, {c.x() + s * 8, c.y() + 4}};
            QPolygon v{
                {c.x(), c.y() + s * 12}, {c.x() - 4, c.y() + s * 8}, {c.x() + 4, c.y() + s * 8}};
            p.drawPolygon(h);
            p.drawPolygon(v);
        }
        p.end();
        return QCursor(pix, 16, 14);
    }();
    return cursor;
}

} // namespace plenvarui
