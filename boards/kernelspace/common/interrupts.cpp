// The board's interrupt: the service routine reads the queued status words of the sources
// the mask enables and notes what happened; the deferred call completes DMA and signals the
// user events of the process that started the acquisition.
#include "boards/kernelspace/common/fdo_data.h"

#include <cstring>

namespace qxk {

namespace {

constexpr ULONG kStatusSnapshot = 32;
constexpr ULONG kStatusCount = 36;
constexpr ULONG kBridgeInterruptControl = 0x68;
constexpr ULONG kBridgeDmaActive = 1u << 21;
constexpr ULONG kBridgeDmaCommand = 0xA8;
constexpr ULONG kDmaClearInterrupt = 0x8;

constexpr ULONG kRecordCountReady = 0x1;
constexpr ULONG kEndOfAcquisition = 0x200;
constexpr ULONG kDmaDone = 0x800;
constexpr ULONG kTrigger = 0x8000;
constexpr ULONG kStreamOverflow = 0x400000;
constexpr ULONG kEndAlternate = 0x800000;
constexpr ULONG kAlternateEndMode = 0x400; // in the board configuration word

constexpr ULONG kCommandRecordCount = 0x200013;
constexpr ULONG kCommandEnd = 0x510000;
constexpr ULONG kRecordCountMask = 0x1FFFFFF;

ULONG Read(FDO_DATA* board, const RegisterWindow& window, ULONG offset) {
    volatile ULONG* reg = WindowRegister(board, window, offset);
    return reg != nullptr ? READ_REGISTER_ULONG(reg) : 0;
}
void Write(FDO_DATA* board, const RegisterWindow& window, ULONG offset, ULONG value) {
    if (volatile ULONG* reg = WindowRegister(board, window, offset))
        WRITE_REGISTER_ULONG(reg, value);
}

// An entry may have registered just one of the two events, hence the null check for each. Entries
// of processes other than the starter get no signal.
void SetEntryEvent(FDO_DATA* board, bool trigger) {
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

} // namespace

BOOLEAN InterruptService(WDFINTERRUPT interrupt, ULONG) {
    FDO_DATA* board = fdoData(WdfInterruptGetDevice(interrupt));
    // Bridge kind 1 reports its DMA through the bridge, so the status bit for DMA done is
    // consulted only on the other kind.
    const bool pci = board->bridgeKind == 1;
    (void)Read(board, board->boardWindow, kStatusSnapshot);
    const ULONG count = Read(board, board->boardWindow, kStatusCount);
    const ULONG words = (count & 0x80) != 0 ? 64 : (count & 0x3F);
    // The short circuit keeps the bridge's interrupt register unread on boards that are not of
    // kind 1. With no active DMA and no queued word the interrupt is declined, which a shared line
    // needs.
    const bool dma =
        pci && (Read(board, board->bridgeWindow, kBridgeInterruptControl) & kBridgeDmaActive) != 0;
    if (!dma && words == 0)
        return FALSE;
    if (dma) {
        // Read, then written back with the clear bit added, so the other command bits keep their
        // values: 0x1 becomes 0x9. Without the clear the bridge would go on asserting its
        // interrupt.
        Write(board, board->bridgeWindow, kBridgeDmaCommand,
              Read(board, board->bridgeWindow, kBridgeDmaCommand) | kDmaClearInterrupt);
        // The bridge's DMA done is handled alone. The counted status words are not read here and
        // stay queued for another interrupt.
        board->dmaDoneSeen = 1;
        WdfInterruptQueueDpcForIsr(interrupt);
        return TRUE;
    }
    ULONG status = 0;
    for (ULONG i = 0; i < words; ++i)
        status |= Read(board, board->boardWindow, board->interruptStatusRegister);
    (void)Read(board, board->boardWindow, kStatusCount);
    // Sources the board has not enabled are dropped here, so a stale bit in a queued word sets no
    // note.
    status &= board->interruptMask;

    const bool dmaDone = !pci && (status & kDmaDone) != 0;
    if (dmaDone)
        board->dmaDoneSeen = 1;
    // Handled whether or not a DMA done came along, unlike trigger and end below. The flag goes to
    // the master, whose trigger and end sources are turned off as well, because the deferred call
    // will end the acquisition itself.
    if ((status & kRecordCountReady) != 0) {
        FDO_DATA* master = board->master != nullptr ? board->master : board;
        master->pendingFlags |= 1;
        IsrDisableInterrupts(board, kRecordCountReady);
        IsrDisableInterrupts(master, kTrigger | kEndOfAcquisition);
    }
    if (!dmaDone && (status & kTrigger) != 0) {
        IsrDisableInterrupts(board, kTrigger);
        board->triggerSeen = 1;
    }
    if (!dmaDone) {
        // The configuration word picks which bit means the end. With 0x400 set, 0x800000 counts
        // and 0x200 is ignored; with it clear, the reverse. The ordinary end also turns the
        // trigger source off.
        ULONG configurationWord;
        std::memcpy(&configurationWord, board->config + 140, sizeof configurationWord);
        if ((configurationWord & kAlternateEndMode) != 0 && (status & kEndAlternate) != 0) {
            IsrDisableInterrupts(board, kEndAlternate);
            board->endSeen = 1;
        } else if ((configurationWord & kAlternateEndMode) == 0 &&
                   (status & kEndOfAcquisition) != 0) {
            IsrDisableInterrupts(board, kEndOfAcquisition | kTrigger);
            board->endSeen = 1;
        }
    }
    if (board->streamMode) {
        if (dmaDone)
            Write(board, board->bridgeWindow, 0, 1); // stop the chunk engine
        if ((status & kStreamOverflow) != 0) {
            IsrDisableInterrupts(board, kStreamOverflow);
            board->overflow = true;
        }
    }
    WdfInterruptQueueDpcForIsr(interrupt);
    return TRUE;
}

// Notes are taken under the interrupt lock, commands and completions follow without it. When a DMA
// done is among the notes, trigger and end stay set for a later deferred call.
void InterruptDeferred(WDFINTERRUPT interrupt, WDFOBJECT) {
    FDO_DATA* board = fdoData(WdfInterruptGetDevice(interrupt));
    WdfInterruptAcquireLock(interrupt);
    const bool recordCount = (board->pendingFlags & 1) != 0;
    const bool dmaDone = board->dmaDoneSeen != 0;
    board->dmaDoneSeen = 0;
    // A done completes the DMA published before it, once; the epoch tells, under the spin
    // lock, whether a read or transfer has taken the engine since.
    const bool published = dmaDone && board->dmaPublished;
    if (published)
        board->dmaPublished = false;
    // Copied under the same lock as the published flag, so both describe one moment.
    const ULONG epoch = board->dmaEpoch;
    const bool trigger = !dmaDone && board->triggerSeen != 0;
    const bool end = !dmaDone && board->endSeen != 0;
    if (trigger)
        board->triggerSeen = 0;
    if (end)
        board->endSeen = 0;
    // With a DMA done the flag is kept, because the call returns before the board event is set; a
    // later call finds the flag and sets the event.
    if (!dmaDone && recordCount)
        board->pendingFlags &= ~1u;
    WdfInterruptReleaseLock(interrupt);

    if (recordCount) {
        FDO_DATA* master = board->master != nullptr ? board->master : board;
        const ULONG records = CommandRead(master, kCommandRecordCount, 0) & kRecordCountMask;
        if (traits().recordCountOffset != kNoField)
            std::memcpy(board->block + traits().recordCountOffset, &records, sizeof records);
        // The boards linked behind the master are ended first, the master last.
        for (FDO_DATA* b = master->next; b != nullptr; b = b->next)
            CommandWrite(b, kCommandEnd, 0);
        CommandWrite(master, kCommandEnd, 0);
    }
    if (dmaDone) {
        ULONG bytes = 0;
        UCHAR* output = nullptr;
        WdfSpinLockAcquire(board->lock);
        // Stays false for a done without a published DMA; then neither completion routine is
        // called and a waiting request is left alone.
        bool current = false;
        if (published) {
            // Spin lock first, interrupt lock inside it: the interrupt lock raises the level above
            // the one at which a spin lock may be taken, so the order cannot be turned round. If
            // the epoch was 7 when the notes were taken and is 8 now, the engine has a new owner
            // and this done must not complete its request.
            WdfInterruptAcquireLock(interrupt);
            current = board->dmaEpoch == epoch;
            WdfInterruptReleaseLock(interrupt);
        }
        const bool transfer = board->transferRequest != nullptr;
        WDFREQUEST finished = nullptr;
        if (current)
            finished = transfer ? TransferDone(board, &output) : DmaReadDone(board, &bytes);
        WdfSpinLockRelease(board->lock);
        // Completed after the lock is released, since completion may run code that takes it. The
        // transfer's record gets status 1 and the overflow note.
        if (finished != nullptr && transfer)
            CompleteTransfer(finished, output, 1, board->overflow);
        else if (finished != nullptr)
            CompleteRead(finished, bytes);
        // The events below are left to a later deferred call, for which their notes were kept.
        return;
    }
    if (recordCount) {
        FDO_DATA* head = board->head != nullptr ? board->head : board;
        WdfSpinLockAcquire(head->lock);
        if (head->boardEvent != nullptr)
            KeSetEvent(head->boardEvent, 0, FALSE);
        WdfSpinLockRelease(head->lock);
    }
    if (trigger)
        SetEntryEvent(board, true);
    if (end) {
        // The waiting process is signalled before the indicator is switched off, so the add-on
        // write does not delay it.
        SetEntryEvent(board, false);
        if (traits().family == Family::Quintal)
            AddonWrite(board, 30, 0); // the acquisition indicator off
    }
}

} // namespace qxk
