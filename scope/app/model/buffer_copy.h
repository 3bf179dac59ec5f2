#pragma once
// A copy of one record of a waveform-buffer object in a buffer object of its own, so that
// saving the current record never reshapes the object that views are reading.

#include "platform/com/com_ptr.h"
#include "scope/stdzarn/stdzarn.h"

// The object's current record with the object's description; null when it cannot be made.
zarn::com::ComPtr<IZarnBuffer> VTCopyCurrentRecord(IZarnBuffer& source);
