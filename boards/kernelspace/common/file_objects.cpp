// The processes that have a board open: their entries with the block's mapping and their
// user events, the board-wide event, and the clean-up when the board's last handle closes.
#include "boards/kernelspace/common/fdo_data.h"

#include <cstring>

namespace qxk {

namespace {

constexpr LONG kEventRefused = -13;

// Under the board's spin lock.
ProcessEntry* EntryOf(FDO_DATA* board, PEPROCESS process) {
    if (process == nullptr)
        return nullptr;
    for (ProcessEntry& entry : board->entries)
        if (entry.process == process)
            return &entry;
    return nullptr;
}

ProcessEntry* FreeEntry(FDO_DATA* board) {
    for (ProcessEntry& entry : board->entries)
        if (entry.process == nullptr)
            return &entry;
    return nullptr;
}

void Dereference(PKEVENT event) {
    if (event != nullptr)
        ObDereferenceObject(event);
}

// Frees the entry; its mapping goes from the process it belongs to, which is the process
// whose last handle on the board is closing.
void ReleaseEntry(FDO_DATA* board, ProcessEntry* entry) {
    WdfSpinLockAcquire(board->lock);
    const ProcessEntry released = *entry;
    *entry = {};
    WdfSpinLockRelease(board->lock);
    if (released.userBlock != nullptr)
        MmUnmapLockedPages(released.userBlock, board->blockMdl);
    Dereference(released.triggerEvent);
    Dereference(released.endEvent);
    FreeBuffersOf(board, released.process);
}

void DropEvents(FDO_DATA* board) {
    PKEVENT dropped[2 * kProcessEntries + 1] = {};
    size_t count = 0;
    WdfSpinLockAcquire(board->lock);
    for (ProcessEntry& entry : board->entries) {
        dropped[count++] = entry.triggerEvent;
        dropped[count++] = entry.endEvent;
        entry.triggerEvent = nullptr;
        entry.endEvent = nullptr;
    }
    dropped[count++] = board->boardEvent;
    board->boardEvent = nullptr;
    WdfSpinLockRelease(board->lock);
    for (PKEVENT event : dropped)
        Dereference(event);
}

// The board's last handle closed: no process holds an event of it any more, and a board
// that user mode marked in use is given up.
void LastClose(FDO_DATA* board) {
    FreeBuffersOf(board, nullptr);
    DropEvents(board);
    if (board->interruptMask != 0)
        DisableAllInterrupts(board);
    const ULONG inUseAt = traits().inUseOffset;
    if (inUseAt == kNoField)
        return;
    ULONG inUse;
    std::memcpy(&inUse, board->block + inUseAt, sizeof inUse);
    if (inUse == 0)
        return;
    std::memset(board->block + inUseAt, 0, sizeof inUse);
    if (traits().initialisedOffset != kNoField)
        board->block[traits().initialisedOffset] = 0;
    boardTable().changed.store(1);
}

void WriteBlockHeader(FDO_DATA* board) {
    const ULONG size = traits().blockSize;
    if (traits().blockVersion == 0) {
        std::memcpy(board->block, &size, sizeof size);
        return;
    }
    const ULONG version = traits().blockVersion;
    std::memcpy(board->block, &version, sizeof version);
    std::memcpy(board->block + 4, &size, sizeof size);
}

} // namespace

void FileCreate(WDFDEVICE device, WDFREQUEST request, WDFFILEOBJECT) {
    FDO_DATA* board = fdoData(device);
    PEPROCESS process = IoGetCurrentProcess();
    if (traits().generation == Generation::B)
        ReadDmaSpeedSetting(board);
    WdfSpinLockAcquire(board->lock);
    ++board->openCount;
    ProcessEntry* entry = EntryOf(board, process);
    if (entry == nullptr && process != nullptr) {
        // With every entry taken by other processes the open still succeeds, without one.
        entry = FreeEntry(board);
        if (entry != nullptr)
            *entry = {process, nullptr, nullptr, nullptr, 0};
    }
    if (entry != nullptr)
        ++entry->openCount;
    ++board->liveHandles;
    WdfSpinLockRelease(board->lock);
    WdfRequestComplete(request, STATUS_SUCCESS);
}

// The board's last handle is going: a buffer transfer still pending gets half a second to
// end, then it is aborted. The rest of the last-close clean-up follows at the close.
void FileCleanup(WDFFILEOBJECT file) {
    FDO_DATA* board = fdoData(WdfFileObjectGetDevice(file));
    WdfSpinLockAcquire(board->lock);
    if (board->liveHandles > 0)
        --board->liveHandles;
    const bool lastOfBoard = board->liveHandles == 0;
    WdfSpinLockRelease(board->lock);
    if (!lastOfBoard || !TransferPending(board))
        return;
    LARGE_INTEGER delay;
    delay.QuadPart = -5000000;
    KeDelayExecutionThread(KernelMode, FALSE, &delay);
    AbortTransfer(board);
}

void FileClose(WDFFILEOBJECT file) {
    FDO_DATA* board = fdoData(WdfFileObjectGetDevice(file));
    WdfSpinLockAcquire(board->lock);
    if (board->openCount > 0)
        --board->openCount;
    const bool lastOfBoard = board->openCount == 0;
    ProcessEntry* entry = EntryOf(board, IoGetCurrentProcess());
    bool lastOfProcess = false;
    if (entry != nullptr && entry->openCount > 0)
        lastOfProcess = --entry->openCount == 0;
    WdfSpinLockRelease(board->lock);
    // Generation B gives the board up before the process's entry, generation A after it; the
    // outcome is the same.
    const bool boardFirst = traits().generation == Generation::B;
    if (lastOfBoard && boardFirst)
        LastClose(board);
    if (lastOfProcess)
        ReleaseEntry(board, entry);
    if (lastOfBoard && !boardFirst)
        LastClose(board);
}

LONG RegisterEvent(FDO_DATA* board, ULONG handle, ULONG kind) {
    PEPROCESS process = IoGetCurrentProcess();
    WdfSpinLockAcquire(board->lock);
    ProcessEntry* entry = EntryOf(board, process);
    PKEVENT* slot = nullptr;
    if (entry != nullptr) {
        if (kind == 0)
            slot = &entry->triggerEvent;
        else if (kind == 1)
            slot = &entry->endEvent;
        else if (kind == 3)
            slot = &board->boardEvent;
    }
    PKEVENT previous = nullptr;
    if (slot != nullptr) {
        previous = *slot;
        *slot = nullptr;
    }
    WdfSpinLockRelease(board->lock);
    if (entry == nullptr)
        return kEventRefused;
    Dereference(previous);
    if (slot == nullptr || handle == 0)
        return 1; // another kind changes nothing; handle 0 only clears the slot

    PVOID object = nullptr;
    const NTSTATUS status =
        ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(uintptr_t{handle}), EVENT_MODIFY_STATE,
                                  *ExEventObjectType, UserMode, &object, nullptr);
    if (!NT_SUCCESS(status))
        return kEventRefused;
    // The entry stays while this request runs: its process still has the handle open.
    WdfSpinLockAcquire(board->lock);
    previous = *slot;
    *slot = static_cast<PKEVENT>(object);
    WdfSpinLockRelease(board->lock);
    Dereference(previous); // a registration of the same kind that ran meanwhile
    return 1;
}

ULONG MapBoardState(FDO_DATA* board) {
    PEPROCESS process = IoGetCurrentProcess();
    // Two requests of one process may ask at once; the first maps, the second finds it.
    ExAcquireFastMutex(&board->fastMutex);
    WdfSpinLockAcquire(board->lock);
    ProcessEntry* entry = EntryOf(board, process);
    PVOID user = entry != nullptr ? entry->userBlock : nullptr;
    WdfSpinLockRelease(board->lock);
    if (entry != nullptr && user == nullptr) {
        user = MmMapLockedPagesSpecifyCache(board->blockMdl, UserMode, MmNonCached, nullptr, FALSE,
                                            NormalPagePriority);
        WdfSpinLockAcquire(board->lock);
        entry->userBlock = user;
        WdfSpinLockRelease(board->lock);
    }
    if (user != nullptr)
        WriteBlockHeader(board);
    ExReleaseFastMutex(&board->fastMutex);
    return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(user));
}

void DropAllEvents(FDO_DATA* board) {
    if (board->lock != nullptr)
        DropEvents(board);
}

} // namespace qxk
