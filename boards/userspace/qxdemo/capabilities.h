#pragma once
// Capability answers of an emulated system, with the common size protocol: a null byte count
// answers -27, a null buffer answers the needed bytes, a short byte count answers -26.

#include "boards/userspace/qxdemo/system_tables.h"
#include "middle/qxdrv/qxdrv_records.h"

#include <cstdint>

namespace zarn::qxdemo {

int32_t GetCapabilities(const SystemTables& tables, uint32_t capsId, QXSYSTEMCONFIG* config,
                        void* buffer, uint32_t* byteCount);

} // namespace zarn::qxdemo
