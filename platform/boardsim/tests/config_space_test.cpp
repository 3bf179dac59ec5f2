/*
 * Checks the PCI configuration space that a simulated board presents, reading and writing it as a
 * driver would. Each test builds a board from a bus line, then uses typed reads and writes at
 * fixed offsets to follow the capability list, size the BARs and probe the access limits. Some
 * registers must hold what is written and others must ignore it, so writes are followed by a
 * second read. Every test makes its own boards, so a write in one cannot affect another.
 */
#include "board_fixture.h"

#include <vector>

using namespace zarn::boardsim;
using namespace zarn::boardsim::test;

namespace {

// Walks the capability list as a driver does; answers the ids in order.
std::vector<uint8_t> capabilityIds(Board& board, uint8_t* pcieAt = nullptr) {
    // The top bit of the header type byte flags a multi-function device, so it is masked off
    // before the layout is compared with 2.
    uint8_t header = config<uint8_t>(board, 0x0E) & 0x7F;
    uint8_t at = config<uint8_t>(board, header == 2 ? 0x14 : 0x34);
    std::vector<uint8_t> ids;
    // A next pointer of 0 ends the list. The limit of 64 ends the walk even if the pointers form a
    // loop, so a broken chain fails a comparison instead of hanging the test.
    while (at != 0 && ids.size() < 64) {
        uint8_t id = config<uint8_t>(board, at);
        ids.push_back(id);
        // The caller's variable is left alone when no PCI Express capability is found, so it
        // should start at 0, which no capability can have as its offset.
        if (id == 0x10 && pcieAt)
            *pcieAt = at;
        at = config<uint8_t>(board, at + 1);
    }
    return ids;
}

TEST(ConfigSpace, IdentifiesTheBoard) {
    auto board = makeBoard("Drv pcie 0x4321");
    EXPECT_EQ(config<uint16_t>(*board, 0), 0x1A5C);
    EXPECT_EQ(config<uint16_t>(*board, 2), 0x4321);
    // The dword at 8 holds the revision in its low byte; the shift drops that and leaves the
    // 24-bit class code.
    EXPECT_EQ(config<uint32_t>(*board, 8) >> 8, 0x118000u); // data acquisition controller
    EXPECT_EQ(config<uint8_t>(*board, 0x0E), 0);
    EXPECT_EQ(config<uint16_t>(*board, 0x2E), 0x4321); // subsystem id

    // Identification is read-only.
    setConfig<uint16_t>(*board, 2, 0x9999);
    EXPECT_EQ(config<uint16_t>(*board, 2), 0x4321);
    EXPECT_EQ(config<uint8_t>(*makeBoard("Drv pci 1 header=2"), 0x0E), 2);
}

// The list starts with ids 0x01, 0x05 and 0x09, and further ones repeat 0x09. With caps=8 that
// gives 0x01, 0x05 and six times 0x09, and a pcie board then adds 0x10 at the end. A driver must
// therefore walk the list to find it.
TEST(ConfigSpace, CapabilityChainPlacesPciExpressBehindTheOthers) {
    struct Case {
        const char* line;
        std::vector<uint8_t> ids;
    };
    const Case cases[] = {
        {"Drv pcie 1", {0x10}},
        {"Drv pcie 1 caps=1", {0x01, 0x10}},
        {"Drv pcie 1 caps=3", {0x01, 0x05, 0x09, 0x10}},
        {"Drv pcie 1 caps=8", {0x01, 0x05, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x10}},
        {"Drv pcie 1 caps=3 header=2", {0x01, 0x05, 0x09, 0x10}},
        {"Drv pcie 1 header=2", {0x10}},
        {"Drv pci 1", {}},
        {"Drv pci 1 caps=2", {0x01, 0x05}},
        {"Drv pci 1 caps=2 header=2", {0x01, 0x05}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto board = makeBoard(c.line);
        EXPECT_EQ(capabilityIds(*board), c.ids);
        // Bit 4 of the status register says whether a capability list exists, and it has to agree
        // with the walk: clear when the list is empty.
        bool listed = (config<uint16_t>(*board, 6) & 0x10) != 0;
        EXPECT_EQ(listed, !c.ids.empty());
        // Header type 2 keeps its pointer at 0x14; 0x34 then holds no list.
        if (config<uint8_t>(*board, 0x0E) == 2) {
            EXPECT_EQ(config<uint8_t>(*board, 0x34), 0);
        }
    }
}

TEST(ConfigSpace, PciExpressCapabilityCarriesLinkAndDeviceFields) {
    auto board = makeBoard("Drv pcie 1 caps=2");
    uint8_t at = 0;
    capabilityIds(*board, &at);
    ASSERT_NE(at, 0);
    // 36 bytes from the capability, as a driver reads them.
    uint8_t cap[36] = {};
    ASSERT_EQ(board->readConfig(at, cap, sizeof cap), sizeof cap);
    // Configuration space is little-endian, so fields are put together byte by byte and the result
    // does not depend on the host's byte order.
    auto u16 = [&](int o) { return uint16_t(cap[o] | cap[o + 1] << 8); };
    auto u32 = [&](int o) { return uint32_t(u16(o) | u16(o + 2) << 16); };
    EXPECT_EQ((u32(4) >> 18) & 0xFF, 25u); // slot power limit value
    EXPECT_EQ((u16(8) >> 5) & 7, 1);       // 256-byte payload
    EXPECT_EQ(u32(12) & 0xF, 2u);          // link speed can be 5 GT/s ...
    EXPECT_EQ((u32(12) >> 4) & 0x3F, 8u);  // ... on 8 lanes
    EXPECT_EQ(u16(18) & 0xF, 1);           // trained at 2.5 GT/s ...
    EXPECT_EQ((u16(18) >> 4) & 0x3F, 4);   // ... on 4

    // Device control is writable, the capabilities and link status are not.
    setConfig<uint16_t>(*board, at + 8, uint16_t((u16(8) & ~0xE0) | (3 << 5)));
    EXPECT_EQ((config<uint16_t>(*board, at + 8) >> 5) & 7, 3);
    setConfig<uint32_t>(*board, at + 12, 0);
    setConfig<uint16_t>(*board, at + 18, 0);
    // The cap array was read before the writes, so u32 and u16 still give the old values to
    // compare with.
    EXPECT_EQ(config<uint32_t>(*board, at + 12), u32(12));
    EXPECT_EQ(config<uint16_t>(*board, at + 18), u16(18));
}

// Uses the standard sizing method: write all ones, read back, and take the size from the address
// bits that stayed 0.
TEST(ConfigSpace, BarSizingByWritingAllOnes) {
    struct Case {
        const char* line;
        unsigned bars;
        uint32_t size;
    };
    const Case cases[] = {
        {"Drv pci 1", 3, 0x10000},
        {"Drv pcie 1", 2, 0x10000},
        {"Drv pcie 1 bars=3 barsize=0x1000", 3, 0x1000},
        {"Drv pci 1 bars=6 barsize=16", 6, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto board = makeBoard(c.line);
        // Fetched before the BARs are overwritten, so the start addresses are those the board was
        // built with.
        auto resources = board->resources();
        for (unsigned bar = 0; bar < 6; ++bar) {
            uint32_t at = 0x10 + 4 * bar;
            uint32_t original = config<uint32_t>(*board, at);
            setConfig<uint32_t>(*board, at, 0xFFFFFFFF);
            // For a size of 0x10000 this reads 0xFFFF0000; inverted that is 0xFFFF, and adding 1
            // gives 0x10000 again.
            uint32_t sized = config<uint32_t>(*board, at);
            if (bar >= c.bars) {
                EXPECT_EQ(original, 0u) << bar;
                EXPECT_EQ(sized, 0u) << bar; // not implemented
                continue;
            }
            // 32-bit memory BAR: type bits 0; address bits below the size read 0.
            EXPECT_EQ(~sized + 1, c.size) << bar;
            EXPECT_EQ(original, resources[bar].start) << bar;
            // A BAR can only hold a multiple of its size, since the lower address bits read 0.
            EXPECT_EQ(original % c.size, 0u) << bar;
            setConfig<uint32_t>(*board, at, original);
            EXPECT_EQ(config<uint32_t>(*board, at), original) << bar;
        }
    }
}

// A transfer that crosses the end is cut short, not refused: 4 bytes asked for at 0xFE of a
// 256-byte space give 2. One that starts at or past the end gives 0.
TEST(ConfigSpace, TransfersOnlyWhatLiesInsideTheSpace) {
    auto pci = makeBoard("Drv pci 1");
    auto pcie = makeBoard("Drv pcie 1");
    EXPECT_EQ(pci->configSize(), 256u);
    EXPECT_EQ(pcie->configSize(), 4096u);
    uint8_t buffer[64] = {};
    EXPECT_EQ(pci->readConfig(0, buffer, 64), 64u);
    EXPECT_EQ(pci->readConfig(0xFE, buffer, 4), 2u);
    EXPECT_EQ(pci->readConfig(0x100, buffer, 4), 0u);
    EXPECT_EQ(pci->writeConfig(0x100, buffer, 4), 0u);
    EXPECT_EQ(pcie->readConfig(0xFFF, buffer, 4), 1u);
    EXPECT_EQ(pcie->readConfig(0x1000, buffer, 1), 0u);
    // No extended capabilities.
    EXPECT_EQ(config<uint32_t>(*pcie, 0x100), 0u);
}

TEST(ConfigSpace, InterruptLineAndPin) {
    auto board = makeBoard("Drv pci 1 irq=17");
    EXPECT_EQ(config<uint8_t>(*board, 0x3C), 17);
    EXPECT_EQ(config<uint8_t>(*board, 0x3D), 1); // INTA
    // With irq=0 the pin register reads 0, which tells a driver that the device uses no interrupt
    // pin.
    auto none = makeBoard("Drv pci 1 irq=0");
    EXPECT_EQ(config<uint8_t>(*none, 0x3D), 0);
    EXPECT_FALSE(none->hasInterrupt());
}

TEST(ConfigSpace, PowerManagementStateFollowsThePowerHook) {
    auto board = makeBoard("Drv pcie 1 caps=1");
    // With caps=1 the power management capability is the first in the list, so the pointer at 0x34
    // leads straight to it.
    uint8_t pm = config<uint8_t>(*board, 0x34);
    ASSERT_EQ(config<uint8_t>(*board, pm), 0x01);
    // The low two bits of the register 4 bytes into this capability are the power state, 0 for D0
    // up to 3 for D3.
    EXPECT_EQ(config<uint16_t>(*board, pm + 4) & 3, 0);
    board->setPowerState(PowerState::D3);
    EXPECT_EQ(config<uint16_t>(*board, pm + 4) & 3, 3);
    board->setPowerState(PowerState::D0);
    EXPECT_EQ(config<uint16_t>(*board, pm + 4) & 3, 0);
}

} // namespace
