/*
 * Paints the zoom and move pointers of the display as small pixmaps and hands them out by shape
 * number. A lookup tries a static map first; on a miss the shape is drawn, stored under its number
 * and returned by reference, so repeated requests cost no drawing.
 */
#include "scope/app/views/display_cursors.h"

#include <QPainter>
#include <QPixmap>
#include <map>

namespace {

QPixmap blank() {
    QPixmap p(32, 32);
    p.fill(Qt::transparent);
    return p;
}

// A magnifier with a plus or a minus in its glass; the hot spot is the glass's centre.
QCursor magnifier(bool plus) {
    QPixmap p = blank();
    QPainter g(&p);
    // The wide white pass goes under the thinner black one, which leaves a light rim that shows on
    // a dark plot.
    g.setPen(QPen(Qt::white, 3));
    g.drawEllipse(QPoint(11, 11), 8, 8);
    g.drawLine(17, 17, 27, 27);
    g.setPen(QPen(Qt::black, 1));
    g.drawEllipse(QPoint(11, 11), 8, 8);
    g.setPen(QPen(Qt::black, 2));
    g.drawLine(17, 17, 27, 27);
    g.setPen(QPen(Qt::black, 1));
    g.drawLine(7, 11, 15, 11);
    if (plus)
        g.drawLine(11, 7, 11, 15);
    // Painting has to end before the pixmap is handed to the cursor.
    g.end();
    return QCursor(p, 11, 11);
}

// A double arrow across the hot spot in the middle.
QCursor doubleArrow(bool horizontal) {
    QPixmap p = blank();
    QPainter g(&p);
    auto drawArrow = [&](const QPen& pen) {
        g.setPen(pen);
        if (horizontal) {
            g.drawLine(4, 16, 28, 16);
            g.drawLine(4, 16, 9, 11);
            g.drawLine(4, 16, 9, 21);
            g.drawLine(28, 16, 23, 11);
            g.drawLine(28, 16, 23, 21);
        } else {
            g.drawLine(16, 4, 16, 28);
            g.drawLine(16, 4, 11, 9);
            g.drawLine(16, 4, 21, 9);
            g.drawLine(16, 28, 11, 23);
            g.drawLine(16, 28, 21, 23);
        }
    };
    drawArrow(QPen(Qt::white, 3));
    drawArrow(QPen(Qt::black, 1));
    g.end();
    return QCursor(p, 16, 16);
}

} // namespace

const QCursor& VTDisplayCursor(int shape) {
    static std::map<int, QCursor> made;
    auto it = made.find(shape);
    if (it != made.end())
        return it->second;
    QCursor c(Qt::ArrowCursor);
    switch (shape) {
    case kCursorZoomIn:
        c = magnifier(true);
        break;
    case kCursorZoomOut:
        c = magnifier(false);
        break;
    case kCursorHorizontalMove:
        c = doubleArrow(true);
        break;
    case kCursorVerticalMove:
        c = doubleArrow(false);
        break;
    // An unknown shape keeps the arrow and is stored under its own number as well.
    default:
        break;
    }
    // Inserting into a std::map leaves references to its other elements valid, so earlier results
    // survive later calls.
    return made.emplace(shape, c).first->second;
}
