// The codes of generation B beyond the common ones: per-process buffer transfers with their
// record-count and range answers, abort and transfer status, the Ulmo board's end code and
// the status word of the merged handler.
#include "boards/kernelspace/common/fdo_data.h"

#include <cstring>

namespace qxk {

namespace {

// Answers the generation B request codes in two groups, one tied to the board stage and one whose
// stage depends on whether dispatch is merged. A true result means the request has been taken,
// refused parameters included; false leaves it untouched for another handler. Driver results
// travel in the first output word under STATUS_SUCCESS, while STATUS_INVALID_PARAMETER is kept for
// wrong buffers. The stream status and the record-count note link the groups to the helpers at the
// end, which turn them into transfer answers and reset them.
constexpr ULONG kCommandEnd = 0x510000;
constexpr LONG kRecordCountReached = -805;
constexpr LONG kPastTheBuffer = -806;
constexpr LONG kTransferAborted = -800;
// This is 0x7F00000, or 133169152 bytes.
constexpr ULONG kMaxTransfer = 256 * 0x7F000;

// The index counts 32-bit words, not bytes, and no length is checked here, so callers must have
// tested the buffer size first.
ULONG Field(const UCHAR* bytes, size_t index) {
    ULONG value;
    std::memcpy(&value, bytes + index * 4, sizeof value);
    return value;
}
void SetField(UCHAR* bytes, size_t index, ULONG value) {
    std::memcpy(bytes + index * 4, &value, sizeof value);
}
void Complete(WDFREQUEST request, NTSTATUS status, size_t information = 0) {
    WdfRequestCompleteWithInformation(request, status, information);
}

bool GenerationB() {
    return traits().generation == Generation::B;
}

// 0x835: the record count reached and a range past the buffer are answered here; the rest,
// a pending transfer's -12 included, by the common transfer start.
void TransferToBufferB(FDO_DATA* board, WDFREQUEST request, const UCHAR* input, UCHAR* output) {
    const ULONG address = Field(input, 0);
    const ULONG size = Field(input, 1);
    LONG answer = kQxSuccess;
    WdfSpinLockAcquire(board->lock);
    // The checks apply only when no transfer is pending. Otherwise the answer stays kQxSuccess,
    // and the call falls through to the common start, which gives the pending answer.
    if (board->transferRequest == nullptr) {
        ULONGLONG logical = 0;
        // The record-count note is tested before the range, so once it is set even a bad range is
        // answered with -805 rather than -806.
        if (std::atomic_ref(board->recordCountNote).load())
            answer = kRecordCountReached;
        else if (size == 0 || size > kMaxTransfer)
            answer = kPastTheBuffer;
        else if (FindBufferRange(board, address, size, &logical) == -18)
            answer = kPastTheBuffer;
    }
    WdfSpinLockRelease(board->lock);
    // The request is completed after the spin lock is released, so completion work does not run
    // with the board lock held.
    if (answer != kQxSuccess) {
        CompleteTransfer(request, output, answer, TransferFlag(board));
        return;
    }
    TransferToBuffer(board, request, input, output);
}

void TransferStatus(FDO_DATA* board, WDFREQUEST request, UCHAR* output, size_t outputLength) {
    if (output == nullptr || outputLength < 16) {
        Complete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    // Status and byte count are copied under one lock hold, so they belong to the same moment.
    WdfSpinLockAcquire(board->lock);
    const LONG status = board->lastTransferStatus;
    const ULONGLONG bytes = board->bytesTransferred;
    WdfSpinLockRelease(board->lock);
    SetField(output, 0, static_cast<ULONG>(status));
    SetField(output, 1, 0);
    // The layout is status at byte 0, a zero word at 4 and the 64-bit count at 8, which is why at
    // least 16 bytes are required.
    std::memcpy(output + 8, &bytes, sizeof bytes);
    Complete(request, STATUS_SUCCESS, outputLength);
}

// Codes of the board stage (or of the merged handler).
bool BoardStageB(FDO_DATA* board, WDFREQUEST request, ULONG code, UCHAR* output,
                 size_t outputLength, const UCHAR* input, size_t inputLength) {
    switch (code) {
    case QX_IOCTL_ALLOCATE_BUFFER: {
        if (input == nullptr || inputLength < 4 || output == nullptr || outputLength < 8) {
            Complete(request, STATUS_INVALID_PARAMETER);
            return true;
        }
        ULONG answer[2];
        // The answer is built in a local array and copied out afterwards, so the input word is
        // read before any output is written, even if both share one buffer.
        AllocateBuffer(board, Field(input, 0), answer);
        SetField(output, 0, answer[0]);
        SetField(output, 1, answer[1]);
        Complete(request, STATUS_SUCCESS, outputLength);
        return true;
    }
    case QX_IOCTL_FREE_BUFFER:
        // The input must be exactly 4 bytes here, while the allocate code accepts a longer one.
        if (input == nullptr || inputLength != 4 || output == nullptr || outputLength < 4) {
            Complete(request, STATUS_INVALID_PARAMETER);
            return true;
        }
        SetField(output, 0, static_cast<ULONG>(FreeBuffer(board, Field(input, 0))));
        Complete(request, STATUS_SUCCESS, outputLength);
        return true;
    case QX_IOCTL_TRANSFER_TO_BUFFER:
        if (input == nullptr || inputLength != 20 || output == nullptr || outputLength != 20) {
            Complete(request, STATUS_INVALID_PARAMETER);
            return true;
        }
        // The request may stay pending after this call, so it must not be touched again; true only
        // says that it was taken.
        TransferToBufferB(board, request, input, output);
        return true;
    case QX_IOCTL_SET_STREAM_MODE:
        if (input == nullptr || inputLength < 4 || outputLength != inputLength) {
            Complete(request, STATUS_INVALID_PARAMETER);
            return true;
        }
        SetStreamMode(board, Field(input, 0) != 0);
        SetField(output, 0, static_cast<ULONG>(kQxSuccess));
        Complete(request, STATUS_SUCCESS, outputLength);
        return true;
    case QX_IOCTL_WAIT_TRANSFER: {
        if (input == nullptr || inputLength < 16 || inputLength != outputLength) {
            Complete(request, STATUS_INVALID_PARAMETER);
            return true;
        }
        ULONG overflow = 0;
        // The input word is read before the output is cleared. With buffered requests both can be
        // the same memory, and clearing first would lose the argument.
        const LONG status = WaitTransfer(board, Field(input, 0), &overflow);
        std::memset(output, 0, 13);
        SetField(output, 0, static_cast<ULONG>(status));
        // The second word comes from TransferFlag, so the caller gets the stream status bits and
        // not the overflow value filled in by the wait.
        SetField(output, 1, TransferFlag(board));
        Complete(request, STATUS_SUCCESS, outputLength);
        return true;
    }
    default:
        return false;
    }
}

bool CommonStageB(FDO_DATA* board, WDFREQUEST request, ULONG code, UCHAR* output,
                  size_t outputLength, const UCHAR* input, size_t inputLength) {
    const bool merged = traits().mergedDispatch;
    switch (code) {
    case QX_IOCTL_ABORT:
        // The transfer is tried first, and the read is aborted only if AbortTransfer returns
        // false. The request succeeds in either case.
        if (!AbortTransfer(board))
            AbortRead(board);
        Complete(request, STATUS_SUCCESS);
        return true;
    case QX_IOCTL_GET_TRANSFER_STATUS:
        TransferStatus(board, request, output, outputLength);
        return true;
    case QX_IOCTL_END_ACQUISITION:
        // On other families the code is passed back as not handled, before any parameter check, so
        // the request is still open for another handler.
        if (traits().family != Family::Ulmo)
            return false;
        if (input == nullptr || inputLength < 4 || output == nullptr || outputLength < 4) {
            Complete(request, STATUS_INVALID_PARAMETER);
            return true;
        }
        // The end command goes to the board before the running flag is cleared, so the flag does
        // not read false while the command is still unsent.
        CommandWrite(board, kCommandEnd, 0);
        std::atomic_ref(board->running).store(false);
        Complete(request, STATUS_SUCCESS, outputLength);
        return true;
    case QX_IOCTL_GET_STATUS_WORD:
        // The status word codes exist only with merged dispatch; otherwise they count as unknown
        // here.
        if (!merged)
            return false;
        if (output == nullptr || outputLength < 4) {
            Complete(request, STATUS_INVALID_PARAMETER);
            return true;
        }
        SetField(output, 0, std::atomic_ref(board->statusWord).load());
        Complete(request, STATUS_SUCCESS, outputLength);
        return true;
    case QX_IOCTL_SET_STATUS_WORD:
        if (!merged)
            return false;
        if (input == nullptr || inputLength < 4) {
            Complete(request, STATUS_INVALID_PARAMETER);
            return true;
        }
        std::atomic_ref(board->statusWord).store(Field(input, 0));
        Complete(request, STATUS_SUCCESS, outputLength);
        return true;
    default:
        return false;
    }
}

} // namespace

bool GenerationBHandlers(FDO_DATA* board, WDFREQUEST request, ULONG code, bool boardStage,
                         UCHAR* output, size_t outputLength, const UCHAR* input,
                         size_t inputLength) {
    if (!GenerationB())
        return false;
    // Board codes are tried first, and only a code they do not know goes on to the stage test
    // below.
    if (boardStage && BoardStageB(board, request, code, output, outputLength, input, inputLength))
        return true;
    // The common codes are served in exactly one stage: the board stage when dispatch is merged,
    // the other stage when it is not. This keeps a code from being handled in both.
    if (boardStage != traits().mergedDispatch)
        return false;
    return CommonStageB(board, request, code, output, outputLength, input, inputLength);
}

// Generation B returns the whole stream status word, so values above 1 are possible. Other boards
// return just 0 or 1 from the overflow field.
ULONG TransferFlag(FDO_DATA* board) {
    if (!GenerationB())
        return board->overflow ? 1 : 0;
    return std::atomic_ref(board->streamStatus).load();
}

LONG AbortedTransferStatus(FDO_DATA* board) {
    // Bit 1 of the stream status marks the record-count case: a status of 3 gives -805, while 1
    // gives the plain abort code -800.
    if (GenerationB() && (std::atomic_ref(board->streamStatus).load() & 2) != 0)
        return kRecordCountReached;
    return kTransferAborted;
}

void ClearRecordCountNote(FDO_DATA* board, bool streamStart) {
    // The interrupt lock keeps the interrupt routine from running between the two stores, so it
    // cannot see one cleared and the other not. Without an interrupt object the stores are made
    // directly.
    if (board->interrupt != nullptr)
        WdfInterruptAcquireLock(board->interrupt);
    std::atomic_ref(board->recordCountNote).store(false);
    // The stream status is reset only for a stream start. Otherwise its bits stay, and
    // TransferFlag and AbortedTransferStatus go on reporting them.
    if (streamStart)
        std::atomic_ref(board->streamStatus).store(0);
    if (board->interrupt != nullptr)
        WdfInterruptReleaseLock(board->interrupt);
}

} // namespace qxk
