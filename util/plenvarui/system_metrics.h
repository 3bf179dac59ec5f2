#pragma once
// The system measures and colours the control draws with, fixed so that pictures are the
// same on every desktop, and the two frame figures of the design-mode scroll bar.

#include "platform/ui/gdi/dc.h"

namespace plenvarui {

inline constexpr int kScreenDpi = 96;
inline constexpr int kDragDistanceX = 4; // beyond it a right-button press becomes a pan
inline constexpr int kDragDistanceY = 4;
inline constexpr int kScrollBarHeight = 17;
inline constexpr int kScrollArrowWidth = 17;
inline constexpr COLORREF kScrollBarColour = 0x00C8C8C8;
inline constexpr COLORREF kButtonFaceColour = 0x00F0F0F0;
inline constexpr COLORREF kButtonShadowColour = 0x00A0A0A0;
inline constexpr COLORREF kButtonHighlightColour = 0x00FFFFFF;
inline constexpr COLORREF kGrayTextColour = 0x006D6D6D;

// An etched frame: a shadow line inside a highlight line, around `r`.
void DrawEtchedEdge(CDC& dc, const RECT& r);
// An inactive scroll arrow button in `r`, pointing left or right.
void DrawScrollArrow(CDC& dc, const RECT& r, bool left);
// The colour of an OLE_COLOR, white when it does not translate.
COLORREF TranslateColorOrWhite(uint32_t colour);

} // namespace plenvarui
