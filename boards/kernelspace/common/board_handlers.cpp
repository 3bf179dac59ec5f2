// The board's own side: its command port, the configuration block, multi-board systems
// (one master, slaves linked behind the head) and the start of an acquisition.
#include "boards/kernelspace/common/fdo_data.h"

#include <cstring>

namespace qxk {

namespace {

constexpr ULONG kCommandStart = 0x310000;
constexpr ULONG kCommandAlternateStart = 0x1200000;
constexpr ULONG kCommandEnd = 0x510000;
constexpr ULONG kCommandStream = 0x4000000;
constexpr ULONG kCommandStreamAlternate = 0x4100000;
constexpr ULONG kCommandStartTrigger = 0x400000;   // generation B, mode 1
constexpr ULONG kCommandStartExternal = 0x1500000; // generation B, mode 2
constexpr ULONG kAlternateStartRegister = 16;
constexpr ULONG kAlternateStartValue = 0x600;
constexpr ULONG kControlRegister = 12;
constexpr ULONG kStartMaskBit = 0x80000000;
constexpr LONG kUnknownBoard = -6;
constexpr ULONG kIndicatorRegister = 30; // the acquisition indicator of the Quintal add-on
constexpr ULONG kIndicatorOn = 60;
constexpr LONG kAlreadyStreaming = -12;

// The index counts 4-byte words, not bytes. The copy avoids any alignment demand on the buffer;
// the length is not checked here, so callers must do that first.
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

// An offset for which the window yields no register reads as 0, and WriteBoard drops a write to
// it.
ULONG ReadBoard(FDO_DATA* board, ULONG offset) {
    volatile ULONG* reg = WindowRegister(board, board->boardWindow, offset);
    return reg != nullptr ? READ_REGISTER_ULONG(reg) : 0;
}
void WriteBoard(FDO_DATA* board, ULONG offset, ULONG value) {
    if (volatile ULONG* reg = WindowRegister(board, board->boardWindow, offset))
        WRITE_REGISTER_ULONG(reg, value);
}

// Scans only the slots this family uses, skips empty ones and returns the first board with the id,
// or null if there is none.
FDO_DATA* BoardById(ULONG id) {
    BoardTable& table = boardTable();
    for (ULONG i = 0; i < traits().boardSlots; ++i) {
        FDO_DATA* board = table.slots[i].load();
        if (board != nullptr && board->boardId == id)
            return board;
    }
    return nullptr;
}

// A board without a recorded head counts as its own head; MasterOf applies the same rule to the
// master.
FDO_DATA* HeadOf(FDO_DATA* board) {
    return board->head != nullptr ? board->head : board;
}
FDO_DATA* MasterOf(FDO_DATA* board) {
    return board->master != nullptr ? board->master : board;
}

// The chain from the head: the head itself, then its next boards.
void DissolveChain(FDO_DATA* head) {
    FDO_DATA* board = head;
    while (board != nullptr) {
        // The next board is read first because MakeLone clears the link.
        FDO_DATA* next = board->next;
        MakeLone(board);
        board = next;
    }
}

// Each entry takes 8 bytes: the board id, then a byte at offset 4 that is non-zero for a slave.
// Trailing bytes that fill no entry are ignored, so 20 bytes give two entries.
LONG BuildSystem(FDO_DATA* head, const UCHAR* input, size_t inputLength) {
    const size_t count = input != nullptr ? inputLength / 8 : 0;
    // The old system goes before the new list is looked at, so an empty list simply dissolves it
    // and a refused one does not bring it back.
    DissolveChain(head);
    if (count == 0)
        return kQxSuccess;
    // Every id is checked before any link is made, so a refused list leaves no half chain.
    bool valid = true;
    for (size_t i = 0; i < count && valid; ++i) {
        FDO_DATA* board = BoardById(Field(input, i * 2));
        // The head must not list itself and no id may come twice. Ids 5, 5 would make board 5 its
        // own next board, and every walk along the chain would then run forever.
        valid = board != nullptr && board != head;
        for (size_t j = 0; j < i && valid; ++j)
            valid = Field(input, j * 2) != Field(input, i * 2);
    }
    if (!valid) {
        for (size_t i = 0; i < count; ++i)
            if (FDO_DATA* board = BoardById(Field(input, i * 2)))
                MakeLone(board);
        head->next = nullptr;
        return kUnknownBoard;
    }
    // List order becomes chain order, and each board is appended behind the previous one. The head
    // itself is not in the list.
    FDO_DATA* previous = head;
    for (size_t i = 0; i < count; ++i) {
        FDO_DATA* board = BoardById(Field(input, i * 2));
        board->slave = input[i * 8 + 4] != 0;
        board->head = head;
        board->master = head;
        board->next = nullptr;
        previous->next = board;
        previous = board;
    }
    return kQxSuccess;
}

// The walk starts at the given board and follows its next links, so boards ahead of it in a chain
// keep their master. An unknown id changes nothing.
LONG SetMaster(FDO_DATA* board, ULONG id) {
    FDO_DATA* master = BoardById(id);
    if (master == nullptr)
        return kUnknownBoard;
    for (FDO_DATA* b = board; b != nullptr; b = b->next) {
        b->master = master;
        DisableInterrupts(b, 0xFFFFFFFF);
        EnableInterrupts(b, 0); // on a PCI board: the bridge's interrupt enables
    }
    return kQxSuccess;
}

// Word i goes to the i-th board behind the given one, which gets no value itself. The shorter side
// ends the loop: with three words and two boards the third word is dropped.
void SetSlaveValues(FDO_DATA* board, const UCHAR* input, size_t inputLength) {
    const size_t count = input != nullptr ? inputLength / 4 : 0;
    FDO_DATA* b = board->next;
    for (size_t i = 0; i < count && b != nullptr; ++i, b = b->next)
        b->slaveValue = Field(input, i);
}

// The configuration block into each board that takes it; the families with a reference-board
// selector keep its longer form.
NTSTATUS SetBoardConfig(FDO_DATA* board, const UCHAR* input, size_t inputLength) {
    const bool selector = traits().family == Family::Mirrow;
    if (input == nullptr || inputLength < kConfigBytes)
        return STATUS_INVALID_PARAMETER;
    if (selector && inputLength > kConfigBytesMax)
        return STATUS_INVALID_PARAMETER;
    // Without the selector, extra input bytes are ignored. With it, the whole input is copied,
    // which is why its length was checked against the maximum above.
    const size_t bytes = selector ? inputLength : kConfigBytes;
    const bool generationA = traits().generation == Generation::A;
    // Generation A and the Ulmo family pass the block on to every board behind this one; the
    // others configure this board alone.
    const bool chain = generationA || traits().family == Family::Ulmo;
    for (FDO_DATA* b = board; b != nullptr; b = chain ? b->next : nullptr) {
        if (generationA)
            DisableAllInterrupts(b);
        // Cleared first, so a shorter block leaves no tail of a longer earlier one.
        std::memset(b->config, 0, sizeof b->config);
        std::memcpy(b->config, input, bytes);
    }
    return STATUS_SUCCESS;
}

// Only the low byte of the variant decides, so 0x100 counts as 0 and takes the plain start. Any
// other low byte loads the alternate start register before the alternate command is sent.
LONG SendStart(FDO_DATA* board, ULONG variant) {
    if ((variant & 0xFF) == 0)
        return CommandWrite(board, kCommandStart, 0);
    (void)ReadBoard(board, kAlternateStartRegister);
    WriteBoard(board, kAlternateStartRegister, kAlternateStartValue);
    return CommandWrite(board, kCommandAlternateStart, 0);
}

// A 16-bit value inside the board's block, at byte 8 for generation A and byte 10 for B.
// StartStream adds one more interrupt enable when it is 1.
ULONG StreamVariant(FDO_DATA* board) {
    USHORT variant = 0;
    const ULONG offset = traits().generation == Generation::A ? 8 : 10;
    std::memcpy(&variant, board->block + offset, sizeof variant);
    return variant;
}

// One board's stream start, under its fast mutex.
LONG StartStream(FDO_DATA* board, bool alternate) {
    const bool generationB = traits().generation == Generation::B;
    ExAcquireFastMutex(&board->fastMutex);
    // Tested and set under the same mutex, so of two simultaneous starts only one gets through and
    // the other answers -12.
    if (board->streamStarted) {
        ExReleaseFastMutex(&board->fastMutex);
        return kAlreadyStreaming;
    }
    WdfSpinLockAcquire(board->lock);
    board->overflow = false;
    board->transferOutstanding = 0;
    WdfSpinLockRelease(board->lock);
    if (generationB)
        ClearRecordCountNote(board, true);
    // The control register is cleared and all interrupts are turned off before the stream's own
    // are enabled. The start command comes last, so the enables are in place when the stream
    // begins.
    WriteBoard(board, kControlRegister, 0);
    DisableAllInterrupts(board);
    (void)ReadBoard(board, generationB ? (traits().family == Family::Ulmo ? 126 : 468) : 96);
    DmaInterruptOn(board);
    const ULONG base = generationB ? 0x1400000 : 0x400000;
    // For generation A with variant 1 the mask is 0x400000 | 0x8000 = 0x408000.
    EnableInterrupts(board, StreamVariant(board) == 1 ? base | 0x8000 : base);
    const LONG status =
        CommandWrite(board, alternate ? kCommandStreamAlternate : kCommandStream, 0);
    // Set even when the command failed. StartStreams relies on this and includes the failing board
    // when it ends the streams, which clears the flag again.
    board->streamStarted = true;
    ExReleaseFastMutex(&board->fastMutex);
    return status;
}

// Ends the stream on the boards a failed stream start had already started.
void EndStreams(FDO_DATA* const* started, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The end command goes out before the flag is cleared, so a new StartStream on this board
        // is still refused until the command has returned.
        CommandWrite(started[i], kCommandEnd, 0);
        ExAcquireFastMutex(&started[i]->fastMutex);
        started[i]->streamStarted = false;
        ExReleaseFastMutex(&started[i]->fastMutex);
    }
}

// Stream start on each slave of the head's chain, then the head.
LONG StartStreams(FDO_DATA* head, bool alternate) {
    FDO_DATA* order[kMaxBoardSlots];
    size_t count = 0;
    // The bound keeps one place free in the array for the head, which is added after its slaves.
    for (FDO_DATA* b = head->next; b != nullptr && count + 1 < kMaxBoardSlots; b = b->next)
        order[count++] = b;
    order[count++] = head;
    for (size_t i = 0; i < count; ++i) {
        const LONG status = StartStream(order[i], alternate);
        if (status != kQxSuccess) {
            // A board that was already streaming was not started by this call and must keep
            // running, so only those before it are ended. If the second of three boards (i = 1)
            // answers -12, one board is ended; with any other error two are, the failing one
            // included.
            EndStreams(order, status == kAlreadyStreaming ? i : i + 1);
            return status;
        }
    }
    return kQxSuccess;
}

// The process is taken from the calling thread, so this has to run in the context of the process
// that asked for the start. Each board's lock is held only for its own store.
void RecordStarter(FDO_DATA* head) {
    PEPROCESS process = IoGetCurrentProcess();
    for (FDO_DATA* b = head; b != nullptr; b = b->next) {
        WdfSpinLockAcquire(b->lock);
        b->starter = process;
        WdfSpinLockRelease(b->lock);
    }
}

// The interrupt locks keep the interrupt routines out while the notes are cleared; a board without
// an interrupt object is cleared without one. The first lock is released before the second is
// taken, since master and head are the same board in a lone system and nesting would deadlock.
void ClearNotes(FDO_DATA* master, FDO_DATA* head) {
    if (master->interrupt != nullptr)
        WdfInterruptAcquireLock(master->interrupt);
    master->pendingFlags = 0;
    if (master->interrupt != nullptr)
        WdfInterruptReleaseLock(master->interrupt);
    if (head->interrupt != nullptr)
        WdfInterruptAcquireLock(head->interrupt);
    head->triggerSeen = 0;
    head->endSeen = 0;
    if (head->interrupt != nullptr)
        WdfInterruptReleaseLock(head->interrupt);
}

// Stops the whole system, then either starts streams on the chain or arms the master's interrupts
// and starts every board, the master last.
LONG StartGenerationA(FDO_DATA* board, ULONG mask, ULONG streamStart, ULONG variant) {
    if (traits().family == Family::Quintal)
        AddonWrite(board, kIndicatorRegister, kIndicatorOn);
    FDO_DATA* head = HeadOf(board);
    FDO_DATA* master = MasterOf(head);
    // Boards that follow another master are stopped first, and the master after them.
    for (FDO_DATA* b = head; b != nullptr; b = b->next)
        if (MasterOf(b) != b)
            CommandWrite(b, kCommandEnd, 0);
    CommandWrite(master, kCommandEnd, 0);
    RecordStarter(head);
    // Streaming needs both the board's stream mode and the caller's request; otherwise an ordinary
    // acquisition follows.
    if (head->streamMode && streamStart != 0)
        return StartStreams(head, false);
    DisableAllInterrupts(head);
    DisableInterrupts(master, 0xFFFFFFFF);
    // Only the master gets the caller's interrupts, with bit 31 added: a mask of 0x8200 becomes
    // 0x80008200.
    EnableInterrupts(master, mask | kStartMaskBit);
    // Notes of the previous acquisition have to be gone before any start command, or a later wait
    // could take an old event for a new one.
    ClearNotes(master, head);
    for (FDO_DATA* b = head; b != nullptr; b = b->next)
        b->cachedSegment = 0;
    // A failing board does not stop the others from being started. The first error wins over later
    // ones and over the master's success.
    LONG first = kQxSuccess;
    for (FDO_DATA* b = head; b != nullptr; b = b->next) {
        if (b == master)
            continue;
        const LONG status = SendStart(b, variant);
        if (status != kQxSuccess && first == kQxSuccess)
            first = status;
    }
    // The master starts after all the others, so they have had their start command by the time it
    // runs.
    const LONG status = SendStart(master, variant);
    return first != kQxSuccess ? first : status;
}

// An ordinary start touches this board only, unlike generation A, while the starter is recorded
// for the whole chain and a stream start covers it too.
LONG StartGenerationB(FDO_DATA* board, ULONG mask, ULONG mode) {
    CommandWrite(board, kCommandEnd, 0);
    std::atomic_ref(board->running).store(false);
    FDO_DATA* head = HeadOf(board);
    RecordStarter(head);
    // The mode is kept in the board's block at byte 64 for Ulmo and byte 28 otherwise. The mask is
    // stored at byte 24 except on Ulmo.
    const ULONG modeOffset = traits().family == Family::Ulmo ? 64 : 28;
    std::memcpy(board->block + modeOffset, &mode, sizeof mode);
    if (traits().family != Family::Ulmo)
        std::memcpy(board->block + 24, &mask, sizeof mask);
    std::atomic_ref(board->startMode).store(mode);
    // In stream mode, values from 100 start a stream and 101 picks the alternate command. Without
    // stream mode the same values fall through to the plain start at the end.
    if (head->streamMode && mode >= 100)
        return StartStreams(head, mode == 101);
    DisableAllInterrupts(board);
    DisableInterrupts(board, 0xFFFFFFFF);
    // Bit 31 is removed here, whereas generation A adds it.
    EnableInterrupts(board, mask & ~kStartMaskBit);
    ClearNotes(MasterOf(board), board);
    ClearRecordCountNote(board, false);
    board->cachedSegment = 0;
    if (mode == 1)
        return CommandWrite(board, kCommandStartTrigger, 0);
    if (mode == 2)
        return CommandWrite(board, kCommandStartExternal, 0);
    // Set before the command, so an acquisition that ends at once already finds it true. Modes 1
    // and 2 return earlier and leave it false.
    std::atomic_ref(board->running).store(true);
    return CommandWrite(board, kCommandStart, 0);
}

// 0x808, 0x809, 0x81C: {command, data[, time-out]}.
void CommandCode(FDO_DATA* board, WDFREQUEST request, ULONG code, UCHAR* output,
                 size_t outputLength, const UCHAR* input, size_t inputLength) {
    const bool readBack = code == QX_IOCTL_WRITE_COMMAND_READBACK;
    const bool read = code == QX_IOCTL_READ_COMMAND;
    // Two input words are required. The answer needs 8 bytes when a value comes back with the
    // status and 4 when only the status does.
    if (input == nullptr || inputLength < 8 || output == nullptr ||
        outputLength < (readBack || read ? 8u : 4u)) {
        Complete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    const ULONG command = Field(input, 0);
    const ULONG data = Field(input, 1);
    // The time-out word is optional; an input shorter than 12 bytes passes 0.
    const LONG timeout = inputLength >= 12 ? static_cast<LONG>(Field(input, 2)) : 0;
    if (read) {
        SetField(output, 0, static_cast<ULONG>(kQxSuccess));
        SetField(output, 1, CommandRead(board, command, data));
        Complete(request, STATUS_SUCCESS, outputLength);
        return;
    }
    ULONG answer = 0;
    const LONG status =
        CommandWriteTimed(board, command, data, timeout, readBack ? &answer : nullptr);
    // The command's own result travels in the first answer word while the request completes
    // successfully, so a caller has to check both.
    SetField(output, 0, static_cast<ULONG>(status));
    if (readBack)
        SetField(output, 1, answer);
    Complete(request, STATUS_SUCCESS, outputLength);
}

// 0x813, 0x814, 0x818, 0x819. The add-on's status goes into the answer's first word.
void AddonCode(FDO_DATA* board, WDFREQUEST request, ULONG code, UCHAR* output, size_t outputLength,
               const UCHAR* input, size_t inputLength) {
    const bool write =
        code == QX_IOCTL_WRITE_ADDON_REGISTER || code == QX_IOCTL_WRITE_ADDON_INDIRECT;
    // A write takes two words and answers one; a read takes one and answers two, the status and
    // then the value.
    if (input == nullptr || inputLength < (write ? 8u : 4u) || output == nullptr ||
        outputLength < (write ? 4u : 8u)) {
        Complete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    const ULONG first = Field(input, 0);
    LONG status = kQxSuccess;
    ULONG value = 0;
    switch (code) {
    case QX_IOCTL_WRITE_ADDON_REGISTER:
        status = AddonWrite(board, first & 0xFF, Field(input, 1));
        break;
    case QX_IOCTL_READ_ADDON_REGISTER:
        status = AddonRead(board, first & 0xFF, &value);
        break;
    // The first input word goes to register 17 and the value to 18, then register 16 is driven
    // through 10 and 0, with a 2 in between on Quintal. Each step runs only if the one before
    // succeeded, so the status is that of the first failure.
    case QX_IOCTL_WRITE_ADDON_INDIRECT: {
        const bool strobe = traits().family == Family::Quintal;
        status = AddonWrite(board, 17, first);
        if (status == kQxSuccess)
            status = AddonWrite(board, 18, Field(input, 1));
        if (status == kQxSuccess)
            status = AddonWrite(board, 16, 10);
        if (status == kQxSuccess && strobe)
            status = AddonWrite(board, 16, 2);
        if (status == kQxSuccess)
            status = AddonWrite(board, 16, 0);
        break;
    }
    // Indirect read, the only other code that gets here: register 17 selects the place, 6 in
    // register 16 comes before the value is read from 18, and 0 ends the sequence.
    default:
        status = AddonWrite(board, 17, first);
        if (status == kQxSuccess)
            status = AddonWrite(board, 16, 6);
        if (status == kQxSuccess)
            status = AddonRead(board, 18, &value);
        if (status == kQxSuccess)
            status = AddonWrite(board, 16, 0);
        break;
    }
    SetField(output, 0, static_cast<ULONG>(status));
    if (!write)
        SetField(output, 1, value);
    Complete(request, STATUS_SUCCESS, outputLength);
}

} // namespace

// Makes the board its own head and master. Clearing the link loses the rest of the chain, so a
// caller walking it must fetch the next board beforehand.
void MakeLone(FDO_DATA* board) {
    board->slave = false;
    board->head = board;
    board->master = board;
    board->next = nullptr;
}

// True means the request has been dealt with here and the caller must not complete it again; false
// leaves it open for another handler. The generation B handlers are asked first, then, in the
// board stage, the port and FPGA handlers.
bool BoardHandlers(FDO_DATA* board, WDFREQUEST request, ULONG code, bool boardStage, UCHAR* output,
                   size_t outputLength, const UCHAR* input, size_t inputLength) {
    const bool merged = traits().mergedDispatch;
    if (GenerationBHandlers(board, request, code, boardStage, output, outputLength, input,
                            inputLength))
        return true;
    if (boardStage &&
        PortAndFpgaHandlers(board, request, code, output, outputLength, input, inputLength))
        return true;
    if (boardStage) {
        switch (code) {
        case QX_IOCTL_START_ACQUISITION: {
            // All four words are required for both generations, although generation B uses only
            // the first two.
            if (input == nullptr || inputLength < 16) {
                Complete(request, STATUS_INVALID_PARAMETER);
                return true;
            }
            const LONG status =
                traits().generation == Generation::A
                    ? StartGenerationA(board, Field(input, 0), Field(input, 1), Field(input, 3))
                    : StartGenerationB(board, Field(input, 0), Field(input, 1));
            // The answer word is optional here; without an output buffer the start still runs and
            // its status is not reported.
            if (output != nullptr && outputLength >= 4)
                SetField(output, 0, static_cast<ULONG>(status));
            Complete(request, STATUS_SUCCESS, output != nullptr ? outputLength : 0);
            return true;
        }
        case QX_IOCTL_PREPARE_TRANSFER: {
            if (input == nullptr || output == nullptr || inputLength < kTransferSetupBytes ||
                outputLength < kTransferPositionBytes) {
                Complete(request, STATUS_INVALID_PARAMETER);
                return true;
            }
            const NTSTATUS status = PrepareTransferPosition(board, input, output);
            Complete(request, status, NT_SUCCESS(status) ? outputLength : 0);
            return true;
        }
        case QX_IOCTL_WRITE_ADDON_REGISTER:
        case QX_IOCTL_READ_ADDON_REGISTER:
            AddonCode(board, request, code, output, outputLength, input, inputLength);
            return true;
        case QX_IOCTL_WRITE_ADDON_INDIRECT:
        case QX_IOCTL_READ_ADDON_INDIRECT:
            if (merged)
                return false;
            AddonCode(board, request, code, output, outputLength, input, inputLength);
            return true;
        default:
            // With merged dispatch the remaining codes go on to the switch below in this same
            // stage. Other families reach that switch only when called outside the board stage.
            if (!merged)
                return false;
        }
    }
    switch (code) {
    case QX_IOCTL_WRITE_COMMAND:
    case QX_IOCTL_READ_COMMAND:
    case QX_IOCTL_WRITE_COMMAND_READBACK:
        CommandCode(board, request, code, output, outputLength, input, inputLength);
        return true;
    case QX_IOCTL_SET_BOARD_CONFIG:
        Complete(request, SetBoardConfig(board, input, inputLength));
        return true;
    case QX_IOCTL_BUILD_SYSTEM:
    case QX_IOCTL_SET_MASTER:
    case QX_IOCTL_SET_SLAVE_VALUES: {
        // Merged families have no multi-board codes, so these stay unhandled for them.
        if (merged)
            return false;
        // Only the master code needs input. The other two treat a missing buffer as an empty list,
        // which dissolves the system or sets no values.
        if (output == nullptr || outputLength < 4 ||
            (code == QX_IOCTL_SET_MASTER && (input == nullptr || inputLength < 4))) {
            Complete(request, STATUS_INVALID_PARAMETER);
            return true;
        }
        LONG status = kQxSuccess;
        if (code == QX_IOCTL_BUILD_SYSTEM)
            status = BuildSystem(board, input, inputLength);
        else if (code == QX_IOCTL_SET_MASTER)
            status = SetMaster(board, Field(input, 0));
        else
            SetSlaveValues(board, input, inputLength);
        SetField(output, 0, static_cast<ULONG>(status));
        Complete(request, STATUS_SUCCESS, outputLength);
        return true;
    }
    default:
        return false;
    }
}

} // namespace qxk
