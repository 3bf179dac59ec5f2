// Transfers of the board's memory into a per-process buffer: programmed as contiguous DMA,
// pending until the interrupt's deferred call, an abort or the owner's cancellation ends
// them, and waited for with a time-out.
#include "boards/kernelspace/common/fdo_data.h"

#include <cstring>

namespace qxk {

namespace {

// The negative values are statuses for the caller, where 1 means success. This one serves both
// ways: TransferToBuffer gives it when a transfer is already pending, WaitTransfer when none is.
constexpr LONG kAlreadyPending = -12;
constexpr LONG kPastTheBuffer = -18;
constexpr LONG kTransferAborted = -800;
constexpr LONG kWaitTimedOut = -804;
constexpr ULONG kMaxChunk = 0x7F000;
constexpr ULONG kMaxChunks = 256;
constexpr ULONG kCommandEndTransfer = 0x710000;
constexpr ULONG kCommandEnd = 0x510000;
constexpr ULONG kPoolTag = 0x4E52415A; // "ZARN"

// Lays out 13 bytes: the status, the overflow flag and a zero word, then one more zero byte. They
// are built in a local array and copied bytewise, so the output pointer needs no alignment.
void WriteRecord(UCHAR* output, LONG status, ULONG overflowFlag) {
    std::memset(output, 0, 13);
    const ULONG words[3] = {static_cast<ULONG>(status), overflowFlag, 0};
    std::memcpy(output, words, sizeof words);
}

// Stops the engine and forgets the pending transfer: the spin lock held. Answers the request
// when it is the caller's to complete (marked and not being cancelled).
WDFREQUEST EndTransfer(FDO_DATA* board, UCHAR state) {
    WDFREQUEST request = board->transferRequest;
    if (request == nullptr)
        return nullptr;
    // The engine stops before the request is forgotten. CommandWrite takes the command lock inside
    // the board lock here, so no path may take the two in the opposite order.
    DmaStop(board);
    CommandWrite(board, kCommandEndTransfer, 0);
    DmaInterruptOff(board);
    board->transferRequest = nullptr;
    board->transferState = state;
    // Wakes a WaitTransfer, which then reads transferState to learn how the transfer ended; the
    // state therefore has to be written before the event is set.
    KeSetEvent(&board->transferDone, 0, FALSE);
    if (!board->transferMarked)
        return nullptr; // the handler that started it answers it
    // From a marked request's point of view exactly one side completes it. If the unmarking
    // succeeds, the caller of EndTransfer must; if cancellation got there first, TransferCancelled
    // does.
    if (WdfRequestUnmarkCancelable(request) == STATUS_CANCELLED)
        return nullptr; // the cancel routine answers it
    return request;
}

void TransferCancelled(WDFREQUEST request) {
    FDO_DATA* board = fdoData(WdfIoQueueGetDevice(WdfRequestGetIoQueue(request)));
    WdfSpinLockAcquire(board->lock);
    // The slot may already be empty, or hold a later request, when an abort or the deferred call
    // won the race. Then the engine is left alone and only this request is completed.
    if (board->transferRequest == request) {
        board->transferMarked = false; // it is this routine's now
        EndTransfer(board, 3);
    }
    WdfSpinLockRelease(board->lock);
    WdfRequestComplete(request, STATUS_CANCELLED);
}

// Contiguous chunks of the buffer's logical range, at most 256 of 0x7F000 bytes.
void ProgramContiguous(FDO_DATA* board, ULONGLONG logical, ULONG size) {
    // Rounds up. A size of 0x100000 gives 3 chunks: two of 0x7F000 bytes and a last one of 0x2000.
    // The size must be at least 1 and at most 256 chunks, which TransferToBuffer checks first; the
    // list below has room for no more.
    const ULONG chunks = size <= kMaxChunk ? 1 : (size + kMaxChunk - 1) / kMaxChunk;
    const size_t bytes = sizeof(SCATTER_GATHER_LIST) + kMaxChunks * sizeof(SCATTER_GATHER_ELEMENT);
    // Runs with the board's spin lock held, hence nonpaged pool. The list is only needed until
    // DmaProgram returns and is freed here.
    auto* list =
        static_cast<PSCATTER_GATHER_LIST>(ExAllocatePoolWithTag(NonPagedPool, bytes, kPoolTag));
    if (list == nullptr)
        return;
    list->NumberOfElements = chunks;
    for (ULONG i = 0; i < chunks; ++i) {
        list->Elements[i] = {};
        list->Elements[i].Address.QuadPart =
            static_cast<LONGLONG>(logical + ULONGLONG{i} * kMaxChunk);
        list->Elements[i].Length = i + 1 < chunks ? kMaxChunk : size - i * kMaxChunk;
    }
    DmaProgram(board, list);
    ExFreePoolWithTag(list, kPoolTag);
}

} // namespace

// The request itself succeeds whatever happened to the transfer; the outcome travels in the
// record's first word.
void CompleteTransfer(WDFREQUEST request, UCHAR* output, LONG status, ULONG overflowFlag) {
    WriteRecord(output, status, overflowFlag);
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, 20);
}

// Starts a transfer in three steps: reserve the slot under the lock, make the request cancelable
// without it, then take the lock again and start the engine if the reservation still stands. The
// input holds the buffer address in bytes 0 to 3 and the size in bytes 4 to 7. It must run in the
// buffer owner's process, since FindBufferRange looks only at that process's buffers.
void TransferToBuffer(FDO_DATA* board, WDFREQUEST request, const UCHAR* input, UCHAR* output) {
    ULONG address, size;
    std::memcpy(&address, input, 4);
    std::memcpy(&size, input + 4, 4);
    ULONGLONG logical = 0;
    LONG status = 1;
    WdfSpinLockAcquire(board->lock);
    if (board->transferRequest != nullptr)
        status = kAlreadyPending;
    else if (size == 0 || size > kMaxChunks * kMaxChunk)
        status = kPastTheBuffer; // more than one programming holds is refused, not cut
    else
        status = FindBufferRange(board, address, size, &logical);
    if (status == 1) {
        // Reserving the slot before the lock is dropped makes a second request fail with -12 while
        // this one is still being marked. Until transferMarked is set, whoever ends the transfer
        // leaves the answer to this function.
        board->transferRequest = request;
        board->transferMarked = false;
        board->transferState = 1;
        board->transferOutstanding = 1;
        board->transferOutput = output;
        // Clears a signal left by an earlier transfer, which would otherwise end the next wait at
        // once.
        KeClearEvent(&board->transferDone);
    }
    WdfSpinLockRelease(board->lock);
    if (status != 1) {
        CompleteTransfer(request, output, status, TransferFlag(board));
        return;
    }

    // From here the cancel routine can run at any moment, even before the lock is taken again; the
    // check below then finds the slot no longer holding this request.
    const NTSTATUS marked = WdfRequestMarkCancelableEx(request, TransferCancelled);
    WdfSpinLockAcquire(board->lock);
    if (!NT_SUCCESS(marked) || board->transferRequest != request) {
        // Cancelled before it started, or aborted meanwhile: answered here.
        const bool aborted = board->transferRequest != request;
        // Marking failed while the slot was still ours. The engine was never programmed, so only
        // the state is reset and a waiter woken.
        if (!aborted) {
            board->transferRequest = nullptr;
            board->transferState = 3;
            KeSetEvent(&board->transferDone, 0, FALSE);
        }
        WdfSpinLockRelease(board->lock);
        if (!NT_SUCCESS(marked))
            WdfRequestComplete(request, STATUS_CANCELLED);
        else if (WdfRequestUnmarkCancelable(request) != STATUS_CANCELLED)
            CompleteTransfer(request, output, AbortedTransferStatus(board), TransferFlag(board));
        return;
    }
    // Set under the same hold of the lock that starts the engine, so a running transfer is always
    // a marked one and its end has to unmark the request first.
    board->transferMarked = true;
    DmaStop(board);
    DmaInterruptOn(board);
    ProgramContiguous(board, logical, size);
    DmaStart(board);
    WdfSpinLockRelease(board->lock);
}

// Ends the transfer as finished (state 2) and hands back the request for completion. It does not
// take the board lock itself, so the caller must hold it. Null means there is nothing for the
// caller to complete, even if *output was set.
WDFREQUEST TransferDone(FDO_DATA* board, UCHAR** output) {
    if (board->transferRequest == nullptr || board->transferOutstanding == 0)
        return nullptr;
    --board->transferOutstanding;
    *output = board->transferOutput;
    WDFREQUEST request = board->transferRequest;
    const bool marked = board->transferMarked;
    board->transferRequest = nullptr;
    board->transferState = 2;
    DmaInterruptOff(board);
    KeSetEvent(&board->transferDone, 0, FALSE);
    if (!marked || WdfRequestUnmarkCancelable(request) == STATUS_CANCELLED)
        return nullptr;
    return request;
}

bool TransferPending(FDO_DATA* board) {
    WdfSpinLockAcquire(board->lock);
    const bool pending = board->transferRequest != nullptr;
    WdfSpinLockRelease(board->lock);
    return pending;
}

// Ends a pending transfer as aborted and tells whether there was one. It can return true without
// completing anything, when the starting handler or the cancel routine owns the answer.
bool AbortTransfer(FDO_DATA* board) {
    WdfSpinLockAcquire(board->lock);
    const bool pending = board->transferRequest != nullptr;
    // Read under the lock, because once it is released a new transfer may overwrite the field.
    UCHAR* output = board->transferOutput;
    WDFREQUEST request = EndTransfer(board, 3);
    WdfSpinLockRelease(board->lock);
    if (request != nullptr)
        CompleteTransfer(request, output, AbortedTransferStatus(board), TransferFlag(board));
    return pending;
}

void SetStreamMode(FDO_DATA* board, bool on) {
    ExAcquireFastMutex(&board->fastMutex);
    FDO_DATA* master = board->master != nullptr ? board->master : board;
    // Ends the command on the boards linked behind the master first and on the master last. Only
    // the given board's transfer is aborted.
    for (FDO_DATA* b = master->next; b != nullptr; b = b->next)
        CommandWrite(b, kCommandEnd, 0);
    CommandWrite(master, kCommandEnd, 0);
    AbortTransfer(board);
    WdfSpinLockAcquire(board->lock);
    // Switching on clears the overflow flag and the started mark; switching off leaves them
    // readable.
    if (on) {
        board->overflow = false;
        board->streamStarted = false;
    }
    board->streamMode = on;
    WdfSpinLockRelease(board->lock);
    ExReleaseFastMutex(&board->fastMutex);
}

LONG WaitTransfer(FDO_DATA* board, ULONG timeoutMs, ULONG* overflow) {
    ExAcquireFastMutex(&board->fastMutex);
    LONG status;
    if (!TransferPending(board)) {
        status = kAlreadyPending;
    } else {
        LARGE_INTEGER timeout;
        // A negative value is a relative time in units of 100 ns: 500 ms becomes -5,000,000. The
        // cast comes before the product, so large time-outs do not wrap in 32 bits.
        timeout.QuadPart = -static_cast<LONGLONG>(timeoutMs) * 10000;
        KeWaitForSingleObject(&board->transferDone, Executive, KernelMode, FALSE, &timeout);
        WdfSpinLockAcquire(board->lock);
        const UCHAR state = board->transferState;
        WdfSpinLockRelease(board->lock);
        // The state decides, not the result of the wait: 2 is finished, 3 is aborted, and a state
        // still at 1 means the time ran out. A transfer that ends just before the wait has already
        // set the event, so the wait returns at once.
        status = state == 2 ? 1 : state == 3 ? kTransferAborted : kWaitTimedOut;
    }
    *overflow = board->overflow ? 1 : 0;
    ExReleaseFastMutex(&board->fastMutex);
    return status;
}

} // namespace qxk
