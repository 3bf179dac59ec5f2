#pragma once
// The main window's view: creation of its drawing objects, painting, the zoom characters and
// the menu and accelerator commands beyond the capture shell's own.

#include "platform/ui/core/wnd.h"

namespace zarn::qxtest {

void QxTestCreateView(HWND hwnd);
void QxTestDestroyMarkerPen();
void QxTestDestroyView();
void QxTestOnPaint(HWND hwnd);
// False for a character that is no zoom key.
bool QxTestOnChar(HWND hwnd, UINT character);
// False for a command id this part does not know.
bool QxTestOnViewCommand(HWND hwnd, UINT id);

} // namespace zarn::qxtest
