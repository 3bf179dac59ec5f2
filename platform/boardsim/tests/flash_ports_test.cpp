// The flash ports of the boards, through their registers: which chip each kind carries,
// the port protocols, the flash fault options and the contents view.
#include "platform/boardsim/tests/board_fixture.h"

namespace zarn::boardsim::test {
namespace {

// Byte port: registers 0 data, 4/8/12 address, 16 control.
void byteCycle(Board& b, uint32_t address, uint32_t data, bool write) {
    // Control goes out before the address bytes and again after the data. On a read, register 0
    // isn't written, so the caller fetches the cell from it afterwards.
    write32(b, 2, 16, write ? 0x81 : 1);
    // One address byte per register, lowest first: 0x30007 goes out as 0x07, 0x00, 0x03. Bits 24
    // and up are dropped.
    write32(b, 2, 4, address & 0xFF);
    write32(b, 2, 8, address >> 8 & 0xFF);
    write32(b, 2, 12, address >> 16 & 0xFF);
    if (write)
        write32(b, 2, 0, data);
    write32(b, 2, 16, write ? 0xA9 : 0x31);
}

TEST(FlashPorts, PciBoardsCarryTheByteFlashWhichKeepsItsCellsOverAPowerCycle) {
    auto board = makeBoard("QxFendraWdf pci 0x5001");
    // The usual flash program prefix: after AA, 55, A0 the next write cycle supplies the cell's
    // address and value.
    for (uint32_t data : {0xAAu, 0x55u, 0xA0u})
        byteCycle(*board, 0x30000, data, true);
    byteCycle(*board, 0x30007, 0x42, true);
    byteCycle(*board, 0x30007, 0, false);
    EXPECT_EQ(read32(*board, 2, 0), 0x42u);
    board->setPowerState(PowerState::D3);
    board->setPowerState(PowerState::D0);
    // The neighbours at 0x30006 and 0x30008 must still be erased, so exactly one cell was
    // programmed and it outlived D3.
    EXPECT_EQ(board->flashContents(FlashChip::Board, 0x30006, 3),
              (std::vector<uint8_t>{0xFF, 0x42, 0xFF}));
    EXPECT_TRUE(board->flashContents(FlashChip::Board, 16u << 20, 1).empty());
    EXPECT_TRUE(board->flashContents(FlashChip::Addon, 0, 1).empty()); // no add-on flash
}

// Word port at byte 196 of BAR 1.
void wordRegister(Board& b, unsigned reg, uint32_t byte) {
    // The byte is stored when the strobe bit 0x1000 rises, hence two writes: register 4 with 0x34
    // sends 0x0434, then 0x1434. `byte` isn't masked, so a value above 0xFF would spill into the
    // register number.
    write32(b, 1, 196, (reg << 8 & 0xF00) | byte);
    write32(b, 1, 196, (reg << 8 & 0xF00) | byte | 0x1000);
}
uint32_t wordRegisterRead(Board& b, unsigned reg, uint32_t* first = nullptr) {
    // Register 4 is requested with 0x2400. The read that follows still carries the earlier answer,
    // so it is set aside and the second read gives the value.
    write32(b, 1, 196, (reg | 0x20) << 8);
    const uint32_t stale = read32(b, 1, 196);
    if (first)
        *first = stale;
    return read32(b, 1, 196);
}

TEST(FlashPorts, WordPortSelectsStrobesAndRunsCycles) {
    auto board = makeBoard("QxFendraWdf pcie 0x5001");
    wordRegister(*board, 4, 0x34);
    write32(*board, 1, 196, 0x0500 | 0x12); // selected, not strobed: register 5 stays 0
    uint32_t first = 0;
    EXPECT_EQ(wordRegisterRead(*board, 4, &first), 0x34u);
    EXPECT_EQ(wordRegisterRead(*board, 5, &first), 0u);
    EXPECT_EQ(first, 0x34u); // the first read still answers the previous selection
    EXPECT_EQ(wordRegisterRead(*board, 6), 2u); // ready
    // A write cycle of 0xAA at word 0x555 starts the unlock; a read cycle reads a cell.
    for (unsigned reg = 0; reg < 4; ++reg)
        wordRegister(*board, reg, 0);
    // With the other address bytes zeroed, this sets the cell's address; writing 1 to register 6
    // then starts a read cycle.
    wordRegister(*board, 0, 0x10);
    wordRegister(*board, 6, 1);
    // Reading the status moves the cycle on, so these two expectations can't be swapped or
    // repeated.
    EXPECT_EQ(wordRegisterRead(*board, 6), 0u); // running
    EXPECT_EQ(wordRegisterRead(*board, 6), 4u); // done
    // Low and high data bytes of an erased cell. The two calls may run in either order, because
    // each selects its own register and discards the stale read.
    EXPECT_EQ(wordRegisterRead(*board, 4) | wordRegisterRead(*board, 5) << 8, 0xFFFFu);
    wordRegister(*board, 6, 0);
    EXPECT_EQ(wordRegisterRead(*board, 6), 2u);
    write32(*board, 1, 196, 0x4000); // reset
    write32(*board, 1, 196, 0);
    EXPECT_EQ(wordRegisterRead(*board, 4), 0u);

    // A dead chip shows neither ready (2) nor done (4), before or after a cycle is started.
    auto dead = makeBoard("QxMirrowWdf pcie 0x5101 flash=dead");
    EXPECT_EQ(wordRegisterRead(*dead, 6), 0u);
    wordRegister(*dead, 6, 1);
    EXPECT_EQ(wordRegisterRead(*dead, 6), 0u);
    EXPECT_EQ(wordRegisterRead(*dead, 6), 0u);
}

TEST(FlashPorts, RegisterPortShowsReadyAfterEachRequestAndReachesTheDualFlash) {
    auto board = makeBoard("QxUlmoWdf pcie 0x6001");
    EXPECT_EQ(read32(*board, 1, 196), 0x10000u); // idle: ready
    // A request has its register number and kind in the upper half and data in the lower: 0x10
    // marks a write, so this sends 0x14BEEF.
    write32(*board, 1, 196, (0x10 | 4) << 16 | 0xBEEF);
    EXPECT_EQ(read32(*board, 1, 196) & 0x10000, 0u); // busy right after the request
    // 0x20 marks a read request. The first poll is busy, the second has the ready bit 0x10000
    // together with the data.
    write32(*board, 1, 196, (0x20 | 4) << 16);
    EXPECT_EQ(read32(*board, 1, 196), 0u);
    EXPECT_EQ(read32(*board, 1, 196), 0x1BEEFu);
    // Read identifier command at word 0 in both halves, then a read cycle.
    const auto reg = [&](unsigned r, uint32_t v) { write32(*board, 1, 196, (0x10 | r) << 16 | v); };
    // Drops the busy poll, then masks off the ready bit so that only the 16 data bits remain.
    const auto ask = [&](unsigned r) {
        write32(*board, 1, 196, (0x20 | r) << 16);
        read32(*board, 1, 196);
        return read32(*board, 1, 196) & 0xFFFF;
    };
    reg(0, 0);
    reg(1, 0);
    reg(4, 0x90);
    reg(5, 0x90);
    // In register 6, 2 starts a write cycle and 1 a read cycle; it returns to 0 between them.
    reg(6, 2);
    EXPECT_EQ(ask(6), 0u);
    EXPECT_EQ(ask(6), 4u);
    reg(6, 0);
    reg(6, 1);
    ask(6);
    EXPECT_EQ(ask(4), 0x89u);
    EXPECT_EQ(ask(5), 0x89u);
    EXPECT_EQ(board->flashContents(FlashChip::Board, (128u << 20) - 4, 4).size(), 4u);

    auto dead = makeBoard("QxFendraMaxWdf pcie 0x7001 flash=dead");
    // A working port would show the ready bit on the first idle read.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(read32(*dead, 1, 196) & 0x10000, 0u);
}

TEST(FlashPorts, BusFileFlashFaults) {
    using Fault = BoardOptions::FlashFault;
    const std::pair<const char*, Fault> cases[] = {{"stuck-erase", Fault::StuckErase},
                                                   {"stuck-program", Fault::StuckProgram},
                                                   {"dead", Fault::Dead}};
    for (const auto& [value, fault] : cases) {
        auto parsed = parseBusLine(std::string("QxUlmoWdf pcie 1 flash=") + value);
        ASSERT_TRUE(parsed.ok()) << parsed.error;
        EXPECT_EQ(parsed.entries[0].options.flashFault, fault);
    }
    EXPECT_FALSE(parseBusLine("QxUlmoWdf pcie 1 flash=slow").ok());
}

TEST(FlashPorts, AddonFlashLivesInTheIndirectMemoryOfItsBoards) {
    auto board = makeBoard("QxMirrowWdf pci 0x5102");
    // One add-on register write: data 20, operation 24, timer 28.
    const auto addon = [&](uint32_t reg, uint32_t value) {
        write32(*board, 1, 20, value);
        // The register number sits above the low byte, where 3 writes and 2 reads: register 17
        // gives 17 * 256 + 3 = 4355. Data must be in place before the operation.
        write32(*board, 1, 24, reg * 256 + 3);
        write32(*board, 1, 28, 256);
    };
    const auto indirect = [&](uint32_t address, uint32_t value) {
        addon(17, address);
        addon(18, value);
        addon(16, 10);
        addon(16, 0);
    };
    // 0x40 is the flash's program command; the next write names the cell and its value.
    indirect(0x20000, 0x40);
    indirect(0x20003, 0x99);
    EXPECT_EQ(board->flashContents(FlashChip::Addon, 0x20002, 3),
              (std::vector<uint8_t>{0xFF, 0x99, 0xFF}));
    uint32_t polls = 0;
    for (uint32_t status = 0; (status & 0x20) == 0 && polls < 10; ++polls) {
        write32(*board, 1, 24, 20 * 256 + 2); // the flash's status in add-on register 20
        write32(*board, 1, 28, 256);
        status = read32(*board, 1, 20);
    }
    // `polls` counts the successful read too, so the done bit must appear by the ninth read.
    EXPECT_LT(polls, 10u);
    addon(16, 1); // back to reading cells
    addon(17, 0x20003);
    addon(16, 6);
    write32(*board, 1, 24, 18 * 256 + 2);
    write32(*board, 1, 28, 256);
    EXPECT_EQ(read32(*board, 1, 20), 0x99u);
    EXPECT_TRUE(makeBoard("QxFendraWdf pci 1")->flashContents(FlashChip::Addon, 0, 1).empty());
}

} // namespace
} // namespace zarn::boardsim::test
