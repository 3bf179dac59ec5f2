// Register windows over the boards' memory resources, descriptor lists, and the callers'
// user memory.
#include "platform/ksim/internal.h"

#include <algorithm>
#include <shared_mutex>
#include <sys/mman.h>
#include <unistd.h>

using namespace ksim;

namespace {

// A board's physical range [start, start + length), with shared ownership of the hardware behind
// it. One board can have several entries, one for each memory resource.
struct BoardMemory {
    uint64_t start = 0;
    uint64_t length = 0;
    std::shared_ptr<Hardware> hardware;
};

// Register accesses take the lock shared, while adding boards, mapping and unmapping take it
// exclusively. `mappings` is keyed by the window's base address, which the range search in
// resolveRegister depends on.
struct IoSpace {
    std::shared_mutex lock;
    std::vector<BoardMemory> boards;
    std::map<uintptr_t, IoMapping> mappings;
};
IoSpace& ioSpace() {
    static IoSpace* space = new IoSpace; // lives for the process
    return *space;
}

// The board and physical address of a register pointer, or bug-check.
std::pair<Hardware*, uint64_t> resolveRegister(volatile const void* address, unsigned width) {
    auto& space = ioSpace();
    const auto where = reinterpret_cast<uintptr_t>(address);
    std::shared_lock guard(space.lock);
    // upper_bound gives the first window starting above the address, so the one before it is the
    // sole candidate. The access must fit with its full width: in a window of 0x100 bytes, a
    // 4-byte access at offset 0xFC passes (0xFC + 4 = 0x100), while one at 0xFD ends in the
    // bug-check.
    auto it = space.mappings.upper_bound(where);
    if (it != space.mappings.begin()) {
        --it;
        const IoMapping& mapping = it->second;
        if (where >= mapping.base && where + width <= mapping.base + mapping.length)
            return {mapping.hardware.get(), mapping.physical + (where - mapping.base)};
    }
    bugCheck("PAGE_FAULT_IN_NONPAGED_AREA: register access outside a mapped register window");
}

// The pointer is never dereferenced. It serves as a key for finding the board and physical
// address, and the hardware object supplies the value.
template <typename T> T readRegister(volatile T* address) {
    auto [hardware, physical] = resolveRegister(address, sizeof(T));
    return static_cast<T>(hardware->readRegister(physical, sizeof(T)));
}
template <typename T> void writeRegister(volatile T* address, T value) {
    auto [hardware, physical] = resolveRegister(address, sizeof(T));
    hardware->writeRegister(physical, sizeof(T), value);
}

} // namespace

namespace ksim {

bool registerBoardMemory(const std::shared_ptr<Hardware>& hardware) {
    auto& space = ioSpace();
    std::unique_lock guard(space.lock);
    for (const auto& resource : hardware->memoryResources())
        space.boards.push_back({resource.start, resource.length, hardware});
    return true;
}

void forgetBoardMemory(const Hardware* hardware) {
    auto& space = ioSpace();
    std::unique_lock guard(space.lock);
    // The ranges go as well as the windows, so that a later MmMapIoSpace cannot find this board.
    // Windows the driver left mapped are unmapped here, which also drops their shared ownership of
    // the hardware.
    std::erase_if(space.boards, [&](const BoardMemory& b) { return b.hardware.get() == hardware; });
    for (auto it = space.mappings.begin(); it != space.mappings.end();) {
        if (it->second.hardware.get() == hardware) {
            ::munmap(reinterpret_cast<void*>(it->second.base), it->second.length);
            it = space.mappings.erase(it);
            continue;
        }
        ++it;
    }
}

} // namespace ksim

// The whole range must lie inside one memory resource of one board; a range that no single
// resource covers gives null. The caching type has no effect.
PVOID MmMapIoSpace(PHYSICAL_ADDRESS start, SIZE_T bytes, MEMORY_CACHING_TYPE) {
    auto& space = ioSpace();
    std::unique_lock guard(space.lock);
    const auto physical = static_cast<uint64_t>(start.QuadPart);
    for (const auto& board : space.boards) {
        if (physical < board.start || physical + bytes > board.start + board.length)
            continue;
        // An inaccessible reservation: the address is unique, and a stray plain access faults.
        void* base =
            ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED)
            return nullptr;
        // The recorded length is the one requested, not rounded up to pages, so a register access
        // past `bytes` is refused even where the reservation's last page continues. The entry
        // shares ownership of the hardware while the window exists.
        space.mappings[reinterpret_cast<uintptr_t>(base)] = {reinterpret_cast<uintptr_t>(base),
                                                             bytes, physical, board.hardware};
        return base;
    }
    return nullptr;
}

// The address must be the exact base that MmMapIoSpace returned; for another address nothing
// happens. The size comes from the recorded mapping and the caller's argument is ignored.
void MmUnmapIoSpace(PVOID address, SIZE_T) {
    auto& space = ioSpace();
    std::unique_lock guard(space.lock);
    const auto it = space.mappings.find(reinterpret_cast<uintptr_t>(address));
    if (it == space.mappings.end())
        return;
    ::munmap(address, it->second.length);
    space.mappings.erase(it);
}

UCHAR READ_REGISTER_UCHAR(volatile UCHAR* address) {
    return readRegister(address);
}
USHORT READ_REGISTER_USHORT(volatile USHORT* address) {
    return readRegister(address);
}
ULONG READ_REGISTER_ULONG(volatile ULONG* address) {
    return readRegister(address);
}
void WRITE_REGISTER_UCHAR(volatile UCHAR* address, UCHAR value) {
    writeRegister(address, value);
}
void WRITE_REGISTER_USHORT(volatile USHORT* address, USHORT value) {
    writeRegister(address, value);
}
void WRITE_REGISTER_ULONG(volatile ULONG* address, ULONG value) {
    writeRegister(address, value);
}
// Each pass reads the same register address and just the buffer index moves, as draining a data
// port needs. It does not copy a block of consecutive registers.
void READ_REGISTER_BUFFER_ULONG(volatile ULONG* address, PULONG buffer, ULONG count) {
    for (ULONG i = 0; i < count; ++i)
        buffer[i] = readRegister(address);
}

// The descriptor records the address and length without copying or owning the buffer, so IoFreeMdl
// releases the descriptor alone.
PMDL IoAllocateMdl(PVOID address, ULONG bytes, BOOLEAN, BOOLEAN, PIRP) {
    auto* mdl = new MDL;
    mdl->address = address;
    mdl->bytes = bytes;
    return mdl;
}
void IoFreeMdl(PMDL mdl) {
    delete mdl;
}
// Nothing is left to build: IoAllocateMdl already stored all that the accessors below return.
void MmBuildMdlForNonPagedPool(PMDL) {}
PVOID MmGetMdlVirtualAddress(PMDL mdl) {
    return mdl->address;
}
ULONG MmGetMdlByteCount(PMDL mdl) {
    return mdl->bytes;
}
PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, MM_PAGE_PRIORITY) {
    return mdl->address;
}

// Kernel mode needs no new mapping and gets the buffer's own address. User mode has the process's
// mapper place the shared block behind the buffer into the process's address window, and returns
// an address valid in that process. It depends on the current thread's state naming the process.
PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE mode, MEMORY_CACHING_TYPE, PVOID,
                                   ULONG, ULONG) {
    if (mode == KernelMode)
        return mdl->address;
    KSIM_PROCESS* process = threadState().process;
    int fd;
    size_t offset, blockSize;
    if (process == nullptr || mdl->bytes == 0 ||
        !sharedBlockOf(mdl->address, fd, offset, blockSize))
        return nullptr;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Mappings cover whole pages, so the range is widened at both ends. With 4096-byte pages,
    // offset 5000 and 4000 bytes give first = 4096 and size = 8192, which covers block offsets
    // 4096 to 12288.
    const size_t first = offset / page * page;
    const size_t size = (offset + mdl->bytes + page - 1) / page * page - first;
    if (first + size > blockSize)
        return nullptr;
    std::lock_guard guard(process->lock);
    if (!process->mapper || process->windowSize == 0)
        return nullptr;
    // First fit in the process's window.
    uint64_t at = process->windowBase;
    // The walk needs the used ranges in ascending order of start. With ranges of 0x2000 bytes used
    // at window offsets 0 and 0x4000, a request for 0x2000 moves to offset 0x2000 and stops there,
    // because it ends exactly where the second range begins.
    for (const auto& [start, length] : process->windowUsed) {
        if (at + size <= start)
            break;
        at = std::max<uint64_t>(at, uint64_t{start} + length);
    }
    if (at + size > uint64_t{process->windowBase} + process->windowSize)
        return nullptr;
    const auto start = static_cast<uint32_t>(at);
    if (!process->mapper(start, static_cast<uint32_t>(size), first, fd))
        return nullptr;
    // The range is recorded once the mapper has succeeded, so a failed attempt uses up no window
    // space.
    process->windowUsed[start] = static_cast<uint32_t>(size);
    // The buffer may begin inside its first page, so the user address adds that distance: 5000 -
    // 4096 = 904 in the example above. `userMappings` leads from this address back to the
    // page-aligned start that unmapping needs.
    const auto user = static_cast<uint32_t>(start + (offset - first));
    process->userMappings[user] = start;
    return reinterpret_cast<PVOID>(uintptr_t{user});
}

// This must run with the same process in the thread's state as the mapping call, since both
// lookups use that process's tables. An unknown address is ignored.
void MmUnmapLockedPages(PVOID address, PMDL) {
    KSIM_PROCESS* process = threadState().process;
    if (process == nullptr)
        return;
    std::lock_guard guard(process->lock);
    const auto it =
        process->userMappings.find(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)));
    if (it == process->userMappings.end())
        return;
    const uint32_t start = it->second;
    process->userMappings.erase(it);
    const auto used = process->windowUsed.find(start);
    if (used == process->windowUsed.end())
        return;
    // A descriptor of -1 in place of a block's marks this as the reverse of the mapping call, over
    // the same start and size.
    if (process->mapper)
        (void)process->mapper(start, used->second, 0, -1);
    process->windowUsed.erase(used);
}

// Turns a user address into the host's own pointer to the same memory. The thread's state must
// hold both a process and a request, and the range must lie within a single region; one that runs
// across two adjacent regions gives null.
PVOID KsimProbeUserAddress(ULONG userAddress, SIZE_T bytes, BOOLEAN) {
    auto& state = threadState();
    if (state.process == nullptr || state.request == nullptr || bytes == 0)
        return nullptr;
    // The sum is taken in 64 bits so that it cannot wrap: 0xFFFFF000 + 0x2000 becomes 0x100001000
    // and fails the range check below, instead of turning into a small address.
    const uint64_t end = uint64_t{userAddress} + bytes;
    std::shared_ptr<Region> region;
    {
        std::lock_guard guard(state.process->lock);
        auto it = state.process->regions.upper_bound(userAddress);
        if (it == state.process->regions.begin())
            return nullptr;
        --it;
        if (userAddress < it->second->userAddress ||
            end > uint64_t{it->second->userAddress} + it->second->size)
            return nullptr;
        region = it->second;
    }
    auto* request = state.request;
    {
        std::lock_guard guard(request->cancelLock);
        // The request takes a share of the region, so the region object outlives its removal from
        // the process's table for as long as the request holds it. The process lock is released
        // before the request's lock is taken, so the two are not nested here.
        request->heldRegions.push_back(region);
    }
    return static_cast<char*>(region->kernelAddress) + (userAddress - region->userAddress);
}
