// The flash chip models on their own, driven by bus cycles as their command sets describe.
#include "platform/boardsim/flash_chips.h"

#include <gtest/gtest.h>
#include <string>

namespace zarn::boardsim {
namespace {

// Records what a chip reports, one line per event with the numbers in decimal. The callback from
// note() points back to this object, so it has to outlive the chip; the tests declare it first for
// that reason.
struct Notes {
    std::vector<std::string> lines;
    FlashNote note() {
        return [this](const char* what, uint32_t a, uint32_t b) {
            lines.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b));
        };
    }
};

// Reads until the chip stops answering status; the reads it took.
template <typename Chip> unsigned settle(Chip& chip, uint32_t address, unsigned limit = 50) {
    // While busy, a chip flips status bits on each read, so two equal reads in a row mean it has
    // finished. A result of 0 says it was not toggling to begin with, and a result equal to limit
    // says it never settled.
    unsigned reads = 0;
    auto a = chip.read(address);
    // The older value moves to a before b is read again, so each comparison is between
    // neighbouring reads.
    for (auto b = chip.read(address); a != b && reads < limit; b = chip.read(address))
        a = b, ++reads;
    return reads;
}

// Sends every cycle to one address, which suits this chip: its tests unlock at a sector base or at
// any byte. WordFlash needs two fixed addresses instead.
void byteCommand(ByteFlash& chip, uint32_t at, std::initializer_list<uint8_t> cycles) {
    for (uint8_t c : cycles)
        chip.write(at, c);
}

TEST(ByteFlash, ProgramClearsBitsOnlyAndAFailedProgramShowsDq5UntilReset) {
    Notes notes;
    ByteFlash chip(FlashFault::None, notes.note());
    EXPECT_EQ(chip.read(0x123456), 0xFF); // erased at start
    // Unlock cycles at the sector base, the data cycle at the full address.
    byteCommand(chip, 0x120000, {0xAA, 0x55, 0xA0});
    chip.write(0x123456, 0xF0);
    EXPECT_EQ(chip.read(0x123456), 0xF0);
    byteCommand(chip, 0x120000, {0xAA, 0x55, 0xA0});
    chip.write(0x123456, 0x3C); // 0x3C needs bits 2 and 3 that are already clear
    // Two separate reads in a fixed order, as each initializer is finished before the next begins.
    // Calling read twice inside one expression would leave the order open.
    const uint8_t first = chip.read(0x123456), second = chip.read(0x123456);
    EXPECT_EQ(first & 0x20, 0x20);
    EXPECT_EQ((first ^ second), 0x40); // DQ6 toggles, nothing else
    // The failed chip goes on showing status until this reset, so the cell cannot be checked
    // before it.
    chip.write(0, 0xF0);
    EXPECT_EQ(chip.read(0x123456), 0x30); // 0xF0 & 0x3C
    // A data write without the command sequence changes nothing.
    chip.write(0x200, 0x00);
    EXPECT_EQ(chip.read(0x200), 0xFF);
    // 1193046 is 0x123456. The failed program is reported with the byte asked for, 60 or 0x3C, and
    // not with what the cell ended up holding. The stray write leaves no line.
    EXPECT_EQ(notes.lines,
              (std::vector<std::string>{"flash-program 1193046 240", "flash-program 1193046 60"}));
}

TEST(ByteFlash, SectorEraseStatusSuspendAndResume) {
    ByteFlash chip(FlashFault::None, {});
    // The first and last byte of one 64 KiB sector and the first byte of the next, so that an
    // erase of the wrong extent shows at either edge.
    for (uint32_t at : {0x10000u, 0x1FFFFu, 0x20000u}) {
        byteCommand(chip, at & ~0xFFFFu, {0xAA, 0x55, 0xA0});
        chip.write(at, 0x00);
    }
    byteCommand(chip, 0x10000, {0xAA, 0x55, 0x80, 0xAA, 0x55, 0x30});
    const uint8_t a = chip.read(0x10000), b = chip.read(0x10000);
    EXPECT_EQ(a & 0x88, 0x08); // DQ7 0, DQ3 erase timer
    EXPECT_EQ(a ^ b, 0x44);    // DQ6 and DQ2 toggle inside the sector
    chip.write(0x10000, 0xB0); // suspend
    const uint8_t c = chip.read(0x10004), d = chip.read(0x10004);
    EXPECT_EQ(c ^ d, 0x04); // only DQ2 while suspended
    // While the erase is suspended, other sectors give their data again.
    EXPECT_EQ(chip.read(0x20000), 0x00);
    chip.write(0x10000, 0x30); // resume
    // Still toggling after the resume, so the suspend had paused the erase and not ended it.
    EXPECT_GT(settle(chip, 0x10000), 0u);
    EXPECT_EQ(chip.read(0x10000), 0xFF);
    EXPECT_EQ(chip.read(0x1FFFF), 0xFF);
    EXPECT_EQ(chip.read(0x20000), 0x00); // the next sector keeps its byte
}

TEST(ByteFlash, UnlockBypassAutoselectAndChipErase) {
    ByteFlash chip(FlashFault::None, {});
    byteCommand(chip, 0, {0xAA, 0x55, 0x20});
    // In bypass mode a program takes two cycles. The first two write 0x12 at address 5, and the
    // third opens another program that the next line completes at address 6.
    byteCommand(chip, 5, {0xA0, 0x12, 0xA0});
    chip.write(6, 0x34);
    byteCommand(chip, 0, {0x90, 0x00}); // leave the bypass
    byteCommand(chip, 7, {0xA0, 0x00}); // no longer a program
    EXPECT_EQ(chip.read(5), 0x12);
    EXPECT_EQ(chip.read(6), 0x34);
    EXPECT_EQ(chip.read(7), 0xFF);
    byteCommand(chip, 0, {0xAA, 0x55, 0x90});
    // The low address bits choose which id is read; the sector part does not matter here.
    EXPECT_EQ(chip.read(0x30000), ByteFlash::kManufacturer);
    EXPECT_EQ(chip.read(0x30001), ByteFlash::kDevice);
    chip.write(0, 0xF0);
    // The same sequence as a sector erase apart from the last cycle: 0x10 takes the whole chip,
    // 0x30 one sector.
    byteCommand(chip, 0, {0xAA, 0x55, 0x80, 0xAA, 0x55, 0x10});
    settle(chip, 0);
    EXPECT_EQ(chip.read(5), 0xFF);
    EXPECT_EQ(chip.read(6), 0xFF);
}

TEST(ByteFlash, Faults) {
    ByteFlash stuckErase(FlashFault::StuckErase, {});
    byteCommand(stuckErase, 0, {0xAA, 0x55, 0x80, 0xAA, 0x55, 0x30});
    // Reaching the limit is the expected result, as the chip must still be toggling after 200
    // reads.
    EXPECT_EQ(settle(stuckErase, 0, 200), 200u);
    ByteFlash stuckProgram(FlashFault::StuckProgram, {});
    byteCommand(stuckProgram, 0, {0xAA, 0x55, 0xA0, 0x00});
    stuckProgram.write(0, 0xF0); // a reset does not end it
    EXPECT_EQ(settle(stuckProgram, 0, 200), 200u);
    ByteFlash dead(FlashFault::Dead, {});
    byteCommand(dead, 0, {0xAA, 0x55, 0xA0, 0x00});
    EXPECT_EQ(dead.read(0), 0xFF);
    // cells() looks at the stored byte without going through the chip's status, so this shows that
    // the program had no effect, whatever a bus read returns.
    EXPECT_EQ(dead.cells().read(0), 0xFF);
}

void wordUnlock(WordFlash& chip) {
    chip.write(0x555, 0xAA);
    chip.write(0x2AA, 0x55);
}

// Four sectors of 0x8000 bytes, 254 of 0x20000 and four more of 0x8000 make up the chip. The rows
// pick the sectors on both sides of each change in size.
TEST(WordFlash, SectorMapCoversTheChip) {
    struct Row {
        uint32_t index, address, bytes;
    } rows[] = {{0, 0, 0x8000},           {3, 0x18000, 0x8000},
                {4, 0x20000, 0x20000},    {257, 0x1FC0000, 0x20000},
                {258, 0x1FE0000, 0x8000}, {261, 0x1FF8000, 0x8000}};
    for (const Row& r : rows) {
        uint32_t address = 0, bytes = 0;
        ASSERT_TRUE(WordFlash::sectorRange(r.index, address, bytes)) << r.index;
        EXPECT_EQ(address, r.address) << r.index;
        EXPECT_EQ(bytes, r.bytes) << r.index;
    }
    // Each sector must begin where the one before ended, which rules out gaps and overlaps; the
    // final sum must equal the chip's size.
    uint32_t next = 0;
    for (uint32_t s = 0; s < WordFlash::kSectors; ++s) {
        uint32_t address = 0, bytes = 0;
        WordFlash::sectorRange(s, address, bytes);
        EXPECT_EQ(address, next) << s;
        // Takes the last byte of the sector, where an off-by-one in the reverse lookup would give
        // the next sector.
        EXPECT_EQ(WordFlash::sectorOf(address + bytes - 1), s);
        next = address + bytes;
    }
    EXPECT_EQ(next, WordFlash::kBytes);
    uint32_t a, b;
    EXPECT_FALSE(WordFlash::sectorRange(262, a, b));
}

TEST(WordFlash, ProgramWordNeedsTheUnlockAddressesAndTogglesWhileBusy) {
    Notes notes;
    WordFlash chip(FlashFault::None, notes.note());
    chip.write(0x554, 0xAA); // wrong unlock address
    chip.write(0x2AA, 0x55);
    chip.write(0x555, 0xA0);
    chip.write(0x100, 0x1234);
    EXPECT_EQ(chip.read(0x100), 0xFFFF);
    wordUnlock(chip);
    chip.write(0x555, 0xA0);
    chip.write(0x100, 0x1234);
    const uint16_t a = chip.read(0x100), b = chip.read(0x100);
    EXPECT_EQ(a ^ b, 0x40);
    // While busy, bit 7 shows the opposite of the data's bit 7. The low byte 0x34 has it clear, so
    // it reads as set.
    EXPECT_EQ(a & 0x80, 0x80); // complement of bit 7 of 0x1234
    settle(chip, 0x100);
    EXPECT_EQ(chip.read(0x100), 0x1234);
    EXPECT_EQ(chip.cells().read(0x200), 0x34); // little-endian cells
    EXPECT_EQ(chip.cells().read(0x201), 0x12);
    // A single line shows that the attempt with the wrong unlock address was not taken as a
    // command; 256 is word 0x100 and 4660 is 0x1234.
    EXPECT_EQ(notes.lines, std::vector<std::string>{"flash-program 256 4660"});
}

TEST(WordFlash, BufferedProgramAndItsAborts) {
    Notes notes;
    WordFlash chip(FlashFault::None, notes.note());
    // This chip is addressed in 16-bit words while its sector map counts bytes, so word 0x10000 is
    // byte 0x20000.
    const uint32_t first = 0x10000; // word address in sector 4
    wordUnlock(chip);
    chip.write(first, 0x25);
    // The count is sent as one less than the number of words, so 31 stands for 32, which is also
    // the most the buffer takes.
    chip.write(first, 31);
    for (uint32_t i = 0; i < 32; ++i)
        chip.write(first + i, uint16_t(0x0100 + i));
    chip.write(0x10000, 0x29);
    settle(chip, first + 31);
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(chip.read(first + i), 0x0100 + i);
    EXPECT_EQ(notes.lines, std::vector<std::string>{"flash-buffer 65536 32"});
    // A word outside the buffer's sector aborts: DQ1 and DQ5 until a reset.
    wordUnlock(chip);
    chip.write(0x8000, 0x25); // sector 2 (byte 0x10000)
    chip.write(0x8000, 1);
    // Word 0x20000 is byte 0x40000, the start of sector 5, while the buffer was opened in sector
    // 2.
    chip.write(0x20000, 0);
    EXPECT_EQ(chip.read(0x8000) & 0x22, 0x22);
    chip.write(0, 0xF0);
    EXPECT_EQ(chip.read(0x8000), 0xFFFF);
    // More than 32 words abort too.
    wordUnlock(chip);
    chip.write(0x8000, 0x25);
    // One less than the number of words, so this asks for 33.
    chip.write(0x8000, 32);
    EXPECT_EQ(chip.read(0x8000) & 0x22, 0x22);
}

TEST(WordFlash, SectorEraseShowsTheEraseTimerThenErasesOnlyItsSector) {
    WordFlash chip(FlashFault::None, {});
    // The first and last word of sector 4 and the first word of sector 5, for the same edge check
    // as on the byte chip.
    for (uint32_t word : {0x10000u, 0x1FFFFu, 0x20000u}) {
        wordUnlock(chip);
        chip.write(0x555, 0xA0);
        chip.write(word, 0);
        settle(chip, word);
    }
    wordUnlock(chip);
    chip.write(0x555, 0x80);
    wordUnlock(chip);
    chip.write(0x10000, 0x30);
    EXPECT_EQ(chip.read(0x10000) & 0x08, 0);    // the timer has not started yet
    EXPECT_EQ(chip.read(0x10000) & 0x88, 0x08); // now it has; DQ7 0 while erasing
    settle(chip, 0x10000);
    EXPECT_EQ(chip.read(0x10000), 0xFFFF);
    EXPECT_EQ(chip.read(0x1FFFF), 0xFFFF);
    EXPECT_EQ(chip.read(0x20000), 0);

    WordFlash stuck(FlashFault::StuckErase, {});
    wordUnlock(stuck);
    stuck.write(0x555, 0x80);
    wordUnlock(stuck);
    stuck.write(0, 0x30);
    EXPECT_EQ(settle(stuck, 0, 200), 200u);
}

// The 32-bit word is made of two 16-bit halves, each taking its own command, so the command is
// repeated: 0x20 goes out as 0x00200020.
void both(DualFlash& chip, uint32_t word, uint16_t command) {
    chip.write(word, uint32_t(command) << 16 | command);
}

TEST(DualFlash, BlocksStartLockedAndUnlockEraseAndReadArray) {
    Notes notes;
    DualFlash chip(FlashFault::None, notes.note());
    const uint32_t block = 0x1000000;
    both(chip, block, 0x20);
    both(chip, block, 0xD0);
    EXPECT_EQ(chip.read(block), 0x00A200A2u); // ready, erase error, locked
    both(chip, block, 0x50);
    EXPECT_EQ(chip.read(block), 0xFFFFFFFFu); // clear status reads cells again
    both(chip, block, 0x90);
    EXPECT_EQ(chip.read(block), 0x00890089u);
    EXPECT_EQ(chip.read(block + 2), 0x00010001u); // locked
    // Unlocks just the block addressed. The id mode has to be entered again afterwards to read the
    // lock state at block + 2.
    both(chip, block, 0x60);
    both(chip, block, 0xD0);
    both(chip, block, 0x90);
    EXPECT_EQ(chip.read(block + 2), 0u);
    both(chip, block, 0x20);
    both(chip, block, 0xD0);
    EXPECT_EQ(chip.read(block) & 0x00800080, 0u); // busy
    // Starts at 1 because the busy check above was already a read.
    unsigned reads = 1;
    while ((chip.read(block) & 0x00800080) != 0x00800080 && reads < 50)
        ++reads;
    EXPECT_LT(reads, 50u);
    both(chip, block, 0xFF);
    EXPECT_EQ(chip.read(block), 0xFFFFFFFFu);
    // The refused erase of the locked block is not reported. 16777216 is the block's word address
    // and 524288 its size in bytes.
    EXPECT_EQ(notes.lines, std::vector<std::string>{"flash-erase 16777216 524288"});
}

TEST(DualFlash, BufferedProgramInBothHalvesAndItsErrors) {
    Notes notes;
    DualFlash chip(FlashFault::None, notes.note());
    const uint32_t c = 0x40;
    both(chip, 0, 0x60);
    both(chip, 0, 0xD0);
    both(chip, c, 0xE9);
    // Again one less than the number of words, so 3 announces four.
    both(chip, c, 3);
    // The two halves of each word differ, the second being 0x22220001, so swapped or doubled
    // halves would be noticed.
    for (uint32_t i = 0; i < 4; ++i)
        chip.write(c + i, 0x11110000u * (i + 1) + i);
    both(chip, c, 0xD0);
    unsigned reads = 0;
    // Compares the whole status, so an error bit in either half would keep the loop going until
    // the limit.
    while (chip.read(c) != 0x00800080u && reads < 50)
        ++reads;
    EXPECT_LT(reads, 50u);
    both(chip, 0, 0xFF);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(chip.read(c + i), 0x11110000u * (i + 1) + i);
    EXPECT_EQ(chip.read(c + 4), 0xFFFFFFFFu);
    EXPECT_EQ(notes.lines, std::vector<std::string>{"flash-buffer 64 16"});
    // A count above the 512-word buffer, and a word outside the block, are sequence errors.
    both(chip, c, 0xE9);
    both(chip, c, 512);
    EXPECT_EQ(chip.read(c), 0x00B000B0u);
    both(chip, c, 0x50);
    both(chip, c, 0xE9);
    both(chip, c, 0);
    chip.write(c + DualFlash::kBlockWords, 0);
    EXPECT_EQ(chip.read(c), 0x00B000B0u);
    // The other block is still locked: its program fails and changes nothing.
    both(chip, c, 0x50);
    both(chip, DualFlash::kBlockWords, 0x40);
    chip.write(DualFlash::kBlockWords, 0);
    // Status can be read at any address, here in block 0. Compared with the refused erase, 0x92
    // has bit 4 set in place of bit 5, since a program failed this time.
    EXPECT_EQ(chip.read(0), 0x00920092u);
    EXPECT_EQ(chip.cells().read(4ull * DualFlash::kBlockWords), 0xFF);
}

TEST(DualFlash, StuckEraseNeverShowsReady) {
    DualFlash chip(FlashFault::StuckErase, {});
    both(chip, 0, 0x60);
    both(chip, 0, 0xD0);
    both(chip, 0, 0x20);
    both(chip, 0, 0xD0);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(chip.read(0) & 0x00800080, 0u);
}

TEST(AddonFlash, ByteProgramShowsReadyInBit5AndStatusUntilReadCells) {
    Notes notes;
    AddonFlash chip(AddonFlash::Kind::ByteProgram, FlashFault::None, notes.note());
    // The setup cycle may go to another address in the chip; the address of the data cycle decides
    // which byte is programmed.
    chip.write(0x20000, 0x40);
    chip.write(0x20005, 0x5A);
    EXPECT_EQ(chip.status() & AddonFlash::kReadyBit, 0u);
    unsigned polls = 1;
    while ((chip.status() & AddonFlash::kReadyBit) == 0 && polls < 50)
        ++polls;
    EXPECT_LT(polls, 50u);
    EXPECT_EQ(chip.read(0x20005), 0x80); // status register
    chip.readCells();
    EXPECT_EQ(chip.read(0x20005), 0x5A);
    EXPECT_EQ(chip.read(0x20004), 0xFF);
    EXPECT_EQ(notes.lines, std::vector<std::string>{"flash-program 131077 90"});

    AddonFlash stuck(AddonFlash::Kind::ByteProgram, FlashFault::StuckProgram, {});
    stuck.write(0, 0x40);
    stuck.write(0, 0);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(stuck.status() & AddonFlash::kReadyBit, 0u);
}

TEST(AddonFlash, BufferProgramShowsBusyInBit0) {
    Notes notes;
    AddonFlash chip(AddonFlash::Kind::BufferProgram, FlashFault::None, notes.note());
    chip.write(0, 0xE8);
    // The chip must report busy once and then free before it takes the count, so the number of
    // status reads here is part of the sequence.
    EXPECT_EQ(chip.status(), AddonFlash::kBusyBit); // the buffer is not free yet
    EXPECT_EQ(chip.status(), 0u);
    // The count is one less than the number of bytes, so 2 announces three.
    chip.write(0x40, 2);
    for (uint32_t i = 0; i < 3; ++i)
        chip.write(0x40 + i, uint8_t(0xA0 + i));
    chip.write(0x43, 0xD0);
    EXPECT_EQ(chip.status(), AddonFlash::kBusyBit);
    unsigned polls = 1;
    while (chip.status() != 0 && polls < 50)
        ++polls;
    EXPECT_LT(polls, 50u);
    chip.readCells();
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(chip.read(0x40 + i), 0xA0 + i);
    // The confirming cycle was written to this address, and it must not be stored as data.
    EXPECT_EQ(chip.read(0x43), 0xFF);
    EXPECT_EQ(notes.lines, std::vector<std::string>{"flash-buffer 64 3"});
    // A run longer than the 32-byte buffer is refused with the error bits.
    chip.write(0, 0xE8);
    chip.status();
    chip.status();
    // Asks for 33 bytes, one more than fits; the two status reads before it used up the wait for a
    // free buffer.
    chip.write(0, 32);
    EXPECT_EQ(chip.read(0), 0x80 | 0x30);
}

} // namespace
} // namespace zarn::boardsim
