#pragma once
// The row arrangement the firmware pages share: a field beside its label instead of below it.

class QBoxLayout;
class QWidget;

namespace zarn::firmware {

// Puts `field` and the widget before it in `layout`, its label, on one row, the field taking
// the room left; a field first in the layout or after a nested layout stays where it is.
void placeBesideItsLabel(QBoxLayout* layout, QWidget* field);

} // namespace zarn::firmware
