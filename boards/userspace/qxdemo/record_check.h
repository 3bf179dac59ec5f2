#pragma once
// The check every parameter record passes before it is read or written: the pointer must be
// accessible for the record's length, and for most ids its size field must equal the length.

#include "middle/qxdrv/qxdrv_records.h"

#include <cstdint>

namespace zarn::qxdemo {

enum class Access { Read, Write };

bool Accessible(const void* address, size_t bytes, Access access);

// 1, or -22 (null record or table pointer), -48 (not accessible), -11 (size field wrong),
// -7 (an id that carries no known record).
int32_t CheckRecord(uint32_t paramId, const void* record, Access access);

// Checks a channel or trigger table: the count word, then count records of the given size.
int32_t CheckChannelTable(const QXCHANNELTABLE* table, Access access);
int32_t CheckTriggerTable(const QXTRIGGERTABLE* table, Access access);

} // namespace zarn::qxdemo
