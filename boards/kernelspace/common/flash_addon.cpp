// The add-on's flash, reached through the add-on's indirect memory (registers 16 to 18) in
// 128 KB sectors: byte programs on the Mirrow and Ulmo add-ons, buffer programs of up to 32
// bytes on the Quintal add-on. Every wait on the add-on is bounded.
#include "boards/kernelspace/common/flash_handlers.h"

namespace qxk {

namespace {

// Spacing of the add-on's sectors in its indirect address space: sector 3 starts at 0x60000.
constexpr ULONG kSectorBytes = 0x20000;
constexpr ULONG kCommand = 16, kAddress = 17, kData = 18, kStatus = 20;
constexpr ULONG kIndirectRead = 6, kIndirectWrite = 10, kQuintalStrobe = 2, kReadCells = 1;
constexpr ULONG kReadyBit = 0x20, kBusyBit = 0x01;
constexpr unsigned kPolls = 1000;
constexpr ULONG kRunBytes = 32;

bool Ok(LONG status) {
    return status == kQxSuccess;
}

// Address and data must be in place before the command register starts the cycle. The Quintal
// add-on needs a second command between the write and the closing 0. The && chain stops at the
// first add-on cycle that fails, so the commands after it are not sent.
bool IndirectWrite(FDO_DATA* board, ULONG address, ULONG value) {
    return Ok(AddonWrite(board, kAddress, address)) && Ok(AddonWrite(board, kData, value)) &&
           Ok(AddonWrite(board, kCommand, kIndirectWrite)) &&
           (traits().family != Family::Quintal ||
            Ok(AddonWrite(board, kCommand, kQuintalStrobe))) &&
           Ok(AddonWrite(board, kCommand, 0));
}

bool IndirectRead(FDO_DATA* board, ULONG address, ULONG* value) {
    return Ok(AddonWrite(board, kAddress, address)) &&
           Ok(AddonWrite(board, kCommand, kIndirectRead)) && Ok(AddonRead(board, kData, value)) &&
           Ok(AddonWrite(board, kCommand, 0));
}

// Polls the add-on's status until `done` holds, drawing on `budget`; false when the budget
// runs out or an add-on cycle fails.
template <typename Done> bool Poll(FDO_DATA* board, unsigned& budget, Done done) {
    // The budget is the caller's own variable and drops before each read, so calls that share one
    // budget also share its limit on reads.
    while (budget > 0) {
        --budget;
        ULONG status = 0;
        if (!Ok(AddonRead(board, kStatus, &status)))
            return false;
        if (done(status))
            return true;
    }
    return false;
}

// Each byte takes two indirect writes, the command at the sector's base and then the data at its
// own address, followed by a wait with a fresh budget. A timeout leaves the bytes before it
// programmed.
LONG ProgramBytes(FDO_DATA* board, ULONG base, ULONG first, ULONG length, const UCHAR* data) {
    for (ULONG i = 0; i < length; ++i) {
        unsigned budget = kPolls;
        if (!IndirectWrite(board, base, 0x40) || !IndirectWrite(board, first + i, data[i]) ||
            !Poll(board, budget, [](ULONG s) { return (s & kReadyBit) != 0; }))
            return kFlashWriteTimeout;
    }
    return kQxSuccess;
}

// Splits the data into runs of at most 32 bytes: 70 bytes go as 32, 32 and 6. Each run uses at
// least two polls of the shared budget, so 1000 polls cover at most 500 runs, 16000 bytes.
LONG ProgramRuns(FDO_DATA* board, ULONG first, ULONG length, const UCHAR* data) {
    unsigned budget = kPolls; // for the whole request
    const auto idle = [](ULONG s) { return (s & kBusyBit) == 0; };
    for (ULONG done = 0; done < length;) {
        const ULONG run = length - done < kRunBytes ? length - done : kRunBytes;
        const ULONG at = first + done;
        // The add-on takes a run's length as one less than its byte count, so 31 stands for a full
        // run.
        if (!IndirectWrite(board, 0, 0xE8) || !Poll(board, budget, idle) ||
            !IndirectWrite(board, at, run - 1))
            return kFlashWriteTimeout;
        for (ULONG i = 0; i < run; ++i)
            if (!IndirectWrite(board, at + i, data[done + i]))
                return kFlashWriteTimeout;
        if (!IndirectWrite(board, at + run, 0xD0) || !Poll(board, budget, idle))
            return kFlashWriteTimeout;
        done += run;
    }
    return kQxSuccess;
}

} // namespace

// Turns sector and offset into an indirect address: sector 2, offset 0x10 gives 0x40010. Neither
// path erases first.
LONG ProgramAddonFlash(FDO_DATA* board, ULONG sector, ULONG offset, ULONG length,
                       const UCHAR* data) {
    const ULONG base = sector * kSectorBytes;
    if (traits().family == Family::Quintal)
        return ProgramRuns(board, base + offset, length, data);
    return ProgramBytes(board, base, base + offset, length, data);
}

// The read command goes out once, ahead of the loop, and even for a length of 0. Each byte is then
// its own indirect read, of which the low 8 bits are kept. A failure part way leaves the earlier
// bytes in the caller's memory.
LONG ReadAddonFlash(FDO_DATA* board, ULONG address, ULONG length, UCHAR* to) {
    if (!Ok(AddonWrite(board, kCommand, kReadCells)) || !Ok(AddonWrite(board, kCommand, 0)))
        return kFlashReadTimeout;
    for (ULONG i = 0; i < length; ++i) {
        ULONG value = 0;
        if (!IndirectRead(board, address + i, &value))
            return kFlashReadTimeout;
        to[i] = static_cast<UCHAR>(value);
    }
    return kQxSuccess;
}

} // namespace qxk
