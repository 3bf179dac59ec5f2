// The interrupt-mask shadow and the DMA engines of the two bridge kinds: the PCI bridge
// chip's descriptor DMA and the PCI Express board's chunk engine.
#include "boards/kernelspace/common/fdo_data.h"

#include <cstring>

namespace qxk {

namespace {

constexpr ULONG kMaskRegister = 44;
constexpr ULONG kControlRegister = 12;
constexpr ULONG kDmaDoneBit = 0x800;

// PCI bridge chip (bridge window).
constexpr ULONG kBridgeInterruptControl = 0x68;
constexpr ULONG kBridgeInterruptEnables = 0x900;
constexpr ULONG kBridgeDmaMode = 0x80;
constexpr ULONG kBridgeDescriptorPointer = 0x90;
constexpr ULONG kBridgeDmaCommand = 0xA8;
constexpr ULONG kDmaCommandDone = 0x10;
constexpr ULONG kDescriptorLocalAddress = 0x20000200;
constexpr ULONG kDescriptorNext = 0x9; // in PCI space, local to PCI
constexpr ULONG kDescriptorEnd = 0xB;
// At 16 bytes a descriptor, a full chain takes 8192 bytes of the descriptor memory.
constexpr ULONG kDescriptorCapacity = 512;

// PCI Express chunk engine (bridge window).
constexpr ULONG kEngineControl = 0;
constexpr ULONG kChunkAddress = 4;
constexpr ULONG kChunkLength = 8;
constexpr ULONG kLastChunk = 0x80000;
// This is 127 pages of 4 KB and stays below kLastChunk, so a chunk's length can never set the
// last-chunk flag that shares its register.
constexpr ULONG kMaxChunk = 0x7F000;
constexpr ULONG kMaxChunks = 256;

// A number of register reads, not a time: how long the wait lasts depends on how fast the bus
// answers.
constexpr ULONG kIdlePolls = 20000;

bool Pci(const FDO_DATA* board) {
    return board->bridgeKind == 1;
}

// A register outside its window reads as all ones. In DmaWaitIdle the chunk engine's test for 7
// then never succeeds, while the bridge chip's done bit appears set.
ULONG Read(FDO_DATA* board, const RegisterWindow& window, ULONG offset) {
    volatile ULONG* reg = WindowRegister(board, window, offset);
    return reg != nullptr ? READ_REGISTER_ULONG(reg) : 0xFFFFFFFF;
}
void Write(FDO_DATA* board, const RegisterWindow& window, ULONG offset, ULONG value) {
    if (volatile ULONG* reg = WindowRegister(board, window, offset))
        WRITE_REGISTER_ULONG(reg, value);
}
void Bridge(FDO_DATA* board, ULONG offset, ULONG value) {
    Write(board, board->bridgeWindow, offset, value);
}
// The overload with two arguments reads and the one with three writes, so a nested pair of calls
// is a read-modify-write of one register.
ULONG Bridge(FDO_DATA* board, ULONG offset) {
    return Read(board, board->bridgeWindow, offset);
}

// All chunks go through the same two registers, so they must be given in transfer order, and the
// last one must carry the flag.
void Chunk(FDO_DATA* board, ULONG address, ULONG length, bool last) {
    Bridge(board, kChunkAddress, address);
    Bridge(board, kChunkLength, length | (last ? kLastChunk : 0));
}

// Builds a chain of four-word descriptors: PCI address, local address, length and link. A list of
// more than 512 elements is cut there, and the returned byte count tells the caller how much was
// really programmed.
ULONG DescriptorChain(FDO_DATA* board, PSCATTER_GATHER_LIST list) {
    const ULONG count =
        list->NumberOfElements < kDescriptorCapacity ? list->NumberOfElements : kDescriptorCapacity;
    auto* page = static_cast<ULONG*>(board->descriptorPage);
    const ULONG base = board->descriptorPhysical.LowPart;
    ULONG bytes = 0;
    for (ULONG i = 0; i < count; ++i) {
        const SCATTER_GATHER_ELEMENT& e = list->Elements[i];
        ULONG* d = page + 4 * i;
        d[0] = e.Address.LowPart;
        d[1] = kDescriptorLocalAddress;
        d[2] = e.Length;
        // The link is the physical address of the next descriptor with flags in its low four bits,
        // which works only if the base is 16-byte aligned. With a base of 0x10000 and two
        // elements, the first link is 0x10019 and the second is 0xB, the end mark.
        d[3] = i + 1 < count ? (base + 16 * (i + 1)) | kDescriptorNext : kDescriptorEnd;
        bytes += e.Length;
    }
    return bytes;
}

// At most 256 chunks of at most 0x7F000 bytes; an unaligned head up to the next 4 KB
// boundary is a chunk of its own. The chunk that reaches the limit ends the programming.
ULONG Chunks(FDO_DATA* board, PSCATTER_GATHER_LIST list) {
    const ULONG elements = list->NumberOfElements;
    // The number of elements limits the chunks too, not only 256. One element at 0x1200 of 0x3000
    // bytes has a limit of 1: its head of 0xE00 bytes is the only chunk, and 0xE00 is returned.
    // The caller must therefore go by the returned count, not by the list's total.
    const ULONG limit = elements < kMaxChunks ? elements : kMaxChunks;
    ULONG chunks = 0;
    ULONG bytes = 0;
    for (ULONG i = 0; i < elements; ++i) {
        ULONG address = list->Elements[i].Address.LowPart;
        ULONG left = list->Elements[i].Length;
        // Only the first element gets a separate head, and only if it runs past the boundary; a
        // shorter one goes out whole below.
        if (i == 0 && (address & 0xFFF) != 0 && 4096 - (address & 0xFFF) < left) {
            const ULONG head = 4096 - (address & 0xFFF);
            ++chunks;
            Chunk(board, address, head, chunks == limit);
            bytes += head;
            if (chunks == limit)
                return bytes;
            address += head;
            left -= head;
        }
        while (left != 0) {
            const ULONG n = left < kMaxChunk ? left : kMaxChunk;
            ++chunks;
            // The flag goes on the chunk that reaches the limit or on the final piece of the final
            // element. An element with 0x80000 bytes left, limit permitting, becomes 0x7F000 and
            // then 0x1000, and only the second piece can be the last.
            const bool last = chunks == limit || (i + 1 == elements && n == left);
            Chunk(board, address, n, last);
            bytes += n;
            if (chunks == limit)
                return bytes;
            address += n;
            left -= n;
        }
    }
    return bytes;
}

} // namespace

namespace {

// The interrupt's lock keeps mask changes at passive and dispatch level from crossing the
// service routine's.
class InterruptLock {
public:
    // Without an interrupt object nothing is locked. With one, the code in the scope runs at the
    // interrupt's level and must not wait or take this lock again.
    explicit InterruptLock(FDO_DATA* board) : interrupt_(board->interrupt) {
        if (interrupt_ != nullptr)
            WdfInterruptAcquireLock(interrupt_);
    }
    ~InterruptLock() {
        if (interrupt_ != nullptr)
            WdfInterruptReleaseLock(interrupt_);
    }
    // A copy would release the lock a second time.
    InterruptLock(const InterruptLock&) = delete;
    InterruptLock& operator=(const InterruptLock&) = delete;

private:
    WDFINTERRUPT interrupt_;
};

} // namespace

// The caller holds the interrupt's lock. New bits are merged into the shadow, not into a value
// read from the board, so every mask change has to keep the shadow current.
void IsrEnableInterrupts(FDO_DATA* board, ULONG bits) {
    board->interruptMask |= bits;
    Write(board, board->boardWindow, kMaskRegister, board->interruptMask);
    if (Pci(board))
        Bridge(board, kBridgeInterruptControl,
               Bridge(board, kBridgeInterruptControl) | kBridgeInterruptEnables);
}

// Only the board's mask changes here. The bridge chip's own enables stay on until
// DisableAllInterrupts clears them.
void IsrDisableInterrupts(FDO_DATA* board, ULONG bits) {
    board->interruptMask &= ~bits;
    Write(board, board->boardWindow, kMaskRegister, board->interruptMask);
}

void EnableInterrupts(FDO_DATA* board, ULONG bits) {
    InterruptLock lock(board);
    IsrEnableInterrupts(board, bits);
}

void DisableInterrupts(FDO_DATA* board, ULONG bits) {
    InterruptLock lock(board);
    IsrDisableInterrupts(board, bits);
}

void DisableAllInterrupts(FDO_DATA* board) {
    InterruptLock lock(board);
    Write(board, board->boardWindow, kMaskRegister, 0);
    // The shadow is cleared together with the register; otherwise the next enable would bring back
    // all the old bits.
    board->interruptMask = 0;
    Write(board, board->boardWindow, kControlRegister, 8);
    Write(board, board->boardWindow, kControlRegister, 0);
    if (Pci(board))
        Bridge(board, kBridgeInterruptControl,
               Bridge(board, kBridgeInterruptControl) & ~kBridgeInterruptEnables);
}

void DmaInterruptOn(FDO_DATA* board) {
    InterruptLock lock(board);
    if (!Pci(board)) {
        // The variant for the service routine is used because the lock is already held;
        // EnableInterrupts would try to take it again and hang.
        IsrEnableInterrupts(board, kDmaDoneBit);
        return;
    }
    Bridge(board, kBridgeDmaMode, 0x20FC3);
    Bridge(board, kBridgeDmaMode, Bridge(board, kBridgeDmaMode) | 0x20000);
    Bridge(board, kBridgeInterruptControl, Bridge(board, kBridgeInterruptControl) | 0x40900);
}

void DmaInterruptOff(FDO_DATA* board) {
    InterruptLock lock(board);
    if (!Pci(board)) {
        IsrDisableInterrupts(board, kDmaDoneBit);
        return;
    }
    // This differs from the value written by DmaInterruptOn only in bit 0x400. The bridge's
    // interrupt control register is left as it is.
    Bridge(board, kBridgeDmaMode, 0x20BC3);
}

void DmaStart(FDO_DATA* board) {
    if (traits().generation == Generation::B)
        return GenerationBDmaStart(board);
    if (!Pci(board)) {
        Bridge(board, kEngineControl, 2);
        return;
    }
    // The engine is pointed at the first descriptor, so DmaProgram must have built the chain
    // before this call.
    Bridge(board, kBridgeDescriptorPointer, board->descriptorPhysical.LowPart | kDescriptorNext);
    Bridge(board, kBridgeDmaCommand, Bridge(board, kBridgeDmaCommand) | 3);
}

ULONG DmaProgram(FDO_DATA* board, PSCATTER_GATHER_LIST list) {
    if (traits().generation == Generation::B)
        return GenerationBDmaProgram(board, list);
    return Pci(board) ? DescriptorChain(board, list) : Chunks(board, list);
}

bool DmaWaitIdle(FDO_DATA* board) {
    if (traits().generation == Generation::B)
        return GenerationBDmaWaitIdle(board);
    if (!Pci(board)) {
        bool idle = false;
        for (ULONG poll = 0; poll < kIdlePolls && !idle; ++poll)
            idle = (Bridge(board, kEngineControl) & 0xF) == 7;
        // The chunk engine gets the same control write as in DmaStop whether or not it became
        // idle, and the result tells the two apart. The bridge chip is stopped only when the polls
        // run out.
        Bridge(board, kEngineControl, 1);
        return idle;
    }
    for (ULONG poll = 0; poll < kIdlePolls; ++poll)
        if ((Bridge(board, kBridgeDmaCommand) & kDmaCommandDone) != 0)
            return true;
    DmaStop(board);
    return false;
}

void DmaStop(FDO_DATA* board) {
    if (traits().generation == Generation::B)
        return GenerationBDmaStop(board);
    if (!Pci(board)) {
        Bridge(board, kEngineControl, 1);
        return;
    }
    // A finished DMA is left alone. Otherwise the low three bits are replaced by 4, so 0x1103
    // becomes 0x1104. Nothing here waits for the engine to come to rest.
    const ULONG command = Bridge(board, kBridgeDmaCommand);
    if ((command & kDmaCommandDone) == 0)
        Bridge(board, kBridgeDmaCommand, (command & 0xFFF8) | 4);
}

} // namespace qxk
