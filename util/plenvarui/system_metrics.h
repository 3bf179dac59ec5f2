#pragma once
// The system measures and colours the control draws with, fixed so that pictures are the
// same on every desktop.

#include "platform/ui/gdi/dc.h"

namespace plenvarui {

inline constexpr int kScreenDpi = 96;
inline constexpr int kDragDistanceX = 4; // beyond it a right-button press becomes a pan
inline constexpr int kDragDistanceY = 4;
inline constexpr int kScrollBarHeight = 17;
inline constexpr int kScrollArrowWidth = 17;
inline constexpr COLORREF kScrollBarColour = 0x00C8C8C8;

// The colour of an OLE_COLOR, white when it does not translate.
COLORREF TranslateColorOrWhite(uint32_t colour);

} // namespace plenvarui
