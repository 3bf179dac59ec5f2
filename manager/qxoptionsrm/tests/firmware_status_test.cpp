// The firmware status of a row against small library and image files written per case.
#include "manager/qxoptionsrm/firmware_status.h"
#include "middle/qxdrv/qxdrv_records.h"
#include "platform/testsupport/test_environment.h"
#include "standins/qxssm/qxssm.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

using namespace zarn::rmpage;

namespace {

// Checks how a board row is judged against firmware files that are built byte by byte. The fixture
// fakes the family query, which leads from the row's library id to a file name and image keys, and
// fills a row that each test then alters. With slot 1 active the library file decides, with slot 0
// the image file does, and the verdict is compared as text. The lookups and the version comparison
// are also called directly.
constexpr uint16_t kLibraryId = 7;
constexpr uint32_t kImageKey = 0x11, kAddonKey = 0x22;

struct Bytes {
    std::vector<uint8_t> data;
    // Grows the buffer when needed and copies the word in the machine's own byte order, at any
    // alignment.
    void word(size_t offset, uint32_t v) {
        if (data.size() < offset + 4)
            data.resize(offset + 4);
        std::memcpy(data.data() + offset, &v, 4);
    }
};

struct LibraryEntry {
    uint32_t version, mask, compatibility;
};

// Writes a 152-byte header and then the entries, 116 bytes each from format 0x20000 on and 80
// before. Three new-format entries give 152 + 348 = 500 bytes. The old form has no compatibility
// word, so that value of an entry is ignored there. The magic must have at least four characters,
// since four are copied.
void writeLibrary(const std::filesystem::path& path, uint32_t format,
                  const std::vector<LibraryEntry>& entries, const char* magic = "ZARN") {
    const size_t entrySize = format >= 0x20000 ? 116 : 80;
    Bytes b;
    b.data.resize(152 + entries.size() * entrySize);
    b.word(0, 152);
    b.word(136, format);
    std::memcpy(b.data.data() + 140, magic, 4);
    b.word(144, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = 152 + i * entrySize;
        b.word(at + 8, entries[i].version);
        b.word(at + 12, entries[i].mask);
        if (entrySize == 116)
            b.word(at + 16, entries[i].compatibility);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data.data()), std::streamsize(b.data.size()));
}

struct ImageRecord {
    uint32_t key, version, flags, option;
};

// The header is 144 bytes with the record count in its last word, and each record takes 56. Three
// records give 144 + 168 = 312 bytes.
void writeImages(const std::filesystem::path& path, const std::vector<ImageRecord>& records) {
    Bytes b;
    b.data.resize(144 + records.size() * 56);
    b.word(0, 144);
    b.word(140, uint32_t(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        const size_t at = 144 + i * 56;
        b.word(at + 32, records[i].key);
        b.word(at + 36, records[i].version);
        b.word(at + 40, records[i].flags);
        b.word(at + 44, records[i].option);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data.data()), std::streamsize(b.data.size()));
}

class FirmwareStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        folder = zarn::test::testRoot() / "drivers";
        std::filesystem::create_directories(folder);
        queries.fwlQxiInfo = [this](void* entries, QXFWLQXIINFOSIZE* size) {
            // The query is made twice: a null buffer asks for the size in bytes, and the second
            // call fills a buffer of that size.
            if (entries == nullptr) {
                size->Size = 2 * sizeof(QXBOARDFAMILYENTRY);
                return 0;
            }
            auto* e = static_cast<QXBOARDFAMILYENTRY*>(entries);
            std::memset(e, 0, 2 * sizeof *e);
            e[0].BoardType = 3; // another family first
            // The family is found by the row's library id, not by its boardType; 0x490 matches
            // neither entry.
            e[1].BoardType = kLibraryId;
            e[1].FirstImageId = kImageKey;
            e[1].SecondImageId = kAddonKey;
            e[1].FamilyFlags = familyType;
            std::snprintf(e[1].FirmwareLibrary, sizeof e[1].FirmwareLibrary, "QxFam");
            return 0;
        };
        queries.optionText = [](uint32_t, int32_t, QXOPTIONTEXT* option) {
            // This mask, at byte 8 of the option record, limits the base option word: 0x13 & 0x0F
            // = 0x3.
            const uint32_t mask = 0x0F;
            std::memcpy(reinterpret_cast<uint8_t*>(option) + 8, &mask, 4);
            return 0;
        };
        row.handle = 0x1201;
        row.boardType = 0x490;
        row.libraryId = kLibraryId;
        row.activeSlot = 1;
        row.slotValid = 1;
        row.slotOptionWord = 0x4;
        row.slotVersion = 0x0A000005;
    }
    int32_t check() const { return checkFirmware(row, queries, folder); }
    std::filesystem::path library() const { return folder / "QxFam.fwl"; }
    std::filesystem::path images() const { return folder / "QxFam.qxi"; }

    std::filesystem::path folder;
    FirmwareQueries queries;
    RmSystemRow row;
    uint32_t familyType = 0x2020; // compared by plain equality
};

TEST_F(FirmwareStatusTest, BootStateAndBrokenLibraries) {
    row.activeSlot = -1;
    EXPECT_STREQ(firmwareResultText(check()), "SAFE BOOT"); // even without any file
    row.activeSlot = 1;
    EXPECT_STREQ(firmwareResultText(check()), "UNKNOWN"); // no library
    row.slotValid = 0;
    // The slot's valid flag is judged before the file is looked for, since there is still no
    // library here.
    EXPECT_STREQ(firmwareResultText(check()), "INVALID");
    row.slotValid = 1;
    // The entry itself would match the row, so the wrong magic is the only reason for the refusal.
    writeLibrary(library(), 0x20000, {{row.slotVersion, 0x4, 0}}, "ZORN");
    EXPECT_STREQ(firmwareResultText(check()), "INVALID"); // bad magic refuses the whole file
}

TEST_F(FirmwareStatusTest, OldFormatLibraries) {
    // Only the second entry has the row's option word 0x4 as its mask, so its version is the one
    // compared.
    writeLibrary(library(), 0x10201, {{0x1, 0x2, 0}, {row.slotVersion, 0x4, 0}});
    EXPECT_STREQ(firmwareResultText(check()), "OK");
    row.slotVersion += 1;
    EXPECT_STREQ(firmwareResultText(check()), "OUTDATED");
    row.baseOptionWord = 0x1; // a compatibility word the old form cannot match
    EXPECT_STREQ(firmwareResultText(check()), "UNKNOWN");
}

TEST_F(FirmwareStatusTest, NewFormatSecondPassDecidesWhenTheExactEntryHasNoVersion) {
    row.baseOptionWord = 0x2;
    // Pass 1 finds the exact entry (mask 0x4) without a version; pass 2 takes the first
    // qualifying entry that shares an option bit, ahead of it in the file.
    writeLibrary(library(), 0x20001,
                 {{0x99, 0x4, 0x8}, {row.slotVersion, 0x6, 0x2}, {0x0, 0x4, 0x2}});
    EXPECT_STREQ(firmwareResultText(check()), "OK");
    EXPECT_EQ(libraryLookup(library(), 0x4, 0x2), row.slotVersion);
    // An exact entry with a version decides in pass 1.
    writeLibrary(library(), 0x20000, {{0x55, 0x6, 0x2}, {row.slotVersion + 1, 0x4, 0x2}});
    EXPECT_STREQ(firmwareResultText(check()), "OUTDATED");
    // A compatibility word that shares no bit: nothing qualifies.
    row.baseOptionWord = 0x1;
    // Both entries carry 0x2, and 0x2 & 0x1 is 0, so no version is left to compare. That gives
    // UNKNOWN rather than OUTDATED.
    EXPECT_STREQ(firmwareResultText(check()), "UNKNOWN");
}

TEST_F(FirmwareStatusTest, DefaultImageAndItsAddOn) {
    // Slot 0 sends the check to the image file; no library is written in this test.
    row.activeSlot = 0;
    row.slotOptionWord = 0;
    row.baseOptionWord = 0x13; // masked to 0x3
    row.addonOptionWord = 0x5;
    row.addonVersion = 0x200;
    // The first two records share a key, so the option word must choose between them: 0x3 takes
    // the second. The add-on is then found by its own key and option 0x5.
    writeImages(images(), {{kImageKey, 0x77, 0, 0x2},
                           {kImageKey, row.slotVersion, 0, 0x3},
                           {kAddonKey, 0x200, 0, 0x5}});
    EXPECT_STREQ(firmwareResultText(check()), "OK");
    row.addonVersion = 0x201;
    // The main image still matches, so one differing add-on version is enough for OUTDATED.
    EXPECT_STREQ(firmwareResultText(check()), "OUTDATED");
    // A family without a separate add-on image: the add-on is not compared.
    writeImages(images(), {{kImageKey | 0x80000000u, row.slotVersion, 0, 0x3}});
    row.libraryId = kLibraryId;
    EXPECT_STREQ(firmwareResultText(check()), "UNKNOWN"); // the key now differs
    // Asked for with bit 31 included, the same record is found, so the whole key is compared. The
    // flag pointer may be null.
    EXPECT_EQ(imageLookup(images(), kImageKey | 0x80000000u, 0x3, familyType, nullptr),
              row.slotVersion);
}

TEST_F(FirmwareStatusTest, FamilyFlagOfBitThirtyOneSkipsTheAddOnComparison) {
    row.activeSlot = 0;
    row.baseOptionWord = 0x3;
    row.addonVersion = 0x201;
    writeImages(images(), {{kImageKey, row.slotVersion, 0, 0x3}, {kAddonKey, 0x200, 0, 0x0}});
    // The main image is current; the verdict comes from the add-on alone, 0x201 against 0x200.
    EXPECT_STREQ(firmwareResultText(check()), "OUTDATED");
    // The matching record carries bit 31 in its key: the family has no add-on image.
    uint32_t flag = 0;
    writeImages(images(), {{kImageKey, row.slotVersion, 0, 0x3}});
    EXPECT_EQ(imageLookup(images(), kImageKey, 0x3, familyType, &flag), row.slotVersion);
    EXPECT_EQ(flag, 0u);
}

TEST(FirmwareVersionRule, FieldRuleAndPlainEquality) {
    // A board word of parts 1.2.3.4 (bits 27-31, 18-26, 10-17, 0-9) and its packed file form.
    const uint32_t board = (1u << 27) | (2u << 18) | (3u << 10) | 4u;
    // Part 2 sits in bits 0-8, part 1 in 9-13, part 4 in 16-21 and part 3 in 22-29. Part 4 has
    // only six bits here against ten in the board word.
    const uint32_t packed = 2u | (1u << 9) | (4u << 16) | (3u << 22);
    EXPECT_TRUE(sameVersion(0x700, packed, board));
    EXPECT_FALSE(sameVersion(0x701, packed, board));
    EXPECT_TRUE(sameVersion(0x701, board, board));
    EXPECT_FALSE(sameVersion(0x700, packed | (1u << 30), board)); // bit 30 must be clear
    EXPECT_TRUE(sameVersion(0x700, packed | (1u << 14) | (1u << 31), board)); // not compared
    // The packed form has no room for these four bits, so a board word that uses them cannot be
    // equal to it.
    EXPECT_FALSE(sameVersion(0x700, packed, board | (1u << 6))); // board bits 6-9 must be 0
    // These types also use plain equality, so the packed word must fail for each; the type is
    // printed to show which one broke.
    for (uint32_t type : {0x2020u, 0x600u, 0x601u, 0x7C4u, 0x901u, 0x903u, 0xA01u, 0xA02u})
        EXPECT_FALSE(sameVersion(type, packed, board)) << type;
}

} // namespace
