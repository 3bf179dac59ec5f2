#pragma once
// Reads of this process's memory that cannot fault: the kernel copies and answers an error for
// an address that is not mapped. Used for stack walking and argument values in a crashed process.

#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(hidden)
namespace __dbg_util {

bool safeRead(uintptr_t address, void* out, size_t size);

} // namespace __dbg_util
#pragma GCC visibility pop
