#include "platform/system/memory_probe.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace zarn::sys {

namespace {

constexpr size_t kChunk = 4096;

bool rangeWraps(const void* address, size_t size) {
    const auto start = reinterpret_cast<uintptr_t>(address);
    return start + size < start;
}

// Reads one byte of every page the range touches through the kernel, which answers EFAULT
// for a page that is not mapped readable instead of faulting. Protection is per page, so one
// byte stands for its page.
enum class KernelCopy { Readable, Unreadable, Unsupported };

KernelCopy copyThroughKernel(const void* address, size_t size) {
    static const uintptr_t pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    constexpr size_t kPagesPerCall = 256;
    std::array<char, kPagesPerCall> sink{};
    std::array<iovec, kPagesPerCall> remote{};
    uintptr_t probe = reinterpret_cast<uintptr_t>(address);
    const uintptr_t last = probe + size - 1;
    bool lastPageQueued = false;
    while (!lastPageQueued) {
        size_t count = 0;
        while (count < kPagesPerCall && !lastPageQueued) {
            remote[count++] = iovec{reinterpret_cast<void*>(probe), 1};
            const uintptr_t nextPage = (probe | (pageSize - 1)) + 1;
            lastPageQueued = nextPage == 0 || nextPage > last;
            probe = nextPage;
        }
        iovec local{sink.data(), count};
        const ssize_t got = ::process_vm_readv(::getpid(), &local, 1, remote.data(), count, 0);
        if (got < 0 && (errno == ENOSYS || errno == EPERM))
            return KernelCopy::Unsupported;
        if (got != static_cast<ssize_t>(count))
            return KernelCopy::Unreadable;
    }
    return KernelCopy::Readable;
}

// The same question by writing the bytes into a pipe: write() answers EFAULT as well.
bool readableThroughPipe(const void* address, size_t size) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    std::array<char, kChunk> drain{};
    const auto* cursor = static_cast<const char*>(address);
    bool readable = true;
    while (size > 0 && readable) {
        const size_t n = size < kChunk ? size : kChunk;
        const ssize_t put = ::write(fds[1], cursor, n);
        readable = put == static_cast<ssize_t>(n);
        if (put > 0 && ::read(fds[0], drain.data(), static_cast<size_t>(put)) != put)
            readable = false;
        cursor += n;
        size -= n;
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return readable;
}

// True when every byte of the range lies in mappings that /proc/self/maps lists as writable.
// Reading the protection instead of writing through the kernel leaves the bytes alone, so a
// concurrent writer in another thread never loses an update to the check.
bool mappedWritable(const void* address, size_t size) {
    uintptr_t next = reinterpret_cast<uintptr_t>(address);
    const uintptr_t end = next + size;
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr)
        return false;
    char line[512];
    while (next < end && std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long low = 0, high = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &low, &high, perms) != 3)
            continue;
        // Lines that did not fit the buffer continue on the next read; skip their rest.
        if (std::strchr(line, '\n') == nullptr) {
            int c;
            while ((c = std::fgetc(maps)) != EOF && c != '\n') {
            }
        }
        if (high <= next)
            continue;
        if (low > next || perms[1] != 'w')
            break;
        next = high;
    }
    std::fclose(maps);
    return next >= end;
}

} // namespace

bool isReadable(const void* address, size_t size) {
    if (address == nullptr)
        return false;
    if (size == 0)
        return true;
    if (rangeWraps(address, size))
        return false;
    switch (copyThroughKernel(address, size)) {
    case KernelCopy::Readable:
        return true;
    case KernelCopy::Unreadable:
        return false;
    case KernelCopy::Unsupported:
        break;
    }
    return readableThroughPipe(address, size);
}

namespace detail {
bool isReadableByPipe(const void* address, size_t size) {
    if (address == nullptr)
        return false;
    if (size == 0)
        return true;
    return !rangeWraps(address, size) && readableThroughPipe(address, size);
}
} // namespace detail

bool isWritable(void* address, size_t size) {
    if (address == nullptr)
        return false;
    if (size == 0)
        return true;
    if (rangeWraps(address, size))
        return false;
    return mappedWritable(address, size);
}

} // namespace zarn::sys
