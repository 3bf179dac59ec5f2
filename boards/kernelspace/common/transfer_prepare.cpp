// Transfer preparation: a sample offset relative to the trigger becomes a board memory
// address, with the segment's own start and the pre-trigger depth that is really there.
#include "boards/kernelspace/common/fdo_data.h"

#include <cstring>

namespace qxk {

namespace {

constexpr ULONG kCommandSelectSegment = 0xB00000;
constexpr ULONG kCommandStartAddress = 0x1000000;
constexpr ULONG kCommandSegmentStart = 0x610000;
constexpr ULONG kCommandSegmentA = 0xE00000;
constexpr ULONG kCommandSegmentB = 0x1100001;
constexpr ULONG kRegister64 = 64;
constexpr ULONG kControlRegister = 12;
constexpr ULONG kAlternateTransferRegister = 132;
constexpr ULONG kAlternateTransferBit = 0x200;
constexpr ULONG kPulseBit = 4;
constexpr ULONG kAlternateEndMode = 0x400;
constexpr LONG kSegmentBeyondRecords = -80;

// Copies through memcpy because the fields sit at byte offsets in a raw block, where a cast
// pointer could break alignment and aliasing rules. Nothing checks the bounds: the caller must
// know that offset plus the size of T lies inside the block.
template <typename T> T At(const UCHAR* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}
template <typename T> void Put(UCHAR* bytes, size_t offset, T value) {
    std::memcpy(bytes + offset, &value, sizeof value);
}

// A register that WindowRegister cannot supply makes the write vanish silently; callers get no
// sign of it.
void WriteBoard(FDO_DATA* board, ULONG offset, ULONG value) {
    if (volatile ULONG* reg = WindowRegister(board, board->boardWindow, offset))
        WRITE_REGISTER_ULONG(reg, value);
}
ULONG ReadBoard(FDO_DATA* board, ULONG offset) {
    volatile ULONG* reg = WindowRegister(board, board->boardWindow, offset);
    return reg != nullptr ? READ_REGISTER_ULONG(reg) : 0;
}

// x modulo a positive n, never negative.
int64_t Modulo(int64_t x, int64_t n) {
    // The C++ remainder takes the sign of x, so -3 % 10 gives -3, which the next line lifts to 7.
    const int64_t r = x % n;
    return r < 0 ? r + n : r;
}

struct Setup {
    int64_t startOffset;
    ULONG segment;
    // Added after the start has been clamped to the pre-trigger limit, so it can move the position
    // past that limit.
    int32_t offsetAdjust;
    ULONG register64;
    ULONG controlPulse;
    ULONG sampleMode;
    bool mirrowAlternate;
};

struct Config {
    ULONG mode;
    uint64_t wrap;
    uint64_t depth;   // D
    uint64_t trigger; // T
    ULONG decimation;
    ULONG word;
};

struct Position {
    ULONG remainder = 0;
    ULONG address = 0;
    ULONG segmentStart = 0;
    ULONG triggerFine = 0;
    int64_t preTrigger = 0; // P
    int64_t effectiveStart = 0;
};

// The channel shift of generation A: quad 1, dual 2, single 3.
unsigned ChannelShift(ULONG mode) {
    // The bits are tested from the highest down, so a mode with several bits set takes the
    // smallest shift of those present.
    if ((mode & 4) != 0)
        return 1;
    if ((mode & 2) != 0)
        return 2;
    if ((mode & 1) != 0)
        return 3;
    return 0;
}

// The reference board's offset from this one among the boards of a system, in samples of
// the reference board's decimation, rounded to the nearest.
int64_t MasterSlaveCorrection(FDO_DATA* board) {
    FDO_DATA* head = board->head != nullptr ? board->head : board;
    const UCHAR selector = head->config[180];
    FDO_DATA* reference = nullptr;
    // Takes the first board in the list whose slave flag equals the selector byte; a selector
    // other than 0 or 1 matches none and the correction becomes 0.
    for (FDO_DATA* b = head; b != nullptr && reference == nullptr; b = b->next)
        if ((b->slave ? 1 : 0) == selector)
            reference = b;
    if (reference == nullptr) {
        DbgPrint("Error Get MsOffset\n");
        return 0;
    }
    const int64_t diff = int64_t(board->slaveValue) - int64_t(reference->slaveValue);
    const uint64_t m = At<ULONG>(reference->config, 136);
    if (m <= 1) // 0 would divide by zero; it means no decimation as 1 does
        return diff;
    // Adding half the divisor rounds to nearest, with halves going away from zero: m = 4 and diff
    // = 6 give (4 + 12) / 8 = 2, and diff = -6 gives -2. The sign is handled apart because the
    // division is unsigned.
    if (diff > 0)
        return int64_t((m + 2 * uint64_t(diff)) / (2 * m));
    return -int64_t((m + 2 * uint64_t(-diff)) / (2 * m));
}

// Segment information of a PCI board from the board, cached per segment.
void ReadSegmentInformation(FDO_DATA* board, ULONG segment, bool fineFromBothNibbles) {
    // Segment 0 is never answered from the cache, so a cachedSegment of 0 cannot pass for a valid
    // entry.
    if (board->cachedSegment == segment && segment != 0)
        return;
    const ULONG a = CommandRead(board, kCommandSegmentA, segment - 1);
    const ULONG b = CommandRead(board, kCommandSegmentB, segment - 1);
    board->segmentWraps = ((b >> 25) & 1) != 0;
    // With a = 0x35 the result is 3, or 3 + 5 = 8 when both nibbles count.
    board->triggerFine = ((a >> 4) & 0xF) + (fineFromBothNibbles ? (a & 0xF) : 0);
    // Joins two fields: bits 8 to 31 of a become the low 24 bits, and bits 27 to 31 of b land
    // above them. For a = 0x12300 and b = 0x08000000 the start is 0x01000123.
    board->segmentStart = ((b & 0xF8000007) | (a >> 5)) >> 3;
    board->cachedSegment = segment;
}

// Generation A: answers false (nothing written to the board) when the block gives no
// memory depth or a depth below one memory unit.
bool PrepareGenerationA(FDO_DATA* board, const Setup& in, const Config& c, Position& out) {
    const Family family = traits().family;
    const bool pcie = board->bridgeKind == 2;
    const bool mirrow = family == Family::Mirrow;
    const bool quintal = family == Family::Quintal;
    const unsigned s = ChannelShift(c.mode);
    // An address unit holds 2^m samples: a dual-channel PCI Express board has m = 4, or 3 for
    // Quintal. g is then the number of whole units in the depth.
    const unsigned m = s + (pcie ? (quintal ? 1 : 2) : 0);
    const uint64_t D = c.depth, T = c.trigger;
    const uint64_t g = D >> m;
    // Also keeps the modulo operations by D and g below from dividing by zero.
    if (D == 0 || g == 0)
        return false;

    // Segment information.
    bool wraps = false;
    if (pcie) {
        unsigned shift = s + 1;
        if (mirrow)
            shift = (c.mode & 2) != 0 ? 4 : (c.mode & 1) != 0 ? 5 : 1;
        out.segmentStart = D > T ? ULONG((D - T) >> shift) : 0;
        out.triggerFine = 0;
    } else if ((c.word & kAlternateEndMode) != 0) {
        out.segmentStart = 0;
        out.triggerFine = 0;
    } else {
        ReadSegmentInformation(board, in.segment, family == Family::Fendra);
        out.segmentStart = board->segmentStart;
        out.triggerFine = board->triggerFine;
        wraps = board->segmentWraps;
    }

    // Pre-trigger limit.
    unsigned k = s + (pcie ? 1 : 0);
    if (mirrow)
        k = 4 + ((c.mode & 2) == 0 ? 1 : 0) - (pcie ? 0 : 1);
    // Each term is shifted before the subtraction, which is not the same as shifting the
    // difference: with k = 4, D = 100 and T = 15 this gives 6 - 0 = 6, while 85 >> 4 is 5.
    int64_t d = int64_t(D >> k) - int64_t(T >> k);
    if (d < 0)
        d = 0;
    // Unless the board reported a wrap, the segment start caps the pre-trigger depth. PCI Express
    // boards leave wraps false, so the cap applies to them too.
    if (int64_t(out.segmentStart) < d && !wraps)
        d = mirrow ? int64_t(out.segmentStart) : int64_t(out.segmentStart) / 2;
    out.preTrigger = d << k;
    out.effectiveStart = in.startOffset < -out.preTrigger ? -out.preTrigger : in.startOffset;

    // Start address.
    int64_t x = out.effectiveStart + in.offsetAdjust;
    if (mirrow && !pcie)
        x += MasterSlaveCorrection(board);
    const uint64_t tm = T >> m;
    // The pre-trigger part of the memory in address units, 0 when the trigger lies at or beyond
    // the depth.
    const uint64_t h = tm < g ? g - tm : 0;
    const int64_t W = int64_t(mirrow ? 0 : c.wrap);
    if ((pcie || (c.word & kAlternateEndMode) != 0) && x >= W)
        x -= W;
    // Example for Fendra on PCI Express, dual channel: D = 1024, T = 512 and x = -100 give m = 4,
    // g = 64, h = 32. Then o = (-100 + 1536) mod 1024 = 412, so the remainder is 12 and r is 25.
    // The segment start 64 halves to 32, the address is (25 + 32 - 32) % 64 = 25, and the doubling
    // below makes it 50.
    const int64_t o = Modulo(x + int64_t((g + h) << m), int64_t(D));
    out.remainder = ULONG(o & ((int64_t(1) << m) - 1));
    // The modulo matters when D is no multiple of the unit: D = 100 with m = 3 has g = 12, and o =
    // 97 gives unit 12, which wraps to 0.
    const uint64_t r = uint64_t(o >> m) % g;
    // Fendra's PCI Express segment start counts half address units; the other families count
    // it in the address units already.
    const uint64_t cStart =
        pcie && family == Family::Fendra ? out.segmentStart / 2 : out.segmentStart;
    // The arithmetic is unsigned, so g is added whenever subtracting h from cStart would go below
    // zero. As h never exceeds g, one g is enough.
    uint64_t address = (r + cStart + (cStart < h ? g : 0) - h) % g;
    // This doubling and the next are independent: a Fendra PCI Express board in sample mode 4 gets
    // both, four times the unit address.
    if (!mirrow && in.sampleMode == 4)
        address *= 2;
    if (!mirrow && !quintal && pcie)
        address *= 2;
    out.address = ULONG(address);
    return true;
}

void BoardWritesGenerationA(FDO_DATA* board, const Setup& in, const Position& out) {
    const ULONG segment = in.segment - 1;
    WriteBoard(board, kRegister64, in.register64);
    // Raises and then lowers the pulse bit while the other bits of controlPulse stay as the caller
    // gave them.
    auto pulse = [&] {
        WriteBoard(board, kControlRegister, in.controlPulse | kPulseBit);
        WriteBoard(board, kControlRegister, in.controlPulse & ~kPulseBit);
    };
    // Quintal gets its pulse before the segment is selected; the other families get it afterwards.
    if (traits().family == Family::Quintal) {
        pulse();
        CommandWrite(board, kCommandSelectSegment, segment);
        CommandWrite(board, kCommandStartAddress, out.address);
        return;
    }
    CommandWrite(board, kCommandSelectSegment, segment);
    // The alternate bit is set before the pulse and cleared only after the segment start command.
    // The computed address is not sent to the board on this path, though the caller still receives
    // it.
    if (traits().family == Family::Mirrow && in.mirrowAlternate) {
        WriteBoard(board, kAlternateTransferRegister,
                   ReadBoard(board, kAlternateTransferRegister) | kAlternateTransferBit);
        pulse();
        CommandWrite(board, kCommandSegmentStart, 0);
        WriteBoard(board, kAlternateTransferRegister,
                   ReadBoard(board, kAlternateTransferRegister) & ~kAlternateTransferBit);
        return;
    }
    pulse();
    CommandWrite(board, kCommandStartAddress, out.address);
}

// Generation B: the segment lies in the block's geometry alone; the address is counted in
// the channel mode's memory units. Answers the request status; `refused` gets -80.
NTSTATUS PrepareGenerationB(FDO_DATA* board, const Setup& in, const Config& c, Position& out,
                            LONG& status) {
    const bool ulmo = traits().family == Family::Ulmo;
    const ULONG mode = c.mode & 0xF;
    unsigned u = 0;
    uint64_t unit = 0;
    if (ulmo) {
        u = (mode & 2) != 0 ? 4 : (mode & 1) != 0 ? 5 : 0;
        unit = (mode & 2) != 0 ? 20 : 40;
    } else {
        // The shift accepts combined mode bits, but the unit needs exactly one of 1, 2 or 4; a
        // mode such as 3 leaves the unit 0 and is rejected below.
        u = (mode & 4) != 0 ? 3 : (mode & 2) != 0 ? 4 : 5;
        unit = mode == 1 ? 32 : mode == 2 ? 16 : mode == 4 ? 8 : 0;
    }
    const uint64_t D = c.depth, T = c.trigger;
    if (unit == 0 || D == 0)
        return STATUS_INVALID_PARAMETER;
    if (!ulmo && in.segment != 0) {
        const ULONG word = std::atomic_ref(board->statusWord).load();
        ULONG records = 0;
        std::memcpy(&records, board->block + 20, sizeof records);
        // The record count is compared only while bit 1 of the status word is set. A refusal
        // returns before any board write, and the request itself still succeeds.
        if ((word & 2) != 0 && in.segment > records) {
            status = kSegmentBeyondRecords;
            return STATUS_SUCCESS;
        }
    }
    out.segmentStart = D > T ? ULONG((D - T) >> u) : 0;
    const bool pcieFlag = board->bridgeKind == 2;
    const unsigned k = 4 + ((mode & 2) == 0 ? 1 : 0) - (pcieFlag ? 0 : 1);
    int64_t d = int64_t(D >> k) - int64_t(T >> k);
    if (d < 0)
        d = 0;
    if (int64_t(out.segmentStart) < d)
        d = int64_t(out.segmentStart);
    out.preTrigger = d << k;
    out.effectiveStart = in.startOffset < -out.preTrigger ? -out.preTrigger : in.startOffset;
    int64_t x = out.effectiveStart + in.offsetAdjust;
    if (x >= int64_t(c.wrap))
        x -= int64_t(c.wrap);
    // Moves the origin from the trigger to the memory's start. For Ulmo in mode 2, D = 4000, T =
    // 3000 and x = -50 give 950, hence address 47 and remainder 10.
    x += int64_t(D) - int64_t(T);
    // A position before the memory's start wraps round to its end.
    x = Modulo(x, int64_t(D));
    // Divides instead of shifting because Ulmo's units of 20 and 40 are no powers of two.
    out.address = ULONG(uint64_t(x) / unit);
    out.remainder = ULONG(uint64_t(x) % unit);
    WriteBoard(board, kRegister64, in.register64);
    CommandWrite(board, kCommandSelectSegment, in.segment - 1);
    WriteBoard(board, kControlRegister, in.controlPulse | kPulseBit);
    WriteBoard(board, kControlRegister, in.controlPulse & ~kPulseBit);
    CommandWrite(board, kCommandStartAddress, out.address);
    status = kQxSuccess;
    return STATUS_SUCCESS;
}

} // namespace

// Must run before the read it prepares, since IoRead picks DMA or FIFO from the useDma flag stored
// here. The input has to hold at least 52 bytes and the output kTransferPositionBytes. When a
// failure status is returned the output is untouched, but the flags and the cleared byte count
// stay changed.
NTSTATUS PrepareTransferPosition(FDO_DATA* board, const UCHAR* input, UCHAR* output) {
    const Setup in{At<int64_t>(input, 0), At<ULONG>(input, 8),  At<int32_t>(input, 16),
                   At<ULONG>(input, 24),  At<ULONG>(input, 28), At<ULONG>(input, 32),
                   input[49] != 0};
    const UCHAR* block = board->config;
    const bool mirrow = traits().family == Family::Mirrow;
    const Config c{At<ULONG>(block, 24),     At<uint64_t>(block, mirrow ? 128 : 80),
                   At<uint64_t>(block, 112), At<uint64_t>(block, 120),
                   At<ULONG>(block, 136),    At<ULONG>(block, 140)};
    board->sampleMode = in.sampleMode;
    board->useDma = input[48] != 0;
    board->keepDmaInterrupt = input[51] != 0;
    // The read path adds to this total under the same lock. IoRead resets only bytesCompleted, so
    // bytesTransferred runs on over several reads until the next preparation.
    WdfSpinLockAcquire(board->lock);
    board->bytesTransferred = 0;
    WdfSpinLockRelease(board->lock);

    Position out;
    LONG status = kQxSuccess;
    if (traits().generation == Generation::A) {
        if (!PrepareGenerationA(board, in, c, out))
            return STATUS_INVALID_PARAMETER;
        BoardWritesGenerationA(board, in, out);
    } else {
        const NTSTATUS result = PrepareGenerationB(board, in, c, out, status);
        if (!NT_SUCCESS(result))
            return result;
    }
    board->lastStartAddress = out.address;
    // Zeroes the fields not set below; after a refusal the caller sees the status and zeros only.
    std::memset(output, 0, kTransferPositionBytes);
    Put<LONG>(output, 0, status);
    if (status != kQxSuccess)
        return STATUS_SUCCESS;
    // Negative count of samples ahead of the wanted one: a fine trigger of 3 and a remainder of 12
    // give -15. The same value goes to offsets 44 and 64.
    const int32_t firstSkip = -int32_t(out.triggerFine + out.remainder);
    Put<ULONG>(output, 4, out.remainder);
    Put<ULONG>(output, 8, out.address);
    Put<ULONG>(output, 12, out.segmentStart);
    Put<ULONG>(output, 16, out.triggerFine);
    Put<int32_t>(output, 44, firstSkip);
    Put<int64_t>(output, 48, -out.preTrigger);
    Put<int64_t>(output, 56, out.effectiveStart);
    Put<int32_t>(output, 64, firstSkip);
    return STATUS_SUCCESS;
}

} // namespace qxk
