/*
 * Gives a dialog's static control its own colours and font and maps two signs in its text. After
 * SubclassDlgItem has attached the widget, texts set by message pass through WindowProc and
 * MapSigns, while left presses come back as WM_LBUTTONDOWN and reach OnLButtonDown. The setters
 * return the label, so calls can be chained.
 */
#include "scope/app/shell/controls/label.h"

#include "platform/ui/prompts/prompts.h"
#include "scope/app/shell/controls/adopted_control.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QString>
#include <QStringDecoder>
#include <QUrl>

namespace velotrace::shell {

namespace {

QColor qtColour(COLORREF c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// A UTF-8 text, or else a Latin-1 one (as older setup files and tables hold).
QString decode(const std::string& text) {
    const QByteArray bytes(text.data(), qsizetype(text.size()));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString s = utf8(bytes);
    // A lone byte 0xB5 is not valid UTF-8, so the text is read as Latin-1, where it is the micro
    // sign; the bytes C2 B5 give the same sign as UTF-8.
    return utf8.hasError() ? QString::fromLatin1(bytes) : s;
}

} // namespace

std::string CLabel::MapSigns(const std::string& text) {
    // Decoding comes first because in UTF-8 each sign takes two bytes. Mapping a text twice does
    // no harm, as "<" and ">" are left alone.
    QString s = decode(text);
    s.replace(QChar(0x00B5), QChar('<'));
    s.replace(QChar(0x00B1), QChar('>'));
    return s.toUtf8().toStdString();
}

BOOL CLabel::SubclassDlgItem(UINT id, CWnd* dialog) {
    const bool adopted = adoptDlgItem(*this, dialog, id, [this](QEvent* e) {
        if (e->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            const QPoint at = static_cast<QMouseEvent*>(e)->position().toPoint();
            SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x(), at.y()));
        }
        // The press is passed on as well as sent, so the widget still handles it.
        return false;
    });
    if (!adopted)
        return FALSE;
    font_ = widget()->font();
    if (QLabel* l = label()) {
        // A text the template gave is shown the way a set text would be.
        const std::string shown = l->text().toStdString();
        l->setText(QString::fromStdString(MapSigns(shown)));
    }
    return TRUE;
}

CLabel& CLabel::SetTextColor(COLORREF colour) {
    // The colour is remembered without a widget too, but adoption does not apply it.
    text_ = colour;
    if (QWidget* w = widget()) {
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, qtColour(colour));
        w->setPalette(p);
        w->repaint();
    }
    return *this;
}

CLabel& CLabel::SetBkColor(COLORREF colour) {
    if (QWidget* w = widget()) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, qtColour(colour));
        w->setPalette(p);
        // Without this a child widget leaves its background to the parent and the colour would not
        // show.
        w->setAutoFillBackground(true);
    }
    return *this;
}

CLabel& CLabel::SetFontSize(int height) {
    // The sign of the height is dropped and 0 is raised to 1, since Qt refuses a pixel size below
    // 1: -13 gives 13.
    font_.setPixelSize(std::max(1, std::abs(height)));
    applyFont();
    return *this;
}

CLabel& CLabel::SetBold(bool bold) {
    font_.setWeight(bold ? QFont::Bold : QFont::Normal);
    applyFont();
    return *this;
}

void CLabel::applyFont() {
    if (QWidget* w = widget()) {
        w->setFont(font_);
        w->repaint();
    }
}

LRESULT CLabel::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SETTEXT && lParam != 0) {
        // The mapped text must outlive the call, which gets only a pointer to it.
        const std::string mapped = MapSigns(reinterpret_cast<const char*>(lParam));
        return CStatic::WindowProc(msg, wParam, LPARAM(mapped.c_str()));
    }
    return CStatic::WindowProc(msg, wParam, lParam);
}

// Only a web address is opened: any other text of a label stays a text.
void CLabel::OnLButtonDown(UINT flags, POINT pt) {
    if (GetStyle() & SS_NOTIFY) {
        const QString text = QString::fromStdString(controlTextOf(this)).trimmed();
        const QUrl url(text, QUrl::StrictMode);
        // A scheme without a host is not enough, and a bare host name has no scheme, so neither is
        // opened.
        if (url.isValid() && (url.scheme() == "http" || url.scheme() == "https") &&
            !url.host().isEmpty())
            zarn::ui::shellOpen(widget(), url.toString());
    }
    CStatic::OnLButtonDown(flags, pt);
}

} // namespace velotrace::shell
