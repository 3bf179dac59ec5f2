/*
 * Exercises a simulated board through its public calls: register and physical accesses, bus
 * address space, option checks, the command port, the interrupt line and power cycles. The tests
 * build their own boards from bus-file lines, so no register state passes between them, but live
 * boards draw on one pool of bus addresses. runCommand drives the command port at the place kPorts
 * gives for a board kind. Interrupt tests check their counters without waiting, which relies on
 * the callback having run by the time the triggering call returns.
 */
#include "board_fixture.h"

#include <atomic>

using namespace zarn::boardsim;
using namespace zarn::boardsim::test;

namespace {

TEST(Registers, EachBarIsItsOwnRegisterFile) {
    auto board = makeBoard("Drv pci 1 barsize=0x1000");
    // All BARs are written before any is read back; with shared storage BAR 0 would show
    // 0x33333333 instead of 0x11111111.
    for (unsigned bar = 0; bar < 3; ++bar)
        write32(*board, bar, 0x40, 0x11111111u * (bar + 1));
    for (unsigned bar = 0; bar < 3; ++bar)
        EXPECT_EQ(read32(*board, bar, 0x40), 0x11111111u * (bar + 1)) << bar;
    auto other = makeBoard("Drv pci 1 barsize=0x1000");
    EXPECT_EQ(read32(*other, 0, 0x40), 0u);
}

TEST(Registers, NarrowAndUnalignedAccessesMergeBytes) {
    auto board = makeBoard("Drv pcie 1 barsize=0x100");
    write32(*board, 0, 0x10, 0x44332211);
    write32(*board, 0, 0x14, 0x88776655);
    uint32_t v = 0;
    ASSERT_TRUE(board->readRegister(0, 0x11, AccessWidth::Byte, v));
    EXPECT_EQ(v, 0x22u);
    ASSERT_TRUE(board->readRegister(0, 0x12, AccessWidth::Word, v));
    EXPECT_EQ(v, 0x4433u);
    // Bytes are little-endian: offsets 0x13 to 0x16 hold 44, 55, 66, 77, which read as 0x77665544.
    ASSERT_TRUE(board->readRegister(0, 0x13, AccessWidth::Dword, v)); // spans two words
    EXPECT_EQ(v, 0x77665544u);

    ASSERT_TRUE(board->writeRegister(0, 0x12, AccessWidth::Word, 0xBBAAFFFF)); // high half dropped
    EXPECT_EQ(read32(*board, 0, 0x10), 0xFFFF2211u);
    ASSERT_TRUE(board->writeRegister(0, 0x17, AccessWidth::Byte, 0xCC));
    EXPECT_EQ(read32(*board, 0, 0x14), 0xCC776655u);
    // 0A and 0B land at 0x16 and 0x17, 0C and 0D at 0x18 and 0x19; the bytes 55 and 66 below them
    // stay.
    ASSERT_TRUE(board->writeRegister(0, 0x16, AccessWidth::Dword, 0x0D0C0B0A));
    EXPECT_EQ(read32(*board, 0, 0x14), 0x0B0A6655u);
    EXPECT_EQ(read32(*board, 0, 0x18), 0x00000D0Cu);
}

TEST(Registers, AccessesLeavingTheBarAreRefusedAndChangeNothing) {
    auto board = makeBoard("Drv pcie 1 barsize=0x100");
    write32(*board, 1, 0xFC, 0x12345678); // the last word is inside
    struct Bad {
        unsigned bar;
        uint64_t offset;
        AccessWidth width;
    };
    // 0xFD + 4 ends one byte past the BAR. The all-ones offset wraps to 3 when 4 is added, and
    // 0x100000000 becomes 0 if cut to 32 bits, so a careless range check would accept either. This
    // pcie board has no BAR 2.
    const Bad cases[] = {
        {1, 0xFD, AccessWidth::Dword},
        {1, 0xFF, AccessWidth::Word},
        {1, 0x100, AccessWidth::Byte},
        {1, 0xFFFFFFFFFFFFFFFFull, AccessWidth::Dword},
        {1, 0x100000000ull, AccessWidth::Byte},
        {2, 0, AccessWidth::Dword},
        {7, 0, AccessWidth::Byte},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        // A marker value: a refused read must leave the caller's variable untouched.
        uint32_t v = 0xDEAD;
        EXPECT_FALSE(board->readRegister(c.bar, c.offset, c.width, v));
        EXPECT_EQ(v, 0xDEADu);
        EXPECT_FALSE(board->writeRegister(c.bar, c.offset, c.width, 0));
    }
    EXPECT_EQ(read32(*board, 1, 0xFC), 0x12345678u);
    uint32_t v = 0;
    EXPECT_TRUE(board->readRegister(1, 0xFF, AccessWidth::Byte, v));
    EXPECT_EQ(v, 0x12u);
}

TEST(Registers, PhysicalAddressesReachTheResourcesBars) {
    auto a = makeBoard("Drv pci 1 barsize=0x1000");
    auto b = makeBoard("Drv pcie 1 barsize=0x2000 irq=9");
    auto resources = b->resources();
    ASSERT_EQ(resources.size(), 3u);
    for (unsigned bar = 0; bar < 2; ++bar) {
        EXPECT_EQ(resources[bar].type, ResourceType::Memory);
        EXPECT_EQ(resources[bar].bar, bar);
        EXPECT_EQ(resources[bar].length, 0x2000u);
        // A BAR's start is a multiple of its size, as PCI address decoding requires.
        EXPECT_EQ(resources[bar].start % 0x2000, 0u);
    }
    EXPECT_EQ(resources[2].type, ResourceType::Interrupt);
    EXPECT_EQ(resources[2].vector, 9u);
    // Three memory BARs and an interrupt on pci, against two and one on pcie; irq=0 below removes
    // the interrupt entry.
    EXPECT_EQ(a->resources().size(), 4u);
    EXPECT_EQ(makeBoard("Drv pci 1 irq=0")->resources().size(), 3u);

    // Ranges of all boards are distinct.
    for (const auto& ra : a->resources())
        for (const auto& rb : resources)
            if (ra.type == ResourceType::Memory && rb.type == ResourceType::Memory) {
                // The ranges are half-open, so one may begin exactly where the other ends.
                EXPECT_TRUE(ra.start + ra.length <= rb.start || rb.start + rb.length <= ra.start);
            }

    uint64_t bar1 = resources[1].start;
    ASSERT_TRUE(b->writePhysical(bar1 + 0x20, AccessWidth::Dword, 0xCAFEF00D));
    EXPECT_EQ(read32(*b, 1, 0x20), 0xCAFEF00Du);
    uint32_t v = 0;
    ASSERT_TRUE(b->readPhysical(bar1 + 0x22, AccessWidth::Word, v));
    EXPECT_EQ(v, 0xCAFEu);
    // 0x1FFE + 4 = 0x2002, past the length of 0x2000. The next read uses the other board's
    // address, which this board must not answer.
    EXPECT_FALSE(b->readPhysical(bar1 + 0x1FFE, AccessWidth::Dword, v)); // crosses the end
    EXPECT_FALSE(b->readPhysical(a->resources()[0].start, AccessWidth::Dword, v));
    EXPECT_FALSE(b->writePhysical(0x1000, AccessWidth::Byte, 1));
}

TEST(Registers, BusAddressSpaceIsReturnedWithItsBoards) {
    const char* big = "Drv pci 1 bars=6 barsize=0x1000000"; // 96 MiB a board
    // Keeps the boards alive: a destroyed board gives its range back, and the loop would never run
    // out of space.
    std::vector<std::unique_ptr<Board>> held;
    std::string error = "";
    // The 4 is the bus-file line number, which the creation error must quote.
    auto entry = parseBusLine(big, 4).entries.at(0);
    for (;;) {
        auto board = Board::create(entry, &error);
        if (!board)
            break;
        held.push_back(std::move(board));
        // Ends the test if the space never runs out, instead of looping for ever.
        ASSERT_LT(held.size(), 64u);
    }
    EXPECT_GE(held.size(), 8u);
    EXPECT_NE(error.find("line 4"), std::string::npos) << error;
    // Frees one board's range, so one more board of the same size fits again.
    held.pop_back();
    EXPECT_NE(Board::create(entry), nullptr);
}

TEST(Registers, EntriesBuiltByHandOutsideTheRangesAreRefused) {
    BusEntry entry = parseBusLine("Drv pcie 1", 9).entries.at(0);
    // Each label is also the text the error must contain, so rewording a message in Board::create
    // means changing it here.
    const std::pair<const char*, void (*)(BoardOptions&)> cases[] = {
        {"capabilities", [](BoardOptions& o) { o.capsBefore = 40; }},
        {"BARs", [](BoardOptions& o) { o.bars = 7; }},
        {"BAR size", [](BoardOptions& o) { o.barSize = 3000; }},
        {"header type", [](BoardOptions& o) { o.headerType = 1; }},
        {"interrupt line", [](BoardOptions& o) { o.irq = 300; }},
    };
    for (const auto& [what, change] : cases) {
        SCOPED_TRACE(what);
        // A fresh copy for each case, so that just one option is out of range and the error can
        // only be about that one.
        BusEntry bad = entry;
        change(bad.options);
        std::string error;
        EXPECT_EQ(Board::create(bad, &error), nullptr);
        EXPECT_NE(error.find("line 9"), std::string::npos) << error;
        EXPECT_NE(error.find(what), std::string::npos) << error;
    }
}

// Runs one command through the port at (bar, base) as a driver does: idle, command, data,
// go; answers the status and leaves the data word in `data`.
uint32_t runCommand(Board& board, unsigned bar, uint32_t base, uint32_t command, uint32_t& data) {
    // Idle clears the status of an earlier command. Command and data must be written before the 1,
    // because that write runs the command, and the status must be read before the closing 2 wipes
    // it.
    write32(board, bar, base + 8, 2);
    write32(board, bar, base + 4, command);
    write32(board, bar, base + 0, data);
    write32(board, bar, base + 8, 1);
    uint32_t status = read32(board, bar, base + 8);
    data = read32(board, bar, base + 0);
    write32(board, bar, base + 8, 2);
    return status;
}

// `base` is the offset of the port's data word within the BAR; the command is at base + 4, control
// and status at base + 8.
struct PortCase {
    const char* line;
    unsigned bar;
    uint32_t base;
};
// The base depends on the bus as well as the kind: QxFendraWdf has its port at 0 on pci, while the
// power test drives it at 128 on pcie.
const PortCase kPorts[] = {
    {"QxFendraWdf pci 1", 1, 0}, {"QxMirrowWdf pcie 1", 1, 128},  {"QxQuintalWdf pcie 1", 1, 128},
    {"QxUlmoWdf pcie 1", 1, 0},  {"QxFendraMaxWdf pcie 1", 1, 0}, {"QxFendraPlusWdf pcie 1", 1, 0},
    {"QxUlmoWdf pci 1", 1, 0},
};

TEST(CommandPort, ReadinessCommandAnswersOnceTheBoardRuns) {
    for (const auto& c : kPorts) {
        SCOPED_TRACE(c.line);
        auto board = makeBoard(c.line);
        uint32_t data = 0;
        EXPECT_EQ(runCommand(*board, c.bar, c.base, 0x900000, data), 1u); // done, no error
        // 0xA5A5A5A5 is the answer of a board that isn't ready. The status is 1 either way, so
        // only the data word tells them apart.
        EXPECT_NE(data, 0xA5A5A5A5u);
        EXPECT_EQ(read32(*board, c.bar, c.base + 8), 0u); // idle clears the status

        std::string never = std::string(c.line) + " ready=never";
        auto stuck = makeBoard(never.c_str());
        for (int poll = 0; poll < 1000; ++poll) {
            // runCommand overwrites `data`, so it is cleared for each poll; otherwise the marker
            // could be left over from the previous one.
            data = 0;
            ASSERT_EQ(runCommand(*stuck, c.bar, c.base, 0x900000, data), 1u);
            ASSERT_EQ(data, 0xA5A5A5A5u);
        }
    }
}

TEST(CommandPort, OtherCommandsCompleteAndKeepTheDataWord) {
    for (const auto& c : kPorts) {
        SCOPED_TRACE(c.line);
        auto board = makeBoard(c.line);
        uint32_t data = 41;
        EXPECT_EQ(runCommand(*board, c.bar, c.base, 0xB00000, data), 1u);
        EXPECT_EQ(data, 41u);
        // The command word survives the closing idle write, which clears only the status.
        EXPECT_EQ(read32(*board, c.bar, c.base + 4), 0xB00000u);
    }
}

TEST(CommandPort, ControlValuesOtherThanGoAndIdleChangeNothing) {
    auto board = makeBoard("QxUlmoWdf pcie 1");
    write32(*board, 1, 4, 0x900000);
    write32(*board, 1, 8, 0); // the second step of a cleared port
    EXPECT_EQ(read32(*board, 1, 8), 0u);
    write32(*board, 1, 8, 1);
    EXPECT_EQ(read32(*board, 1, 8), 1u);
    write32(*board, 1, 8, 0);
    EXPECT_EQ(read32(*board, 1, 8), 1u); // done stays until idle
    // The readiness answer, 1, is still in the data word after the write of 0.
    EXPECT_EQ(read32(*board, 1, 0), 1u);
    write32(*board, 1, 8, 2);
    EXPECT_EQ(read32(*board, 1, 8), 0u);
}

TEST(CommandPort, TheBridgeEmulationAheadOfThePortIsPlainRegisters) {
    auto board = makeBoard("QxMirrowWdf pcie 1");
    // This kind's port starts at 128, so offset 8 simply stores the 1; it isn't a done status.
    write32(*board, 1, 8, 1);
    EXPECT_EQ(read32(*board, 1, 8), 1u);
    EXPECT_EQ(read32(*board, 1, 128 + 8), 0u); // the port did not run
    // A board whose register BAR is too small for the port has none.
    auto small = makeBoard("QxMirrowWdf pcie 1 barsize=128");
    // With a BAR of 128 bytes the port's base already lies at the end, so offset 8 is plain
    // storage again.
    write32(*small, 1, 8, 1);
    EXPECT_EQ(read32(*small, 1, 8), 1u);
}

TEST(Interrupt, AssertReachesTheCallbackOncePerEdge) {
    auto board = makeBoard("Drv pcie 1");
    std::atomic<int> calls{0};
    board->setInterruptCallback([&] { ++calls; });
    EXPECT_FALSE(board->interruptAsserted());
    board->assertInterrupt();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(board->interruptAsserted());
    // Offset 6 is the PCI status register, whose bit 3 follows the line.
    EXPECT_EQ(config<uint16_t>(*board, 6) & 0x08, 0x08); // interrupt status
    board->assertInterrupt();                            // still asserted: no new edge
    EXPECT_EQ(calls, 1);
    board->deassertInterrupt();
    EXPECT_FALSE(board->interruptAsserted());
    EXPECT_EQ(config<uint16_t>(*board, 6) & 0x08, 0);
    board->assertInterrupt();
    EXPECT_EQ(calls, 2);

    // An empty callback disconnects. The line is still asserted from above, so it has to drop
    // before the next assert makes a new edge.
    board->setInterruptCallback({});
    board->deassertInterrupt();
    board->assertInterrupt();
    EXPECT_EQ(calls, 2);
}

TEST(Interrupt, AnAssertedLineIsDeliveredWhenConnected) {
    auto board = makeBoard("Drv pci 1");
    board->assertInterrupt();
    std::atomic<int> calls{0};
    board->setInterruptCallback([&] { ++calls; });
    EXPECT_EQ(calls, 1);
}

TEST(Interrupt, CommandRegisterDisableHoldsTheLineBack) {
    auto board = makeBoard("Drv pci 1");
    std::atomic<int> calls{0};
    board->setInterruptCallback([&] { ++calls; });
    // 0x406 is 0x006 plus 0x400, the interrupt disable bit of the PCI command register. The
    // assertion made meanwhile is kept, and the config write that clears the bit delivers it.
    setConfig<uint16_t>(*board, 4, 0x406);
    board->assertInterrupt();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(board->interruptAsserted());
    setConfig<uint16_t>(*board, 4, 0x006);
    EXPECT_EQ(calls, 1);
}

TEST(Interrupt, BoardWithoutInterruptNeverAsserts) {
    auto board = makeBoard("Drv pci 1 irq=0");
    std::atomic<int> calls{0};
    board->setInterruptCallback([&] { ++calls; });
    // With irq=0 there is no line to raise, so the assert has no effect.
    board->assertInterrupt();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(board->interruptAsserted());
}

TEST(Power, PowerCycleResetsTheBoardsLogic) {
    auto board = makeBoard("QxFendraWdf pcie 1");
    std::atomic<int> calls{0};
    board->setInterruptCallback([&] { ++calls; });
    write32(*board, 0, 0x10, 0x1234);
    uint32_t data = 0;
    runCommand(*board, 1, 128, 0xB00000, data);
    // runCommand ends with idle, so the port is started once more to leave a done status, beside
    // the 0xB00000 command word, for the power cycle to clear.
    write32(*board, 1, 128 + 8, 1); // leave the port done
    board->assertInterrupt();
    uint32_t barAddress = config<uint32_t>(*board, 0x10);

    board->setPowerState(PowerState::D3);
    EXPECT_EQ(board->powerState(), PowerState::D3);
    EXPECT_FALSE(board->interruptAsserted());
    EXPECT_EQ(read32(*board, 0, 0x10), 0xFFFFFFFFu); // nothing answers while off
    uint32_t v = 0;
    // An access while off still succeeds and reads all ones, cut to the width asked for.
    EXPECT_TRUE(board->readRegister(0, 0x10, AccessWidth::Byte, v));
    EXPECT_EQ(v, 0xFFu);
    // Neither this write nor the assert may show up later: after D0 the register reads 0 and the
    // callback count is still 1.
    write32(*board, 0, 0x10, 0x5678);
    board->assertInterrupt();

    board->setPowerState(PowerState::D0);
    EXPECT_EQ(read32(*board, 0, 0x10), 0u);
    EXPECT_EQ(read32(*board, 1, 128 + 4), 0u); // the port's words too
    EXPECT_EQ(read32(*board, 1, 128 + 8), 0u);
    EXPECT_FALSE(board->interruptAsserted());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(config<uint32_t>(*board, 0x10), barAddress); // configuration stays
}

} // namespace
