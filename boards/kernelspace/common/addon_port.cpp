// The add-on port: one register of the analog front-end per timed cycle, and the add-on's
// indirect memory through its registers 16 to 18.
#include "boards/kernelspace/common/fdo_data.h"

namespace qxk {

namespace {

constexpr ULONG kData = 20;
constexpr ULONG kOperation = 24;
constexpr ULONG kTimer = 28;
constexpr ULONG kPreset = 52;
constexpr ULONG kOperationWrite = 3;
constexpr ULONG kOperationRead = 2;
constexpr ULONG kCycleFinished = 0x80000000;
constexpr ULONG kTimerExpired = 1u << 13;
constexpr uint64_t kLimit100ns = 20000000; // 2 seconds

void Write(FDO_DATA* board, ULONG offset, ULONG value) {
    if (volatile ULONG* reg = WindowRegister(board, board->boardWindow, offset))
        WRITE_REGISTER_ULONG(reg, value);
}
ULONG Read(FDO_DATA* board, ULONG offset) {
    volatile ULONG* reg = WindowRegister(board, board->boardWindow, offset);
    return reg != nullptr ? READ_REGISTER_ULONG(reg) : 0;
}

uint64_t Now100ns() {
    LARGE_INTEGER ticks;
    KeQueryTickCount(&ticks);
    return uint64_t(ticks.QuadPart) * KeQueryTimeIncrement();
}

// Starts the timer and waits for the cycle's end or the timer; 1 or -101. A board whose
// register shows neither within 2 seconds also answers -101.
LONG Cycle(FDO_DATA* board) {
    if (traits().generation == Generation::A) {
        Write(board, kTimer, 0);
        Write(board, kPreset, 0x80000);
        Write(board, kTimer, 256);
    } else {
        Write(board, kPreset, 0x86A00000);
        Write(board, kTimer, 512);
        Write(board, kTimer, 256);
        Write(board, kTimer, 0);
    }
    const uint64_t from = Now100ns();
    LONG status = -101;
    for (;;) {
        const ULONG timer = Read(board, kTimer);
        if ((timer & kCycleFinished) != 0) {
            status = 1;
            break;
        }
        if ((timer & kTimerExpired) != 0 || Now100ns() - from > kLimit100ns)
            break;
    }
    Write(board, kOperation, 0);
    return status;
}

} // namespace

LONG AddonWrite(FDO_DATA* board, ULONG reg, ULONG value) {
    Write(board, kData, value);
    Write(board, kOperation, (reg & 0xFF) * 256 + kOperationWrite);
    return Cycle(board);
}

LONG AddonRead(FDO_DATA* board, ULONG reg, ULONG* value) {
    Write(board, kOperation, (reg & 0xFF) * 256 + kOperationRead);
    const LONG status = Cycle(board);
    *value = Read(board, kData);
    return status;
}

} // namespace qxk
