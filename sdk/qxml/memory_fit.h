#pragma once
// Whether an array can be made at all: its byte count does not overflow and is no larger
// than the machine's memory. Commands answer a status instead of asking the host for an
// array it cannot give.

#include <cstdint>

namespace qxml {

bool fitsInMemory(int64_t count, int64_t elementBytes, int64_t& bytes);

} // namespace qxml
