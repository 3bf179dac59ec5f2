#pragma once
// The server's own link between a buffer and the point list of its graphic; the control
// interfaces themselves come with the control base.

#include "platform/com/ole/control.h"

// The point list of one of the server's own graphics as the buffer fills it: the list with
// its capacity in points, and what the rendering wrote. Not part of the type library.
ZARN_INTERFACE(IZarnGraphicPoints, IUnknown, "{8C2F4A61-3B7D-4E19-A5C2-6D0E91F3B7A4}")
struct IZarnGraphicPoints : IUnknown {
    virtual POINT* pointList(int64_t* capacity) = 0;
    // `points` entries were written; `pairs` when they are min/max pairs of columns.
    virtual void pointsRendered(int64_t points, bool pairs) = 0;
};
