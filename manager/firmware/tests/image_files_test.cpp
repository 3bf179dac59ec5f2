// The firmware-file readers, lookups, library choice, listing rules and version texts, on
// files built by the fixture writer.
#include "manager/firmware/image_files.h"
#include "platform/testsupport/test_environment.h"
#include "standins/firmwarefiles/firmware_file_writer.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace zarn::firmware;
using zarn::firmwarefiles::LibraryImage;
using zarn::firmwarefiles::QxiImage;

namespace {

// Checks the firmware-file code on small libraries and image files made by the fixture writer. A
// test builds the bytes, in places damages them at fixed offsets, writes them under the test root
// and reads them back; the parsed entries then feed the lookup and listing functions. The
// library-choice and version tests work without files. Calls to entriesOf share one file name, so
// each overwrites the last file and a test goes on with the entries it holds in memory.
std::string fixture(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (zarn::test::testRoot() / name).string();
    EXPECT_TRUE(zarn::firmwarefiles::writeFile(path, bytes));
    return path;
}

// The offset checks on libraries count on the default image size of 16 bytes.
LibraryImage image(const char* name, uint32_t version, uint32_t mask, uint32_t compat = 0,
                   uint32_t bytes = 16) {
    return {name, version, mask, compat, zarn::firmwarefiles::imageBytes(bytes, version)};
}

// Expects Ok even for a list cut short by the end of the file. The check is an EXPECT because the
// ASSERT macros return without a value and do not compile in a function that returns one.
std::vector<ImageLibraryEntry> entriesOf(const std::vector<uint8_t>& file) {
    const std::string path = fixture("entries.fwl", file);
    FwlHeader header{};
    std::vector<ImageLibraryEntry> entries;
    EXPECT_EQ(ReadLibraryEntries(path, header, entries), FileResult::Ok);
    return entries;
}

TEST(ImageFiles, LibraryHeaderChecks) {
    std::vector<uint8_t> good =
        zarn::firmwarefiles::buildLibrary("lib", 0x10000, {image("A", 1, 1)});
    std::vector<uint8_t> badMagic = good;
    // Byte 140 lies inside the 152-byte header, so the entry behind it stays sound and the refusal
    // can only come from the header.
    badMagic[140] = 'X';
    std::vector<uint8_t> badSize = good;
    // Byte 0 is the low byte of the stored header size, which drops from 152 to 151.
    badSize[0] = 151;
    struct Case {
        const char* name;
        std::optional<std::vector<uint8_t>> bytes;
        FileResult result;
    };
    // A case without bytes uses a path that is not written, which separates CannotOpen from the
    // CannotRead of a file that exists but holds only 100 bytes.
    const Case cases[] = {
        {"sound", good, FileResult::Ok},
        {"magic differs: refused whole, entries sound or not", badMagic, FileResult::BadHeader},
        {"header size differs", badSize, FileResult::BadHeader},
        {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 100),
         FileResult::CannotRead},
        {"missing", std::nullopt, FileResult::CannotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.bytes ? fixture("header.fwl", *c.bytes)
                                         : (zarn::test::testRoot() / "none.fwl").string();
        FwlHeader header{};
        EXPECT_EQ(ReadLibraryHeader(path, header), c.result);
    }
}

TEST(ImageFiles, EntryFormsAndEndOfFile) {
    // Two formats on each side of 0x20000, where the entries change from the 80-byte form to the
    // wide one.
    for (uint32_t format : {0x10000u, 0x10201u, 0x20000u, 0x20001u}) {
        SCOPED_TRACE(format);
        auto entries = entriesOf(zarn::firmwarefiles::buildLibrary(
            "lib", format, {image("First", 0x08041002, 0x1, 0x30), image("Second", 7, 0x6, 0x30)}));
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[1].name(), "Second");
        EXPECT_EQ(entries[1].version(), 7u);
        EXPECT_EQ(entries[1].optionMask(), 0x6u);
        // The fixture passes 0x30 for both forms, but only the wide entry has room for it, so the
        // narrow one reads back as 0.
        EXPECT_EQ(entries[1].compatibility(), format >= 0x20000 ? 0x30u : 0u);
        // The second image follows the header, both entries and the first 16-byte image: in the
        // 80-byte form 152 + 160 + 16 = 328.
        EXPECT_EQ(entries[1].offset(), 152 + 2 * entrySize(format) + 16);
        EXPECT_EQ(entries[0].wide(), format >= 0x20000);
    }
    // A count beyond the file's end ends the list at the end of the file.
    std::vector<uint8_t> file =
        zarn::firmwarefiles::buildLibrary("lib", 0x10000, {image("A", 1, 1), image("B", 2, 2)});
    const uint32_t claimed = 1000;
    std::memcpy(file.data() + 144, &claimed, 4);
    // Leaves the header and exactly two entries, 312 bytes in all, while the count claims 1000.
    // The images are gone too, so listing the entries must not depend on their data.
    file.resize(152 + 2 * 80);
    EXPECT_EQ(entriesOf(file).size(), 2u);
}

TEST(ImageFiles, QxiLookup) {
    // The file is a 144-byte header, 56-byte records and then the images in record order. The
    // third record has no image data.
    const std::string path = fixture(
        "images.qxi",
        zarn::firmwarefiles::buildQxi("qxi", 1,
                                      {{0xBE, 0x100, 0x3, zarn::firmwarefiles::imageBytes(32, 1)},
                                       {0xBF, 0x200, 0x0, zarn::firmwarefiles::imageBytes(8, 2)},
                                       {0x80000136, 0x300, 0x3, {}}}));
    QxiLookup found = FindQxiRecord(path, 0xBF, 0);
    EXPECT_EQ(found.Result, 1);
    EXPECT_EQ(found.Version, 0x200u);
    EXPECT_EQ(found.Size, 8u);
    // Header, three records and the 32-byte image of 0xBE come first: 144 + 168 + 32 = 344.
    EXPECT_EQ(found.Offset, 144u + 3 * 56 + 32);
    // The flag follows the last record read. It is false here and true in the failed lookup below,
    // so a match must end the scan before the third record is reached.
    EXPECT_FALSE(found.NoAddonImage);
    // Key and option word must both match: 0xBE is present with option word 0x3, but 0x7 is asked
    // for.
    QxiLookup none = FindQxiRecord(path, 0xBE, 0x7); // option word differs
    EXPECT_EQ(none.Result, 0);
    EXPECT_TRUE(none.NoAddonImage); // from the last record read
    EXPECT_EQ(FindQxiRecord((zarn::test::testRoot() / "none.qxi").string(), 1, 1).Result, -1);
    // Twenty bytes cannot hold the 144-byte header. That gives -2, apart from -1 for a missing
    // file and 0 for a sound file without the record.
    EXPECT_EQ(FindQxiRecord(fixture("short.qxi", std::vector<uint8_t>(20)), 1, 1).Result, -2);
    // A count past the end stops at the end of the file.
    std::vector<uint8_t> cut = zarn::firmwarefiles::buildQxi("qxi", 1, {{5, 1, 0, {}}});
    const uint32_t claimed = 0xFFFFFFFF;
    std::memcpy(cut.data() + 140, &claimed, 4);
    // Key 6 is not in the file, so the scan has to run on past the one real record. Reaching the
    // end counts as "not found", not as a read error.
    EXPECT_EQ(FindQxiRecord(fixture("cut.qxi", cut), 6, 0).Result, 0);
}

TEST(ImageFiles, RecommendedImage) {
    auto wide = entriesOf(zarn::firmwarefiles::buildLibrary(
        "lib", 0x20000,
        {image("OtherBoard", 9, 0x1, 0x99), image("Shares", 0x55, 0x2, 0x10),
         image("Exact", 0, 0x3, 0x10), image("Exact2", 0x66, 0x4, 0x10)}));
    struct Case {
        const char* name;
        const std::vector<ImageLibraryEntry>* entries;
        uint32_t mask, compat;
        uint32_t version;
    };
    // Rewrites the file that wide was read from; wide stays usable because only its entries in
    // memory are used from here on.
    auto narrow = entriesOf(zarn::firmwarefiles::buildLibrary(
        "lib", 0x10000, {image("A", 0x11, 0x1), image("B", 0x22, 0x2)}));
    // In the first case "Exact" fits mask 0x3 but has version 0, so the search goes on to
    // "Shares", which has the same compatibility and the common bit 0x2. "OtherBoard" shares bit
    // 0x1 but has compatibility 0x99. An expected version of 0 means nothing was found.
    const Case cases[] = {
        {"exact entry of version 0: the second scan decides", &wide, 0x3, 0x10, 0x55},
        {"exact entry with a version", &wide, 0x4, 0x10, 0x66},
        {"other board's entries never match", &wide, 0x8, 0x10, 0},
        {"80-byte form, board compatibility 0", &narrow, 0x2, 0, 0x22},
        {"80-byte form needs compatibility 0", &narrow, 0x2, 0x10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindRecommendedImage(*c.entries, c.mask, c.compat).Version, c.version);
    }
    const RecommendedImage r = FindRecommendedImage(wide, 0x4, 0x10);
    EXPECT_EQ(r.Size, 16u);
    // Four entries and three images precede it, so with 116-byte entries the offset is 152 + 464 +
    // 48 = 664.
    EXPECT_EQ(r.Offset, wide[3].offset());
}

OptionTexts optionTexts() {
    OptionTexts t;
    t.Mask = 0x0F;
    t.Texts[0] = "Histogram";
    t.Texts[1] = "Averager";
    t.Texts[2] = "??";
    t.Texts[3] = "Decimator";
    return t;
}

TEST(ImageFiles, ListingOfThe116ByteForm) {
    // Entries 1, 3, 5 and 6 survive. NoOptions has no option bit, and WrongBoard has 0x20 under
    // the mask 0xF0 where the board has 0x10.
    auto entries = entriesOf(zarn::firmwarefiles::buildLibrary(
        "lib", 0x20001,
        {image("Histogram", 1, 0x1, 0x10), image("NoOptions", 2, 0x0, 0x10),
         image("Multi", 3, 0x0F, 0x10), image("WrongBoard", 4, 0x2, 0x20),
         image("Averager", 5, 0x2, 0x11), image("Histogram", 6, 0x1, 0x10)}));
    // Compatibility compared under the hardware mask 0xF0: 0x11 matches 0x10.
    LibraryListing listing = ListLibraryEntries(entries, 0x10, 0xF0, optionTexts());
    std::vector<std::string> texts;
    for (const LibraryListItem& item : listing.Items)
        texts.push_back(item.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Histogram", "Histogram", "Averager", "Decimator"}));
    // Option mask 0 is not stored; a later one-option entry for a stored option takes over the
    // item of its name (Histogram 6 the first Histogram, Averager 5 the multi entry's).
    ASSERT_EQ(listing.Stored.size(), 4u);
    EXPECT_EQ(listing.Stored[listing.Items[0].Stored].version(), 6u);
    EXPECT_EQ(listing.Stored[listing.Items[1].Stored].version(), 3u);
    EXPECT_EQ(listing.Stored[listing.Items[2].Stored].version(), 5u);
    EXPECT_EQ(listing.Stored[listing.Items[3].Stored].version(), 3u);
    // The multi-option entry writes the bit named like the chosen item.
    const ImageLibraryEntry& multi = listing.Stored[listing.Items[3].Stored];
    // The name is compared without regard to case; "Decimator" is text 3, so the word is 1 << 3 =
    // 0x8. A name that matches no text gives 0.
    EXPECT_EQ(OptionWordForImage(multi, "decimator", optionTexts()), 0x8u);
    EXPECT_EQ(OptionWordForImage(multi, "Unknown", optionTexts()), 0u);
    // An entry with a single option bit returns its own mask, whatever name is passed.
    EXPECT_EQ(OptionWordForImage(listing.Stored[0], "whatever", optionTexts()), 0x1u);
}

TEST(ImageFiles, ListItemsAddressEveryStoredEntry) {
    std::vector<LibraryImage> images;
    for (uint32_t bit = 0; bit < 6; ++bit)
        images.push_back(image(("Option" + std::to_string(bit)).c_str(), 10 + bit, 1u << bit, 0));
    auto entries = entriesOf(zarn::firmwarefiles::buildLibrary("lib", 0x20000, images));
    // With default option texts the six one-option entries are still listed, so their items do not
    // depend on a matching text.
    LibraryListing listing = ListLibraryEntries(entries, 0, 0, OptionTexts{});
    ASSERT_EQ(listing.Items.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(listing.Stored[listing.Items[i].Stored].version(), 10 + i);
    // The 80-byte form lists every entry in file order.
    auto narrow = entriesOf(
        zarn::firmwarefiles::buildLibrary("lib", 0x10000, {image("A", 1, 0), image("B", 2, 1)}));
    // Entry "A" has mask 0 and is stored all the same, unlike in the wide form; that is why "B"
    // has index 1.
    LibraryListing plain = ListLibraryEntries(narrow, 0, 0, OptionTexts{});
    ASSERT_EQ(plain.Items.size(), 2u);
    EXPECT_EQ(plain.Items[1].Text, "B");
    EXPECT_EQ(plain.Items[1].Stored, 1u);
}

// Follows the two-call protocol: a null entries pointer asks for the size in bytes, and a second
// call with enough room gets the rows. Too small a size gives -26 and copies nothing.
int32_t familyTable(void* entries, QXFWLQXIINFOSIZE* size) {
    static const QXBOARDFAMILYENTRY rows[] = {
        {0x490, 0xBE, 0xBF, 0x2020, "QxFendraWdf.dll", "Fendra", "QL Fendra 490", "QxFwlFendra"},
        {0x491, 1, 2, 0, "x", "x", "x", "../escape"},
    };
    if (entries == nullptr) {
        size->Size = sizeof(rows);
        return 1;
    }
    if (size->Size < sizeof(rows))
        return -26;
    std::memcpy(entries, rows, sizeof(rows));
    return 1;
}

TEST(ImageFiles, ChoosingTheLibrary) {
    auto known = FindLibraryName(familyTable, 0x490);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->BaseName, "QxFwlFendra");
    EXPECT_EQ(known->ImageKey, 0xBEu);
    EXPECT_EQ(known->AddonKey, 0xBFu);
    struct Case {
        const char* name;
        uint16_t id;
        uint32_t type;
        const char* board;
        uint32_t boards;
        std::optional<std::string> file;
    };
    // The library id is tried first: 0x490 wins over the board name. The row for 0x491 is refused,
    // so that case falls through to the board name. Names are cut at a blank or hyphen only when
    // there are two boards, and an unusable board name yields no file instead of a default.
    const Case cases[] = {
        {"by library id", 0x490, 0x490, "QxBrenthWDF00", 1, "QxFwlFendra.fwl"},
        {"a row whose name climbs out of the folder is not used", 0x491, 0x4000, "Board", 1,
         "Board.fwl"},
        {"first family", 0, 100, "B", 1, std::string(kFirstFamilyLibrary) + ".fwl"},
        {"first family, second library", 1026, 8300, "B", 1,
         std::string(kFirstFamilySecondLibrary) + ".fwl"},
        {"second family", 0, 9352, "B", 1, std::string(kSecondFamilyLibrary) + ".fwl"},
        {"third family", 0, 1155, "B", 1, std::string(kThirdFamilyLibrary) + ".fwl"},
        {"two boards: the name up to the first blank", 0, 0x4000, "XY1234 - ABC", 2, "XY1234.fwl"},
        {"two boards: up to the first hyphen", 0, 0x4000, "XY-9", 2, "XY.fwl"},
        {"one board: the whole name", 0, 0x4000, "XY1234", 1, "XY1234.fwl"},
        {"a board name with a separator", 0, 0x4000, "../../etc/x", 1, std::nullopt},
        {"a board name with dots", 0, 0x4000, "..", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseLibraryFile(familyTable, c.id, c.type, c.board, c.boards), c.file);
    }
    // Without a table function the lookup answers "nothing" and does not call it.
    EXPECT_FALSE(FindLibraryName(nullptr, 0x490));
}

TEST(ImageFiles, VersionTexts) {
    const uint32_t v = (3u << 27) | (12u << 18) | (5u << 10) | 7u;
    EXPECT_EQ(FormatImageVersion(v, false, false), "3.12.5.7");
    EXPECT_EQ(FormatImageVersion(v, false, true), "Version: 3.12.5.7");
    EXPECT_EQ(FormatImageVersion(packVersion(v), true, false), "3.12.5.7");
    // The packed form has six bits for the last part against ten here, so the round trip can hold
    // only for last parts up to 63; 7 fits.
    EXPECT_EQ(unpackVersion(packVersion(v)), v);
    // Packed: bits 16-21 are the last part, 22-29 the third, 0-13 the first two.
    EXPECT_EQ(FormatImageVersion((7u << 16) | (5u << 22) | (3u << 9) | 12u, true, false),
              "3.12.5.7");
    // Large parts show the full width of the text; each still fits its field, such as 300 in nine
    // bits and 999 in ten.
    EXPECT_EQ(FormatFirmwareVersion((31u << 27) | (300u << 18) | (8u << 10) | 999u),
              "31.300.08.999");
    // The first part is padded with a blank to two places, the third with zeros to two and the
    // last with zeros to three.
    EXPECT_EQ(FormatFirmwareVersion(v), " 3.12.05.007");
    // Zero is a case of its own: the usual padding would give a blank in front and three digits at
    // the end. The second argument replaces it by a word.
    EXPECT_EQ(FormatFirmwareVersion(0), "00.00.00.00");
    EXPECT_EQ(FormatFirmwareVersion(0, true), "UNKNOWN");
}

} // namespace
