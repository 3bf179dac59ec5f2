/*
 * Turns a look id into a Qt style and a palette and sets both on the whole application. Two ids
 * take the "Windows" style with that style's own palette; the rest take "Fusion" with a palette
 * that one helper builds from four colours. The style must be set before the palette, because the
 * plain looks read their palette back from the style in force.
 */
#include "util/zarnviewer/application_look.h"

#include "util/zarnviewer/zarnviewer_ids.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace zarn::zarnviewer {

namespace {

// Buttons share the window colour, and alternate rows get it 5% lighter. Roles not set here keep
// the values of a default QPalette.
QPalette tinted(QColor window, QColor base, QColor text, QColor highlight) {
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window.lighter(105));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

} // namespace

void applyApplicationLook(UINT id) {
    const bool plain = id == 210 || id == 212;
    // create() answers null for a style Qt does not have; the former style then stays and the
    // palette still changes. setStyle takes ownership of the object.
    if (QStyle* style = QStyleFactory::create(plain ? "Windows" : "Fusion"))
        QApplication::setStyle(style);
    switch (id) {
    case 210:
    case 212:
        QApplication::setPalette(QApplication::style()->standardPalette());
        break;
    case 211:
        QApplication::setPalette(tinted(QColor(0xF0F0F0), Qt::white, Qt::black, QColor(0x316AC5)));
        break;
    case 213:
        QApplication::setPalette(tinted(QColor(0xE3EFFF), Qt::white, Qt::black, QColor(0xFFC76B)));
        break;
    case 215:
        QApplication::setPalette(tinted(QColor(0xBFDBFF), Qt::white, Qt::black, QColor(0x3399FF)));
        break;
    case 216:
        QApplication::setPalette(
            tinted(QColor(0x454545), QColor(0x2B2B2B), QColor(0xF0F0F0), QColor(0xE8A33D)));
        break;
    case 217:
        QApplication::setPalette(tinted(QColor(0xD7DCE4), Qt::white, Qt::black, QColor(0x7A8CA5)));
        break;
    case 218:
        QApplication::setPalette(tinted(QColor(0xC9E2F2), Qt::white, Qt::black, QColor(0x2E8BC0)));
        break;
    default: // 214 and anything else
        QApplication::setPalette(tinted(QColor(0xEEEDE5), Qt::white, Qt::black, QColor(0x3D6FB4)));
        break;
    }
}

} // namespace zarn::zarnviewer
