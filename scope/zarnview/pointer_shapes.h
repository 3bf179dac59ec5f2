#pragma once
// The control's pictures, drawn in code: the bar's button icons 203 to 206 and the pointer
// shapes 201 (zoom), 202 (drag screen) and 211 (over a cursor line).

#include <QCursor>
#include <QIcon>

namespace zarnview {

// 203 and 204: zoom in and out along the horizontal; 205 and 206: along the vertical.
QIcon barIcon(int id);
// 201, 202 or 211; the standard arrow for any other id. Made once and kept.
const QCursor& pointerShape(int id);

} // namespace zarnview
