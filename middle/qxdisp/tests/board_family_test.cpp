/*
 * Checks the board-type queries through a dispatcher loaded at run time, with each entry looked up
 * by name. The first two cases cover how the family table is copied out, what its rows hold and
 * what happens when memory cannot be written. The last one sets up two fake board libraries and
 * follows a query to the library that claims the board type. It reads the shared section as well,
 * to see which answers are stored as the last status.
 */
#include "middle/qxdisp/qxdisp.h"
#include "middle/qxdisp/tests/dispatcher_fixture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <vector>

namespace qxdisp::test {
namespace {

using FwlInfoFn = decltype(_QxDrvGetFwlQxiInfo);

class QxDispBoardFamily : public QxDispTest {};

TEST_F(QxDispBoardFamily, TheTableIsCopiedWithTheSizeProtocol) {
    DispatcherLibrary dispatcher;
    auto* info = dispatcher.entry<FwlInfoFn>("_QxDrvGetFwlQxiInfo");
    ASSERT_NE(info, nullptr);

    // A null buffer asks for the size only and succeeds; with a null size pointer there is nowhere
    // to put the answer, hence -48.
    uint32_t size = 0;
    EXPECT_EQ(info(nullptr, &size), 1);
    EXPECT_EQ(size, 3136u);
    EXPECT_EQ(info(nullptr, nullptr), -48);

    // One byte less than the table needs. The 0xAB fill shows that a refused copy writes nothing
    // at all, not even the rows that would fit.
    std::vector<unsigned char> small(3135, 0xAB);
    size = 3135;
    EXPECT_EQ(info(small.data(), &size), -26);
    EXPECT_EQ(std::count(small.begin(), small.end(), 0xAB), 3135);

    // A larger buffer is cleared behind the table: the 960 bytes from 3136 to 4095 must turn from
    // 0xAB to 0.
    std::vector<unsigned char> big(4096, 0xAB);
    size = 4096;
    ASSERT_EQ(info(big.data(), &size), 1);
    EXPECT_TRUE(std::all_of(big.begin() + 3136, big.end(), [](unsigned char c) { return c == 0; }));
    // The bytes are copied into typed rows, so the fields can be read without casting the byte
    // buffer.
    QXBOARDFAMILYENTRY rows[28];
    std::memcpy(rows, big.data(), sizeof(rows));
    // Samples from the 28 rows, the first and last among them. The row numbers count from 1, so
    // the loop below subtracts 1.
    const struct {
        int row;
        uint32_t type, first, second, flags;
        const char* library;
    } expected[] = {
        {1, 0x401, 0x0A, 0x0B, 0x40, "QxQuintalWdf.dll"},
        {8, 0x701, 0x80000096, 0x80000096, 0x500, "QxCorvaneWdf.dll"},
        {14, 0x650, 0xE6, 0xE7, 0x2486, "QxMirrowMaxWdf.dll"},
        {15, 0xA00, 0x800000F0, 0x800000F1, 0x600, "QxUlmoWdf.dll"},
        {22, 0xB10, 0x8000012C, 0x8000012D, 0x901, "QxFendraPlusWdf.dll"},
        {23, 0x551, 0x14A, 0x14B, 0x2100, "QxMirrowWdf.dll"},
        {28, 0x753, 0x172, 0x169, 0x2020, "QxFendraWdf.dll"},
    };
    for (const auto& e : expected) {
        const QXBOARDFAMILYENTRY& row = rows[e.row - 1];
        EXPECT_EQ(row.BoardType, e.type) << e.row;
        EXPECT_EQ(row.FirstImageId, e.first) << e.row;
        EXPECT_EQ(row.SecondImageId, e.second) << e.row;
        EXPECT_EQ(row.FamilyFlags, e.flags) << e.row;
        EXPECT_STREQ(row.BoardLibrary, e.library) << e.row;
    }
    // Rules for the whole table: product names end inside their field, a firmware library is
    // named, and types 0x801 to 0x804 do not occur. The routing case relies on the last rule with
    // type 0x802.
    for (const QXBOARDFAMILYENTRY& row : rows) {
        EXPECT_NE(std::memchr(row.ProductName, 0, sizeof(row.ProductName)), nullptr);
        EXPECT_NE(row.FirmwareLibrary[0], '\0');
        EXPECT_TRUE(row.BoardType < 0x801 || row.BoardType > 0x804);
    }
}

TEST_F(QxDispBoardFamily, ABufferThatCannotBeWrittenAnswersBadPointer) {
    DispatcherLibrary dispatcher;
    auto* info = dispatcher.entry<FwlInfoFn>("_QxDrvGetFwlQxiInfo");
    // The page can be read but not written. Its 4096 bytes are enough for the table, so the size
    // check passes and the -48 comes from the write itself.
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    uint32_t size = 4096;
    EXPECT_EQ(info(page, &size), -48);
    // Here the size itself lies in the read-only page, so storing the needed size is what fails.
    EXPECT_EQ(info(nullptr, static_cast<uint32_t*>(page)), -48);
    ::munmap(page, 4096);
}

TEST_F(QxDispBoardFamily, QueriesAreRoutedByBoardType) {
    setDrivers({{"QxFakeA.dll", 1}, {"QxFakeB.dll", 2}});
    ::setenv("QXFAKE_A_BOARD_TYPE", "0x401", 1);
    ::setenv("QXFAKE_B_BOARD_TYPE", "0x402", 1);
    // Loaded after the driver list and the variables are set, so that the fake libraries can find
    // their board types. FakeBoard comes next because it only attaches to a library that is
    // already loaded.
    DispatcherLibrary dispatcher;
    const FakeBoard a("libQxFakeA.so");
    const qxshared::SharedSection section = mapDispatcherSection();
    auto& shared = *section.as<DispSharedMemory>();

    // Board capabilities go to the library the table names; none of those is loaded here.
    auto* caps = dispatcher.entry<_QxDrvGetBoardCapsFn>("_QxDrvGetBoardCaps");
    // A marker value: still 99 after both calls, it shows that these refusals do not store a last
    // status.
    shared.LastStatus = 99;
    EXPECT_EQ(caps(0x802, nullptr, nullptr, nullptr), -6); // emulated: not in the table
    EXPECT_EQ(caps(0xA00, nullptr, nullptr, nullptr), -6); // its library is not loaded
    EXPECT_EQ(shared.LastStatus, 99);

    auto* hw = dispatcher.entry<_QxDrvGetHwOptionTextFn>("_QxDrvGetHwOptionText");
    auto* fw = dispatcher.entry<decltype(_QxDrvGetFwOptionText)>("_QxDrvGetFwOptionText");
    QXOPTIONTEXT text{};
    text.Size = 44;
    // An answer the query would not give by itself, so seeing -7 returned and stored proves that
    // it came from the fake library.
    a.setAnswer("_QxDrvGetHwOptionText", -7);
    EXPECT_EQ(hw(0x401, &text), -7);
    EXPECT_EQ(shared.LastStatus, -7);
    EXPECT_STREQ(a.lastCall().entry, "_QxDrvGetHwOptionText");
    EXPECT_EQ(a.lastCall().handle, 0x401u);
    EXPECT_EQ(a.lastCall().args[0], reinterpret_cast<uintptr_t>(&text));

    // Answers are set for each entry by name, so the -7 above does not affect this one.
    EXPECT_EQ(fw(0x401, &text), 1);
    EXPECT_STREQ(a.lastCall().entry, "_QxDrvGetFwOptionText");
    EXPECT_EQ(a.lastCall().args[0], reinterpret_cast<uintptr_t>(&text));

    // Claimed by a library without the text entry, or by nobody.
    EXPECT_EQ(fw(0x402, &text), -45);
    EXPECT_EQ(hw(0x999, &text), -45);
    EXPECT_EQ(shared.LastStatus, -45);
    ::unsetenv("QXFAKE_A_BOARD_TYPE");
    ::unsetenv("QXFAKE_B_BOARD_TYPE");
}

} // namespace
} // namespace qxdisp::test
