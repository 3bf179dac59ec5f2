// The page map of simulated physical memory and its two address spaces.
#include "platform/ksim/physical.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace ksim {

namespace {

// Below the boards' bus memory (which starts at 3 GB), and from just below 4 GB upwards.
constexpr uint64_t kLowStart = 0x00100000;
constexpr uint64_t kLowEnd = 0xC0000000;
// The space opens 16 pages below the 4 GB line, at 0xFFFF0000. A first buffer of more than 16
// pages therefore crosses the line, and a smaller one stays under it.
constexpr uint64_t kHighStart = k4GiB - 16 * kPageSize;
constexpr uint64_t kHighEnd = 0x1000000000ull;

// First-fit ranges of one address space, in bytes (page multiples).
class Space {
public:
    Space(uint64_t start, uint64_t end) { free_[start] = end - start; }
    // Takes the lowest free range that is large enough and puts its unused tail back under a new
    // start, since the start is the map's key. Nothing is returned when no single range fits, even
    // if the free total would suffice.
    std::optional<uint64_t> take(uint64_t bytes) {
        for (auto it = free_.begin(); it != free_.end(); ++it) {
            if (it->second < bytes)
                continue;
            const uint64_t start = it->first;
            const uint64_t left = it->second - bytes;
            free_.erase(it);
            if (left != 0)
                free_[start + bytes] = left;
            return start;
        }
        return std::nullopt;
    }
    // Returns a range and joins it to the free ranges it touches, so that larger requests can fit
    // again. With [0, 0x1000) and [0x2000, 0x3000) free, giving back [0x1000, 0x2000) first
    // absorbs the upper range and is then absorbed by the lower, leaving [0, 0x3000).
    void give(uint64_t start, uint64_t bytes) {
        auto [it, inserted] = free_.emplace(start, bytes);
        (void)inserted;
        auto next = std::next(it);
        if (next != free_.end() && it->first + it->second == next->first) {
            it->second += next->second;
            free_.erase(next);
        }
        if (it != free_.begin()) {
            auto previous = std::prev(it);
            if (previous->first + previous->second == it->first) {
                previous->second += it->second;
                free_.erase(it);
            }
        }
    }

private:
    std::map<uint64_t, uint64_t> free_;
};

// Remembers what releasePhysical needs to undo an allocation: the rounded size, the order of the
// pages and the space they came from. The layout setting may have changed since, so it cannot be
// consulted again.
struct Allocation {
    size_t bytes = 0;
    uint64_t base = 0;       // physical
    bool fragmented = false; // page i at base + (pages - 1 - i) pages
    Space* space = nullptr;
};

// A stretch of physical addresses backed by consecutive host memory; its physical start is the key
// in `byPhysical`.
struct Run {
    uint64_t bytes = 0;
    unsigned char* host = nullptr;
};

struct PageMap {
    std::shared_mutex lock;
    Space low{kLowStart, kLowEnd};
    Space high{kHighStart, kHighEnd};
    std::map<uintptr_t, Allocation> byHost;
    std::map<uint64_t, Run> byPhysical;
    uint64_t pages = 0;
    // Counts the runs taken out of byPhysical: a remembered position into it holds while the
    // count has not moved.
    std::atomic<uint64_t> released{0};
};

// Where the last access of this thread ended: an engine walks its pages in order, so the next
// run it needs is mostly the one it used or a neighbour of it.
struct AccessHint {
    const void* map = nullptr;
    uint64_t released = 0;
    std::map<uint64_t, Run>::const_iterator at;
};
thread_local AccessHint tHint;
PageMap& pageMap() {
    static PageMap* map = new PageMap; // lives for the process
    return *map;
}

std::atomic<PhysicalLayout> gLayout{PhysicalLayout::Contiguous};

size_t pagesOf(size_t bytes) {
    return (bytes + kPageSize - 1) / kPageSize;
}

} // namespace

// Affects later allocations alone; existing ones keep the addresses they have.
void setPhysicalLayout(PhysicalLayout layout) {
    gLayout.store(layout);
}
PhysicalLayout physicalLayout() {
    return gLayout.load();
}
bool parsePhysicalLayout(const std::string& text, PhysicalLayout& layout) {
    if (text == "contiguous")
        layout = PhysicalLayout::Contiguous;
    else if (text == "fragmented")
        layout = PhysicalLayout::Fragmented;
    else if (text == "high")
        layout = PhysicalLayout::High;
    else
        return false;
    return true;
}

// The host range must start on a page boundary, and its length is rounded up to whole pages.
// Besides lack of space, it refuses zero bytes and a host start that is already registered.
bool assignPhysical(void* host, size_t bytes, bool contiguous) {
    const auto start = reinterpret_cast<uintptr_t>(host);
    if (bytes == 0 || start % kPageSize != 0)
        return false;
    const size_t pages = pagesOf(bytes);
    const PhysicalLayout layout = contiguous ? PhysicalLayout::Contiguous : physicalLayout();
    auto& map = pageMap();
    std::unique_lock guard(map.lock);
    if (map.byHost.count(start) != 0)
        return false;
    Allocation a;
    a.bytes = pages * kPageSize;
    a.space = layout == PhysicalLayout::High ? &map.high : &map.low;
    const auto base = a.space->take(a.bytes);
    if (!base)
        return false;
    a.base = *base;
    a.fragmented = layout == PhysicalLayout::Fragmented;
    auto* bytesAt = static_cast<unsigned char*>(host);
    if (a.fragmented) {
        // The pages are laid out in reverse. For three pages at base B, host page 0 gets B +
        // 0x2000, page 1 gets B + 0x1000 and page 2 gets B, so ascending physical pages never
        // continue in host memory.
        for (size_t i = 0; i < pages; ++i)
            map.byPhysical[a.base + (pages - 1 - i) * kPageSize] = {kPageSize,
                                                                    bytesAt + i * kPageSize};
    } else {
        map.byPhysical[a.base] = {a.bytes, bytesAt};
    }
    map.pages += pages;
    map.byHost[start] = a;
    return true;
}

// The exclusive lock waits for running physicalAccess calls, so once this returns none of them
// still uses the memory. The caller should free the host memory after this call, not before. An
// unregistered address is ignored.
void releasePhysical(void* host) {
    auto& map = pageMap();
    std::unique_lock guard(map.lock);
    const auto it = map.byHost.find(reinterpret_cast<uintptr_t>(host));
    if (it == map.byHost.end())
        return;
    const Allocation& a = it->second;
    const size_t pages = a.bytes / kPageSize;
    if (a.fragmented) {
        for (size_t i = 0; i < pages; ++i)
            map.byPhysical.erase(a.base + i * kPageSize);
    } else {
        map.byPhysical.erase(a.base);
    }
    // Makes the remembered positions of all threads stale. Relaxed order is enough because the
    // count changes under the exclusive lock and is read under the shared one.
    map.released.fetch_add(1, std::memory_order_relaxed);
    a.space->give(a.base, a.bytes);
    map.pages -= pages;
    map.byHost.erase(it);
}

uint64_t physicalOf(const void* host) {
    const auto where = reinterpret_cast<uintptr_t>(host);
    auto& map = pageMap();
    std::shared_lock guard(map.lock);
    auto it = map.byHost.upper_bound(where);
    if (it == map.byHost.begin())
        return 0;
    --it;
    const Allocation& a = it->second;
    const uint64_t offset = where - it->first;
    if (offset >= a.bytes)
        return 0;
    if (!a.fragmented)
        return a.base + offset;
    // Undoes the reversed layout: in a fragmented allocation of three pages, host offset 0x10 is
    // in page 0 and gives base + 0x2000 + 0x10.
    const uint64_t page = offset / kPageSize;
    return a.base + (a.bytes / kPageSize - 1 - page) * kPageSize + offset % kPageSize;
}

// `visit` runs with the page map locked, so it must not call assignPhysical or releasePhysical,
// which would wait for that same lock. Zero bytes succeed without a visit.
bool physicalAccess(uint64_t physical, size_t bytes,
                    const std::function<void(size_t, unsigned char*, size_t)>& visit) {
    auto& map = pageMap();
    std::shared_lock guard(map.lock);
    const auto& runs = map.byPhysical;
    const auto holds = [](std::map<uint64_t, Run>::const_iterator it, uint64_t at) {
        return at >= it->first && at - it->first < it->second.bytes;
    };
    // The hint, its neighbours, or a search.
    const auto find = [&](uint64_t at) {
        AccessHint& hint = tHint;
        // The count is compared before the stored iterator is touched, because an iterator to an
        // erased run must not be used, not even to compare it.
        if (hint.map == &map && hint.released == map.released.load(std::memory_order_relaxed) &&
            hint.at != runs.end()) {
            if (holds(hint.at, at))
                return hint.at;
            if (const auto next = std::next(hint.at); next != runs.end() && holds(next, at))
                return next;
            if (hint.at != runs.begin())
                if (const auto previous = std::prev(hint.at); holds(previous, at))
                    return previous;
        }
        auto it = runs.upper_bound(at);
        if (it == runs.begin())
            return runs.end();
        --it;
        return holds(it, at) ? it : runs.end();
    };
    size_t done = 0;
    while (done < bytes) {
        const uint64_t at = physical + done;
        const auto it = find(at);
        if (it == runs.end())
            return false;
        tHint = {&map, map.released.load(std::memory_order_relaxed), it};
        const uint64_t inRun = at - it->first;
        // A piece ends at the end of its run or of the request, whichever comes first. Reading
        // 0x1800 bytes from 0x800 into a one-page run visits 0x800 bytes there, then 0x1000 in the
        // run that follows.
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(bytes - done, it->second.bytes - inRun));
        visit(done, it->second.host + inRun, n);
        done += n;
    }
    return true;
}

PhysicalStats physicalStats() {
    auto& map = pageMap();
    std::shared_lock guard(map.lock);
    return {map.pages, map.byPhysical.size(), map.byHost.size()};
}

} // namespace ksim
