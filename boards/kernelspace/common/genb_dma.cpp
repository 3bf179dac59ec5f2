// Generation B's DMA engine, inside the board's own logic at register 1024: 64-bit chunk
// addresses programmed high word first, chunks that never cross a 4 GB boundary, and the
// speed measurement the parameters key switches on.
#include "boards/kernelspace/common/fdo_data.h"

#include <cstring>

namespace qxk {

namespace {

constexpr ULONG kControl = 1024;
constexpr ULONG kChunkLow = 1028;
constexpr ULONG kChunkLength = 1032;
constexpr ULONG kSpeedControl = 1036;
constexpr ULONG kSpeedLength = 1040;
constexpr ULONG kChunkHigh = 1044;
constexpr ULONG kLastChunk = 0x80000;
constexpr ULONG kMaxChunk = 0x7F000;
constexpr ULONG kMaxChunks = 1024;
constexpr ULONG kIdlePolls = 100000;
constexpr ULONG kBufferChunkLimitOffset = 36; // in the Ulmo board-state block

ULONG Read(FDO_DATA* board, ULONG offset) {
    volatile ULONG* reg = WindowRegister(board, board->boardWindow, offset);
    return reg != nullptr ? READ_REGISTER_ULONG(reg) : 0xFFFFFFFF;
}
void Write(FDO_DATA* board, ULONG offset, ULONG value) {
    if (volatile ULONG* reg = WindowRegister(board, board->boardWindow, offset))
        WRITE_REGISTER_ULONG(reg, value);
}

bool Measuring(FDO_DATA* board) {
    return std::atomic_ref(board->dmaSpeed).load();
}

// A transfer into a per-process buffer runs without a read's transaction. Its chunk limit
// comes from the block on the Ulmo board; user mode writes it, so it is kept to 1 to 1024.
ULONG ChunkLimit(FDO_DATA* board) {
    if (board->transaction != nullptr || traits().family != Family::Ulmo)
        return kMaxChunks;
    ULONG limit;
    std::memcpy(&limit, board->block + kBufferChunkLimitOffset, sizeof limit);
    return limit < 1 ? 1 : limit > kMaxChunks ? kMaxChunks : limit;
}

void Chunk(FDO_DATA* board, ULONGLONG address, ULONG length, bool last) {
    Write(board, kChunkHigh, ULONG(address >> 32));
    Write(board, kChunkLow, ULONG(address));
    Write(board, kChunkLength, length | (last ? kLastChunk : 0));
}

// The next chunk from `address` with `left` bytes: at most 0x7F000 and never past the next
// 4 GB boundary, where the engine's low address word would wrap.
ULONG ChunkBytes(ULONGLONG address, ULONGLONG left) {
    const ULONGLONG toBoundary = 0x100000000ull - (address & 0xFFFFFFFFull);
    ULONGLONG n = left < kMaxChunk ? left : kMaxChunk;
    if (n > toBoundary)
        n = toBoundary;
    return ULONG(n);
}

} // namespace

void GenerationBDmaStart(FDO_DATA* board) {
    Write(board, kControl, 2);
}

void GenerationBDmaStop(FDO_DATA* board) {
    Write(board, kControl, 1);
    Write(board, kControl, 0);
}

// As the PCI Express chunk programming (an unaligned head up to the next 4 KB boundary a
// chunk of its own, the chunk that reaches the limit ends the programming). The limit is the
// engine's chunk count, so that a split head or a 4 GB boundary never cuts a buffer
// transfer's last bytes off.
ULONG GenerationBDmaProgram(FDO_DATA* board, PSCATTER_GATHER_LIST list) {
    const ULONG elements = list->NumberOfElements;
    const ULONG limit = ChunkLimit(board);
    const bool measuring = Measuring(board);
    if (measuring) {
        Write(board, kSpeedControl, 1);
        Write(board, kSpeedControl, 2);
    }
    ULONG chunks = 0;
    ULONG bytes = 0;
    bool ended = limit == 0;
    for (ULONG i = 0; i < elements && !ended; ++i) {
        ULONGLONG address = ULONGLONG(list->Elements[i].Address.QuadPart);
        ULONGLONG left = list->Elements[i].Length;
        const ULONG offset = ULONG(address & 0xFFF);
        const bool splitHead = i == 0 && offset != 0 && 4096 - offset < left;
        while (left != 0 && !ended) {
            const ULONG n = splitHead && bytes == 0 ? 4096 - offset : ChunkBytes(address, left);
            ++chunks;
            ended = chunks == limit;
            Chunk(board, address, n, ended || (i + 1 == elements && n == left));
            bytes += n;
            address += n;
            left -= n;
        }
    }
    if (measuring)
        Write(board, kSpeedLength, bytes);
    return bytes;
}

bool GenerationBDmaWaitIdle(FDO_DATA* board) {
    bool idle = false;
    for (ULONG poll = 0; poll < kIdlePolls && !idle; ++poll)
        idle = (Read(board, kControl) & 0xF) == 7;
    if (!idle)
        GenerationBDmaStop(board);
    if (Measuring(board)) {
        (void)Read(board, kChunkLow); // the engine's time for the DMA
        Write(board, kSpeedControl, 0);
    }
    return idle;
}

} // namespace qxk
