#include "middle/dbgutil/safe_memory.h"

#include <cerrno>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

namespace __dbg_util {
namespace {

// Where process_vm_readv is refused (some sandboxes), a write into a pipe copies the bytes just
// as safely: the kernel answers EFAULT for memory that cannot be read.
bool readThroughPipe(uintptr_t address, void* out, size_t size) {
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    bool ok = true;
    auto* target = static_cast<char*>(out);
    while (ok && size > 0) {
        const size_t chunk = size < 4096 ? size : 4096;
        const ssize_t written = ::write(fds[1], reinterpret_cast<const void*>(address), chunk);
        ok = written == static_cast<ssize_t>(chunk) &&
             ::read(fds[0], target, chunk) == static_cast<ssize_t>(chunk);
        address += chunk;
        target += chunk;
        size -= chunk;
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return ok;
}

} // namespace

bool safeRead(uintptr_t address, void* out, size_t size) {
    if (size == 0)
        return true;
    if (address == 0)
        return false;
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    if (n == static_cast<ssize_t>(size))
        return true;
    if (n < 0 && (errno == ENOSYS || errno == EPERM))
        return readThroughPipe(address, out, size);
    return false;
}

} // namespace __dbg_util
