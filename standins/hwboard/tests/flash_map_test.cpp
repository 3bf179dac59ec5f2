// The erase units the library rewrites around a partial write: generation A's word flash has
// 32 KiB sectors at both ends and 128 KiB sectors between, and the driver takes the sector
// index. A wrong index would erase another sector's data.
#include "standins/hwboard/board_flash.h"

#include <gtest/gtest.h>

namespace {

using hwboard::BoardFlash;

TEST(GenerationAFlashMap, AddressesFallInTheDriversSectors) {
    struct Case {
        uint32_t address, base, bytes, sector;
    };
    const Case cases[] = {
        {0x0, 0x0, 0x8000, 0},
        {0x7FFF, 0x0, 0x8000, 0},
        {0x8000, 0x8000, 0x8000, 1},
        {0x1FFFF, 0x18000, 0x8000, 3},
        {0x20000, 0x20000, 0x20000, 4},
        {0x9FFFF, 0x80000, 0x20000, 7},
        {0x1FDFFFF, 0x1FC0000, 0x20000, 257},
        {0x1FE0000, 0x1FE0000, 0x8000, 258},
        {0x1FFFFFF, 0x1FF8000, 0x8000, 261},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const auto unit = BoardFlash::unitAt(c.address);
        EXPECT_EQ(unit.base, c.base);
        EXPECT_EQ(unit.bytes, c.bytes);
        EXPECT_EQ(unit.sector, c.sector);
    }
    EXPECT_EQ(BoardFlash::chipBytes(), 32u << 20);
    EXPECT_EQ(BoardFlash::imageUnitBytes(), 0x20000u);
}

} // namespace
