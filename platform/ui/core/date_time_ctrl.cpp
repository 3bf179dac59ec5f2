/*
 * Wraps a Qt time edit as a Win32-style date-time picker that holds only a time of day. The
 * factory builds the widget and wires its change signal to the parent notification. SetTime blocks
 * that signal, while userSetText lets it through, so the parent hears of user changes only.
 */
#include "platform/ui/core/date_time_ctrl.h"

#include <QSignalBlocker>
#include <QTimeEdit>

QTimeEdit* CDateTimeCtrl::timeEdit() const {
    return qobject_cast<QTimeEdit*>(widget());
}

BOOL CDateTimeCtrl::SetTime(const SYSTEMTIME& t) {
    QTimeEdit* e = timeEdit();
    // Fields out of range, such as wHour 24, make an invalid QTime; the field then keeps its old
    // time.
    const QTime time(t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    if (e == nullptr || !time.isValid())
        return FALSE;
    const QSignalBlocker quiet(e); // a change by the program tells nobody
    e->setTime(time);
    return TRUE;
}

DWORD CDateTimeCtrl::GetTime(SYSTEMTIME& t) const {
    QTimeEdit* e = timeEdit();
    // Reset first, so the date part, and on failure the whole struct, holds the struct's defaults.
    t = SYSTEMTIME{};
    if (e == nullptr)
        return DWORD(-1);
    const QTime time = e->time();
    t.wHour = WORD(time.hour());
    t.wMinute = WORD(time.minute());
    t.wSecond = WORD(time.second());
    t.wMilliseconds = WORD(time.msec());
    return 0; // GDT_VALID
}

BOOL CDateTimeCtrl::SetFormat(const char* format) {
    QTimeEdit* e = timeEdit();
    if (e == nullptr || format == nullptr)
        return FALSE;
    e->setDisplayFormat(QString::fromLocal8Bit(format));
    return TRUE;
}

QString CDateTimeCtrl::controlText() const {
    QTimeEdit* e = timeEdit();
    return e ? e->text() : QString();
}

bool CDateTimeCtrl::userSetText(const QString& text) {
    QTimeEdit* e = timeEdit();
    if (e == nullptr || !e->isEnabled())
        return false;
    // The text must match the display format exactly as shown; otherwise it is refused and nothing
    // changes.
    const QTime time = QTime::fromString(text, e->displayFormat());
    if (!time.isValid())
        return false;
    e->setTime(time); // as typed: the parent hears of it
    return true;
}

LRESULT CDateTimeCtrl::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == DTM_SETFORMATA)
        return SetFormat(reinterpret_cast<const char*>(lParam));
    return CControl::DefWindowProc(msg, wParam, lParam);
}

namespace zarn::ui {

std::unique_ptr<CControl> createDateTimePicker(const ControlTemplate& t, QWidget* parent,
                                               QWidget** widget) {
    auto control = std::make_unique<CDateTimeCtrl>();
    auto* edit = new QTimeEdit(QTime(0, 0), parent);
    edit->setTimeRange(QTime(0, 0), QTime(23, 59, 59, 999));
    if (!t.text.empty())
        edit->setDisplayFormat(QString::fromStdString(t.text));
    CDateTimeCtrl* raw = control.get();
    // The connection ends with the edit, not with the control, so the control must exist whenever
    // the time changes.
    QObject::connect(edit, &QTimeEdit::timeChanged, edit,
                     [raw] { raw->notify(DTN_DATETIMECHANGE); });
    *widget = edit;
    return control;
}

} // namespace zarn::ui
