// The device-control frame: buffer retrieval in two stages (or one merged handler, with the
// same rules), then the codes of the board table and the register windows.
#include "boards/kernelspace/common/fdo_data.h"
#include "boards/kernelspace/common/flash_handlers.h"

#include <atomic>
#include <cstring>

namespace qxk {

namespace {

constexpr NTSTATUS STATUS_ACCESS_VIOLATION = static_cast<NTSTATUS>(0xC0000005);

// A side whose length is zero stays null with length 0, so a handler must test the length it needs
// before it touches either pointer; the length checks are the only null checks here.
struct Buffers {
    UCHAR* output = nullptr;
    size_t outputLength = 0;
    UCHAR* input = nullptr;
    size_t inputLength = 0;
};

// Retrieves both buffers with `minimum` bytes each (0: the buffer's own full length); a
// zero-length buffer is not retrieved. On failure the request is completed.
bool RetrieveBuffers(WDFREQUEST request, size_t outputLength, size_t inputLength, size_t minimum,
                     Buffers& buffers) {
    // One status runs through both retrievals: when the output buffer fails, the input is not
    // tried, and the single completion at the end answers the request. After false the caller may
    // only return, because a second completion of the same request is an error in the framework.
    NTSTATUS status = STATUS_SUCCESS;
    PVOID buffer = nullptr;
    if (outputLength != 0) {
        // The framework fails the call when the buffer is shorter than the size asked for, and
        // otherwise reports the buffer's real length. With a minimum of 4, a 3-byte buffer is
        // refused here, while a 20-byte one comes back with length 20, which is what the handlers
        // check.
        status = WdfRequestRetrieveOutputBuffer(request, minimum != 0 ? minimum : outputLength,
                                                &buffer, &buffers.outputLength);
        buffers.output = static_cast<UCHAR*>(buffer);
    }
    if (NT_SUCCESS(status) && inputLength != 0) {
        status = WdfRequestRetrieveInputBuffer(request, minimum != 0 ? minimum : inputLength,
                                               &buffer, &buffers.inputLength);
        buffers.input = static_cast<UCHAR*>(buffer);
    }
    if (NT_SUCCESS(status))
        return true;
    WdfRequestCompleteWithInformation(request, status, 0);
    return false;
}

void Complete(WDFREQUEST request, NTSTATUS status, size_t information = 0) {
    WdfRequestCompleteWithInformation(request, status, information);
}

// The index counts 4-byte words, so index 2 reads bytes 8 to 11. The copy avoids any demand on the
// alignment of the buffer. There is no bounds check: callers must have compared the length first.
ULONG Field(const UCHAR* bytes, size_t index) {
    ULONG value;
    std::memcpy(&value, bytes + index * 4, sizeof value);
    return value;
}
void SetField(UCHAR* bytes, size_t index, ULONG value) {
    std::memcpy(bytes + index * 4, &value, sizeof value);
}

// Two calls share this code, told apart by the output length. Without an output buffer the changed
// flag is cleared; with exactly 8 bytes the answer is the count and the flag as 0 or 1. Reading
// does not clear the flag, so a caller keeps seeing 1 until somebody makes the empty call.
void GetBoardCount(WDFREQUEST request, const Buffers& b) {
    BoardTable& table = boardTable();
    if (b.outputLength == 0) {
        table.changed.store(0);
        Complete(request, STATUS_SUCCESS);
        return;
    }
    if (b.outputLength != 8) {
        Complete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    SetField(b.output, 0, table.count.load());
    SetField(b.output, 1, table.changed.load() != 0 ? 1 : 0);
    Complete(request, STATUS_SUCCESS, 8);
}

// Copies occupied slots into consecutive entries, skipping the gaps. With boards in slots 0 and 5
// and room for three entries, two entries are written and the information field covers just those
// two. A buffer smaller than one entry succeeds with 0 bytes.
void GetBoardList(WDFREQUEST request, const Buffers& b) {
    BoardTable& table = boardTable();
    size_t wanted = b.outputLength / sizeof(QXBOARDENTRY);
    // The count is read once, while the slots may change during the walk. It only lowers the
    // number wanted; the bound that protects the output is the room in the buffer, and a slot
    // emptied meanwhile is passed over as null.
    const ULONG count = table.count.load();
    if (wanted > count)
        wanted = count;
    size_t written = 0;
    for (ULONG i = 0; i < traits().boardSlots && written < wanted; ++i) {
        FDO_DATA* board = table.slots[i].load();
        if (board == nullptr)
            continue;
        // Starting from zeros matters for the name: the copy below leaves out its last byte, so
        // the name stays terminated even when the source fills the field.
        QXBOARDENTRY entry{};
        // A board is listed from the start of its set-up, which writes these two.
        entry.deviceId = std::atomic_ref(board->deviceId).load();
        entry.bridgeKind = std::atomic_ref(board->bridgeKind).load();
        entry.boardId = board->boardId;
        std::memcpy(entry.name, board->name, sizeof entry.name - 1);
        std::memcpy(b.output + written * sizeof entry, &entry, sizeof entry);
        ++written;
    }
    Complete(request, STATUS_SUCCESS, written * sizeof(QXBOARDENTRY));
}

// Serves both directions of all three windows. The input is {offset, value}, with the value needed
// for a write only, and the output is {result, value read}.
void RegisterAccess(FDO_DATA* board, WDFREQUEST request, const Buffers& b,
                    const RegisterWindow& window, bool write) {
    const size_t inputNeeded = write ? 8 : 4;
    if (b.inputLength < inputNeeded || b.outputLength < 8) {
        Complete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    // The offset comes straight from the caller. WindowRegister does the range check and answers
    // null for a missing window, an unmapped BAR or an offset past the end, so the pointer must
    // not be used before the test.
    volatile ULONG* reg = WindowRegister(board, window, Field(b.input, 0));
    if (reg == nullptr) {
        Complete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    if (write)
        WRITE_REGISTER_ULONG(reg, Field(b.input, 1));
    else
        SetField(b.output, 1, READ_REGISTER_ULONG(reg));
    // The result word is written after the input has been used. With buffered I/O both pointers
    // name the same memory, and writing it earlier would overwrite the offset.
    SetField(b.output, 0, static_cast<ULONG>(kQxSuccess));
    Complete(request, STATUS_SUCCESS, b.outputLength);
}

// The whole board-state block in or out. A length other than the driver's block size is
// refused rather than answered as a success that moved nothing.
void BoardState(FDO_DATA* board, WDFREQUEST request, const Buffers& b, bool set) {
    const ULONG size = traits().blockSize;
    // The length compared belongs to the side that carries the block: the input for a set, the
    // output for a get. The exact match is also what keeps both copies below inside the block and
    // the buffer.
    if (set ? b.inputLength != size : b.outputLength != size) {
        Complete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    if (set) {
        std::memcpy(board->block, b.input, size);
        Complete(request, STATUS_SUCCESS, b.outputLength);
        return;
    }
    std::memcpy(b.output, board->block, size);
    Complete(request, STATUS_SUCCESS, size);
}

// `length` bytes of configuration space into the output.
void ReadPciConfig(FDO_DATA* board, WDFREQUEST request, const Buffers& b) {
    if (b.inputLength < 8) {
        Complete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    // Offset and length are copied out before the output is filled, since with buffered I/O the
    // configuration bytes land on top of them.
    const ULONG offset = Field(b.input, 0);
    const ULONG length = Field(b.input, 1);
    if (length > b.outputLength) {
        Complete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    // A length of 0 succeeds without touching configuration space or the output pointer, which may
    // be null then. Otherwise anything short of the full length counts as a failure.
    if (length != 0 && ReadConfig(board, offset, b.output, length) != length) {
        Complete(request, STATUS_UNSUCCESSFUL); // the range leaves configuration space
        return;
    }
    Complete(request, STATUS_SUCCESS, b.outputLength);
}

// {offset, length, caller address}: the caller's bytes into configuration space. Raw
// configuration access is for processes allowed raw I/O only.
void WritePciConfig(FDO_DATA* board, WDFREQUEST request, const Buffers& b) {
    // The capability is tested before the input is looked at, so a caller without it gets the same
    // answer whatever it sent.
    if (!KsimCallerHasCapability(KSIM_CAP_SYS_RAWIO)) {
        Complete(request, STATUS_ACCESS_DENIED);
        return;
    }
    if (b.inputLength < 12) {
        Complete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    const ULONG offset = Field(b.input, 0);
    const ULONG length = Field(b.input, 1);
    // An empty write is answered before the address is probed, so the third word may hold anything
    // in that case.
    if (length == 0) {
        Complete(request, STATUS_SUCCESS);
        return;
    }
    // The data is not in the input buffer: word 2 is a 32-bit address that has a meaning only in
    // the process that sent the request. It is probed for the whole length before WriteConfig
    // reads from it.
    const void* bytes = KsimProbeUserAddress(Field(b.input, 2), length, FALSE);
    if (bytes == nullptr) {
        Complete(request, STATUS_ACCESS_VIOLATION); // nothing is written
        return;
    }
    const bool written = WriteConfig(board, offset, bytes, length) == length;
    Complete(request, written ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL);
}

void TransferStatus(FDO_DATA* board, WDFREQUEST request, const Buffers& b) {
    if (b.outputLength < 16) {
        Complete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    // Status and byte count are taken under one hold of the board's spin lock, so they belong
    // together as far as the code that changes them holds it too. The lock is released before the
    // request is completed.
    WdfSpinLockAcquire(board->lock);
    const LONG status = board->lastTransferStatus;
    const ULONGLONG bytes = board->bytesTransferred;
    WdfSpinLockRelease(board->lock);
    SetField(b.output, 0, static_cast<ULONG>(status));
    // The answer is a 16-byte record: the status at 0, a zero word at 4 and the 64-bit count at 8.
    SetField(b.output, 1, 0);
    std::memcpy(b.output + 8, &bytes, sizeof bytes);
    Complete(request, STATUS_SUCCESS, b.outputLength);
}

// Codes of the board stage.
bool BoardStage(FDO_DATA* board, WDFREQUEST request, const Buffers& b, ULONG code) {
    // True means that the request is completed or has been handed on, and the caller must not
    // touch it again. False means it is untouched and goes on to the common stage. This stage runs
    // only in drivers without merged dispatch, and the codes below the generation test exist only
    // in generation A.
    if (BoardHandlers(board, request, code, true, b.output, b.outputLength, b.input, b.inputLength))
        return true;
    if (FlashHandlers(board, request, code, b.output, b.outputLength, b.input, b.inputLength))
        return true;
    if (traits().generation != Generation::A)
        return false;
    switch (code) {
    case QX_IOCTL_ALLOCATE_BUFFER: {
        if (b.inputLength < 4 || b.outputLength < 8) {
            Complete(request, STATUS_INVALID_PARAMETER);
            return true;
        }
        ULONG answer[2];
        AllocateBuffer(board, Field(b.input, 0), answer);
        SetField(b.output, 0, answer[0]);
        SetField(b.output, 1, answer[1]);
        Complete(request, STATUS_SUCCESS, b.outputLength);
        return true;
    }
    case QX_IOCTL_FREE_BUFFER:
        if (b.inputLength != 4 || b.outputLength < 4) {
            Complete(request, STATUS_INVALID_PARAMETER);
            return true;
        }
        SetField(b.output, 0, static_cast<ULONG>(FreeBuffer(board, Field(b.input, 0))));
        Complete(request, STATUS_SUCCESS, b.outputLength);
        return true;
    case QX_IOCTL_TRANSFER_TO_BUFFER:
        // Both lengths must be exactly 20, because the output pointer goes along as the transfer's
        // 20-byte answer.
        if (b.inputLength != 20 || b.outputLength != 20) {
            Complete(request, STATUS_INVALID_PARAMETER);
            return true;
        }
        // The request now belongs to the transfer, which may end later by interrupt. That is why
        // no completion follows here, unlike in the neighbouring cases.
        TransferToBuffer(board, request, b.input, b.output);
        return true;
    case QX_IOCTL_SET_STREAM_MODE:
        if (b.inputLength < 4 || b.outputLength != b.inputLength) {
            Complete(request, STATUS_INVALID_PARAMETER);
            return true;
        }
        SetStreamMode(board, Field(b.input, 0) != 0);
        SetField(b.output, 0, static_cast<ULONG>(kQxSuccess));
        Complete(request, STATUS_SUCCESS, b.outputLength);
        return true;
    case QX_IOCTL_WAIT_TRANSFER: {
        if (b.inputLength < 16 || b.inputLength != b.outputLength) {
            Complete(request, STATUS_INVALID_PARAMETER);
            return true;
        }
        ULONG overflow = 0;
        // The timeout is read from the input before the output is cleared; with buffered I/O the
        // other order would always wait with 0. The 16-byte minimum covers the 13 bytes cleared
        // below.
        const LONG status = WaitTransfer(board, Field(b.input, 0), &overflow);
        std::memset(b.output, 0, 13);
        SetField(b.output, 0, static_cast<ULONG>(status));
        SetField(b.output, 1, overflow);
        Complete(request, STATUS_SUCCESS, b.outputLength);
        return true;
    }
    default:
        return false;
    }
}

// The last stop for a code: each path either completes the request or leaves that to the handler
// it calls, and a code nobody takes ends in STATUS_INVALID_DEVICE_REQUEST. With merged dispatch
// the board-stage and flash codes are tried here as well; otherwise BoardStage has already offered
// them.
void CommonStage(FDO_DATA* board, WDFREQUEST request, const Buffers& b, ULONG code) {
    if (BoardHandlers(board, request, code, traits().mergedDispatch, b.output, b.outputLength,
                      b.input, b.inputLength))
        return;
    if (traits().mergedDispatch &&
        FlashHandlers(board, request, code, b.output, b.outputLength, b.input, b.inputLength))
        return;
    // Codes that exist only in generation A leave the switch by break in generation B, and so are
    // answered like unknown codes.
    const bool generationA = traits().generation == Generation::A;
    switch (code) {
    case QX_IOCTL_GET_BOARD_COUNT:
        GetBoardCount(request, b);
        return;
    case QX_IOCTL_GET_BOARD_LIST:
        GetBoardList(request, b);
        return;
    case QX_IOCTL_WRITE_BRIDGE_REGISTER:
    case QX_IOCTL_READ_BRIDGE_REGISTER:
        RegisterAccess(board, request, b, board->bridgeWindow,
                       code == QX_IOCTL_WRITE_BRIDGE_REGISTER);
        return;
    case QX_IOCTL_WRITE_BOARD_REGISTER:
    case QX_IOCTL_READ_BOARD_REGISTER:
        RegisterAccess(board, request, b, board->boardWindow,
                       code == QX_IOCTL_WRITE_BOARD_REGISTER);
        return;
    case QX_IOCTL_WRITE_AUX_REGISTER:
    case QX_IOCTL_READ_AUX_REGISTER:
        if (!generationA)
            break;
        RegisterAccess(board, request, b, board->auxWindow, code == QX_IOCTL_WRITE_AUX_REGISTER);
        return;
    case QX_IOCTL_READ_PCI_CONFIG:
        ReadPciConfig(board, request, b);
        return;
    case QX_IOCTL_WRITE_PCI_CONFIG:
        WritePciConfig(board, request, b);
        return;
    case QX_IOCTL_REGISTER_EVENT:
        if (b.inputLength < 8 || b.outputLength < 4) {
            Complete(request, STATUS_INVALID_PARAMETER);
            return;
        }
        // The outcome of the registration travels in the first output word. The request itself
        // succeeds even when that word holds an error, so a caller has to look at both.
        SetField(b.output, 0,
                 static_cast<ULONG>(RegisterEvent(board, Field(b.input, 0), Field(b.input, 1))));
        Complete(request, STATUS_SUCCESS, b.outputLength);
        return;
    case QX_IOCTL_MAP_BOARD_STATE:
        if (b.outputLength < 4) {
            Complete(request, STATUS_INVALID_PARAMETER);
            return;
        }
        SetField(b.output, 0, MapBoardState(board));
        Complete(request, STATUS_SUCCESS, 4);
        return;
    case QX_IOCTL_ABORT:
        if (!generationA)
            break;
        // A pending buffer transfer takes precedence; only when there was none is a running read
        // ended. With neither, nothing happens and the request still succeeds.
        if (!AbortTransfer(board))
            AbortRead(board);
        Complete(request, STATUS_SUCCESS);
        return;
    case QX_IOCTL_GET_TRANSFER_STATUS:
        if (!generationA)
            break;
        TransferStatus(board, request, b);
        return;
    case QX_IOCTL_SET_BOARD_STATE:
    case QX_IOCTL_GET_BOARD_STATE:
        BoardState(board, request, b, code == QX_IOCTL_SET_BOARD_STATE);
        return;
    case QX_IOCTL_GET_LINK_INFO:
        if (b.outputLength < sizeof(QXLINKINFO)) {
            Complete(request, STATUS_INVALID_PARAMETER);
            return;
        }
        {
            // Read again into a record of this request: requests of several processes may ask
            // at once.
            QXLINKINFO link;
            // The return value is ignored on purpose of the record: a board without the capability
            // yields all zeros, which is a valid answer here.
            ScanPciExpress(board, link);
            std::memcpy(b.output, &link, sizeof link);
            Complete(request, STATUS_SUCCESS, sizeof link);
            return;
        }
    case QX_IOCTL_RESERVED_853:
        // With merged dispatch this code is accepted and does nothing; elsewhere it is refused
        // like an unknown one.
        if (!traits().mergedDispatch)
            break;
        Complete(request, STATUS_SUCCESS);
        return;
    default:
        break;
    }
    Complete(request, STATUS_INVALID_DEVICE_REQUEST);
}

} // namespace

// The bar index is tested before the array is read; a window marked with kMaxBars fails this test
// as long as barCount stays within the array.
volatile ULONG* WindowRegister(FDO_DATA* board, const RegisterWindow& window, ULONG offset) {
    if (window.bar >= board->barCount)
        return nullptr;
    const MappedBar& bar = board->bars[window.bar];
    // The sum is formed in 64 bits so that a large offset cannot wrap. A window at 0x100 and an
    // offset of 0xFFFFFFFC give 0x100000100, which is past the BAR; in 32 bits it would be 0x100
    // and pass. In a 0x1000-byte BAR with the window at 0, the last offset accepted is 0xFFC.
    const uint64_t end = uint64_t(window.offset) + offset + sizeof(ULONG);
    if (bar.address == nullptr || end > bar.length)
        return nullptr;
    return reinterpret_cast<volatile ULONG*>(static_cast<UCHAR*>(bar.address) + window.offset +
                                             offset);
}

void IoDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputLength, size_t inputLength,
                     ULONG code) {
    FDO_DATA* board = fdoData(WdfIoQueueGetDevice(queue));
    Buffers buffers;
    // The first retrieval asks for only 4 bytes on each side that is present. Merged drivers go on
    // with these buffers; the others use them for the board stage.
    if (!RetrieveBuffers(request, outputLength, inputLength, 4, buffers))
        return;
    if (!traits().mergedDispatch) {
        if (BoardStage(board, request, buffers, code))
            return;
        // The board stage left the request untouched, so the buffers can be retrieved again, this
        // time with their full lengths as the minimum. The reset makes sure that an absent side is
        // null again.
        buffers = {};
        if (!RetrieveBuffers(request, outputLength, inputLength, 0, buffers))
            return;
    }
    CommonStage(board, request, buffers, code);
}

} // namespace qxk
