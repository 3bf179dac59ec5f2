// The I/O port space: one byte per port, shared by every driver of the host.
#include "platform/ksim/wdf.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace {

std::array<std::atomic<UCHAR>, 0x10000>& ports() {
    static auto* space = new std::array<std::atomic<UCHAR>, 0x10000>(); // lives for the process
    return *space;
}

size_t indexOf(PUCHAR port) {
    return reinterpret_cast<uintptr_t>(port) & 0xFFFF;
}

} // namespace

void WRITE_PORT_UCHAR(PUCHAR port, UCHAR value) {
    ports()[indexOf(port)].store(value);
}

UCHAR READ_PORT_UCHAR(PUCHAR port) {
    return ports()[indexOf(port)].load();
}
