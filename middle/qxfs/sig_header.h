#pragma once
// Conversion between the 512-byte SIG header and the channel description, on bytes the caller
// has already checked. The exports add the pointer checks and the clock.

#include "middle/qxfs/qxfs.h"
#include "platform/system/clock.h"

#include <cstdint>

namespace qxfs {

// Writes the header fields from `info`; `now` gives the date, and the time when the record's
// time stamp is zero. comment and name may be null.
int32_t writeSigHeader(uint8_t* header, const QXSIGFILEINFO& info, const char* comment,
                       const char* name, const zarn::sys::LocalTime& now);

// Checks and upgrades `header` in place and fills `info` (whose size field must be 72);
// comment (256 bytes) and name (9 bytes) receive the texts when not null. On an error nothing
// is written to `header`, `info` or the texts.
int32_t readSigHeader(uint8_t* header, QXSIGFILEINFO& info, char* comment, char* name);

} // namespace qxfs
