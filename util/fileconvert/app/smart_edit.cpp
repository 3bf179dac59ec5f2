/*
 * Limits typing in an edit control to digits and minus signs, using an event filter that sees key
 * presses before the control does. Each character is judged by itself, whatever its position.
 */
#include "util/fileconvert/app/smart_edit.h"

#include "platform/ui/core/wnd.h"
#include "platform/ui/prompts/prompts.h"

#include <QKeyEvent>

namespace zarn::fileconvert {

void CSmartEdit::attach(CWnd* edit) {
    if (edit == nullptr || edit->widget() == nullptr)
        return;
    QWidget* w = edit->widget();
    // The widget is the filter's parent, so Qt deletes the filter along with it.
    w->installEventFilter(new CSmartEdit(w));
}

bool CSmartEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Keys that type nothing (arrows, Delete, Tab...) are no characters.
    if (text.isEmpty() || key->key() == Qt::Key_Backspace)
        return false;
    for (QChar c : text) {
        if (c != '-' && !(c >= '0' && c <= '9') && c != QChar(8) && c != QChar('\t') &&
            c != QChar('\r')) {
            zarn::ui::beep(MB_OK);
            // Returning true stops the event, so one refused character discards the whole key
            // press.
            return true;
        }
    }
    return false;
}

} // namespace zarn::fileconvert
