#pragma once
// The memory figures a program sizes its buffers by: free address space, physical memory,
// the page size and the process's working-set bounds. Linux has no working-set quota: the
// bounds start at 200 KiB and 1380 KiB (the figures a new process shows elsewhere) and keep
// what a program sets. Tests install figures of their own.

#include <cstdint>
#include <memory>

namespace zarn::sys {

class MemoryStatus {
public:
    virtual ~MemoryStatus() = default;
    // Bytes of address space this process may still map.
    virtual uint64_t availableVirtual() = 0;
    virtual uint64_t totalPhysical() = 0;
    virtual uint32_t pageSize() = 0;
    virtual bool getWorkingSet(uint64_t& minimum, uint64_t& maximum) = 0;
    virtual bool setWorkingSet(uint64_t minimum, uint64_t maximum) = 0;
};

// The figures in use: the installed ones, else this machine's.
MemoryStatus& memoryStatus();
// Installs figures for this process (null goes back to the machine's).
void setMemoryStatus(std::shared_ptr<MemoryStatus> status);

} // namespace zarn::sys
