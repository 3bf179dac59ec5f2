#pragma once
// Checks whether a caller's pointer can be read or written without touching it in a way
// that could crash: the check asks the kernel (process_vm_readv / a pipe write), never
// dereferences. Used where a call must answer an error for a bad buffer instead of crashing.

#include <cstddef>

namespace zarn::sys {

bool isReadable(const void* address, size_t size);
bool isWritable(void* address, size_t size);

namespace detail {
// The fallback of isReadable for systems that refuse process_vm_readv: a pipe write.
bool isReadableByPipe(const void* address, size_t size);
} // namespace detail

} // namespace zarn::sys
