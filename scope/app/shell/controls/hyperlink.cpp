/*
 * Turns a dialog's static control into a link that reacts to pointer, keys and focus.
 * SubclassDlgItem must come first: it attaches the widget and sends its events to onEvent, which
 * updates the hover and armed flags and calls FollowLink. Colour, font and size are each worked
 * out afresh from the flags and style bits by applyColour, applyFont and fit, so a change of state
 * is followed by the matching call. The colours are shared by all links.
 */
#include "scope/app/shell/controls/hyperlink.h"

#include "platform/ui/prompts/prompts.h"
#include "scope/app/shell/controls/adopted_control.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QUrl>

namespace velotrace::shell {

namespace {

CHyperLink::Colours& colours() {
    static CHyperLink::Colours c;
    return c;
}

QColor qtColour(COLORREF c) {
    // A COLORREF holds red in its lowest byte, so 0x00FF0000 is pure blue: red 0, green 0, blue
    // 255.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

COLORREF highlightColour() {
    const QColor c = QApplication::palette().color(QPalette::Highlight);
    return COLORREF(c.red()) | (COLORREF(c.green()) << 8) | (COLORREF(c.blue()) << 16);
}

} // namespace

void CHyperLink::SetColours(const Colours& c) {
    // Links already on screen keep their old colour until their next applyColour.
    colours() = c;
}

CHyperLink::Colours CHyperLink::GetColours() {
    return colours();
}

BOOL CHyperLink::SubclassDlgItem(UINT id, CWnd* dialog) {
    if (!adoptDlgItem(*this, dialog, id, [this](QEvent* e) { return onEvent(e); }))
        return FALSE;
    active_ = true;
    const std::string text = controlTextOf(this);
    // Text and target fill in for each other: without a target set earlier by SetURL the text is
    // the target, and an empty text shows the target.
    if (target_.empty())
        target_ = text;
    if (text.empty())
        CStatic::WindowProc(WM_SETTEXT, 0, LPARAM(target_.c_str()));
    QWidget* w = widget();
    // The control's own font replaces one given before the adoption, so SetLinkFont has to come
    // after it.
    font_ = w->font();
    applyFont();
    // The cursor is chosen only here; changing StyleNoHandCursor later does not alter it.
    if (!(style_ & StyleNoHandCursor))
        w->setCursor(Qt::PointingHandCursor);
    w->setFocusPolicy((GetStyle() & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    w->setToolTip(QString::fromStdString(target_));
    // Makes Qt send the hover events that onEvent handles.
    w->setAttribute(Qt::WA_Hover);
    applyColour();
    return TRUE;
}

void CHyperLink::SetURL(const std::string& target) {
    target_ = target;
    if (QWidget* w = widget()) {
        // The shown text stays as it is; only the target and its tool tip change.
        fit();
        w->setToolTip(QString::fromStdString(target_));
    }
}

void CHyperLink::SetWindowText(const char* text) {
    CStatic::WindowProc(WM_SETTEXT, 0, LPARAM(text ? text : ""));
    fit();
}

void CHyperLink::SetLinkFont(const QFont& font) {
    font_ = font;
    applyFont();
}

BOOL CHyperLink::ModifyLinkStyle(DWORD add, DWORD remove, BOOL redraw) {
    // A bit both added and removed is a contradiction, so nothing changes. From 0x15, adding 0x02
    // and removing 0x01 gives 0x16.
    if (add & remove)
        return FALSE;
    style_ = add | (style_ & ~remove);
    if (redraw && widget()) {
        if ((add | remove) & StyleUnderline)
            applyFont();
        if (add & StyleAutoSize)
            fit();
        // The hover colour may be showing when its style is taken away, so the colour is chosen
        // again.
        if (remove & StyleUseHover)
            applyColour();
    }
    return TRUE;
}

void CHyperLink::SetVisited(bool visited) {
    visited_ = visited;
    applyColour();
}

COLORREF CHyperLink::currentColour() const {
    const Colours& c = colours();
    // Hover comes first, then the armed state, then visited or not: a visited link with the focus
    // shows the active colour unless StyleNoActiveColor is set.
    if (hover_ && (style_ & StyleUseHover))
        return c.hover == COLORREF(-1) ? highlightColour() : c.hover;
    if ((style_ & StyleNoActiveColor) || !armed_)
        return visited_ ? c.visited : c.link;
    return c.active;
}

void CHyperLink::applyFont() {
    QWidget* w = widget();
    if (w == nullptr)
        return;
    // The underline goes on a copy, so font_ stays as given and the style can be switched off
    // again.
    QFont f = font_;
    f.setUnderline((style_ & StyleUnderline) != 0);
    w->setFont(f);
    // Measuring has to follow setFont, as fit reads the widget's font.
    fit();
}

void CHyperLink::applyColour() {
    if (QWidget* w = widget()) {
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, qtColour(currentColour()));
        w->setPalette(p);
        w->update();
    }
}

// The window keeps to its text: a fixed size from the text in the link font.
void CHyperLink::fit() {
    QWidget* w = widget();
    if (w == nullptr || !(style_ & StyleAutoSize))
        return;
    const QFontMetrics m(w->font());
    const QSize text = m.size(0, QString::fromStdString(controlTextOf(this)));
    // Two pixels are added each way: a text of 80 by 16 gives a widget of 82 by 18.
    w->setFixedSize(text.width() + 2, text.height() + 2);
}

bool CHyperLink::onEvent(QEvent* e) {
    if (!active_)
        return false;
    QWidget* w = widget();
    switch (e->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
        // Enter and HoverEnter can both report one entry; the flag lets only the first recolour.
        if (!hover_) {
            hover_ = true;
            applyColour();
        }
        return false;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        if (hover_) {
            hover_ = false;
            applyColour();
        }
        return false;
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() != Qt::LeftButton)
            return false;
        if (style_ & StyleGetFocusOnClick)
            w->setFocus(Qt::MouseFocusReason);
        // With StyleDownClick the press opens the target and the release below does not, so one
        // click opens it once.
        if (style_ & StyleDownClick)
            FollowLink();
        armed_ = true;
        applyColour();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() != Qt::LeftButton)
            return false;
        // Released outside, the pointer had left the link: nothing opens.
        if (armed_ && !(style_ & StyleDownClick) && w->rect().contains(m->position().toPoint()))
            FollowLink();
        return true;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space) {
            FollowLink();
            return true;
        }
        return false;
    case QEvent::FocusIn:
        // Armed follows the focus as well as the press: a link reached by keyboard shows the
        // active colour, and a release does not disarm it.
        armed_ = true;
        applyColour();
        return false;
    case QEvent::FocusOut:
        armed_ = false;
        hover_ = false;
        applyColour();
        return false;
    default:
        return false;
    }
}

bool CHyperLink::userClick() {
    QWidget* w = widget();
    if (w == nullptr || !w->isEnabled())
        return false;
    const QPointF at = QRectF(w->rect()).center();
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    // The press is handled before sendEvent returns and may already have opened the target, so the
    // widget is looked up again before the release.
    if (widget() != nullptr)
        QApplication::sendEvent(w, &release);
    return true;
}

// The desktop's handler opens the target. A failure is told as the shell's codes were: a
// local file that is not there is 2, anything else the missing association, 31.
int CHyperLink::FollowLink() {
    const QString target = QString::fromStdString(target_);
    int code = 33;
    if (!zarn::ui::shellOpen(widget(), target)) {
        const QUrl url(target, QUrl::StrictMode);
        // A scheme of one letter is taken for a drive, so "C:/a.sig" is looked up as a file. An
        // http address that fails gives 31 without a look at the disk.
        const bool isUrl = url.isValid() && url.scheme().size() > 1;
        code = (!isUrl && !QFileInfo::exists(target)) ? 2 : 31;
    }
    if (code > 32) {
        // Only a successful open marks the link as visited.
        SetVisited(true);
    } else {
        zarn::ui::beep(MB_ICONEXCLAMATION);
        zarn::ui::messageBox(widget(),
                             QString::fromStdString("Can't open link:\n\n" + ReasonOf(code)),
                             QString(), MB_ICONEXCLAMATION | MB_OK);
    }
    return code;
}

// FollowLink itself asks only for 2 and 31. A code not listed is put in the text: 7 gives "Unknown
// Error (7) occurred."
std::string CHyperLink::ReasonOf(int code) {
    switch (code) {
    case 0:
        return "The operating system is out\nof memory or resources.";
    case 2:
        return "The specified file was not found.";
    case 3:
        return "The specified path was not found.";
    case 5:
        return "The operating system denied\naccess to the specified file.";
    case 8:
        return "There was not enough memory to complete the operation.";
    case 11:
        return "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
    case 26:
        return "A sharing violation occurred. ";
    case 27:
        return "The filename association is\nincomplete or invalid.";
    case 28:
        return "The DDE transaction could not\nbe completed because the request timed out.";
    case 29:
        return "The DDE transaction failed.";
    case 30:
        return "The DDE transaction could not\nbe completed because other DDE transactions\nwere "
               "being processed.";
    case 31:
        return "There is no application associated\nwith the given filename extension.";
    case 32:
        return "The specified dynamic-link library was not found.";
    default:
        return "Unknown Error (" + std::to_string(code) + ") occurred.";
    }
}

} // namespace velotrace::shell
