// Generation-B flash: two 16-bit Intel-style devices side by side as one 32-bit flash,
// reached through the register port at board offset 196. Every command goes to both devices
// (repeated in both halves of the word).
#include "boards/kernelspace/common/flash_handlers.h"

#include <cstring>

namespace qxk {

namespace {

// Runs erase, program and read on the paired flash in three layers: polled accesses to one port
// word, single 32-bit flash cycles built from them, and command sequences built from those cycles.
// A cycle puts the word address into port registers 0 and 1, moves data through 4 and 5, and is
// started through register 6, which also shows ready and done. These registers are shared and no
// lock is taken here, so cycles must run one at a time. Inner functions count in 32-bit words,
// while the range program and range read take byte addresses.
constexpr ULONG kPort = 196;
constexpr ULONG kPortReady = 0x10000, kPortWrite = 0x10, kPortRead = 0x20, kPortReset = 0x400000;
constexpr unsigned kPortPolls = 21;
constexpr ULONG kRegisterControl = 6, kStatusReady = 0x2, kStatusDone = 0x4;
constexpr unsigned kCyclePolls = 0x10000;
constexpr unsigned kEraseReads = 1000000;
constexpr ULONG kBlockWords = 0x20000;
constexpr ULONG kBlockBytes = 0x80000;
constexpr ULONG kBufferBytes = 2048;
constexpr ULONG kBothReady = 0x00800080;
constexpr ULONG kCheckBlock = 0x1000000;

// Both(0x70) gives 0x00700070. A command must fit in 16 bits, or its upper bits would mix into the
// other device's half.
constexpr ULONG Both(ULONG command) {
    return command << 16 | command;
}

// An unmapped register reads as 0, which has neither the port's ready bit nor a status bit, so the
// flash cycles end in a timeout code.
ULONG Port(FDO_DATA* board) {
    volatile ULONG* reg = WindowRegister(board, board->boardWindow, kPort);
    return reg != nullptr ? READ_REGISTER_ULONG(reg) : 0;
}
void SetPort(FDO_DATA* board, ULONG value) {
    if (volatile ULONG* reg = WindowRegister(board, board->boardWindow, kPort))
        WRITE_REGISTER_ULONG(reg, value);
}
// Returns the last word read even when all 21 polls pass without the ready bit, so the result
// alone does not prove that the port was ready.
ULONG WaitPort(FDO_DATA* board) {
    ULONG value = 0;
    for (unsigned i = 0; i < kPortPolls; ++i)
        if ((value = Port(board)) & kPortReady)
            break;
    return value;
}
void ResetPort(FDO_DATA* board) {
    SetPort(board, kPortReset);
    SetPort(board, 0);
}
ULONG Status(FDO_DATA* board) {
    return FlashPortRead(board, kRegisterControl) & 0xFFFF;
}
void Control(FDO_DATA* board, ULONG value) {
    FlashPortWrite(board, kRegisterControl, value);
}
void Address(FDO_DATA* board, ULONG word) {
    FlashPortWrite(board, 0, word & 0xFFFF);
    FlashPortWrite(board, 1, word >> 16);
}

// Ready within the poll budget `left` (shared by the waits of one cycle); control 0 is
// written whenever done shows when `clearDone`.
bool WaitReady(FDO_DATA* board, unsigned& left, bool clearDone) {
    // Each status read is taken from the caller's budget, so two waits sharing one counter make at
    // most 0x10000 reads together.
    while (left > 0) {
        --left;
        const ULONG status = Status(board);
        if (status & kStatusReady)
            return true;
        if (clearDone && (status & kStatusDone))
            Control(board, 0);
    }
    return false;
}
bool WaitDone(FDO_DATA* board, ULONG control) {
    for (unsigned i = 0; i < kCyclePolls; ++i) {
        const ULONG status = Status(board);
        if (status & kStatusDone)
            return true;
        // Ready without done means the started cycle is not showing as finished, so the start code
        // is written again and polling goes on.
        if (status & kStatusReady)
            Control(board, control);
    }
    return false;
}

// Copied with memcpy because the caller's bytes need not be aligned for a ULONG.
ULONG WordOf(const UCHAR* bytes) {
    ULONG value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

LONG UnlockAndErase(FDO_DATA* board, ULONG block) {
    ULONG ignored = 0;
    // Status mode comes first, then the unlock pair 0x60, 0xD0 and the erase pair 0x20, 0xD0. Each
    // step runs only if the one before succeeded, so a failed unlock cycle never leads to an erase
    // command. The values read in between are dropped; only a failed cycle matters.
    LONG status = FlashWordWrite(board, block, Both(0x70));
    if (status == kQxSuccess)
        status = FlashWordRead(board, block, &ignored);
    if (status == kQxSuccess)
        status = FlashWordWrite(board, block, Both(0x60));
    if (status == kQxSuccess)
        status = FlashWordWrite(board, block, Both(0xD0));
    if (status == kQxSuccess)
        status = FlashWordRead(board, block + 2, &ignored);
    if (status == kQxSuccess)
        status = FlashWordWrite(board, block, Both(0x20));
    if (status == kQxSuccess)
        status = FlashWordWrite(board, block, Both(0xD0));
    if (status != kQxSuccess)
        return status;
    unsigned i = 0;
    for (; i < kEraseReads; ++i) {
        ULONG value = 0;
        if ((status = FlashWordRead(board, block, &value)) != kQxSuccess)
            return status;
        // Each device reports ready in bit 7 of its own half, so 0x00000080 means one is still
        // erasing. Other status bits are masked out here.
        if ((value & kBothReady) == kBothReady)
            break;
    }
    // Command 0xFF returns both devices to array reads, after a timeout too. The timeout code then
    // takes precedence over the result of this write.
    status = FlashWordWrite(board, block, Both(0xFF));
    if (i == kEraseReads)
        return kFlashEraseTimeout;
    return status;
}

LONG BufferedProgram(FDO_DATA* board, ULONG first, const UCHAR* data, ULONG bytes) {
    if (bytes > kBufferBytes)
        return kFlashBadLength;
    // One buffer must stay inside one block. For example, first 0x1FF00 is byte 0x7FC00, and 2048
    // bytes from there end at 0x803FF, in the next block, so the call is refused.
    if (bytes != 0 && (first * 4) / kBlockBytes != (first * 4 + bytes - 1) / kBlockBytes)
        return kFlashBeyondSector;
    // The devices take the count less one, in their own 16-bit units. A full 2048 bytes is 512
    // words, so each half gets 511 and the word written is 0x01FF01FF.
    const ULONG count = bytes / 4 - 1;
    LONG status = FlashWordWrite(board, first, Both(0xE9));
    if (status == kQxSuccess)
        status = FlashWordWrite(board, first, (count & 0xFFFF) | count << 16);
    for (ULONG i = 0; i < bytes / 4 && status == kQxSuccess; ++i)
        status = FlashWordWrite(board, first + i, WordOf(data + 4 * i));
    if (status == kQxSuccess)
        status = FlashWordWrite(board, first, Both(0xD0));
    if (status != kQxSuccess)
        return status;
    for (unsigned i = 0; i < kCyclePolls; ++i) {
        ULONG value = 0;
        if ((status = FlashWordRead(board, first, &value)) != kQxSuccess)
            return status;
        // The whole word must match, unlike in the erase wait. An extra status bit in either half
        // keeps the loop going until it ends as a write timeout.
        if (value == kBothReady)
            return kQxSuccess;
    }
    return kFlashWriteTimeout;
}

} // namespace

void FlashPortWrite(FDO_DATA* board, ULONG reg, ULONG value) {
    (void)WaitPort(board);
    // The upper half carries the register and direction, the lower half the data: register 4 with
    // value 0x1234 goes out as 0x00141234.
    SetPort(board, ((reg & 0xF) | kPortWrite) << 16 | (value & 0xFFFF));
    (void)WaitPort(board);
}

ULONG FlashPortRead(FDO_DATA* board, ULONG reg) {
    (void)WaitPort(board);
    // Reading register 6 sends 0x00260000. The second wait gives the port time to answer, and its
    // word still holds the ready bit, so callers mask it to 16 bits.
    SetPort(board, ((reg & 0xF) | kPortRead) << 16);
    return WaitPort(board);
}

LONG FlashWordRead(FDO_DATA* board, ULONG word, ULONG* value) {
    // Clears a start code that an earlier cycle may have left behind, since a cycle that times out
    // returns without writing control 0.
    if ((Status(board) & kStatusReady) == 0)
        Control(board, 0);
    Address(board, word);
    unsigned left = kCyclePolls;
    if (!WaitReady(board, left, false))
        return kFlashReadTimeout;
    Control(board, 1);
    if (!WaitDone(board, 1))
        return kFlashReadTimeout;
    *value = (FlashPortRead(board, 4) & 0xFFFF) | (FlashPortRead(board, 5) & 0xFFFF) << 16;
    Control(board, 0);
    return kQxSuccess;
}

LONG FlashWordWrite(FDO_DATA* board, ULONG word, ULONG value) {
    Address(board, word);
    unsigned left = kCyclePolls;
    if (!WaitReady(board, left, true))
        return kFlashWriteTimeout;
    // Data goes in only once the interface is ready, and ready is awaited again before control 2
    // starts the write. Both waits draw on the same budget.
    FlashPortWrite(board, 4, value & 0xFFFF);
    FlashPortWrite(board, 5, value >> 16);
    if (!WaitReady(board, left, true))
        return kFlashWriteTimeout;
    Control(board, 2);
    if (!WaitDone(board, 2))
        return kFlashWriteTimeout;
    Control(board, 0);
    return kQxSuccess;
}

LONG ProgramFlashB(FDO_DATA* board, ULONG address, ULONG offset, ULONG length, const UCHAR* data) {
    // The sum is made in 64 bits because offset 0xFFFFFFFC plus 8 would wrap to 4 and pass. All
    // argument checks come before the erase, so a refused call leaves the flash unchanged.
    if (uint64_t{offset} + length > kBlockBytes)
        return kFlashBeyondSector;
    if (length % 4 != 0)
        return kFlashBadLength;
    if (address % 4 != 0 || offset % 4 != 0)
        return kFlashUnaligned;
    // Byte address 0x180000 shifted by 19 is block 3, which starts at word 0x60000. The whole
    // block is erased, even for a short or zero length, so data outside the range is lost.
    if (const LONG s = UnlockAndErase(board, (address >> 19) * kBlockWords); s != kQxSuccess)
        return s;
    ULONG word = address / 4;
    ULONG last = word;
    LONG status = kQxSuccess;
    for (ULONG done = 0; done < length && status == kQxSuccess;) {
        // A length of 5000 goes out as 2048, 2048 and 904 bytes. The first failure ends the loop,
        // with last still at the piece that failed.
        const ULONG bytes = length - done < kBufferBytes ? length - done : kBufferBytes;
        last = word;
        status = BufferedProgram(board, word, data + done, bytes);
        word += bytes / 4;
        done += bytes;
    }
    // The clear-status write runs after a failed program as well.
    const LONG cleared = FlashWordWrite(board, last, Both(0x50));
    return status != kQxSuccess ? status : cleared;
}

LONG ReadFlashB(FDO_DATA* board, ULONG address, ULONG length, UCHAR* to) {
    if (length % 4 != 0)
        return kFlashBadLength;
    ResetPort(board);
    for (ULONG i = 0; i < length / 4; ++i) {
        ULONG value = 0;
        // A failure ends the read at once, leaving the words already copied in the caller's
        // buffer.
        if (const LONG s = FlashWordRead(board, address / 4 + i, &value); s != kQxSuccess)
            return s;
        std::memcpy(to + 4 * i, &value, sizeof value);
    }
    return kQxSuccess;
}

// Identifier, erase of the test block, the test pattern at five places and two read-backs.
// Nothing of it is reported: the board library only wants the cycles run.
void CheckFlashB(FDO_DATA* board) {
    ULONG value = 0;
    ResetPort(board);
    if ((Status(board) & kStatusReady) == 0)
        Control(board, 0);
    (void)FlashWordWrite(board, 0, Both(0x90));
    (void)FlashWordRead(board, 0, &value);
    ResetPort(board);
    (void)UnlockAndErase(board, kCheckBlock);
    UCHAR pattern[80];
    for (ULONG i = 0; i < 20; ++i) {
        const ULONG word = 0x87654321 + i;
        std::memcpy(pattern + 4 * i, &word, sizeof word);
    }
    for (ULONG at : {kCheckBlock, kCheckBlock + 0x1000, kCheckBlock + 0x2000, kCheckBlock + 0x10000,
                     kCheckBlock + 0x20000})
        (void)BufferedProgram(board, at, pattern, sizeof pattern);
    (void)FlashWordWrite(board, kCheckBlock, Both(0x50));
    for (int pass = 0; pass < 2; ++pass) {
        ResetPort(board);
        for (ULONG i = 0; i < 20; ++i)
            (void)FlashWordRead(board, kCheckBlock + i, &value);
    }
}

} // namespace qxk
