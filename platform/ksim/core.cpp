// Levels, the kernel clock, objects and their contexts, the bug-check, strings.
#include "platform/ksim/internal.h"
#include "platform/ksim/physical.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace ksim {

namespace {

std::atomic<double> gScale{1.0};
const auto gStart = std::chrono::steady_clock::now();

// The queue behind queuePassiveWork; lock guards both work and started.
struct PassiveWorker {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    std::thread thread;
    bool started = false;
};
PassiveWorker& passiveWorker() {
    // The detached thread may still be waiting on this at exit, so it must not be destroyed with
    // the statics.
    static PassiveWorker* worker = new PassiveWorker; // lives for the process
    return *worker;
}

} // namespace

void bugCheck(const char* rule) {
    std::fprintf(stderr, "*** KSIM BUGCHECK: %s\n", rule);
    // _exit flushes no stdio buffers and runs no destructors, so the output is pushed out by hand
    // first.
    std::fflush(stderr);
    std::fflush(stdout);
    ::_exit(134);
}

double timeScale() {
    return gScale.load();
}
void setTimeScale(double scale) {
    // Zero, negative and NaN scales all fail the comparison and become 1, which keeps the division
    // in realDuration valid.
    gScale.store(scale > 0 ? scale : 1.0);
}
// Turns kernel time in 100 ns units into real waiting time. At scale 10, 10000 units, a kernel
// millisecond, become 0.1 ms. Zero or negative spans give no wait.
std::chrono::nanoseconds realDuration(int64_t units100ns) {
    if (units100ns <= 0)
        return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(
        static_cast<int64_t>(static_cast<double>(units100ns) * 100.0 / gScale.load()));
}
// The opposite direction: at scale 10, one real millisecond counts as 100000 units, or 10 ms of
// kernel time.
int64_t kernelTime100ns() {
    const auto real = std::chrono::steady_clock::now() - gStart;
    return static_cast<int64_t>(
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(real).count()) *
        gScale.load() / 100.0);
}

ThreadState& threadState() {
    // One per thread, so raising the level on one thread leaves the others as they are.
    thread_local ThreadState state;
    return state;
}
// Copies the thread's whole state, then replaces it for the scope. Scopes may nest, and each must
// end on the thread it began on.
RunAt::RunAt(KIRQL irql, KSIM_PROCESS* process, WDFREQUEST__* request) : saved_(threadState()) {
    auto& state = threadState();
    state.irql = irql;
    state.process = process;
    state.request = request;
}
RunAt::~RunAt() {
    // Puts back everything, including a level the called code raised and did not lower.
    threadState() = saved_;
}

Object::~Object() = default;

void Object::initialise(const WDF_OBJECT_ATTRIBUTES* attributes, Object* defaultParent) {
    parent = defaultParent;
    if (attributes != nullptr) {
        cleanup = attributes->EvtCleanupCallback;
        destroy = attributes->EvtDestroyCallback;
        contextType = attributes->ContextTypeInfo;
        // A parent named in the attributes wins over the default one.
        if (attributes->ParentObject != nullptr)
            parent = static_cast<Object*>(attributes->ParentObject);
        if (contextType != nullptr) {
            // The larger size counts: an override of 0 or one below the type's own size has no
            // effect.
            contextSize = attributes->ContextSizeOverride > contextType->ContextSize
                              ? attributes->ContextSizeOverride
                              : contextType->ContextSize;
            context = allocateShared(contextSize);
        }
    }
    if (parent != nullptr) {
        // The child list is shared between threads, and deletion walks and empties it under the
        // same lock.
        std::lock_guard guard(objectTreeLock());
        parent->children.push_back(this);
    }
}

// Objects are made and deleted on many threads (requests, the DPC, timers): their parent
// links change under one lock.
std::recursive_mutex& objectTreeLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex; // lives for the process
    return *lock;
}

namespace {
// Returns a copy, newest child first, so that callbacks can run without the tree lock held. With
// take the list is emptied as well, and the caller alone is then responsible for those children.
std::vector<Object*> childrenOf(Object* object, bool take) {
    std::lock_guard guard(objectTreeLock());
    std::vector<Object*> children(object->children.rbegin(), object->children.rend());
    if (take)
        object->children.clear();
    return children;
}
// Goes through the whole subtree, children before their parent, and frees nothing, so a cleanup
// callback still finds the contexts of all these objects.
void runCleanup(Object* object) {
    for (Object* child : childrenOf(object, false))
        runCleanup(child);
    if (object->cleanup != nullptr)
        object->cleanup(object);
}
// The second pass: again children first, then the object's destroy callback, its context and, if
// owned, the object itself.
void release(Object* object, bool owned) {
    for (Object* child : childrenOf(object, true)) {
        // A transaction whose EvtProgramDma runs goes once that call has returned.
        if (auto* transaction = dynamic_cast<WDFDMATRANSACTION__*>(child)) {
            std::lock_guard guard(transaction->lock);
            if (transaction->inProgram) {
                // The transaction outlives its parent, so the link is cut. Clearing deleted lets a
                // later deleteObject through, which returns at once for an object already marked.
                transaction->deletePending = true;
                transaction->parent = nullptr;
                transaction->deleted = false;
                continue;
            }
        }
        release(child, true);
    }
    // Must come before the context is freed, as the destroy callback may still use it.
    if (object->destroy != nullptr)
        object->destroy(object);
    if (object->context != nullptr)
        freeShared(object->context);
    object->context = nullptr;
    if (auto* timer = dynamic_cast<WDFTIMER__*>(object))
        timerForget(timer);
    if (auto* interrupt = dynamic_cast<WDFINTERRUPT__*>(object))
        interrupt->disconnect();
    if (owned)
        delete object;
}
} // namespace

// Marks the object, runs all cleanup callbacks, unlinks it from its parent and then releases the
// subtree. Null is ignored, and so is a repeated call while the deletion runs, such as one from a
// cleanup callback.
void deleteObject(Object* object) {
    {
        std::lock_guard guard(objectTreeLock());
        if (object == nullptr || object->deleted)
            return;
        object->deleted = true;
    }
    runCleanup(object);
    {
        std::lock_guard guard(objectTreeLock());
        // Without this the parent's list would keep a dangling pointer and its own deletion would
        // release the object again.
        if (object->parent != nullptr)
            std::erase(object->parent->children, object);
    }
    release(object, true);
}

// Shared blocks: memory-file mappings, page-granular, with their size and descriptor in
// front, so that a block can also be mapped into a user process.
namespace {
struct BlockHeader {
    size_t total;
    int fd;
};
struct Blocks {
    std::mutex lock;
    // Keyed by the start of the mapping, which lets any address inside a block be traced back to
    // it.
    std::map<uintptr_t, BlockHeader> byBase;
};
Blocks& blocks() {
    static Blocks* b = new Blocks; // lives for the process
    return *b;
}
} // namespace

void* allocateShared(size_t bytes) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Adds 64 bytes for the header and rounds up to pages: with 4096-byte pages, 100 bytes take
    // one page and 4033 take two. Fresh memfd pages read as zero, so new blocks start cleared.
    const size_t total = (bytes + 64 + page - 1) / page * page;
    const int fd = ::memfd_create("ksim-block", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (::ftruncate(fd, static_cast<off_t>(total)) != 0) {
        ::close(fd);
        return nullptr;
    }
    void* block = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (block == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    *static_cast<BlockHeader*>(block) = {total, fd};
    {
        auto& b = blocks();
        std::lock_guard guard(b.lock);
        b.byBase[reinterpret_cast<uintptr_t>(block)] = {total, fd};
    }
    return static_cast<char*>(block) + 64;
}

void* allocateSharedWholePages(size_t bytes) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // The header takes a page of its own, so that the memory handed out starts on a page.
    const size_t total = (bytes + page - 1) / page * page + page;
    // allocateShared adds 64 bytes again, so they are taken off here; 4096 bytes then need exactly
    // two pages, not three.
    char* block = static_cast<char*>(allocateShared(total - 64));
    if (block == nullptr)
        return nullptr;
    // Steps back to the start of the mapping and over the header's page.
    return block - 64 + page;
}

void* allocateSharedPages(size_t bytes, bool contiguous) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    char* memory = static_cast<char*>(allocateSharedWholePages(bytes));
    if (memory == nullptr)
        return nullptr;
    // Physical pages are assigned in whole pages, so the length is rounded up as the allocation
    // was.
    if (!assignPhysical(memory, (bytes + page - 1) / page * page, contiguous)) {
        freeShared(memory);
        return nullptr;
    }
    return memory;
}

// Accepts the pointer from any of the allocators above. Null and addresses outside every block are
// ignored.
void freeShared(void* memory) {
    if (memory == nullptr)
        return;
    const auto where = reinterpret_cast<uintptr_t>(memory);
    uintptr_t base;
    BlockHeader header;
    {
        auto& b = blocks();
        std::lock_guard guard(b.lock);
        // upper_bound finds the first block starting above the address, so the one before it is
        // the only block that can contain it.
        auto it = b.byBase.upper_bound(where);
        if (it == b.byBase.begin())
            return;
        --it;
        if (where >= it->first + it->second.total)
            return;
        base = it->first;
        header = it->second;
        // The entry goes before the unmapping: once unmapped, the same address may be given to a
        // new block of another thread.
        b.byBase.erase(it);
    }
    // A pointer 64 bytes past the base came straight from allocateShared; whole-page blocks start
    // a page in, and they may hold physical pages.
    if (where != base + 64)
        releasePhysical(memory);
    ::munmap(reinterpret_cast<void*>(base), header.total);
    ::close(header.fd);
}

// The offset counts from the start of the mapping, header included, so a small block's own start
// gives 64. The descriptor still belongs to the block, which closes it when freed. On false the
// outputs are left unset.
bool sharedBlockOf(const void* address, int& fd, size_t& offset, size_t& blockSize) {
    const auto where = reinterpret_cast<uintptr_t>(address);
    auto& b = blocks();
    std::lock_guard guard(b.lock);
    auto it = b.byBase.upper_bound(where);
    if (it == b.byBase.begin())
        return false;
    --it;
    if (where >= it->first + it->second.total)
        return false;
    fd = it->second.fd;
    offset = where - it->first;
    blockSize = it->second.total;
    return true;
}

Region::~Region() {
    // Physical pages are given up while the address is still mapped.
    releasePhysical(kernelAddress);
    if (kernelAddress != nullptr)
        ::munmap(kernelAddress, size);
}

// Runs the work later on one background thread, in the order queued and one item at a time, so an
// item that blocks holds up those behind it.
void queuePassiveWork(std::function<void()> work) {
    auto& worker = passiveWorker();
    std::lock_guard lock(worker.lock);
    worker.work.push_back(std::move(work));
    // Checked under the lock, so two first callers cannot both start a thread.
    if (!worker.started) {
        worker.started = true;
        worker.thread = std::thread([&worker] {
            for (;;) {
                std::function<void()> next;
                {
                    std::unique_lock lock(worker.lock);
                    // The condition covers spurious wake-ups and work queued before the thread
                    // began to wait.
                    worker.wake.wait(lock, [&] { return !worker.work.empty(); });
                    next = std::move(worker.work.front());
                    worker.work.pop_front();
                }
                // The lock is released by now, so an item may queue further work without deadlock.
                RunAt level(PASSIVE_LEVEL, nullptr);
                next();
            }
        });
        worker.thread.detach();
    }
    worker.wake.notify_one();
}

} // namespace ksim

using namespace ksim;

KIRQL KeGetCurrentIrql() {
    return threadState().irql;
}
void KeRaiseIrql(KIRQL newIrql, KIRQL* oldIrql) {
    *oldIrql = threadState().irql;
    // Raising to the current level is allowed; a lower one ends the process.
    if (newIrql < *oldIrql)
        bugCheck("IRQL_NOT_GREATER_OR_EQUAL: KeRaiseIrql to a lower level");
    threadState().irql = newIrql;
}
void KeLowerIrql(KIRQL newIrql) {
    threadState().irql = newIrql;
}

void KeBugCheckEx(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, ULONG_PTR p4) {
    char text[160];
    std::snprintf(text, sizeof text, "driver bug-check 0x%08X (0x%lX, 0x%lX, 0x%lX, 0x%lX)", code,
                  static_cast<unsigned long>(p1), static_cast<unsigned long>(p2),
                  static_cast<unsigned long>(p3), static_cast<unsigned long>(p4));
    // Does not return, since bugCheck exits the process.
    bugCheck(text);
}

// Points at the source without copying it, so the source must outlive the string. Lengths are in
// bytes: three characters give a Length of three WCHARs and a MaximumLength of four, counting the
// terminator. A null source gives Length 0.
void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
    size_t length = 0;
    if (source != nullptr)
        while (source[length] != 0)
            ++length;
    destination->Buffer = const_cast<WCHAR*>(source);
    destination->Length = static_cast<USHORT>(length * sizeof(WCHAR));
    destination->MaximumLength = static_cast<USHORT>(destination->Length + sizeof(WCHAR));
}

NTSTATUS RtlUnicodeStringFromAscii(PUNICODE_STRING destination, const char* source) {
    const size_t length = std::strlen(source);
    // The terminator must fit too, though Length leaves it out; on failure the destination is
    // untouched.
    if ((length + 1) * sizeof(WCHAR) > destination->MaximumLength)
        return STATUS_BUFFER_TOO_SMALL;
    for (size_t i = 0; i <= length; ++i)
        destination->Buffer[i] = static_cast<unsigned char>(source[i]);
    destination->Length = static_cast<USHORT>(length * sizeof(WCHAR));
    return STATUS_SUCCESS;
}

void DbgPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

PVOID WdfObjectGetTypedContextWorker(WDFOBJECT handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO typeInfo) {
    auto* object = static_cast<Object*>(handle);
    if (object == nullptr || object->contextType == nullptr)
        return nullptr;
    // Two descriptors at different addresses still match if their context names are equal; any
    // other type gets null rather than a foreign context.
    if (object->contextType != typeInfo &&
        std::strcmp(object->contextType->ContextName, typeInfo->ContextName) != 0)
        return nullptr;
    return object->context;
}

void WdfObjectDelete(WDFOBJECT object) {
    // A transaction whose EvtProgramDma runs goes once that call has returned.
    if (auto* transaction = dynamic_cast<WDFDMATRANSACTION__*>(static_cast<Object*>(object))) {
        // The flag is read and the deletion noted under one lock, so the program call cannot end
        // in between.
        std::lock_guard guard(transaction->lock);
        if (transaction->inProgram) {
            transaction->deletePending = true;
            return;
        }
    }
    deleteObject(static_cast<Object*>(object));
}
// References are not counted: an object goes when it or its parent is deleted, whatever references
// were taken.
void WdfObjectReference(WDFOBJECT) {}
void WdfObjectDereference(WDFOBJECT) {}

PVOID ExAllocatePoolWithTag(POOL_TYPE, SIZE_T bytes, ULONG) {
    // As the pool does, a block of a page or more gets whole pages: mapped into a process,
    // it shows nothing but itself.
    return bytes >= PAGE_SIZE ? allocateSharedWholePages(bytes) : allocateShared(bytes);
}
void ExFreePoolWithTag(PVOID memory, ULONG) {
    freeShared(memory);
}
void ExFreePool(PVOID memory) {
    freeShared(memory);
}
PVOID MmAllocateContiguousMemory(SIZE_T bytes, PHYSICAL_ADDRESS highestAcceptable) {
    if (bytes == 0)
        return nullptr;
    // The limit is checked against the last byte, so a block may end exactly on it.
    void* memory = allocateSharedPages(bytes, true);
    // Contiguous runs lie below 4 GB; a lower limit than that is not met.
    if (memory != nullptr &&
        physicalOf(memory) + bytes - 1 > static_cast<uint64_t>(highestAcceptable.QuadPart)) {
        freeShared(memory);
        return nullptr;
    }
    return memory;
}

PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID address) {
    PHYSICAL_ADDRESS physical;
    physical.QuadPart = static_cast<LONGLONG>(physicalOf(address));
    return physical;
}
void MmFreeContiguousMemory(PVOID memory) {
    freeShared(memory);
}
