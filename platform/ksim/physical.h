#pragma once
// Simulated physical memory: the pages of the host's memory that a board's DMA engine can
// reach get physical addresses, laid out as `zarnksim --physical` chooses. Contiguous
// allocations always get one run below 4 GB; user buffers follow the layout:
//   contiguous  one run per buffer, below 4 GB;
//   fragmented  one page a run, no page next to the one before it, below 4 GB;
//   high        one run per buffer from just below 4 GB upwards, so buffers lie above 4 GB
//               and the first one crosses the 4 GB line.
// A board reaches the pages through `physicalAccess`, which holds the page map while it
// copies, so that memory being released waits for an access running on it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ksim {

enum class PhysicalLayout { Contiguous, Fragmented, High };
void setPhysicalLayout(PhysicalLayout layout);
PhysicalLayout physicalLayout();
bool parsePhysicalLayout(const std::string& text, PhysicalLayout& layout);

inline constexpr size_t kPageSize = 4096;
inline constexpr uint64_t k4GiB = 0x100000000ull;

// Gives the page-aligned host range physical pages: one run below 4 GB when `contiguous`,
// else by the layout. False when no physical space is left.
bool assignPhysical(void* host, size_t bytes, bool contiguous);
void releasePhysical(void* host);
// 0 when the address has no physical page.
uint64_t physicalOf(const void* host);
// Visits the host memory behind [physical, physical + bytes) piece by piece (offset into the
// range, host pointer, piece length); false, after the reachable pieces, when part of the
// range has no memory behind it.
bool physicalAccess(uint64_t physical, size_t bytes,
                    const std::function<void(size_t offset, unsigned char* host, size_t n)>& visit);
// Pages and runs given out, for `ctl stats`.
struct PhysicalStats {
    uint64_t pages = 0;
    uint64_t runs = 0;
    uint64_t allocations = 0;
};
PhysicalStats physicalStats();

} // namespace ksim
