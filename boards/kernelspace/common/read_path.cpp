// Read requests: by programmed I/O from the board's data FIFO (one FIFO register on PCI
// boards, four in turn on PCI Express boards) or by the board's DMA engine into the caller's
// pages, with the watchdog and the cancellation of a running DMA read.
#include "boards/kernelspace/common/fdo_data.h"

#include <cstring>

namespace qxk {

namespace {

constexpr LONG kTransferCancelled = -87;
constexpr LONG kTransferAborted = -83;
constexpr unsigned kPcieFifoRegisters = 4;
constexpr unsigned kGenerationBFifoRegisters = 8;

constexpr ULONG kCommandEndTransfer = 0x710000;
constexpr NTSTATUS STATUS_FRAGMENTED_READ = static_cast<NTSTATUS>(0xC0000007);
constexpr LONGLONG kWatchdogDue = WDF_REL_TIMEOUT_IN_MS(20000);

// Ends the running DMA read, the board's spin lock held: the engine stopped, the board told,
// the transaction gone. Answers its request when this call took it, null when the read had
// ended already.
WDFREQUEST EndDmaRead(FDO_DATA* board) {
    if (board->transaction == nullptr)
        return nullptr;
    DmaStop(board);
    CommandWrite(board, kCommandEndTransfer, 0);
    DmaInterruptOff(board);
    if (board->watchdog != nullptr)
        WdfTimerStop(board->watchdog, FALSE);
    if (board->executing != board->transaction)
        WdfObjectDelete(board->transaction); // else once Execute returns
    board->transaction = nullptr;
    WDFREQUEST request = board->readRequest;
    board->readRequest = nullptr;
    return request;
}

void CompleteUnlessCancelled(WDFREQUEST request, NTSTATUS status, size_t bytes) {
    if (request != nullptr && WdfRequestUnmarkCancelable(request) != STATUS_CANCELLED)
        WdfRequestCompleteWithInformation(request, status, bytes);
}

void ReadCancelled(WDFREQUEST request) {
    FDO_DATA* board = fdoData(WdfIoQueueGetDevice(WdfRequestGetIoQueue(request)));
    WdfSpinLockAcquire(board->lock);
    board->lastTransferStatus = kTransferCancelled;
    if (board->fifoRead == request) {
        board->fifoReadCancelled = true; // answered once the copy is over
        WdfSpinLockRelease(board->lock);
        return;
    }
    if (board->readRequest == request)
        EndDmaRead(board);
    WdfSpinLockRelease(board->lock);
    WdfRequestComplete(request, STATUS_CANCELLED);
}

} // namespace

// Ends a running DMA read early: it keeps success with the bytes it moved so far.
void AbortRead(FDO_DATA* board) {
    WdfSpinLockAcquire(board->lock);
    WDFREQUEST request = EndDmaRead(board);
    if (request != nullptr)
        board->lastTransferStatus = kTransferAborted;
    const ULONG bytes = board->bytesCompleted;
    WdfSpinLockRelease(board->lock);
    CompleteUnlessCancelled(request, STATUS_SUCCESS, bytes);
}

namespace {

// A DMA read that has not ended after 20 s gives up with what it moved.
void WatchdogExpired(FDO_DATA* board) {
    WdfSpinLockAcquire(board->lock);
    WDFREQUEST request = EndDmaRead(board);
    if (request != nullptr)
        board->lastTransferStatus = kTransferCancelled;
    const ULONG bytes = board->bytesCompleted;
    WdfSpinLockRelease(board->lock);
    CompleteUnlessCancelled(request, STATUS_UNSUCCESSFUL, bytes);
}

// One transfer of the framework: programmed, started and, without the interrupt path,
// polled until the engine is idle. The framework calls again for what is left.
BOOLEAN ProgramDma(WDFDMATRANSACTION transaction, WDFDEVICE device, WDFCONTEXT, WDF_DMA_DIRECTION,
                   PSCATTER_GATHER_LIST list) {
    FDO_DATA* board = fdoData(device);
    if (board->watchdog != nullptr)
        WdfTimerStart(board->watchdog, kWatchdogDue);
    if (board->bridgeKind == 2)
        DmaStop(board);
    if (board->keepDmaInterrupt)
        DmaInterruptOn(board);
    else
        DmaInterruptOff(board);
    const ULONG programmed = DmaProgram(board, list);
    if (board->keepDmaInterrupt) {
        // The deferred call reports it; it may call in here again with the spin lock held.
        // Its length is published under the interrupt's lock, which the service routine and
        // the deferred call take before they look at it; a done noted earlier and not yet
        // taken belongs to no DMA of this read and is dropped.
        PublishDma(board, programmed);
        DmaStart(board);
        return TRUE;
    }
    DmaStart(board);
    const bool idle = DmaWaitIdle(board);

    WdfSpinLockAcquire(board->lock);
    if (board->transaction != transaction) { // cancelled, aborted or timed out meanwhile
        WdfSpinLockRelease(board->lock);
        return TRUE;
    }
    if (!idle) {
        // The bytes of this DMA are not counted: the engine may not have moved them.
        board->lastTransferStatus = kTransferCancelled;
        WDFREQUEST request = EndDmaRead(board);
        const ULONG bytes = board->bytesCompleted;
        WdfSpinLockRelease(board->lock);
        CompleteUnlessCancelled(request, STATUS_IO_TIMEOUT, bytes);
        return TRUE;
    }
    board->currentDmaBytes = programmed;
    board->bytesCompleted += programmed;
    board->bytesTransferred += programmed;
    NTSTATUS status;
    if (!WdfDmaTransactionDmaCompletedWithLength(transaction, programmed, &status)) {
        WdfSpinLockRelease(board->lock);
        return TRUE;
    }
    WDFREQUEST request = board->readRequest;
    board->readRequest = nullptr;
    board->transaction = nullptr;
    DmaInterruptOff(board);
    if (board->watchdog != nullptr)
        WdfTimerStop(board->watchdog, FALSE);
    if (board->executing != transaction)
        WdfObjectDelete(transaction); // else once Execute returns
    const ULONG bytes = board->bytesCompleted;
    WdfSpinLockRelease(board->lock);
    CompleteUnlessCancelled(request, STATUS_SUCCESS, bytes);
    return TRUE;
}

void DmaRead(FDO_DATA* board, WDFREQUEST request) {
    WDFDMATRANSACTION transaction = nullptr;
    NTSTATUS status =
        WdfDmaTransactionCreate(board->dmaEnabler, WDF_NO_OBJECT_ATTRIBUTES, &transaction);
    if (NT_SUCCESS(status))
        status = WdfDmaTransactionInitializeUsingRequest(transaction, request, ProgramDma,
                                                         WdfDmaDirectionReadFromDevice);
    if (NT_SUCCESS(status)) {
        WdfSpinLockAcquire(board->lock);
        if (board->transaction != nullptr) {
            status = STATUS_INVALID_DEVICE_STATE; // one DMA read at a time
        } else {
            board->transaction = transaction;
            board->readRequest = request;
            board->executing = transaction;
            ForgetDma(board); // a done still on its way belongs to an earlier read
        }
        WdfSpinLockRelease(board->lock);
    }
    if (!NT_SUCCESS(status)) {
        if (transaction != nullptr)
            WdfObjectDelete(transaction);
        DmaInterruptOff(board);
        CompleteUnlessCancelled(request, status, 0);
        return;
    }
    status = WdfDmaTransactionExecute(transaction, board);
    WdfSpinLockAcquire(board->lock);
    // The read may have ended meanwhile, and the next read may have started since: the board's
    // state says which transaction runs, never whether this one did.
    if (board->executing == transaction)
        board->executing = nullptr;
    WDFREQUEST failed = nullptr;
    if (board->transaction != transaction)
        WdfObjectDelete(transaction);
    else if (!NT_SUCCESS(status))
        failed = EndDmaRead(board);
    WdfSpinLockRelease(board->lock);
    if (status == STATUS_WDF_TOO_FRAGMENTED)
        status = STATUS_FRAGMENTED_READ;
    CompleteUnlessCancelled(failed, status, 0);
}

// Full words first; a tail of 1 to 3 bytes takes the low bytes of one more read of the next
// register in turn.
bool FifoCopy(FDO_DATA* board, UCHAR* to, size_t length) {
    const unsigned registers = traits().generation == Generation::B ? kGenerationBFifoRegisters
                               : board->bridgeKind == 2             ? kPcieFifoRegisters
                                                                    : 1;
    volatile ULONG* fifo[kGenerationBFifoRegisters] = {};
    for (unsigned i = 0; i < registers; ++i) {
        fifo[i] = WindowRegister(board, board->boardWindow, board->fifoRegister + 4 * i);
        if (fifo[i] == nullptr)
            return false;
    }
    unsigned next = 0;
    size_t done = 0;
    for (; done + 4 <= length; done += 4) {
        const ULONG word = READ_REGISTER_ULONG(fifo[next]);
        std::memcpy(to + done, &word, 4);
        next = (next + 1) % registers;
    }
    if (done < length) {
        const ULONG word = READ_REGISTER_ULONG(fifo[next]);
        std::memcpy(to + done, &word, length - done);
    }
    return true;
}

} // namespace

void IoRead(WDFQUEUE queue, WDFREQUEST request, size_t length) {
    FDO_DATA* board = fdoData(WdfIoQueueGetDevice(queue));
    // Under the lock: a watchdog or cancellation of the read before may still be looking.
    WdfSpinLockAcquire(board->lock);
    board->lastTransferStatus = 1;
    board->bytesCompleted = 0;
    // One FIFO read at a time is told apart from the others (the board has one FIFO).
    const bool fifoTracked = !board->useDma && board->fifoRead == nullptr;
    if (fifoTracked) {
        board->fifoRead = request;
        board->fifoReadCancelled = false;
    }
    WdfSpinLockRelease(board->lock);
    if (board->useDma) {
        WdfRequestMarkCancelable(request, ReadCancelled);
        DmaRead(board, request);
        return;
    }
    // A FIFO copy cannot stop halfway through the request's memory: only a read told apart
    // is cancelable, and its cancellation waits for the copy.
    if (fifoTracked)
        WdfRequestMarkCancelable(request, ReadCancelled);
    PMDL mdl = nullptr;
    NTSTATUS status = WdfRequestRetrieveOutputWdmMdl(request, &mdl);
    if (NT_SUCCESS(status)) {
        auto* to = static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(mdl, HighPagePriority));
        if (to == nullptr)
            status = STATUS_INSUFFICIENT_RESOURCES;
        else if (!FifoCopy(board, to, length))
            status = STATUS_INVALID_DEVICE_STATE;
    }
    if (fifoTracked) {
        WdfSpinLockAcquire(board->lock);
        board->fifoRead = nullptr;
        const bool cancelled = board->fifoReadCancelled;
        WdfSpinLockRelease(board->lock);
        if (WdfRequestUnmarkCancelable(request) == STATUS_CANCELLED) {
            // The cancel routine ran during the copy and left the answer here; otherwise it
            // is still on its way and answers the request itself.
            if (cancelled)
                WdfRequestComplete(request, STATUS_CANCELLED);
            return;
        }
    }
    WdfRequestCompleteWithInformation(request, status, NT_SUCCESS(status) ? length : 0);
}

WDFREQUEST DmaReadDone(FDO_DATA* board, ULONG* bytes) {
    WDFDMATRANSACTION transaction = board->transaction;
    if (transaction == nullptr)
        return nullptr;
    board->bytesCompleted += board->currentDmaBytes;
    board->bytesTransferred += board->currentDmaBytes;
    NTSTATUS status;
    if (!WdfDmaTransactionDmaCompletedWithLength(transaction, board->currentDmaBytes, &status))
        return nullptr; // the framework programs the rest
    *bytes = board->bytesCompleted;
    return EndDmaRead(board);
}

void CompleteRead(WDFREQUEST request, ULONG bytes) {
    CompleteUnlessCancelled(request, STATUS_SUCCESS, bytes);
}

void WatchdogTimer(WDFTIMER timer) {
    WatchdogExpired(fdoData(WdfTimerGetParentObject(timer)));
}

} // namespace qxk
