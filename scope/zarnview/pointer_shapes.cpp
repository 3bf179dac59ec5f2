// The icons and pointer shapes, painted on transparent pixmaps.
#include "scope/zarnview/pointer_shapes.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygon>

namespace zarnview {
namespace {

// A magnifying glass with a plus or a minus, and a double arrow along the zoom direction.
QPixmap zoomPicture(bool zoomIn, bool horizontal) {
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setPen(QPen(Qt::black, 1));
    g.drawEllipse(1, 1, 8, 8);
    g.drawLine(5 - 2, 5, 5 + 2, 5);
    if (zoomIn)
        g.drawLine(5, 5 - 2, 5, 5 + 2);
    g.setPen(QPen(Qt::black, 2));
    g.drawLine(9, 9, 14, 14);
    g.setPen(QPen(Qt::darkBlue, 1));
    if (horizontal)
        g.drawLine(10, 2, 15, 2);
    else
        g.drawLine(13, 0, 13, 5);
    return p;
}

QCursor makeShape(int id) {
    QPixmap p(32, 32);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing, false);
    switch (id) {
    case 201: // zoom: a magnifier with a plus
    case 202: // drag screen: a magnifier with a minus
        g.setPen(QPen(Qt::white, 3));
        g.drawEllipse(2, 2, 14, 14);
        g.drawLine(15, 15, 26, 26);
        g.setPen(QPen(Qt::black, 1));
        g.drawEllipse(2, 2, 14, 14);
        g.setPen(QPen(Qt::black, 2));
        g.drawLine(15, 15, 26, 26);
        g.setPen(QPen(Qt::black, 1));
        g.drawLine(6, 9, 12, 9);
        if (id == 201)
            g.drawLine(9, 6, 9, 12);
        g.end();
        return QCursor(p, 9, 9);
    case 211: { // a left-right double arrow over a cursor line
        QPolygon arrow({QPoint(2, 16), QPoint(9, 9), QPoint(9, 14), QPoint(23, 14), QPoint(23, 9),
                        QPoint(30, 16), QPoint(23, 23), QPoint(23, 18), QPoint(9, 18),
                        QPoint(9, 23)});
        g.setPen(QPen(Qt::white, 1));
        g.setBrush(Qt::black);
        g.drawPolygon(arrow);
        g.end();
        return QCursor(p, 16, 16);
    }
    default:
        return QCursor(Qt::ArrowCursor);
    }
}

} // namespace

QIcon barIcon(int id) {
    switch (id) {
    case 203:
        return QIcon(zoomPicture(true, true));
    case 204:
        return QIcon(zoomPicture(false, true));
    case 205:
        return QIcon(zoomPicture(true, false));
    case 206:
        return QIcon(zoomPicture(false, false));
    default:
        return QIcon();
    }
}

const QCursor& pointerShape(int id) {
    static const QCursor zoom = makeShape(201);
    static const QCursor drag = makeShape(202);
    static const QCursor over = makeShape(211);
    static const QCursor arrow(Qt::ArrowCursor);
    switch (id) {
    case 201:
        return zoom;
    case 202:
        return drag;
    case 211:
        return over;
    default:
        return arrow;
    }
}

} // namespace zarnview
