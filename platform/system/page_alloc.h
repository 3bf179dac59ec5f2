#pragma once
// Page allocation as the board software's buffers want it: whole pages, zero-filled, the
// size of each block kept so it is freed by address alone, and an unknown address refused
// without touching anything. Failures can be injected for tests.

#include <cstddef>
#include <cstdint>

namespace zarn::sys {

// A zero-filled block of at least `size` bytes on its own pages; null for 0 or when the
// system (or an injected failure) refuses.
void* pageAlloc(uint64_t size);
// Frees a block pageAlloc gave; false (and nothing freed) for any other address.
bool pageFree(void* block);
// The size asked for when the block was made; 0 for an unknown address.
uint64_t pageBlockSize(const void* block);
// Number of live blocks, for leak checks.
size_t pageBlockCount();

// The next `skip` allocations succeed, then the following `fail` ones fail. (0, 0) clears.
void injectPageAllocFailures(unsigned skip, unsigned fail);

// The Windows-shaped pair the callers were written against.
constexpr uint32_t MEM_COMMIT = 0x1000;
constexpr uint32_t MEM_RESERVE = 0x2000;
constexpr uint32_t MEM_DECOMMIT = 0x4000;
constexpr uint32_t MEM_RELEASE = 0x8000;
constexpr uint32_t PAGE_NOACCESS = 0x01;
constexpr uint32_t PAGE_READONLY = 0x02;
constexpr uint32_t PAGE_READWRITE = 0x04;
// Only fresh blocks (address null) are made; a wanted address is refused.
void* VirtualAlloc(void* address, size_t size, uint32_t allocationType, uint32_t protect);
// MEM_RELEASE with size 0 frees the whole block; anything else fails untouched.
int VirtualFree(void* address, size_t size, uint32_t freeType);

} // namespace zarn::sys

extern "C" {
void* ZarnPageAlloc(uint64_t size);
int ZarnPageFree(void* block); // 1 when freed, 0 for an unknown block
}
