#pragma once
// Taking over a control that a dialog template made: the object given becomes the window of
// the control's widget (its messages, its id, the automation's view of it), and the widget's
// input reaches the object through `filter` before the widget's own handling.

#include "platform/ui/core/controls.h"

#include <QEvent>
#include <functional>
#include <string>

namespace velotrace::shell {

// Answers true to swallow the event; false lets the widget handle it as usual.
using ControlEventFilter = std::function<bool(QEvent*)>;

// The control `id` of `dialog` becomes `self`; false when the dialog has no such control.
// Timer events of the widget reach `self` as WM_TIMER.
bool adoptDlgItem(CControl& self, CWnd* dialog, UINT id, ControlEventFilter filter);

// The text of a control as WM_GETTEXT gives it (controls keep no window title).
std::string controlTextOf(CWnd* control);

} // namespace velotrace::shell
