// The board object over the flash fake: both flash layouts, the header patch, the size limit,
// the sector-size rules, verification failures and the slot guards.
#include "manager/firmware/firmware_board.h"
#include "manager/firmware/tests/firmware_test_support.h"

#include <gtest/gtest.h>

using namespace zarn::firmware;

namespace {

// Runs CBaseBoard against a fake flash device and checks the outcome in three ways: by peeking at
// the flash contents, by reading the fake's access log, and through the text lines and progress
// values the recorder receives. A flash system has to be installed with flash() before a board is
// initialized, because Initialize queries the layout. A full update then clears the marker, writes
// the image, writes the header and sets the marker, in that order. The fakes hold state shared
// between tests, so the fixture resets them before and after each one.
constexpr uint32_t kHandle = 0x10002;
// One header per slot, 12 bytes at 0xF0000 inside each 1 MiB slot.
constexpr uint32_t kPerSlot[9] = {0, 1, 3, 0x100000, 0, 0xF0000, 0, 0, 0xF0000};
// Four slots, then the header table at 4 MiB and the markers at 4.5 MiB.
constexpr uint32_t kTable[9] = {0, 0, 4, 0x100000, 0, 0, 0, 0, 0x100000};
// Has to cover the table layout, which reaches furthest: its markers start at 0x480000 and the
// flash ends at 0x500000.
constexpr uint32_t kFlashBytes = 5u << 20;

// Reads around the board object and adds nothing to the fake's access log. The first test depends
// on that: after several peeks it still expects the log to end with the driver notice.
uint32_t peekWord(uint32_t offset) {
    uint32_t v = 0;
    FlashFakePeek(kHandle, offset, &v, 4);
    return v;
}
// Plants known words before a run, so that a cleared or preserved word can be told from one that
// was never written.
void pokeWord(uint32_t offset, uint32_t v) {
    FlashFakePoke(kHandle, offset, &v, 4);
}

// Values wrap at 256: seed 3 gives 3, 34, 65 and so on. As 31 is odd, 256 successive bytes all
// differ.
std::vector<uint8_t> pattern(size_t bytes, uint8_t seed) {
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i)
        v[i] = uint8_t(seed + i * 31);
    return v;
}

// Counts calls, not bytes, since the last FlashFakeReset. The zero-length driver notice is logged
// as 'W' and would count too.
size_t writes() {
    size_t n = 0;
    for (const FlashFakeAccess& a : flashFakeAccesses())
        n += a.Kind == 'W';
    return n;
}

// GoogleTest builds a new fixture for each TEST_F, so the recorder starts empty there. Tests that
// loop over cases in one body share one recorder and must reset the fakes themselves.
class BoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        fwtest::app();
        QxSsmFakeReset();
        FlashFakeReset();
    }
    void TearDown() override {
        FlashFakeReset();
        QxSsmFakeReset();
    }
    // A sector status of 1 is a query that succeeds; SectorSizeRules passes -45 to make it fail.
    void flash(const uint32_t* layout, uint32_t sector = 0x10000, int32_t sectorStatus = 1) {
        fwtest::addFlashSystem(kHandle, layout, kFlashBytes, sector, sectorStatus);
    }
    // Only constructs the board; the caller still has to call Initialize. The default Expert
    // plugin refuses image and marker writes to slot 0, so tests that use the default mostly pick
    // slot 1 or 2.
    CBaseBoard board(uint32_t slot, FirmwarePlugin plugin = FirmwarePlugin::Expert,
                     std::optional<uint32_t> type = std::nullopt) {
        return CBaseBoard(kHandle, slot, plugin, type, fwtest::kFlashApi);
    }
    fwtest::MessageRecorder recorder;
};

// The && chain stops at the first step that fails. The marker is cleared before the image changes
// and set only after the header is written, so a run that breaks off in between leaves it cleared.
bool runSequence(CBaseBoard& b, const std::vector<uint8_t>& image, uint32_t version,
                 uint32_t options) {
    return b.Initialize() && b.WriteChecksum(true) &&
           b.WriteImage(uint32_t(image.size()), image.data()) && b.WriteHeader(version, options) &&
           b.WriteChecksum(false);
}

TEST_F(BoardTest, PerSlotLayoutWritesSlotsOneAndTwoAndKeepsTheMarkerUntilTheEnd) {
    flash(kPerSlot);
    for (uint32_t slot : {1u, 2u}) {
        SCOPED_TRACE(slot);
        // Three 64 KiB sectors plus one byte, so the image does not end on a sector boundary.
        const std::vector<uint8_t> image = pattern(0x30001, uint8_t(slot));
        const uint32_t base = slot * 0x100000;
        // Starts out valid, so that the 0 read below can only come from WriteChecksum(true). The
        // address is 0x1F0004 for slot 1 and 0x2F0004 for slot 2.
        pokeWord(base + 0xF0004, kValidMarker);
        CBaseBoard b = board(slot);
        ASSERT_TRUE(b.Initialize() && b.WriteChecksum(true));
        EXPECT_EQ(peekWord(base + 0xF0004), 0u);
        ASSERT_TRUE(b.WriteImage(uint32_t(image.size()), image.data()));
        // Slot 1 gets version 0x11223345 and options 0x10, slot 2 gets 0x11223346 and 0x20. In
        // this layout the options land in word 0 and the version in word 2.
        ASSERT_TRUE(b.WriteHeader(0x11223344u + slot, 0x8u << slot));
        // The header write changed words 0 and 2 only; the marker is still cleared.
        EXPECT_EQ(peekWord(base + 0xF0000), 0x8u << slot);
        EXPECT_EQ(peekWord(base + 0xF0004), 0u);
        EXPECT_EQ(peekWord(base + 0xF0008), 0x11223344u + slot);
        ASSERT_TRUE(b.WriteChecksum(false));
        EXPECT_EQ(peekWord(base + 0xF0004), kValidMarker);
        std::vector<uint8_t> back(image.size());
        FlashFakePeek(kHandle, base, back.data(), uint32_t(back.size()));
        EXPECT_EQ(back, image);
        // The driver hears of the new image: a zero-length write at the marker, no buffer.
        const FlashFakeAccess last = flashFakeAccesses().back();
        EXPECT_EQ(last.Kind, 'W');
        EXPECT_EQ(last.Length, 0u);
        EXPECT_EQ(last.Offset, base + 0xF0004);
        EXPECT_FALSE(last.HasBuffer);
    }
}

TEST_F(BoardTest, TableLayoutReplacesOneEntryAndRewritesTheOthersUnchanged) {
    flash(kTable);
    // An entry is 8 bytes, version first and options second, so slot 1 owns 0x400008 and 0x40000C.
    // Different values in each entry would reveal one that was moved or overwritten.
    for (uint32_t n = 0; n < 4; ++n) {
        pokeWord(0x400000 + 8 * n, 0x100 + n);
        pokeWord(0x400004 + 8 * n, 0x200 + n);
    }
    CBaseBoard b = board(1);
    ASSERT_TRUE(runSequence(b, pattern(4096, 3), 0xABCD, 0x4));
    for (uint32_t n = 0; n < 4; ++n) {
        EXPECT_EQ(peekWord(0x400000 + 8 * n), n == 1 ? 0xABCDu : 0x100 + n);
        EXPECT_EQ(peekWord(0x400004 + 8 * n), n == 1 ? 0x4u : 0x200 + n);
    }
    // Markers take 4 bytes per slot from 0x480000 on: slot 1 has 0x480004 and slot 2 has 0x480008.
    // Unwritten flash in the fake reads as 0xFFFFFFFF.
    EXPECT_EQ(peekWord(0x480000 + 4), kValidMarker);
    EXPECT_EQ(peekWord(0x480000 + 8), 0xFFFFFFFFu); // slot 2's marker untouched
}

TEST_F(BoardTest, GoodRunReportsItsSteps) {
    flash(kPerSlot, 1024);
    CBaseBoard b = board(2);
    ASSERT_TRUE(runSequence(b, pattern(2048, 1), 5, 1));
    // Compared whole and in order, so a message added, dropped or moved in CBaseBoard fails here.
    // The header is read twice: once before it is patched and once to verify it.
    const std::vector<std::string> expected = {
        "Clearing baseboard image 2 checksum",
        "Writing baseboard image 2: 2048 bytes",
        "Baseboard image 2: successfully written",
        "Reading back baseboard image 2",
        "Verifying baseboard image 2",
        "Baseboard image 2 successfully verified",
        "Reading baseboard header",
        "Writing baseboard header",
        "Reading baseboard header",
        "Verifying baseboard header",
        "Writing baseboard image 2 checksum",
    };
    EXPECT_EQ(recorder.lines(), expected);
    // With 1024-byte sectors the 2048 bytes go out in two writes and come back in two reads, each
    // pair reporting 50 and 100. The header and marker steps report no progress.
    EXPECT_EQ(recorder.values('P'), (std::vector<long>{50, 100, 50, 100}));
}

TEST_F(BoardTest, ImageSizeLimitIsTheLayoutsLargestImage) {
    flash(kPerSlot);
    CBaseBoard b = board(1);
    ASSERT_TRUE(b.Initialize());
    // One buffer serves both calls: 0xF0001 bytes is one over the limit, 0xF0000 is exactly at it
    // and must pass.
    const std::vector<uint8_t> image = pattern(0xF0001, 9);
    EXPECT_FALSE(b.WriteImage(0xF0001, image.data()));
    EXPECT_EQ(recorder.lines().back(), "Error: Image size in file is too large to fit in FPGA");
    EXPECT_EQ(writes(), 0u); // refused before any flash write
    EXPECT_TRUE(b.WriteImage(0xF0000, image.data()));
}

TEST_F(BoardTest, SectorSizeRules) {
    struct Case {
        const char* name;
        FirmwarePlugin plugin;
        std::optional<uint32_t> type;
        int32_t sectorStatus;
        // Expected number of write calls, and equally of read-back calls.
        size_t callsEachWay;
    };
    const Case cases[] = {
        {"oMniva: the board's sector size", FirmwarePlugin::Expert, std::nullopt, 1, 4},
        {"a failed sector-size query: one call each way", FirmwarePlugin::Expert, std::nullopt, -45,
         1},
        {"Firmware page, sector-writing type", FirmwarePlugin::Firmware, 0xA02u, 1, 4},
        {"Firmware page, other type", FirmwarePlugin::Firmware, 0x490u, 1, 1},
        {"Firmware page without a type", FirmwarePlugin::Firmware, std::nullopt, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the access log, so that the counts below belong to this case alone.
        FlashFakeReset();
        QxSsmFakeReset();
        flash(kPerSlot, 0x10000, c.sectorStatus);
        CBaseBoard b = board(1, c.plugin, c.type);
        ASSERT_TRUE(b.Initialize());
        // 0x40000 bytes in sectors of 0x10000 make 4 calls; without sector-wise writing the whole
        // image goes in 1.
        const std::vector<uint8_t> image = pattern(0x40000, 4);
        ASSERT_TRUE(b.WriteImage(uint32_t(image.size()), image.data()));
        size_t reads = 0;
        for (const FlashFakeAccess& a : flashFakeAccesses())
            reads += a.Kind == 'R';
        EXPECT_EQ(writes(), c.callsEachWay);
        EXPECT_EQ(reads, c.callsEachWay);
    }
}

TEST_F(BoardTest, FailuresAndTheirLines) {
    struct Case {
        const char* name;
        std::function<void()> script;
        std::function<bool(CBaseBoard&)> step;
        std::vector<std::string> tail; // the last lines
    };
    const std::vector<uint8_t> image = pattern(512, 2);
    // Call numbers start at 0. WriteHeader reads the old header first, so its read-back is read 1,
    // while WriteImage reads only after writing, so its read-back is read 0. The 512 bytes fit in
    // one sector and need a single call. Status -5 is what produces the "in use by another
    // process" line.
    const Case cases[] = {
        {"header read-back differs",
         [] { FlashFakeCorruptRead(1); },
         [](CBaseBoard& b) { return b.WriteHeader(1, 2); },
         {"Verifying baseboard header", "Error: Verification of baseboard header failed"}},
        {"image read-back differs",
         [] { FlashFakeCorruptRead(0); },
         [&](CBaseBoard& b) { return b.WriteImage(512, image.data()); },
         {"Verifying baseboard image 1", "Error: baseboard image 1 verification failed"}},
        {"image write fails",
         [] { FlashFakeFailCall('W', 0, -5); },
         [&](CBaseBoard& b) { return b.WriteImage(512, image.data()); },
         {"Error: Could not write to baseboard", "The system is in use by another process."}},
        {"header read fails",
         [] { FlashFakeFailCall('R', 0, -5); },
         [](CBaseBoard& b) { return b.WriteHeader(1, 2); },
         {"Error: Could not read baseboard header", "The system is in use by another process."}},
        {"marker write fails",
         [] { FlashFakeFailCall('W', 0, -5); },
         [](CBaseBoard& b) { return b.WriteChecksum(false); },
         {"Error: Could not write baseboard checksum", "The system is in use by another process."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlashFakeReset();
        QxSsmFakeReset();
        flash(kPerSlot);
        CBaseBoard b = board(1);
        ASSERT_TRUE(b.Initialize());
        // Drops the lines of earlier cases and of Initialize, so that the tail can only match
        // output of the step under test.
        recorder.received.clear();
        c.script();
        EXPECT_FALSE(c.step(b));
        const std::vector<std::string> lines = recorder.lines();
        // Has to abort the test rather than just record a failure: with fewer lines than the tail,
        // the iterator subtraction below would go before the beginning.
        ASSERT_GE(lines.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - ptrdiff_t(c.tail.size()), lines.end()),
                  c.tail);
    }
}

TEST_F(BoardTest, AFailedDriverNoticeOnlyWarns) {
    flash(kPerSlot);
    CBaseBoard b = board(1);
    ASSERT_TRUE(b.Initialize());
    FlashFakeFailCall('W', 1, -5); // the zero-length write after the marker
    EXPECT_TRUE(b.WriteChecksum(false));
    const std::vector<std::string> lines = recorder.lines();
    // The warning is next to last because one more line follows it. The marker itself, write 0,
    // went through, which is why WriteChecksum still returns true.
    EXPECT_EQ(lines[lines.size() - 2], "Warning: Could not notify driver about FPGA update.");
}

TEST_F(BoardTest, SlotGuards) {
    flash(kTable);
    {
        SCOPED_TRACE("oMniva slot 0: image and marker refused, the header alone is not checked");
        CBaseBoard b = board(0);
        ASSERT_TRUE(b.Initialize());
        const std::vector<uint8_t> image = pattern(16, 1);
        EXPECT_FALSE(b.WriteImage(16, image.data()));
        EXPECT_FALSE(b.WriteChecksum(true));
        EXPECT_EQ(writes(), 0u);
        EXPECT_EQ(recorder.lines().back(),
                  "Error: Program is trying to write to baseboard default image");
        // Comes last in this block because it really writes: the zero write count and the last
        // error line must be checked before it.
        EXPECT_TRUE(b.WriteHeader(1, 1));
    }
    {
        SCOPED_TRACE("Firmware page slot 0 is allowed");
        CBaseBoard b = board(0, FirmwarePlugin::Firmware);
        ASSERT_TRUE(b.Initialize());
        EXPECT_TRUE(b.WriteChecksum(true));
    }
    {
        SCOPED_TRACE("a slot past the header table: refused before any write");
        // The blocks above have already written, so the count is compared with its value here and
        // not with 0. The table has slots 0 to 3, so 4 is the first one past it; Initialize
        // accepts it and the three write steps refuse.
        const size_t before = writes();
        CBaseBoard b = board(4, FirmwarePlugin::Firmware);
        ASSERT_TRUE(b.Initialize());
        const std::vector<uint8_t> image = pattern(16, 1);
        EXPECT_FALSE(b.WriteChecksum(true));
        EXPECT_FALSE(b.WriteImage(16, image.data()));
        EXPECT_FALSE(b.WriteHeader(1, 1));
        EXPECT_EQ(writes(), before);
    }
}

TEST_F(BoardTest, InitializeFailures) {
    flash(kPerSlot);
    {
        CBaseBoard b(kHandle, 1, FirmwarePlugin::Expert, std::nullopt, "QxNoSuchApi.dll");
        EXPECT_FALSE(b.Initialize());
        // rfind with position 0 tests for a prefix, so the text after the line break is left open.
        // The message names QxSsm.dll although another library name was passed in.
        EXPECT_EQ(recorder.lines().back().rfind("Cannot load QxSsm.dll\n", 0), 0u);
    }
    {
        CBaseBoard b(kHandle, 1, FirmwarePlugin::Expert, std::nullopt, "QxFlashApiNoGetFake.dll");
        EXPECT_FALSE(b.Initialize());
        EXPECT_EQ(recorder.lines().back().rfind("Cannot get function pointer for QxGet\n", 0), 0u);
    }
    {
        // The library loads and its functions resolve here, so Initialize gets as far as the
        // layout query before it fails.
        FlashFakeFailLayout(kHandle, -45);
        CBaseBoard b = board(1);
        EXPECT_FALSE(b.Initialize());
        EXPECT_EQ(recorder.lines().back(), "Cannot retrieve system capabilities for flash layout");
    }
}

} // namespace
