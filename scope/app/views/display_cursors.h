#pragma once
// The mouse cursors of the display, drawn here: zoom in (140), zoom out (141), horizontal
// move (5052) and vertical move (5053); anything else is the arrow.

#include <QCursor>

inline constexpr int kCursorArrow = 0;
inline constexpr int kCursorZoomIn = 140;
inline constexpr int kCursorZoomOut = 141;
inline constexpr int kCursorHorizontalMove = 5052;
inline constexpr int kCursorVerticalMove = 5053;

// Made once per shape and kept.
const QCursor& VTDisplayCursor(int shape);
