// Generation B's interrupt. The service routine only notes and masks; the deferred call
// reads the record count, sends the end commands the notes ask for (the command port takes
// its own lock), completes DMA and buffer transfers and sets the starter's events.
#include "boards/kernelspace/common/fdo_data.h"

#include <cstring>

namespace qxk {

namespace {

constexpr ULONG kStatusSnapshot = 32;
constexpr ULONG kStatusCount = 36;
constexpr ULONG kEngineControl = 1024;
constexpr ULONG kChunkLow = 1028;
constexpr ULONG kSpeedControl = 1036;

constexpr ULONG kDmaDone = 0x800;
constexpr ULONG kTrigger = 0x88000;
constexpr ULONG kEnd = 0x200;
constexpr ULONG kTriggerMode1 = 0x4000000;
constexpr ULONG kEndMode1 = 0x2000000;
constexpr ULONG kStreamOverflow = 0x400000;
constexpr ULONG kRecordCount = 0x1000000;

constexpr ULONG kCommandRecordCount = 0x200013;
constexpr ULONG kCommandEnd = 0x510000;
constexpr ULONG kCommandEndTransfer = 0x710000;
constexpr ULONG kRecordCountMask = 0x1FFFFFF;
constexpr ULONG kRecordCountOffset = 20;
constexpr LONG kRecordCountReached = -805;

// Without a register address the read gives 0, so the service routine counts no status words and
// declines the interrupt, except for an Ulmo message other than 0.
ULONG Read(FDO_DATA* board, ULONG offset) {
    volatile ULONG* reg = WindowRegister(board, board->boardWindow, offset);
    return reg != nullptr ? READ_REGISTER_ULONG(reg) : 0;
}
void Write(FDO_DATA* board, ULONG offset, ULONG value) {
    if (volatile ULONG* reg = WindowRegister(board, board->boardWindow, offset))
        WRITE_REGISTER_ULONG(reg, value);
}

FDO_DATA* MasterOf(FDO_DATA* board) {
    return board->master != nullptr ? board->master : board;
}

bool Ulmo() {
    return traits().family == Family::Ulmo;
}

// An unused entry has a null process and is passed over first, so it cannot match while starter is
// null too. The walk goes on after a match, and KeSetEvent gets FALSE for its wait argument
// because the spin lock is held.
void SetStarterEvent(FDO_DATA* board, bool trigger) {
    WdfSpinLockAcquire(board->lock);
    for (ProcessEntry& entry : board->entries) {
        if (entry.process == nullptr || entry.process != board->starter)
            continue;
        PKEVENT event = trigger ? entry.triggerEvent : entry.endEvent;
        if (event != nullptr)
            KeSetEvent(event, 0, FALSE);
    }
    WdfSpinLockRelease(board->lock);
}

// Ends the pending buffer transfer as done, the spin lock held; answers the request to
// complete (and its record) once the lock is released.
WDFREQUEST EndTransferDone(FDO_DATA* board, UCHAR** output) {
    // Sampled before TransferDone runs, so the clean-up does not depend on what that call leaves
    // in transferRequest. With nothing pending, neither the engine stop nor the end command goes
    // out.
    const bool pending = board->transferRequest != nullptr;
    WDFREQUEST request = TransferDone(board, output);
    if (pending) {
        // The watchdog is null when its timer could not be created. FALSE means the stop does not
        // wait for a running timer callback, since waiting is not allowed with the spin lock held.
        if (board->watchdog != nullptr)
            WdfTimerStop(board->watchdog, FALSE);
        GenerationBDmaStop(board);
        CommandWrite(board, kCommandEndTransfer, 0);
    }
    return request;
}

struct Notes {
    bool dmaDone = false;
    bool trigger = false;
    bool end = false;
    bool recordCount = false;
    bool endOnMaster = false;
    ULONG streamStatus = 0;
};

// The interrupt lock keeps the service routine out between copying and clearing. A note therefore
// lands either in this copy or in the board's fields for the next deferred call, and none is wiped
// unread.
Notes TakeNotes(WDFINTERRUPT interrupt, FDO_DATA* board) {
    Notes n;
    WdfInterruptAcquireLock(interrupt);
    n.dmaDone = board->dmaDoneSeen != 0;
    n.trigger = board->triggerSeen != 0;
    n.end = board->endSeen != 0;
    n.recordCount = board->recordCountSeen != 0;
    n.endOnMaster = board->endOnMaster != 0;
    // Copied but not cleared, unlike the other notes: its bits (1 overflow, 2 record count) are
    // seen again by later deferred calls.
    n.streamStatus = std::atomic_ref(board->streamStatus).load();
    board->dmaDoneSeen = board->triggerSeen = board->endSeen = 0;
    board->recordCountSeen = board->endOnMaster = 0;
    WdfInterruptReleaseLock(interrupt);
    return n;
}

} // namespace

BOOLEAN GenerationBInterruptService(WDFINTERRUPT interrupt, ULONG messageId) {
    FDO_DATA* board = fdoData(WdfInterruptGetDevice(interrupt));
    (void)Read(board, kStatusSnapshot);
    const ULONG count = Read(board, kStatusCount);
    // Bit 7 stands for a full 64 words, otherwise the low six bits are the number: 0x83 gives 64
    // reads, 0x05 gives 5.
    const ULONG words = (count & 0x80) != 0 ? 64 : (count & 0x3F);
    // The Ulmo board's other messages are always its own.
    if (words == 0 && !(Ulmo() && messageId != 0))
        return FALSE;
    // The queued words are merged by OR, so a source that appears in several of them is handled
    // once.
    ULONG status = 0;
    for (ULONG i = 0; i < words; ++i)
        status |= Read(board, board->interruptStatusRegister);
    (void)Read(board, kStatusCount);
    status &= board->interruptMask;

    const bool mode1 = std::atomic_ref(board->startMode).load() == 1;
    const ULONG triggerBits = mode1 ? kTriggerMode1 : kTrigger;
    const ULONG endBits = mode1 ? kEndMode1 : kEnd;
    // A DMA done takes precedence: trigger and end bits merged into the same status are not noted.
    const bool dmaDone = (status & kDmaDone) != 0;
    if (dmaDone) {
        board->dmaDoneSeen = 1;
    } else {
        const bool end = (status & endBits) != 0;
        // In mode 1 an end counts as a trigger as well. A status of 0x2000000 alone sets both
        // notes and disables both sources, so a starter waiting for the trigger is woken too.
        const bool trigger = (status & triggerBits) != 0 || (mode1 && end);
        if (trigger) {
            IsrDisableInterrupts(board, triggerBits);
            board->triggerSeen = 1;
        }
        if (end) {
            IsrDisableInterrupts(board, endBits);
            board->endSeen = 1;
            std::atomic_ref(board->running).store(false);
        }
    }
    if (dmaDone && (!Ulmo() || board->streamMode)) {
        Write(board, kEngineControl, 1);
        Write(board, kEngineControl, 0);
    }
    if (board->streamMode && (status & kStreamOverflow) != 0) {
        std::atomic_ref(board->streamStatus).fetch_or(1);
        board->overflow = true;
        IsrDisableInterrupts(board, kStreamOverflow);
    }
    if ((status & kRecordCount) != 0) {
        std::atomic_ref(board->recordCountNote).store(true);
        board->recordCountSeen = 1;
        if (!Ulmo())
            std::atomic_ref(board->statusWord).fetch_or(2);
        // In stream mode the record count only raises bit 2, on which the deferred call ends the
        // transfer. Otherwise it stands for trigger and end together and asks for an end command
        // to the master. On Ulmo the exchange allows that only while running is still true: an end
        // in the same status has already cleared it above, so no end command is noted.
        if (board->streamMode) {
            std::atomic_ref(board->streamStatus).fetch_or(2);
        } else if (!Ulmo() || std::atomic_ref(board->running).exchange(false)) {
            FDO_DATA* master = MasterOf(board);
            board->endOnMaster = 1;
            board->triggerSeen = 1;
            board->endSeen = 1;
            IsrDisableInterrupts(master, kTrigger | kEnd);
        }
    }
    // Queued even if the mask left no bit of the status, since the words read were this board's.
    WdfInterruptQueueDpcForIsr(interrupt);
    return TRUE;
}

// Does the work that needs spin locks or the command port, which the service routine cannot do at
// its interrupt level. It acts on the copied notes, so a new interrupt may set fresh ones
// meanwhile.
void GenerationBInterruptDeferred(WDFINTERRUPT interrupt, WDFOBJECT) {
    FDO_DATA* board = fdoData(WdfInterruptGetDevice(interrupt));
    const Notes n = TakeNotes(interrupt, board);
    if (n.recordCount && !Ulmo()) {
        const ULONG records = CommandRead(board, kCommandRecordCount, 0) & kRecordCountMask;
        std::memcpy(board->block + kRecordCountOffset, &records, sizeof records);
        if (traits().boardEventOnRecordCount) {
            // The head can be this very board. Its lock is released before the steps below take
            // board->lock, because a spin lock cannot be taken twice by the same holder.
            FDO_DATA* head = board->head != nullptr ? board->head : board;
            WdfSpinLockAcquire(head->lock);
            if (head->boardEvent != nullptr)
                KeSetEvent(head->boardEvent, 0, FALSE);
            WdfSpinLockRelease(head->lock);
        }
    }
    // Sent before the starter's events are set at the bottom, so a process woken by them finds the
    // end command already issued.
    if (n.endOnMaster)
        CommandWrite(MasterOf(board), kCommandEnd, 0);

    if (board->streamMode && (n.streamStatus & 2) != 0) {
        UCHAR* output = nullptr;
        WdfSpinLockAcquire(board->lock);
        WDFREQUEST finished = EndTransferDone(board, &output);
        WdfSpinLockRelease(board->lock);
        if (finished != nullptr)
            CompleteTransfer(finished, output, kRecordCountReached, n.streamStatus);
    } else if (n.dmaDone) {
        if (std::atomic_ref(board->dmaSpeed).load()) {
            (void)Read(board, kChunkLow); // the engine's time for the DMA
            Write(board, kSpeedControl, 0);
        }
        ULONG bytes = 0;
        UCHAR* output = nullptr;
        WdfSpinLockAcquire(board->lock);
        // Decides under the lock whether the finished DMA belongs to a buffer transfer or a plain
        // read; the same value picks the matching completion after the lock is dropped.
        const bool transfer = board->transferRequest != nullptr;
        WDFREQUEST finished =
            transfer ? EndTransferDone(board, &output) : DmaReadDone(board, &bytes);
        WdfSpinLockRelease(board->lock);
        // Requests are completed outside the spin lock, as completion can run other code that
        // needs it. A null request means there was nothing to answer.
        if (finished != nullptr && transfer)
            CompleteTransfer(finished, output, (n.streamStatus & 2) != 0 ? kRecordCountReached : 1,
                             n.streamStatus);
        else if (finished != nullptr)
            CompleteRead(finished, bytes);
    }
    // Trigger and end noted by an earlier interrupt than a DMA done are not lost.
    if (n.trigger)
        SetStarterEvent(board, true);
    if (n.end)
        SetStarterEvent(board, false);
}

} // namespace qxk
