/*
 * First-fit allocation over an ordered map of taken ranges: a candidate start moves past each
 * range it would collide with, and one mutex covers both search and insertion, so two callers
 * cannot be given the same gap.
 */
#include "platform/boardsim/bus_address_space.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace zarn::boardsim {
namespace {

struct AddressSpace {
    std::mutex mutex;
    std::map<uint64_t, uint64_t> taken; // start -> size
};

AddressSpace& space() {
    static AddressSpace instance;
    return instance;
}

} // namespace

std::optional<uint64_t> allocateBusRange(uint64_t size) {
    auto& s = space();
    std::lock_guard lock(s.mutex);
    uint64_t candidate = kBusMemoryStart;
    for (const auto& [start, length] : s.taken) {
        if (candidate + size <= start)
            break;
        uint64_t after = start + length;
        // Rounding up needs a power-of-two size: behind a range ending at 0xC0001000, a 0x10000
        // request moves to 0xC0010000.
        candidate = std::max(candidate, (after + size - 1) & ~(size - 1));
    }
    if (candidate + size > kBusMemoryEnd)
        return std::nullopt;
    s.taken.emplace(candidate, size);
    return candidate;
}

void releaseBusRange(uint64_t start) {
    auto& s = space();
    std::lock_guard lock(s.mutex);
    s.taken.erase(start);
}

} // namespace zarn::boardsim
