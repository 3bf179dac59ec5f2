// The module inventory: records of system states, image headers, the version database and
// the folder scan of the build's own installation.
#include "manager/qxoptionsinfo/module_inventory.h"
#include "manager/qxoptionsinfo/tests/rm_states_fake.h"
#include "platform/testsupport/test_environment.h"
#include "platform/version/version.h"

#include <cstring>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zarn::info;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

namespace {

// Copies the value in by byte offset, so fields can be filled without naming them. Going through
// memcpy avoids alignment and aliasing trouble, and the bytes land in host order.
void putU32(QXSYSTEMSTATE& s, size_t offset, uint32_t v) {
    std::memcpy(reinterpret_cast<uint8_t*>(&s) + offset, &v, sizeof v);
}
void putU8(QXSYSTEMSTATE& s, size_t offset, uint8_t v) {
    reinterpret_cast<uint8_t*>(&s)[offset] = v;
}

constexpr uint32_t imageWord(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a << 27 | b << 18 | c << 10 | d;
}

// A system with both information blocks filled, one base-board image and board versions.
QXSYSTEMSTATE stateOf(uint32_t boardType, uint32_t boards, uint32_t handle = 7) {
    // Value initialisation zeroes the whole record. The tests rely on this: image words that are
    // not written below stay 0 and count as absent images.
    QXSYSTEMSTATE s{};
    s.Size = sizeof s;
    std::strcpy(s.BoardName, "QxTestBoard");
    s.BoardType = boardType;
    s.BoardCount = boards;
    s.LookupHandle = handle;
    // All sixteen serial numbers are filled whatever the board count is, so a test can ask for
    // more or fewer boards and still find known text.
    for (uint32_t b = 0; b < 16; ++b)
        std::snprintf(s.SerialNumber[b], sizeof s.SerialNumber[b], "SN%02u", b + 1);
    putU32(s, 856, 44);                             // version block filled
    putU32(s, 860, 0x12);                           // base-board CPLD 1.2
    // The word is 0x03120000: the two nibbles of bits 16 to 23 give 1 and 2, and the top byte
    // gives the 3 that is printed last, as " 1.02.03".
    putU32(s, 896, 3u << 24 | 1u << 20 | 2u << 16); // configuration CPLD 1.2.3
    putU32(s, 904, 160);                            // option block filled
    putU32(s, 908, 0x21);                           // add-on hardware options
    putU32(s, 912, 0x5);                            // base-board hardware options
    putU32(s, 916, 0x1F);                           // options of base-board image 0
    // Image 0 appears in slot 1 of the firmware record, because slot 0 holds the base-board CPLD.
    putU32(s, 980, imageWord(1, 2, 3, 4));          // base-board image 0
    putU32(s, 1056, 0x0450);                        // device identifier
    // This word and the next become the two board revisions of the hardware record, high byte
    // before the dot and low byte after it: 0x0102 reads "1.02" and 0x0A0B reads "A.0B", so the
    // digits stay hexadecimal.
    putU32(s, 1064, 0x0102);
    putU32(s, 1068, 0x0A0B);
    // The link block, one byte each: maximum generation 3 and width 8, then current generation 2
    // and width 4, then the payload code. PCI Express encodes payload as 128 shifted left by the
    // code, so 1 means 256 bytes.
    putU8(s, 1074, 3);
    putU8(s, 1075, 8);
    putU8(s, 1076, 2);
    putU8(s, 1077, 4);
    putU8(s, 1078, 1);
    return s;
}

TEST(SystemRecords, FirmwareRecordHoldsTheCpldAndPresentImagesOnly) {
    auto r = firmwareRecordFromState(stateOf(0x490, 1));
    // ASSERT leaves the test on an empty optional, so the dereferences below are reached only with
    // a record.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, kKindFirmware);
    EXPECT_EQ(r->name, "7 - QxTestBoard");
    EXPECT_EQ(r->path, "QxTestBoard (S/N# SN01)");
    EXPECT_EQ(r->versions[0], " 1.02");
    EXPECT_EQ(r->descriptions[0], "Provides load functionality for the base board.");
    EXPECT_EQ(r->versions[1], " 1.02.03.004");
    EXPECT_EQ(r->descriptions[1], "Baseboard FPGA default image\r\nOptions: 0x0000001F");
    for (size_t slot : {2, 3, 4, 5, 6}) { // version word 0: no image
        EXPECT_EQ(r->versions[slot], "") << slot;
        EXPECT_EQ(r->descriptions[slot], "") << slot;
    }
    EXPECT_EQ(r->versions[7], " 1.02.03");
    for (const std::string& date : r->dates)
        EXPECT_EQ(date, "");
}

// Each state has both information blocks filled, so the differences between the cases come from
// the board type alone.
TEST(SystemRecords, BoardTypesDecideWhichRecordsASystemGets) {
    struct Case {
        uint32_t type;
        bool firmware, hardware, baseBoard, pcie;
    };
    // 0x2490 is 0x490 with bit 0x2000 added. The pair shows that this bit alone brings in the link
    // data, while the firmware, hardware and base-board answers stay the same.
    const Case cases[] = {
        {0x803, false, false, false, false}, // emulated
        {0x801, false, false, false, false},
        {5, false, true, false, false}, // no separate base board
        {0x8007, false, true, false, false},
        {0x490, true, true, true, false},
        {0xA02, true, true, true, true},
        {0x2490, true, true, true, true}, // bit 0x2000
    };
    for (const Case& c : cases) {
        const QXSYSTEMSTATE s = stateOf(c.type, 1);
        EXPECT_EQ(firmwareRecordFromState(s).has_value(), c.firmware) << std::hex << c.type;
        auto hw = hardwareRecordFromState(s);
        ASSERT_EQ(hw.has_value(), c.hardware) << std::hex << c.type;
        if (!hw)
            continue;
        EXPECT_EQ(hw->hasBaseBoard, c.baseBoard) << std::hex << c.type;
        // The state has one board, so a link list holds one entry when the type has PCIe data and
        // none otherwise.
        EXPECT_EQ(hw->maxLink.size(), c.pcie ? 1u : 0u) << std::hex << c.type;
        // stateOf fills the device identifier and revision for these types too, so the empty
        // strings show that the board type suppresses slot 0, not that data was lacking.
        if (!c.baseBoard) {
            EXPECT_EQ(hw->versions[0], "");
            EXPECT_EQ(hw->descriptions[0], "");
            EXPECT_EQ(hw->dates[0], "");
        }
    }
}

TEST(SystemRecords, HardwareRecordDescribesBoardsAndRepeatsTheOneLinkBlock) {
    auto r = hardwareRecordFromState(stateOf(0xA02, 3));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->dates[0], "Device ID: 1104  ( 0x0450 )");
    EXPECT_EQ(r->versions[0], "1.02");
    EXPECT_EQ(r->descriptions[0], "BaseBoard\r\nOptions: 0x00000005");
    EXPECT_EQ(r->versions[1], "A.0B");
    EXPECT_EQ(r->descriptions[1], "AddOn Board\r\nOptions: 0x00000021");
    EXPECT_THAT(r->serialNumbers, ElementsAre("SN01", "SN02", "SN03"));
    EXPECT_THAT(r->maxLink, ElementsAre("Gen 3 x 8", "Gen 3 x 8", "Gen 3 x 8"));
    EXPECT_THAT(r->link, ElementsAre("Gen 2 x 4", "Gen 2 x 4", "Gen 2 x 4"));
    EXPECT_THAT(r->maxPayload, ElementsAre("256", "256", "256"));
}

// A count of 40 is cut to 16, the number of serial numbers stateOf fills. The stored count and the
// per-board lists must shrink together, or code that walks the lists by boardCount would run past
// their end.
TEST(SystemRecords, ABoardCountBeyondTheRecordKeepsSixteenSerialNumbers) {
    auto r = hardwareRecordFromState(stateOf(0xA02, 40));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->boardCount, 16u);
    EXPECT_EQ(r->serialNumbers.size(), 16u);
    EXPECT_EQ(r->maxLink.size(), 16u);
}

// The word at 856 gates the version block and the one at 904 the option block. A firmware record
// needs both to be nonzero; a hardware record needs only the option block.
TEST(SystemRecords, EmptyBlocksGiveNoRecords) {
    QXSYSTEMSTATE noVersions = stateOf(0x490, 1);
    putU32(noVersions, 856, 0);
    EXPECT_FALSE(firmwareRecordFromState(noVersions));
    EXPECT_TRUE(hardwareRecordFromState(noVersions));
    QXSYSTEMSTATE noOptions = stateOf(0x490, 1);
    putU32(noOptions, 904, 0);
    EXPECT_FALSE(firmwareRecordFromState(noOptions));
    EXPECT_FALSE(hardwareRecordFromState(noOptions));
}

// Gives each test an emptied install tree and a known set of environment variables and library
// names. Both kinds of setting are process-wide and outlast a test, so SetUp sets or clears every
// one it depends on instead of trusting what the previous test left.
class InventoryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        root = zarn::test::testRoot() / "install";
        // Files left from an earlier test would be picked up by the folder scan and change the
        // record counts, so the tree is removed before it is created again.
        fs::remove_all(root);
        fs::create_directories(root / "lib" / "drivers");
        setenv("ZARN_SYSTEM_DIR", (root / "lib").c_str(), 1);
        setenv("ZARN_VERSIONDB", (root / "versions.ini").c_str(), 1);
        unsetenv("ZarnDir");
        InventoryLibraries libraries;
        libraries.resourceManager = "QxRmStatesFake.dll";
        setInventoryLibraries(libraries);
        // Drops states that an earlier test handed to the fake, so a test sees only the systems it
        // sets itself.
        QxRmStatesFakeSet(nullptr, 0);
    }
    void TearDown() override { setInventoryLibraries({}); }

    // An image header: `text` at `textOffset`, the version word at `versionOffset`.
    static void writeHeader(const fs::path& file, size_t bytes, size_t textOffset, const char* text,
                            size_t versionOffset, uint32_t word) {
        // The buffer starts as zeros, which also terminates the text, since its terminator is not
        // copied. Callers must keep both offsets inside the size: the shortest file, 100 bytes
        // with its word at 96, just fits.
        std::vector<uint8_t> data(bytes);
        std::memcpy(data.data() + textOffset, text, std::strlen(text));
        std::memcpy(data.data() + versionOffset, &word, sizeof word);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and can be read as soon as the helper returns.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    // Without a path the text goes to the file SetUp names in ZARN_VERSIONDB. An existing file is
    // overwritten.
    void writeDatabase(const std::string& text, const fs::path& file = {}) {
        std::ofstream(file.empty() ? root / "versions.ini" : file) << text;
    }

    fs::path root;
};

TEST_F(InventoryFiles, ImageHeadersOfTheThreeLayouts) {
    const fs::path drivers = root / "lib" / "drivers";
    // The version word holds one part per byte below the top one: 0x00010203 reads "1.02.03".
    writeHeader(drivers / "Qx8120.qxi", 140, 0, "Legacy image", 128, 0x00010203);
    writeHeader(drivers / "QxFwlFendra.qxi", 144, 4, "Current image", 132, 0x00020304);
    writeHeader(drivers / "QxFwlUlmo.fwl", 152, 4, "Firmware library", 136, 0x00030405);
    // With 100 bytes the file ends before offset 136, where the firmware library above keeps its
    // version, so no header may come back.
    writeHeader(drivers / "QxShort.fwl", 100, 4, "Cut short", 96, 0x1);
    struct Case {
        std::string api; // where the current image names come from
        int32_t kind;
        const char* file;
        std::optional<ImageHeader> expected;
    };
    // The two image files are read once with an API library and once with a name that cannot be
    // loaded. The expected headers are equal, so telling the layouts apart must not depend on that
    // library being present.
    const Case cases[] = {
        {"QxSsm.dll", kKindQxi, "Qx8120.qxi", ImageHeader{"1.02.03", "Legacy image"}},
        {"QxSsm.dll", kKindQxi, "QxFwlFendra.qxi", ImageHeader{"2.03.04", "Current image"}},
        {"QxNoSuchApi.dll", kKindQxi, "Qx8120.qxi", ImageHeader{"1.02.03", "Legacy image"}},
        {"QxNoSuchApi.dll", kKindQxi, "QxFwlFendra.qxi", ImageHeader{"2.03.04", "Current image"}},
        {"QxSsm.dll", kKindFwl, "QxFwlUlmo.fwl", ImageHeader{"3.04.05", "Firmware library"}},
        {"QxSsm.dll", kKindFwl, "QxShort.fwl", std::nullopt},
        {"QxSsm.dll", kKindFwl, "QxMissing.fwl", std::nullopt},
    };
    for (const Case& c : cases) {
        InventoryLibraries libraries;
        libraries.acquisitionApi = c.api;
        setInventoryLibraries(libraries);
        auto header = ReadImageHeader(c.kind, (drivers / c.file).string());
        ASSERT_EQ(header.has_value(), c.expected.has_value()) << c.file << " " << c.api;
        if (header) {
            EXPECT_EQ(header->version, c.expected->version) << c.file << " " << c.api;
            EXPECT_EQ(header->description, c.expected->description) << c.file << " " << c.api;
        }
    }
}

TEST_F(InventoryFiles, DatabaseRecordsAreFoundComparedOrReportedMissing) {
    writeHeader(root / "lib" / "drivers" / "QxTest.qxi", 140, 0, "Test image", 128, 0x00010203);
    // The Tools folder exists but stays empty, so the tool in the third section is looked for in a
    // known place and not found.
    fs::create_directories(root / "zarn" / "Tools");
    setenv("ZarnDir", (root / "zarn").c_str(), 1);
    // Four sections give three records. The first file exists with version 1.02.03 against 1.02.04
    // in the database, so both are shown. The second is missing but has Required=0, so it is left
    // out. The third has no Required key and the fourth has Required=1; both are reported as not
    // found. Build 4294967295 is a word with all bits set and is shown as no build at all.
    writeDatabase("[one]\nName=QxTest.qxi\nKind=Qxi\nMajor=1\nMinor=2\nSubMinor=4\n"
                  "[two]\nName=QxGoneWdf.dll\nKind=Board-level\nMajor=1\nRequired=0\n"
                  "[three]\nName=QxGoneTool.exe\nKind=High-level\nMajor=1\nMinor=2\nSubMinor=4\n"
                  "Build=7\n"
                  "[four]\nName=QxNeeded.dll\nKind=Mid-level\nMajor=2\nRequired=1\n"
                  "Build=4294967295\nPlatform=64-Bit\n");
    Inventory inventory;
    EXPECT_EQ(QueryVersionDatabase(inventory), 3);
    ASSERT_EQ(inventory.size(), 3u);
    EXPECT_EQ(inventory[0].kind, kKindQxi);
    EXPECT_EQ(inventory[0].name, "QxTest.qxi");
    EXPECT_EQ(inventory[0].versions[0], "1.02.03 ( 1.02.04 )");
    EXPECT_EQ(inventory[0].descriptions[0], "Test image");
    EXPECT_EQ(inventory[0].size, 140u);
    // The date depends on when the test wrote the file, so only its presence is checked.
    EXPECT_NE(inventory[0].dates[0], "");

    EXPECT_EQ(inventory[1].kind, kKindHighLevel);
    EXPECT_EQ(inventory[1].path, "File not found");
    EXPECT_EQ(inventory[1].versions[0], "1.02.04");
    EXPECT_EQ(inventory[1].build, "7");

    EXPECT_EQ(inventory[2].path, "File not found");
    EXPECT_EQ(inventory[2].build, "");
    EXPECT_EQ(inventory[2].platform, "64-Bit"); // native here: kept

    unsetenv("ZarnDir"); // a tool's folder is then unknown: the record is left out
    inventory.clear();
    EXPECT_EQ(QueryVersionDatabase(inventory), 2);
}

TEST_F(InventoryFiles, WithDatabaseRecordsNoFolderScanRuns) {
    // This file stays in place for both halves of the test. Its absence from the first result is
    // what shows that no scan ran.
    std::ofstream(root / "lib" / "libQxOptionsProbe.so") << "not a library";
    unsetenv("ZARN_VERSIONDB"); // the database file in the system folder
    writeDatabase("[a]\nName=QxGone.dll\nKind=High-level\nMajor=1\n",
                  root / "lib" / "QxVersionDB.ini");
    setenv("ZarnDir", (root / "zarn").c_str(), 1);
    Inventory inventory;
    // The result tells the two sources apart: true when the database supplied records, false when
    // the folder scan had to.
    EXPECT_TRUE(BuildInventory(inventory));
    ASSERT_EQ(inventory.size(), 1u);
    EXPECT_EQ(inventory[0].name, "QxGone.dll");

    fs::remove(root / "lib" / "QxVersionDB.ini");
    inventory.clear();
    EXPECT_FALSE(BuildInventory(inventory));
    ASSERT_EQ(inventory.size(), 1u);
    EXPECT_EQ(inventory[0].kind, kKindManager);
    // The listed name drops the "lib" prefix and takes ".dll" in place of ".so", while the path
    // keeps the real file name. Content that is not a library does not keep the file off the list.
    EXPECT_EQ(inventory[0].name, "QxOptionsProbe.dll");
    EXPECT_EQ(inventory[0].path, (root / "lib" / "libQxOptionsProbe.so").string());
}

TEST_F(InventoryFiles, ScanOfTheInstallationReadsTheVersionRecords) {
    // Undoes the setting from SetUp, which would otherwise send the scan to the nearly empty test
    // tree.
    unsetenv("ZARN_SYSTEM_DIR"); // the build's own lib/ and bin/
    Inventory inventory;
    ScanInstalledFiles(inventory);
    std::vector<std::string> midLevel;
    for (const ModuleRecord& r : inventory) {
        if (r.kind != kKindMidLevel)
            continue;
        midLevel.push_back(r.name);
        auto record = zarn::version::readVersionRecord(fs::path(r.path));
        ASSERT_TRUE(record) << r.path;
        const VS_FIXEDFILEINFO fixed = record->fixed();
        char version[32];
        // The fixed version packs two 16-bit parts into each word. With MS 0x00010002 and LS
        // 0x00030004 the text is "1.02.03" and the build is "4".
        std::snprintf(version, sizeof version, "%d.%02d.%02d", fixed.dwFileVersionMS >> 16,
                      fixed.dwFileVersionMS & 0xFFFF, fixed.dwFileVersionLS >> 16);
        EXPECT_EQ(r.versions[0], version) << r.name;
        EXPECT_EQ(r.build, std::to_string(fixed.dwFileVersionLS & 0xFFFF)) << r.name;
        // The pair selects the string table for US English (0x0409) in Unicode (0x04b0). value()
        // throws when the entry is missing, which fails the test.
        EXPECT_EQ(r.descriptions[0], record->string({0x0409, 0x04b0}, "FileDescription").value())
            << r.name;
        EXPECT_EQ(r.platform, "") << r.name;
    }
    // ElementsAre also checks the order, so the scan must list these modules in a fixed sequence
    // and not as the directory happens to return them.
    EXPECT_THAT(midLevel,
                ElementsAre("QxDisp.dll", "QxFs.dll", "QxSsm.dll", "QxRmDLL.dll", "QxRm.exe"));
}

TEST_F(InventoryFiles, SystemsWithoutFirmwareOrHardwareAreSkipped) {
    // Handles 1 to 3 mark which system a record came from. The first type yields no record, the
    // second only hardware, the third both.
    const QXSYSTEMSTATE states[] = {stateOf(0x803, 1, 1), stateOf(5, 1, 2), stateOf(0xA02, 2, 3)};
    QxRmStatesFakeSet(states, 3);
    Inventory inventory;
    // Both collectors append to the same inventory and return only the number they added. The
    // third system has two boards but still counts as one record.
    EXPECT_EQ(CollectFirmwareRecords(inventory), 1);
    EXPECT_EQ(CollectHardwareRecords(inventory), 1);
    std::vector<std::string> names;
    for (const ModuleRecord& r : inventory)
        names.push_back(std::to_string(r.kind) + " " + r.name);
    // Each entry starts with the record kind, 5 for firmware and 9 for hardware, followed by the
    // name, which begins with the handle.
    EXPECT_THAT(names, ElementsAre("5 3 - QxTestBoard", "9 2 - QxTestBoard", "9 3 - QxTestBoard"));

    InventoryLibraries missing;
    missing.resourceManager = "QxNoSuchClient.dll";
    setInventoryLibraries(missing);
    // The fake still holds its three states, so the zero comes from the client library that cannot
    // be loaded. That case ends quietly, without records.
    EXPECT_EQ(CollectFirmwareRecords(inventory), 0);
}

} // namespace
