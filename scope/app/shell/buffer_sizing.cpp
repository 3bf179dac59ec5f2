/*
 * Keeps a buffer size between two bounds and runs a callback when that size changes. Start-up
 * sizing first moves the bounds to suit the systems and the machine, then asks for a working set
 * that holds the upper one, and clamps the current size last, when both bounds are settled.
 */
#include "scope/app/shell/buffer_sizing.h"

#include "platform/system/memory_status.h"

#include <algorithm>

void VTBufferSizing::SetBufferSize(int64_t size) {
    size = std::max(size, Minimum);
    size = std::min(size, Maximum);
    // An equal size ends here, so Changed runs only for a real change, once Current holds the new
    // value.
    if (size == Current)
        return;
    Current = size;
    if (Changed)
        Changed();
}

void VTBufferSizing::RaiseMinBufferSize(int64_t size) {
    Minimum = std::max(Minimum, size);
    SetBufferSize(Current);
}

void VTBufferSizing::SetWorkingSet() {
    zarn::sys::MemoryStatus& memory = zarn::sys::memoryStatus();
    const uint64_t tenPages = 10ull * memory.pageSize();
    const uint64_t wanted = tenPages + static_cast<uint32_t>(Maximum);
    // The minimum stands when the working set can't be read. With 4096-byte pages and a
    // 268435456-byte maximum the request is 268476416; if granted, the limit is 268435456 again.
    uint64_t limit = static_cast<uint32_t>(Minimum);
    uint64_t minimum = 0, maximum = 0;
    if (memory.getWorkingSet(minimum, maximum)) {
        maximum = std::max(maximum, wanted);
        const bool set = memory.setWorkingSet(minimum, maximum);
        if (memory.getWorkingSet(minimum, maximum))
            limit = set && maximum >= tenPages ? maximum - tenPages : maximum;
    }
    WorkingSetLimit = static_cast<int32_t>(std::min<uint64_t>(limit, 0x7FFFFFFF));
}

void VTBufferSizing::SizeForSystems(const std::vector<VTSystemMemory>& systems) {
    int64_t sharing = 0; // inputs of the systems that share the address space
    for (const VTSystemMemory& s : systems) {
        if (s.MaxMemory <= Maximum / 4)
            RaiseMinBufferSize(4 * s.MaxMemory);
        else
            sharing += s.ChannelCount;
    }
    if (sharing > 0) {
        zarn::sys::MemoryStatus& memory = zarn::sys::memoryStatus();
        const int64_t free = static_cast<int64_t>(
            std::min<uint64_t>(memory.availableVirtual(), uint64_t(INT64_MAX)));
        const int64_t cap = std::min<int64_t>(free - 0x1400000, 0x40000000);
        // A 1 GiB cap and 4 inputs give 1 GiB / 8 = 128 MiB.
        Maximum = std::min(Maximum, cap / (2 * sharing));
        Maximum = std::min(Maximum, static_cast<int64_t>(memory.totalPhysical() / 4));
        if (Maximum < Minimum)
            RaiseMinBufferSize(Maximum);
    }
    SetWorkingSet();
    if (static_cast<int64_t>(WorkingSetLimit) < Minimum) {
        Maximum = WorkingSetLimit;
        RaiseMinBufferSize(WorkingSetLimit);
    }
    SetBufferSize(Current);
}
