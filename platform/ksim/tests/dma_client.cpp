// A user process of the DMA tests that holds what a process can hold on a board: a common
// buffer mapped into it, shared memory, an event and a read that pends on a board whose engine
// never finishes. It prints "ready" once it holds all of them and then waits to be killed.
#include "platform/ksim/ksim_user.h"
#include "platform/ksim/tests/dma_test_codes.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
// Says which step failed, for the test that reads this process's output.
int failed(int step) {
    std::printf("failed at step %d: status 0x%X error %u\n", step, KsimLastNtStatus(),
                KsimGetLastError());
    std::fflush(stdout);
    return step;
}
// Opens a board link. A process that starts while the test replaces its host may first meet
// the host before; its next call finds the new one, so the open is tried again for a while.
KSIM_HANDLE openLink(const char* path, uint32_t flags) {
    KSIM_HANDLE handle = KSIM_INVALID_HANDLE_VALUE;
    for (int i = 0; i < 200 && handle == KSIM_INVALID_HANDLE_VALUE; ++i) {
        handle = KsimCreateFileA(path, 0, 0, nullptr, KSIM_OPEN_EXISTING, flags, 0);
        if (handle == KSIM_INVALID_HANDLE_VALUE)
            usleep(10000);
    }
    return handle;
}
// A board whose read belongs to a process that was just killed refuses a new configuration
// or read until the host has cleaned that process up: such calls are tried again for a while.
constexpr uint32_t kStatusInvalidDeviceState = 0xC0000184;
template <typename Call> bool retryWhileBusy(Call call) {
    for (int i = 0; i < 500; ++i) {
        if (call())
            return true;
        if (KsimLastNtStatus() != kStatusInvalidDeviceState)
            return false;
        usleep(10000);
    }
    return false;
}
} // namespace

int main() {
    const KSIM_HANDLE board = openLink("\\\\.\\KsimDma0", 0);
    const KSIM_HANDLE hanging = openLink("\\\\.\\KsimDma1", KSIM_FILE_FLAG_OVERLAPPED);
    if (board == KSIM_INVALID_HANDLE_VALUE || hanging == KSIM_INVALID_HANDLE_VALUE)
        return failed(1);
    const uint32_t size = 1u << 20;
    KsimDmaCommon common{};
    uint32_t bytes = 0;
    KsimDmaConfig interrupt;
    interrupt.interrupt = 1; // the read waits for an interrupt that never comes
    KSIM_OVERLAPPED configured{};
    if (!retryWhileBusy([&] {
            if (KsimDeviceIoControl(hanging, KSIMDMA_CONFIGURE, &interrupt, sizeof interrupt,
                                    nullptr, 0, &bytes, &configured))
                return true;
            return KsimGetLastError() == KSIM_ERROR_IO_PENDING &&
                   KsimGetOverlappedResult(hanging, &configured, &bytes, 1);
        }))
        return failed(5);
    if (!KsimDeviceIoControl(board, KSIMDMA_COMMON_ALLOC, &size, 4, &common, sizeof common, &bytes,
                             nullptr) ||
        common.address == 0)
        return failed(2);
    std::memset(reinterpret_cast<void*>(uintptr_t{common.address}), 0x5A, size);
    const uint32_t shared = KsimVirtualAlloc(size);
    const KSIM_HANDLE event = KsimCreateEventA(nullptr, 1, 0, nullptr);
    if (shared == 0 || event == 0)
        return failed(3);
    KSIM_OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    if (KsimReadFile(hanging, reinterpret_cast<void*>(uintptr_t{shared}), size, nullptr,
                     &overlapped) ||
        KsimGetLastError() != KSIM_ERROR_IO_PENDING)
        return failed(4);
    std::puts("ready");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
