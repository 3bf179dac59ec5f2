/*
 * Filters what is typed into an adopted line edit and tells the parent when to apply it. Key
 * events of the widget and WM_CHAR messages both pass through Accepts, and accepted input
 * underlines the text. The underline stays until a caller switches it off. A lost focus posts
 * kMsgApplyRequest, which WindowProc later turns into IDOK for the parent, while Enter sends IDOK
 * at once.
 */
#include "scope/app/shell/controls/smart_edit.h"

#include "scope/app/shell/controls/adopted_control.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <cctype>
#include <cstring>

namespace velotrace::shell {

BOOL VTSmartEdit::SubclassDlgItem(UINT id, CWnd* dialog) {
    return adoptDlgItem(*this, dialog, id, [this](QEvent* e) {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && applyOnEnter_) {
                requestApply();
                return true;
            }
            const QString text = k->text();
            // Control characters and DEL go to the edit unfiltered, and so do keys whose text is
            // not exactly one character.
            if (text.size() != 1 || text[0].unicode() < 0x20 || text[0].unicode() == 0x7F)
                return false; // editing and moving keys
            if (!Accepts(text[0].unicode()))
                return true;
            SetUnderline(true);
            return false; // the edit inserts the typed character itself
        }
        if (e->type() == QEvent::FocusOut)
            PostMessage(kMsgApplyRequest, 0, 0);
        return false;
    });
}

bool VTSmartEdit::Accepts(UINT ch) const {
    // This bound comes first so that tolower and strchr below only see ASCII.
    if (ch > 0x7F)
        return false;
    // Lowered for the comparison only: 'H' passes as 'h', and the edit still receives 'H'.
    const char c = char(std::tolower(int(ch)));
    if ((c >= '0' && c <= '9') || c == '\b' || c == '\t' || c == '-')
        return true;
    if (c == '.' && !integersOnly_)
        return true;
    // strchr also finds the terminating zero of its string, so a zero character has to be excluded
    // first.
    return unitsAllowed_ && (c == ' ' || (c != 0 && std::strchr("ghkmnsuz", c) != nullptr));
}

void VTSmartEdit::SetUnderline(bool on) {
    if (QWidget* w = widget()) {
        QFont f = w->font();
        f.setUnderline(on);
        w->setFont(f);
        w->update();
    }
}

bool VTSmartEdit::IsUnderlined() const {
    return widget() != nullptr && widget()->font().underline();
}

// A character sent as a message: filtered, then inserted as a typed one would be.
void VTSmartEdit::OnChar(UINT ch, UINT repeat, UINT flags) {
    if (!Accepts(ch))
        return;
    SetUnderline(true);
    QLineEdit* e = edit();
    if (e == nullptr)
        return;
    if (ch == '\b')
        e->backspace();
    else if (ch >= 0x20)
        e->insert(QString(QChar(ch)));
    (void)repeat;
    (void)flags;
}

void VTSmartEdit::OnKillFocus(CWnd* next) {
    CEdit::OnKillFocus(next);
    PostMessage(kMsgApplyRequest, 0, 0);
}

LRESULT VTSmartEdit::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Being posted, the request gets here after the focus event was handled, so the parent's IDOK
    // handler does not run inside that event.
    if (msg == kMsgApplyRequest) {
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_COMMAND, IDOK, 0);
        return 0;
    }
    if (msg == WM_KEYDOWN && wParam == VK_RETURN && applyOnEnter_) {
        requestApply();
        return 0;
    }
    return CEdit::WindowProc(msg, wParam, lParam);
}

void VTSmartEdit::requestApply() {
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_COMMAND, IDOK, 0);
}

} // namespace velotrace::shell
