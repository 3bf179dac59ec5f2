#pragma once
// Drawing scripts: one drawing call per line, run on a DC.
//
//   # a comment
//   CreatePen PS_DASH 1 0x0000FF      created objects are selected at once
//   MoveTo 10 10
//   LineTo 90 10
//   DrawText 0 0 100 20 DT_CENTER|DT_SINGLELINE Centred text
//
// A line is the call's Windows or CDC name and its arguments: integers in decimal or 0x hex,
// constants by name (joined by "|"), RGB(r,g,b), and a text as the rest of the line. Calls
// that take an object use the one created or selected last; BitBlt and StretchBlt copy
// within the DC's own picture.

#include "platform/ui/gdi/dc.h"

#include <string>

namespace zarn::gdi {

// Runs `script` on `dc`. On a bad line answers false with a message naming the line.
bool runDrawScript(CDC& dc, const std::string& script, std::string& error);

} // namespace zarn::gdi
