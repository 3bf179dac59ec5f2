// Generation-A flash: the byte-wide JEDEC flash of PCI boards behind five aux registers, and
// the 32 MB word flash of PCI Express boards behind the one aux register of the word port.
#include "boards/kernelspace/common/flash_handlers.h"

namespace qxk {

namespace {

// Byte interface registers.
constexpr ULONG kByteData = 0, kByteAddress0 = 4, kByteAddress1 = 8, kByteAddress2 = 12;
constexpr ULONG kByteControl = 16;
constexpr ULONG kControlIdle = 1, kControlReadStrobe = 0x31, kControlWriteSetUp = 0x81,
                kControlWriteStrobe = 0xA9;
constexpr ULONG kByteSector = 0x10000;
constexpr unsigned kByteAttempts = 501;

// Word port.
constexpr ULONG kStrobe = 0x1000, kReadSelect = 0x20, kPortReset = 0x4000;
constexpr ULONG kRegisterControl = 6, kStatusReady = 0x2, kStatusDone = 0x4;
constexpr unsigned kCyclePolls = 0x10000;
constexpr unsigned kSettlePolls = 0x10000;
constexpr unsigned kErasePolls = 0x50000;
constexpr ULONG kUnlock1 = 0x555, kUnlock2 = 0x2AA;
constexpr unsigned kBufferWords = 32;
constexpr ULONG kWordSectors = 262;

// Without a mapped register at the offset, a write is dropped and AuxRead gives all ones. On the
// word port all ones shows both the ready and the done bit, so its waits end at once in that case.
void Aux(FDO_DATA* board, ULONG offset, ULONG value) {
    if (volatile ULONG* reg = WindowRegister(board, board->auxWindow, offset))
        WRITE_REGISTER_ULONG(reg, value);
}
ULONG AuxRead(FDO_DATA* board, ULONG offset) {
    volatile ULONG* reg = WindowRegister(board, board->auxWindow, offset);
    return reg != nullptr ? READ_REGISTER_ULONG(reg) : 0xFFFFFFFF;
}
// Spreads a 24-bit address over three registers, lowest byte first: 0x123456 is written as 0x56,
// 0x34, 0x12.
void ByteAddress(FDO_DATA* board, ULONG address) {
    Aux(board, kByteAddress0, address & 0xFF);
    Aux(board, kByteAddress1, address >> 8 & 0xFF);
    Aux(board, kByteAddress2, address >> 16 & 0xFF);
}

// ---- Byte flash commands -------------------------------------------------------------------

enum ByteCommand { kReset = 1, kProgram = 3 };
// One command's bytes, how many of them are used, and how many more times the command may be sent
// when the flash still looks idle after it.
struct CommandCycles {
    UCHAR cycles[6];
    UCHAR count;
    UCHAR reissue;
};
// By command number 1 to 10: reset, autoselect, program, chip erase, sector erase, erase
// suspend, erase resume, unlock bypass, unlock-bypass program, unlock-bypass reset. A program's
// data cycle follows its cycles.
constexpr CommandCycles kCommands[] = {
    {{0xF0}, 1, 0},
    {{0xAA, 0x55, 0x90}, 3, 0},
    {{0xAA, 0x55, 0xA0}, 3, 0},
    {{0xAA, 0x55, 0x80, 0xAA, 0x55, 0x10}, 6, 15},
    {{0xAA, 0x55, 0x80, 0xAA, 0x55, 0x30}, 6, 15},
    {{0xB0}, 1, 0},
    {{0x30}, 1, 15},
    {{0xAA, 0x55, 0x20}, 3, 15},
    {{0xA0}, 1, 15},
    {{0x90, 0x00}, 2, 15},
};

// 0 idle, 1 busy, 2 erase-suspended, 3 failed.
int ToggleStatus(FDO_DATA* board, ULONG address) {
    // Two reads in a row differ while the flash is working, because its status bits toggle. A
    // change in bit 0x04 alone means suspended. A change in bit 0x40 means busy, or failed if the
    // first read has bit 0x20: reads of 0x40 and 0x00 give 1, reads of 0x60 and 0x20 give 3. Any
    // other change is tried again with the next pair.
    for (int pair = 0; pair < 3; ++pair) {
        const ULONG first = ByteFlashRead(board, address);
        const ULONG second = ByteFlashRead(board, address);
        const ULONG changed = first ^ second;
        if (changed == 0)
            return 0;
        if (changed == 0x04)
            return 2;
        if (changed & 0x40)
            return (first & 0x20) ? 3 : 1;
    }
    // Three pairs that differed only in other bits still count as busy, since the reads never
    // settled.
    return 1;
}

// Commands count from 1, so the table index is one less. The command bytes all go to the start of
// the 64 KB sector, for address 0x12345 that is 0x10000; only the data byte goes to the exact
// address.
void ByteCommand(FDO_DATA* board, int command, ULONG address, ULONG data = 0) {
    const CommandCycles& c = kCommands[command - 1];
    const ULONG base = address & ~(kByteSector - 1);
    const bool withData = command == kProgram || command == 9;
    // With a limit of 0 a command is sent once and its status is not read, as for program and
    // reset. With 15 it is sent at most 16 times, stopping as soon as ToggleStatus gives anything
    // but idle.
    for (unsigned issued = 0;; ++issued) {
        for (UCHAR i = 0; i < c.count; ++i)
            ByteFlashWrite(board, base, c.cycles[i]);
        if (withData)
            ByteFlashWrite(board, address, data);
        // A command that did not start is sent again, up to its limit.
        if (issued >= c.reissue || ToggleStatus(board, base) != 0)
            return;
    }
}

// Reading the byte back is the only test of success: ProgramBytes does not wait on the toggle
// status. A mismatch repeats program, reset and read, and after 501 failed attempts on one byte
// the request ends, with the earlier bytes already programmed.
LONG ProgramBytes(FDO_DATA* board, ULONG address, ULONG length, const UCHAR* data) {
    for (ULONG i = 0; i < length; ++i) {
        // The address wraps within 24 bits, so a range running past 0xFFFFFF goes on at 0.
        const ULONG at = (address + i) & 0xFFFFFF;
        unsigned failed = 0;
        for (;;) {
            ByteCommand(board, kProgram, at, data[i]);
            ByteCommand(board, kReset, at);
            if (ByteFlashRead(board, at) == data[i])
                break;
            if (++failed >= kByteAttempts)
                return kFlashNotSettled;
        }
    }
    return kQxSuccess;
}

// ---- Word flash ----------------------------------------------------------------------------

void PortWrite(FDO_DATA* board, ULONG value) {
    Aux(board, 0, value);
}
// Raises the reset bit and takes it away again; the second write is needed so that the port does
// not stay in reset.
void PortReset(FDO_DATA* board) {
    PortWrite(board, kPortReset);
    PortWrite(board, 0);
}
ULONG Byte(FDO_DATA* board, ULONG reg) {
    return WordPortRegisterRead(board, reg) & 0xFF;
}

// The address counts 16-bit words, not bytes. Registers 0 to 2 take its low 24 bits and register 3
// takes bit 24, so byte address 0x20000 is word 0x10000 and is written as 0x00, 0x00, 0x01, 0.
void WordAddress(FDO_DATA* board, ULONG word) {
    WordPortRegisterWrite(board, 0, word & 0xFF);
    WordPortRegisterWrite(board, 1, word >> 8 & 0xFF);
    WordPortRegisterWrite(board, 2, word >> 16 & 0xFF);
    WordPortRegisterWrite(board, 3, word >> 24 & 0x1);
}

// Waits for the port's ready bit, writing control 0 while it is not ready (a read cycle) or
// whenever done shows (a write cycle).
bool WaitReady(FDO_DATA* board, bool clearWhenNotReady) {
    for (unsigned i = 0; i < kCyclePolls; ++i) {
        const ULONG status = Byte(board, kRegisterControl);
        if (status & kStatusReady)
            return true;
        if (clearWhenNotReady || (status & kStatusDone))
            WordPortRegisterWrite(board, kRegisterControl, 0);
    }
    return false;
}
// While ready still shows, the cycle has not been taken up, so the control value is written again.
// It must be the value that started the cycle: 1 for a read, 2 for a write.
bool WaitDone(FDO_DATA* board, ULONG control) {
    for (unsigned i = 0; i < kCyclePolls; ++i) {
        const ULONG status = Byte(board, kRegisterControl);
        if (status & kStatusDone)
            return true;
        if (status & kStatusReady)
            WordPortRegisterWrite(board, kRegisterControl, control);
    }
    return false;
}

// One read cycle: address, wait for ready, start with control 1, wait for done, then the low byte
// from register 4 and the high byte from register 5. On a timeout the caller's value is untouched.
LONG ReadWord(FDO_DATA* board, ULONG word, USHORT* value) {
    WordAddress(board, word);
    if (!WaitReady(board, true))
        return kFlashReadTimeout;
    WordPortRegisterWrite(board, kRegisterControl, 1);
    if (!WaitDone(board, 1))
        return kFlashReadTimeout;
    *value = static_cast<USHORT>(Byte(board, 4) | Byte(board, 5) << 8);
    // Control goes back to 0 only after both data bytes have been fetched; this ends the cycle and
    // lets the port become ready for the next one.
    WordPortRegisterWrite(board, kRegisterControl, 0);
    return kQxSuccess;
}

// Data has to be in registers 4 and 5 before control 2 starts the cycle. Success means that the
// port delivered the word, not that the flash has finished working on it, which is why the program
// routines go on to WaitStable.
LONG WriteWord(FDO_DATA* board, ULONG word, USHORT value) {
    WordAddress(board, word);
    if (!WaitReady(board, false))
        return kFlashWriteTimeout;
    WordPortRegisterWrite(board, 4, value & 0xFF);
    WordPortRegisterWrite(board, 5, value >> 8);
    WordPortRegisterWrite(board, kRegisterControl, 2);
    if (!WaitDone(board, 2))
        return kFlashWriteTimeout;
    WordPortRegisterWrite(board, kRegisterControl, 0);
    return kQxSuccess;
}

// Three equal reads in a row. A read that fails ends the wait with its status, so a dead
// port cannot multiply the bounds of the two loops.
LONG WaitStable(FDO_DATA* board, ULONG word) {
    for (unsigned i = 0; i < kSettlePolls; ++i) {
        USHORT a = 0, b = 0, c = 0;
        LONG status = ReadWord(board, word, &a);
        if (status == kQxSuccess)
            status = ReadWord(board, word, &b);
        // The third read is made only when the first two agree. After a mismatch c keeps its 0,
        // which does no harm because a == b fails as well.
        if (status == kQxSuccess && a == b)
            status = ReadWord(board, word, &c);
        if (status != kQxSuccess)
            return status;
        if (a == b && b == c)
            return kQxSuccess;
    }
    return kFlashNotSettled;
}

// Sends the word and value pairs in order and stops at the first failure, so a command sequence
// may end half sent; ProgramFlashA resets the port after such an error.
LONG Cycles(FDO_DATA* board, std::initializer_list<std::pair<ULONG, USHORT>> cycles) {
    for (const auto& [word, value] : cycles)
        if (const LONG status = WriteWord(board, word, value); status != kQxSuccess)
            return status;
    return kQxSuccess;
}

// Takes the sector's start as a word address, which is why ProgramFlashA passes half the byte
// address. The last of the six cycles names the sector to erase.
LONG EraseSector(FDO_DATA* board, ULONG base) {
    LONG status = Cycles(board, {{kUnlock1, 0xAA},
                                 {kUnlock2, 0x55},
                                 {kUnlock1, 0x80},
                                 {kUnlock1, 0xAA},
                                 {kUnlock2, 0x55},
                                 {base, 0x30}});
    if (status != kQxSuccess)
        return status;
    // The wait has two stages: first for status bit 0x08, then for the erased contents. A sector
    // that already reads 0xFFFF has that bit set too and passes the first stage at once.
    unsigned i = 0;
    for (; i < kErasePolls; ++i) {
        USHORT value = 0;
        if ((status = ReadWord(board, base, &value)) != kQxSuccess)
            return status;
        if (value & 0x08)
            break;
    }
    if (i == kErasePolls)
        return kFlashEraseFailed;
    // Erased flash reads as all ones. Two such reads in a row are asked for, so that a single
    // status value caught during the erase does not end the wait.
    for (i = 0; i < kErasePolls; ++i) {
        USHORT a = 0, b = 0;
        if ((status = ReadWord(board, base, &a)) != kQxSuccess ||
            (status = ReadWord(board, base, &b)) != kQxSuccess)
            return status;
        if (a == 0xFFFF && b == 0xFFFF)
            return kQxSuccess;
    }
    return kFlashEraseFailed;
}

LONG ProgramWord(FDO_DATA* board, ULONG word, USHORT value) {
    const LONG status = Cycles(board, {{kUnlock1, 0xAA}, {kUnlock2, 0x55}, {kUnlock1, 0xA0}});
    if (status != kQxSuccess)
        return status;
    if (const LONG s = WriteWord(board, word, value); s != kQxSuccess)
        return s;
    return WaitStable(board, word);
}

// Programs exactly 32 words in one flash operation. The count goes out as 31, one less than the
// number of words, and 0x29 at the sector's word address starts the programming. The wait then
// watches the last word loaded.
LONG ProgramBuffer(FDO_DATA* board, ULONG first, const USHORT* words, ULONG sectorBase) {
    LONG status = Cycles(
        board, {{kUnlock1, 0xAA}, {kUnlock2, 0x55}, {first, 0x25}, {first, kBufferWords - 1}});
    for (unsigned i = 0; i < kBufferWords && status == kQxSuccess; ++i)
        status = WriteWord(board, first + i, words[i]);
    if (status == kQxSuccess)
        status = WriteWord(board, sectorBase, 0x29);
    if (status != kQxSuccess)
        return status;
    return WaitStable(board, first + kBufferWords - 1);
}

// The flash has 4 sectors of 32 KB, 254 of 128 KB and again 4 of 32 KB, 32 MB in total; addresses
// and sizes here are in bytes. Sector 4 starts at 0x20000, sector 257 at 0x1FC0000, sector 258 at
// 0x1FE0000, and sector 261 ends at 0x2000000. From 262 on the result is false and both outputs
// stay as they were.
bool SectorRange(ULONG sector, ULONG& address, ULONG& bytes) {
    if (sector < 4) {
        address = sector * 0x8000;
        bytes = 0x8000;
    } else if (sector < 258) {
        address = (sector - 3) * 0x20000;
        bytes = 0x20000;
    } else if (sector < kWordSectors) {
        address = (sector + 762) * 0x8000;
        bytes = 0x8000;
    } else {
        return false;
    }
    return true;
}

// The words covering [first, first + length) of the caller's bytes. A byte of a word that
// lies outside the range is 0xFF: the sector was just erased, so the word leaves it as it is.
LONG ProgramWords(FDO_DATA* board, ULONG first, ULONG length, const UCHAR* data, ULONG sectorBase) {
    // ProgramFlashA has erased the sector by now, so a write of length 0 works as a plain sector
    // erase.
    if (length == 0)
        return kQxSuccess;
    const ULONG end = first + length;
    const ULONG firstWord = first / 2;
    // Rounds outwards to whole words. With first 5 and length 4, end is 9 and the words are 2, 3
    // and 4; bytes 4 and 9 lie outside the range and become 0xFF.
    const ULONG words = (end + 1) / 2 - firstWord;
    auto byteAt = [&](ULONG at) -> USHORT {
        return at >= first && at < end ? data[at - first] : 0xFF;
    };
    auto wordAt = [&](ULONG w) -> USHORT {
        return static_cast<USHORT>(byteAt(2 * w) | byteAt(2 * w + 1) << 8);
    };
    ULONG i = 0;
    // Full groups of 32 words use the flash's buffer and the rest go singly: 70 words make two
    // buffers and six single programs.
    for (; words - i >= kBufferWords; i += kBufferWords) {
        USHORT buffer[kBufferWords];
        for (unsigned j = 0; j < kBufferWords; ++j)
            buffer[j] = wordAt(firstWord + i + j);
        if (const LONG s = ProgramBuffer(board, firstWord + i, buffer, sectorBase / 2);
            s != kQxSuccess)
            return s;
    }
    for (; i < words; ++i)
        if (const LONG s = ProgramWord(board, firstWord + i, wordAt(firstWord + i));
            s != kQxSuccess)
            return s;
    return kQxSuccess;
}

} // namespace

// The address is set while control is idle, and data is taken between the read strobe and the
// return to idle. The first idle write matters after ByteFlashWrite, which leaves control at its
// write set-up value.
ULONG ByteFlashRead(FDO_DATA* board, ULONG address) {
    Aux(board, kByteControl, kControlIdle);
    ByteAddress(board, address);
    Aux(board, kByteControl, kControlReadStrobe);
    const ULONG value = AuxRead(board, kByteData) & 0xFF;
    Aux(board, kByteControl, kControlIdle);
    return value;
}

// Address and data are put in place before the strobe, and going back to the set-up value ends the
// strobe, so each call makes one write cycle.
void ByteFlashWrite(FDO_DATA* board, ULONG address, ULONG byte) {
    Aux(board, kByteControl, kControlWriteSetUp);
    ByteAddress(board, address);
    Aux(board, kByteData, byte & 0xFF);
    Aux(board, kByteControl, kControlWriteStrobe);
    Aux(board, kByteControl, kControlWriteSetUp);
}

// The port takes a register write as two words, the same value without and then with the strobe
// bit: register 6 with byte 1 is 0x601, then 0x1601. Register numbers are cut to 4 bits.
void WordPortRegisterWrite(FDO_DATA* board, ULONG reg, ULONG byte) {
    const ULONG value = (reg << 8 & 0xF00) | (byte & 0xFF);
    PortWrite(board, value);
    PortWrite(board, value | kStrobe);
}

ULONG WordPortRegisterRead(FDO_DATA* board, ULONG reg) {
    // Selects the register for reading, with no strobe: register 6 gives 0x2600.
    PortWrite(board, ((reg & 0xF) | kReadSelect) << 8);
    (void)AuxRead(board, 0); // the port answers from its second read on
    return AuxRead(board, 0);
}

// On boards with the byte flash the data is programmed without an erase, in sectors of 64 KB. On
// the others the whole sector is erased first, so whatever the range does not cover reads 0xFF
// afterwards.
LONG ProgramFlashA(FDO_DATA* board, ULONG sector, ULONG offset, ULONG length, const UCHAR* data) {
    if (board->bridgeKind != 2)
        return ProgramBytes(board, sector * kByteSector + offset, length, data);
    // This sector number stands for a port reset and nothing else; offset, length and data are
    // ignored.
    if (sector == 0xFFFFFFFF) {
        PortReset(board);
        return kQxSuccess;
    }
    ULONG base = 0, size = 0;
    // The offset is tested first so that size - offset cannot wrap, and comparing length with the
    // difference avoids an overflow in offset + length.
    if (!SectorRange(sector, base, size) || offset > size || length > size - offset)
        return kFlashBeyondSector;
    LONG status = EraseSector(board, base / 2);
    if (status == kQxSuccess)
        status = ProgramWords(board, base + offset, length, data, base);
    // The reset takes the port out of a cycle or command that broke off; the caller still gets the
    // status of the original failure.
    if (status != kQxSuccess)
        PortReset(board);
    return status;
}

LONG ReadFlashA(FDO_DATA* board, ULONG address, ULONG length, UCHAR* to) {
    if (board->bridgeKind != 2) {
        for (ULONG i = 0; i < length; ++i)
            to[i] = static_cast<UCHAR>(ByteFlashRead(board, (address + i) & 0xFFFFFF));
        return kQxSuccess;
    }
    // Reads word by word, low byte first. An odd start takes only the high byte of its word, and
    // an odd remainder takes only the low byte of the last: address 5 with length 4 reads words 2,
    // 3 and 4.
    ULONG at = address;
    ULONG done = 0;
    while (done < length) {
        USHORT word = 0;
        if (const LONG s = ReadWord(board, at / 2, &word); s != kQxSuccess)
            return s;
        if (at % 2 == 1) {
            to[done++] = static_cast<UCHAR>(word >> 8);
            ++at;
            continue;
        }
        to[done++] = static_cast<UCHAR>(word);
        if (done < length)
            to[done++] = static_cast<UCHAR>(word >> 8);
        at += 2;
    }
    return kQxSuccess;
}

} // namespace qxk
