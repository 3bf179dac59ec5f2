/*
 * Draws the start-up picture in memory and shows it in a borderless popup centred on a screen.
 * Create fetches the picture first, because its size becomes the size of the window, then
 * registers the window class, makes the window and moves it. Painting only copies the stored
 * picture, so nothing is drawn anew per paint.
 */
#include "scope/app/shell/controls/splash_wnd.h"

#include "platform/ui/core/paint_dc.h"
#include "platform/ui/core/resources.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <cmath>

namespace velotrace::shell {

namespace {

// The picture is made once the window layer runs (pixmaps need the application).
QImage loadPicture() {
    // The static runs its initialiser on the first call only, so the drawing and the registration
    // of the icon happen once however many splash windows are made.
    static const bool registered = [] {
        zarn::ui::ResourceTable::of(ZARN_THIS_MODULE())
            .addIcon(kSplashImageId, QIcon(QPixmap::fromImage(VTSplashWnd::MakePicture())));
        return true;
    }();
    (void)registered;
    const QIcon* icon =
        ::IconFromHandle(LoadIcon(ZARN_THIS_MODULE(), MAKEINTRESOURCE(kSplashImageId)));
    // The null image returned here makes Create give up before any window exists.
    if (icon == nullptr || icon->availableSizes().isEmpty())
        return {};
    return icon->pixmap(icon->availableSizes().first()).toImage();
}

} // namespace

QImage VTSplashWnd::MakePicture() {
    QImage image(420, 260, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 260);
    sky.setColorAt(0, QColor(12, 24, 64));
    sky.setColorAt(1, QColor(4, 8, 24));
    p.fillRect(image.rect(), sky);
    // A screen with its grid and a decaying trace.
    const QRect screen(30, 30, 360, 140);
    p.fillRect(screen, QColor(0, 0, 0));
    p.setPen(QPen(QColor(0, 90, 90), 1, Qt::DotLine));
    // The grid divides the 360 by 140 screen into ten columns of 36 pixels and four rows of 35.
    for (int i = 1; i < 10; ++i)
        p.drawLine(screen.left() + i * 36, screen.top(), screen.left() + i * 36, screen.bottom());
    for (int i = 1; i < 4; ++i)
        p.drawLine(screen.left(), screen.top() + i * 35, screen.right(), screen.top() + i * 35);
    QPainterPath trace;
    for (int x = 0; x <= screen.width(); ++x) {
        const double t = x / double(screen.width());
        // t runs from 0 to 1 across the screen. At x = 14 it is about 0.039, which puts the trace
        // some 49 pixels above the centre line. The factor 55 keeps the swing inside the half
        // height of 70.
        const double y = std::exp(-3 * t) * std::sin(t * 40) * 55;
        const QPointF at(screen.left() + x, screen.center().y() - y);
        if (x == 0)
            trace.moveTo(at);
        else
            trace.lineTo(at);
    }
    p.setPen(QPen(QColor(255, 220, 0), 2));
    p.drawPath(trace);
    p.setPen(QColor(230, 236, 255));
    QFont title("DejaVu Sans", 30, QFont::Bold);
    p.setFont(title);
    p.drawText(QRect(0, 180, 420, 44), Qt::AlignCenter, "Velotrace");
    p.setFont(QFont("DejaVu Sans", 10));
    p.drawText(QRect(0, 224, 420, 24), Qt::AlignCenter, "Quadralynx digitizer software");
    return image;
}

VTSplashWnd::~VTSplashWnd() {
    if (m_hWnd)
        DestroyWindow();
}

BOOL VTSplashWnd::Create(CWnd* parent) {
    picture_ = loadPicture();
    if (picture_.isNull())
        return FALSE;
    static const bool registered = [] {
        WNDCLASS cls;
        cls.lpszClassName = "VTSplashWnd";
        return RegisterClass(&cls) != 0;
    }();
    (void)registered;
    if (!CreateEx(0, "VTSplashWnd", "", WS_POPUP | WS_VISIBLE,
                  RECT{0, 0, picture_.width(), picture_.height()}, parent, 0))
        return FALSE;
    // Centred on the screen the window is on.
    if (QScreen* s = widget()->screen() ? widget()->screen() : QGuiApplication::primaryScreen()) {
        // The origin of the screen is added because a second screen need not start at 0: with x =
        // 1920 and a width of 1920, the 420 pixel picture goes to 1920 + 750 = 2670.
        const QRect area = s->geometry();
        MoveWindow(area.x() + (area.width() - picture_.width()) / 2,
                   area.y() + (area.height() - picture_.height()) / 2, picture_.width(),
                   picture_.height());
    }
    return TRUE;
}

void VTSplashWnd::OnPaint() {
    CPaintDC dc(this);
    QPainter p(&surface());
    p.drawImage(0, 0, picture_);
}

} // namespace velotrace::shell
