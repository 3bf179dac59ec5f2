#pragma once
// Window tests on a real X server (the test program started under xvfb-run with
// ZARN_TEST_ON_X=1): clicks of the pointer through xdotool, and what the server's screen
// shows. Elsewhere these tests are skipped.

#include "platform/ui/core/message_loop.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

namespace zarn::ui::test {

// The platform a test program's application is made for: the X server when asked for.
inline const char* testPlatform() {
    const char* onX = std::getenv("ZARN_TEST_ON_X");
    return onX != nullptr && *onX == '1' && std::getenv("DISPLAY") != nullptr ? "xcb" : "offscreen";
}

// Why a test of the X server cannot run here, or empty when it can.
inline QString whyNoXServer() {
    if (QGuiApplication::platformName() != "xcb")
        return "not on an X server (run under xvfb-run with ZARN_TEST_ON_X=1)";
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        return "xdotool is not installed";
    return {};
}

// Dispatches until `widget`'s window is shown on the server and its paints are done.
inline bool waitUntilExposed(QWidget* widget) {
    return RunModalLoopUntil(
        [widget] {
            QWindow* window = widget->window()->windowHandle();
            return window != nullptr && window->isExposed();
        },
        std::chrono::seconds(10));
}

// Presses and releases the left button of the server's pointer over `widget`, as a user does:
// over its middle, or over the box of a check box or radio button (its text may be shorter
// than the widget is wide). The click arrives through the event loop afterwards.
inline bool pointerClick(QWidget* widget) {
    QPoint local = widget->rect().center();
    if (widget->inherits("QCheckBox") || widget->inherits("QRadioButton"))
        local.setX(std::min(8, local.x()));
    const QPoint at = widget->mapToGlobal(local);
    QProcess xdotool;
    xdotool.start("xdotool", {"mousemove", "--sync", QString::number(at.x()),
                              QString::number(at.y()), "click", "1"});
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit &&
           xdotool.exitCode() == 0;
}

// The pixels of `rect` (global coordinates) as the server's screen shows them.
inline QImage screenPixels(const QRect& rect) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The share of the pixels of `image` that are `colour`.
inline double shareOf(const QImage& image, QRgb colour) {
    if (image.isNull())
        return 0;
    qint64 n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return double(n) / double(qint64(image.width()) * image.height());
}

// The share of the pixels that two images of one size have alike.
inline double sameShare(const QImage& a, const QImage& b) {
    if (a.isNull() || a.size() != b.size())
        return 0;
    qint64 n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += (a.pixel(x, y) & 0xFFFFFF) == (b.pixel(x, y) & 0xFFFFFF);
    return double(n) / double(qint64(a.width()) * a.height());
}

} // namespace zarn::ui::test
