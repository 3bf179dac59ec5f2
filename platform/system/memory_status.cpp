/*
 * Answers memory questions from the running Linux system unless a replacement object has been
 * installed. memoryStatus() picks the installed object or one built on first use, taking the same
 * mutex as setMemoryStatus(). The machine object queries the system again on each call for address
 * space, physical memory and page size, while its working-set bounds are two stored numbers behind
 * a mutex of its own.
 */
#include "platform/system/memory_status.h"

#include <fstream>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace zarn::sys {
namespace {

// The kB figure of one line of a /proc file ("VmSize:  1234 kB").
uint64_t procKilobytes(const char* file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::stoull(line.substr(key.size())) * 1024;
    // With no matching line, or no readable file, usage counts as 0 and availableVirtual() reports
    // the whole limit.
    return 0;
}

class MachineMemory : public MemoryStatus {
public:
    uint64_t availableVirtual() override {
        constexpr uint64_t userSpace = uint64_t(1) << 47; // x86-64 user address space
        uint64_t limit = userSpace;
        rlimit r{};
        if (getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY && r.rlim_cur < limit)
            limit = r.rlim_cur;
        const uint64_t used = procKilobytes("/proc/self/status", "VmSize:");
        // Usage at or above the limit gives 0, because the unsigned subtraction would otherwise
        // wrap to a huge figure.
        return used < limit ? limit - used : 0;
    }
    uint64_t totalPhysical() override {
        const long pages = sysconf(_SC_PHYS_PAGES);
        return pages > 0 ? uint64_t(pages) * pageSize() : 0;
    }
    uint32_t pageSize() override {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? uint32_t(size) : 4096;
    }
    bool getWorkingSet(uint64_t& minimum, uint64_t& maximum) override {
        std::lock_guard lock(mutex_);
        minimum = minimum_;
        maximum = maximum_;
        return true;
    }
    bool setWorkingSet(uint64_t minimum, uint64_t maximum) override {
        // Equal bounds pass; a rejected pair leaves the stored one unchanged.
        if (minimum > maximum)
            return false;
        std::lock_guard lock(mutex_);
        minimum_ = minimum;
        maximum_ = maximum;
        return true;
    }

private:
    std::mutex mutex_;
    uint64_t minimum_ = 200 * 1024;
    uint64_t maximum_ = 1380 * 1024;
};

std::mutex g_mutex;
std::shared_ptr<MemoryStatus> g_installed;

} // namespace

MemoryStatus& memoryStatus() {
    static MachineMemory machine;
    std::lock_guard lock(g_mutex);
    return g_installed ? *g_installed : machine;
}

void setMemoryStatus(std::shared_ptr<MemoryStatus> status) {
    std::lock_guard lock(g_mutex);
    g_installed = std::move(status);
}

} // namespace zarn::sys
