/*
 * Draws a small badge into the caption of an MDI sub-window, on top of what the style has painted
 * there. An event filter lets the frame paint itself first, then asks for a place and draws the
 * mask and the picture at it. The place is worked out from measurements of the frame and its
 * style, and may be none. Mask and picture share one outline and must agree pixel by pixel,
 * because raster operations combine them.
 */
#include "scope/app/views/caption_emblem.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <algorithm>
#include <cmath>

namespace {

constexpr QRgb kBadge = qRgb(0, 0, 0x46); // the displays' default background
constexpr QRgb kWave = qRgb(255, 255, 0);
constexpr QRgb kLetters = qRgb(255, 255, 255);

// The badge's outline; the mask and the picture share it.
QPainterPath badgeOutline() {
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, kEmblemWidth, kEmblemHeight), 4, 4);
    return path;
}

QStyleOptionTitleBar titleBarOption(const QMdiSubWindow* frame) {
    QStyleOptionTitleBar option;
    option.initFrom(frame);
    option.text = frame->windowTitle();
    option.titleBarState = frame->windowState();
    option.titleBarFlags = frame->windowFlags();
    option.subControls = QStyle::SC_All;
    option.state |= QStyle::State_Active;
    const int height = frame->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, frame);
    // initFrom set the rect to the whole frame. Sub-controls are laid out inside option.rect, so
    // it is cut down to the caption strip before the option is used.
    option.rect = QRect(0, 0, frame->width(), height);
    return option;
}

VTEmblemMetrics metricsOf(const QMdiSubWindow* frame) {
    const QStyleOptionTitleBar option = titleBarOption(frame);
    VTEmblemMetrics m;
    m.windowWidth = frame->width();
    m.clientWidth = frame->widget() != nullptr ? frame->widget()->width() : frame->width();
    m.captionHeight = option.rect.height();
    // A button's width with the gap the style leaves between buttons.
    const auto button = [&](QStyle::SubControl which) {
        return frame->style()->subControlRect(QStyle::CC_TitleBar, &option, which, frame);
    };
    const QRect close = button(QStyle::SC_TitleBarCloseButton);
    const QRect maximise = button(QStyle::SC_TitleBarMaxButton);
    // The step from one button's left edge to the next: 340 and 362 give 22. Without a usable pair
    // the close button's own width serves, and after that the caption's height.
    m.buttonWidth = close.isValid() && maximise.isValid() && maximise.left() < close.left()
                        ? close.left() - maximise.left()
                        : close.width();
    if (m.buttonWidth <= 0)
        m.buttonWidth = m.captionHeight;
    const QFont font = QApplication::font("QMdiSubWindowTitleBar");
    m.titleWidth = QFontMetrics(font).horizontalAdvance(frame->windowTitle());
    // Left-aligned or centred in its label area, whichever ends further right; an elided
    // title fills the area.
    const QRect label = frame->style()->subControlRect(QStyle::CC_TitleBar, &option,
                                                       QStyle::SC_TitleBarLabel, frame);
    // right() is the last pixel inside, hence the + 1. In a label from 30 to 329 a 100 pixel title
    // ends at 130 if left-aligned and at 179 + 50 + 1 = 230 if centred, so 230 is kept; 330 is the
    // cap.
    if (label.isValid())
        m.titleEnd =
            std::min(label.right() + 1, std::max(label.left() + m.titleWidth,
                                                 label.center().x() + (m.titleWidth + 1) / 2 + 1));
    return m;
}

// Paints the emblem after the sub-window's own paint (the style's caption), and tells the
// main window to repaint when an FFT frame is maximised.
class EmblemPainter : public QObject {
public:
    EmblemPainter(QMdiSubWindow* frame, bool fftFrame)
        : QObject(frame), frame_(frame), fftFrame_(fftFrame) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != frame_)
            return false;
        if (e->type() == QEvent::WindowStateChange && fftFrame_ && frame_->isMaximized()) {
            if (QWidget* main = frame_->window(); main != nullptr && main != frame_)
                main->update();
            return false;
        }
        if (e->type() != QEvent::Paint || inPaint_)
            return false;
        // The same event is sent to the frame again, and with inPaint_ set the nested call lets it
        // through to the frame's own handler. Without the flag this would recurse without end.
        inPaint_ = true;
        QCoreApplication::sendEvent(frame_, e);
        inPaint_ = false;
        if (const std::optional<QPoint> at = VTCaptionEmblemPlace(frame_)) {
            QPainter painter(frame_);
            painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
            painter.drawImage(*at, VTEmblemMask());
            painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
            painter.drawImage(*at, VTEmblemPicture());
        }
        // The frame has already handled the event above; letting it go on would paint the caption
        // over the emblem.
        return true;
    }

private:
    QMdiSubWindow* frame_;
    bool fftFrame_;
    bool inPaint_ = false;
};

} // namespace

std::optional<QPoint> VTEmblemPlace(const VTEmblemMetrics& m) {
    const int border = (m.windowWidth - m.clientWidth) / 2;
    if (m.captionHeight < kEmblemHeight)
        return std::nullopt;
    // With a 408 wide window, a 400 wide client, a 24 high caption and 20 wide buttons, border is
    // 4, x is 2 + 400 - 60 - 67 = 275 and y is (24 + 4 - 16) / 2 = 6. A 100 wide title needs x to
    // be at least 100 + 24 + 4 = 128, so the emblem fits.
    const int x = border / 2 + m.clientWidth - 3 * m.buttonWidth - kEmblemWidth;
    const int y = (m.captionHeight + border - kEmblemHeight) / 2;
    if (x < m.titleWidth + m.captionHeight + border || x < m.titleEnd)
        return std::nullopt;
    return QPoint(x, y);
}

QImage VTEmblemMask() {
    QImage mask(kEmblemWidth, kEmblemHeight, QImage::Format_RGB32);
    mask.fill(Qt::white);
    QPainter p(&mask);
    // No antialiasing: each pixel has to be pure black or white, since a grey one would keep only
    // some bits of the caption's colour.
    p.fillPath(badgeOutline(), Qt::black);
    return mask;
}

QImage VTEmblemPicture() {
    QImage picture(kEmblemWidth, kEmblemHeight, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter p(&picture);
    const QPainterPath outline = badgeOutline();
    // Filled before antialiasing is turned on, so that the edge matches the mask's. The clip then
    // keeps the wave and the letters from being ORed onto the caption outside the badge.
    p.fillPath(outline, QColor(kBadge));
    p.setClipPath(outline);
    // One period of a sine on the left, the program's name beside it.
    QPainterPath wave;
    for (int x = 0; x <= 12; ++x) {
        const double y = 8 - 4.5 * std::sin(2 * M_PI * x / 12.0);
        if (x == 0)
            wave.moveTo(3 + x, y);
        else
            wave.lineTo(3 + x, y);
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(kWave), 1.5));
    p.drawPath(wave);
    QFont font = QApplication::font();
    font.setPixelSize(9);
    font.setBold(true);
    const QRect room(16, 0, kEmblemWidth - 18, kEmblemHeight);
    // The name shrinks until it fits the badge in whatever font the desktop has.
    while (font.pixelSize() > 6 && QFontMetrics(font).horizontalAdvance("Velotrace") > room.width())
        font.setPixelSize(font.pixelSize() - 1);
    p.setFont(font);
    p.setPen(QColor(kLetters));
    p.drawText(room, Qt::AlignCenter, "Velotrace");
    return picture;
}

std::optional<QPoint> VTCaptionEmblemPlace(const QMdiSubWindow* frame) {
    if (frame == nullptr || frame->isMinimized() || frame->isMaximized())
        return std::nullopt;
    // A caption hidden by the style (the client reaching the top) has no room either.
    const QWidget* client = frame->widget();
    const VTEmblemMetrics m = metricsOf(frame);
    if (client != nullptr && client->geometry().top() < m.captionHeight)
        return std::nullopt;
    return VTEmblemPlace(m);
}

void VTInstallCaptionEmblem(QMdiSubWindow* frame, bool fftFrame) {
    if (frame == nullptr)
        return;
    // The frame is the filter's parent and deletes it. Each call adds another filter, so install
    // once per frame.
    frame->installEventFilter(new EmblemPainter(frame, fftFrame));
}
