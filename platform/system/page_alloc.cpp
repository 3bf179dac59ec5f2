/*
 * Hands out private anonymous mappings and remembers the requested size of each in one
 * mutex-guarded table. pageAlloc() adds an entry and pageFree() needs one, so an address the table
 * lacks is refused before munmap() is reached. The injected failure counters share that mutex, and
 * the VirtualAlloc and extern "C" forms end in the same two functions.
 */
#include "platform/system/page_alloc.h"

#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace zarn::sys {

namespace {

struct Blocks {
    std::mutex mutex;
    std::map<const void*, uint64_t> sizes;
    unsigned skip = 0;
    unsigned fail = 0;
};

Blocks& blocks() {
    static Blocks b;
    return b;
}

uint64_t roundedToPages(uint64_t size) {
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, 1 becomes 4096, 4096 stays, and 4097 becomes 8192.
    return (size + page - 1) / page * page;
}

} // namespace

void* pageAlloc(uint64_t size) {
    // The upper bound also keeps the rounding above from overflowing.
    if (size == 0 || size > (uint64_t(1) << 46))
        return nullptr;
    Blocks& b = blocks();
    {
        std::lock_guard guard(b.mutex);
        // With skip 2 and fail 1, two calls pass through to mmap(), the third returns null and the
        // fourth passes again.
        if (b.skip > 0) {
            --b.skip;
        } else if (b.fail > 0) {
            --b.fail;
            return nullptr;
        }
    }
    // Anonymous mappings come zero-filled.
    void* p = ::mmap(nullptr, roundedToPages(size), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    std::lock_guard guard(b.mutex);
    b.sizes[p] = size;
    return p;
}

bool pageFree(void* block) {
    if (!block)
        return false;
    Blocks& b = blocks();
    uint64_t size = 0;
    {
        std::lock_guard guard(b.mutex);
        auto found = b.sizes.find(block);
        if (found == b.sizes.end())
            return false;
        size = found->second;
        // The entry goes before the unmapping: once unmapped, the address may be given to another
        // thread, whose new entry must not be erased.
        b.sizes.erase(found);
    }
    ::munmap(block, roundedToPages(size));
    return true;
}

uint64_t pageBlockSize(const void* block) {
    Blocks& b = blocks();
    std::lock_guard guard(b.mutex);
    auto found = b.sizes.find(block);
    return found == b.sizes.end() ? 0 : found->second;
}

size_t pageBlockCount() {
    Blocks& b = blocks();
    std::lock_guard guard(b.mutex);
    return b.sizes.size();
}

void injectPageAllocFailures(unsigned skip, unsigned fail) {
    Blocks& b = blocks();
    std::lock_guard guard(b.mutex);
    // A skip count without failures to follow is dropped.
    b.skip = fail ? skip : 0;
    b.fail = fail;
}

void* VirtualAlloc(void* address, size_t size, uint32_t allocationType, uint32_t) {
    if (address || !(allocationType & (MEM_COMMIT | MEM_RESERVE)))
        return nullptr;
    return pageAlloc(size);
}

int VirtualFree(void* address, size_t size, uint32_t freeType) {
    if (freeType != MEM_RELEASE || size != 0)
        return 0;
    return pageFree(address) ? 1 : 0;
}

} // namespace zarn::sys

extern "C" {
void* ZarnPageAlloc(uint64_t size) {
    return zarn::sys::pageAlloc(size);
}
int ZarnPageFree(void* block) {
    return zarn::sys::pageFree(block) ? 1 : 0;
}
}
