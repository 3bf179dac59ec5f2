#pragma once
// Checks a whole configuration against what an emulated system can do and, when asked,
// coerces the caller's records in place to the nearest valid values.

#include "boards/userspace/qxdemo/system_tables.h"
#include "middle/qxdrv/qxdrv_records.h"

#include <cstdint>

namespace zarn::qxdemo {

// The most records one acquisition can hold.
inline constexpr uint32_t kMaxSegmentCount = 256;

// The sample rate a requested rate is rounded to for this system, mode and clock.
int64_t CoercedSampleRate(const SystemTables& tables, const QXACQUISITIONCONFIG& acq,
                          const QXCHANNELTABLE* channels);

// The configuration must have passed the record check. 1 valid, 2 coerced (only when
// coercing), else the code of the first invalid field.
int32_t ValidateSystemConfig(const SystemTables& tables, QXSYSTEMCONFIG& config, bool coerce);

} // namespace zarn::qxdemo
