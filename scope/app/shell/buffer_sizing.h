#pragma once
// How many bytes of buffer each acquisition system's capture may use: a current size between
// a minimum and a maximum, set from the systems' memories, the free address space, the
// physical memory and the working set the process obtains.

#include <cstdint>
#include <functional>
#include <vector>

// What a system offers to the sizing: its acquisition memory (samples) and its inputs.
struct VTSystemMemory {
    int64_t MaxMemory = 0;
    uint32_t ChannelCount = 0;
};

class VTBufferSizing {
public:
    int64_t Maximum = 0x10000000; // 256 MiB
    int64_t Current = 0x8000000;  // 128 MiB
    int64_t Minimum = 0x1000000;  // 16 MiB
    int32_t WorkingSetLimit = 0;  // the maximum working set obtained, less ten pages

    // Runs when the current size changed (the systems re-apply their configurations).
    std::function<void()> Changed;

    // Clamps to the minimum, then to the maximum (the maximum wins).
    void SetBufferSize(int64_t size);
    // The minimum becomes at least `size`; then the current size is applied again.
    void RaiseMinBufferSize(int64_t size);
    // Asks for a working set that holds the maximum and ten pages; sets WorkingSetLimit.
    void SetWorkingSet();
    // The start-up sizing over every system: small memories raise the minimum, the others
    // share the address space, and the working set bounds the result.
    void SizeForSystems(const std::vector<VTSystemMemory>& systems);
};
