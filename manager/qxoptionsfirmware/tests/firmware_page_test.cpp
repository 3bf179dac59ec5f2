// The Firmware page over scripted resource-manager states, the acquisition API's fake and
// small firmware files: which systems get a row and what it shows, the rules of the selected
// row, the faults of the firmware files, the start-up failures and the page going idle while
// a system is held.
#include "manager/firmware/image_files.h"
#include "manager/qxoptionsfirmware/tests/page_fixture.h"

#include <QPixmap>
#include <QWidget>
#include <gmock/gmock.h>

using namespace fwpagetest;
using testing::ElementsAre;
using testing::IsEmpty;
using zarn::firmware::FormatFirmwareVersion;

namespace {

// Turns a version word into the text a list cell should show. Expected cells go through the
// firmware library's own formatter, so these tests check which word a cell shows, not how the four
// parts are laid out.
std::string v(uint32_t word) {
    return FormatFirmwareVersion(word);
}

// Five systems are added but only three rows are expected: the systems of type 0x8000 and 0x490
// get none. The remaining three cover an older library image in slot 1, a slot 0 image of a family
// without an add-on image, and a slot 0 image with its add-on.
TEST_F(FirmwarePageTest, RowsShowTheUpdatableSystemsAndWhatTheirFilesRecommend) {
    addSystem({.name = "QxDemo00", .type = 0x8000, .handle = 0x40001});
    addSystem({.name = "QxBrenthWDF00", .type = 0x490, .handle = 0x20});
    addSystem({}); // slot 1 runs an older "Histogram"
    // Slot 0 of a family without an add-on image of its own; its add-on version shows all
    // the same.
    addSystem({.name = "QxSingle00",
               .type = 0x901,
               .handle = 0x22,
               .caps = 0,
               .libraryId = kSingleFamilyId,
               .baseOptions = 0x3,
               .slotVersions = {kSingleImage, 0, 0},
               .addonVersion = version(1, 0, 0, 1)});
    // Slot 0 with the add-on image of its family, both up to date.
    addSystem({.name = "QxAddon00",
               .type = 0xA01,
               .handle = 0x23,
               .current = 0,
               .slotVersions = {kDefaultImage, 0, 0},
               .addonVersion = kAddonImage});
    openPage();

    // The first cell is the lookup handle in decimal, so 0x21 reads as 33. An add-on version
    // follows " /" only where there is one to show: the second row has it on the installed side
    // but not on the recommended side.
    EXPECT_THAT(lines(),
                ElementsAre("33\tQxUlmoWDF00\t" + v(version(3, 0, 1, 1)) + "\t" + v(kHistogram),
                            "34\tQxSingle00\t" + v(kSingleImage) + " /" + v(version(1, 0, 0, 1)) +
                                "\t" + v(kSingleImage),
                            "35\tQxAddon00\t" + v(kDefaultImage) + " /" + v(kAddonImage) + "\t" +
                                v(kDefaultImage) + " /" + v(kAddonImage)));
    // The item data is the system's handle, not its position. List row 1 is the fourth system
    // added, because the skipped systems leave no gap in the list.
    EXPECT_EQ(list()->GetItemData(1), 0x22u);
    // Opening the page selects the first row without a click, so the button and status checks that
    // follow are about the outdated slot 1 system.
    EXPECT_EQ(list()->selectedIndex(), 0);
    EXPECT_TRUE(enabled(IDC_UPDATE_FIRMWARE));
    EXPECT_EQ(status(), "");
    EXPECT_FALSE(page->sameVersion());
    EXPECT_TRUE(page->initialised());
    // Saves a picture of the page only when the variable names a folder. No expectation depends on
    // it.
    if (const char* folder = std::getenv("ZARN_FIRMWARE_SHOTS"))
        page->widget()->grab().save(QString(folder) + "/firmware-page-rows.png");

    // Each row carries the image of the lookup that recommended it.
    const auto& rows = page->rows();
    ASSERT_EQ(rows.size(), 3u);
    zarn::firmware::FwlHeader header{};
    std::vector<zarn::firmware::ImageLibraryEntry> entries;
    // The expected size and offset are read back from the written library, so they hold even if
    // the test images change length. Entry 0 is "Histogram" because testLibraryImages() lists it
    // first.
    ASSERT_EQ(
        zarn::firmware::ReadLibraryEntries((drivers / "QxFwlTest.fwl").string(), header, entries),
        zarn::firmware::FileResult::Ok);
    EXPECT_EQ(rows[0].bootSlot, 1u);
    // For a slot filled from the library, the row carries that slot's own option word. For slot 0
    // it carries the board's base options under the hardware mask, as the next row shows.
    EXPECT_EQ(rows[0].optionWord, 0x1u);
    EXPECT_EQ(rows[0].imageSize, entries[0].size());
    EXPECT_EQ(rows[0].imageOffset, entries[0].offset());
    EXPECT_EQ(rows[0].imageName, "Histogram");
    EXPECT_TRUE(rows[0].needsUpdate);
    EXPECT_FALSE(rows[0].addonNeedsUpdate);

    EXPECT_EQ(rows[1].bootSlot, 0u);
    // The board reports 0x3 and the mask set in the fake is 0xB, so 0x3 & 0xB leaves 0x3, the
    // option word under which QxFwlSingle.qxi holds its image.
    EXPECT_EQ(rows[1].optionWord, 0x3u & kBaseOptions);
    EXPECT_EQ(rows[1].recommendedAddonVersion, 0u);
    EXPECT_FALSE(rows[1].needsUpdate);
    EXPECT_FALSE(rows[1].addonNeedsUpdate); // never, for a family without an add-on image

    // Slot 0 is served by the ".qxi" file instead of the library. Its record is found by the
    // family's image key together with the base option word, here 0x136 and 0xB.
    const auto record = zarn::firmware::FindQxiRecord((drivers / "QxFwlTest.qxi").string(),
                                                      kImageKey, kBaseOptions);
    EXPECT_EQ(rows[2].imageSize, record.Size);
    EXPECT_EQ(rows[2].imageOffset, record.Offset);
    EXPECT_EQ(rows[2].recommendedAddonVersion, kAddonImage);
    EXPECT_EQ(rows[2].addonOptionWord, kAddonOptions);
    EXPECT_FALSE(rows[2].needsUpdate);
    EXPECT_FALSE(rows[2].addonNeedsUpdate);
}

TEST_F(FirmwarePageTest, FirmwareFilesAreFoundWhateverTheCaseOfTheirNames) {
    // The file has to be renamed before its folder: once the folder is "Drivers", the path kept in
    // `drivers` no longer leads to it where names are case-sensitive.
    std::filesystem::rename(drivers / "QxFwlTest.fwl", drivers / "qxfwltest.FWL");
    std::filesystem::rename(drivers, systemFolder / "Drivers");
    addSystem({});
    openPage();
    EXPECT_THAT(lines(),
                ElementsAre("33\tQxUlmoWDF00\t" + v(version(3, 0, 1, 1)) + "\t" + v(kHistogram)));
    EXPECT_EQ(status(), "");
}

TEST_F(FirmwarePageTest, NoCurrentSlotAsksForARepairOfTheDefaultImage) {
    struct Case {
        const char* what;
        int32_t current;
    };
    // An answer outside the three slots is taken as no slot, never as an index.
    for (const Case& c : {Case{"the safe image", -1}, Case{"no such slot", 7}}) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's system. Without this the states would add up and the
        // single-row check would fail on the second pass.
        resetFakes();
        addSystem({.current = c.current, .slotVersions = {0, 0, 0}, .valid = {0, 0, 0}});
        openPage();
        ASSERT_EQ(page->rows().size(), 1u);
        const auto& row = page->rows()[0];
        EXPECT_TRUE(row.unknownSlot);
        EXPECT_EQ(row.bootSlot, 0u);
        EXPECT_TRUE(row.needsUpdate);
        EXPECT_EQ(row.recommendedVersion, kDefaultImage);
        EXPECT_EQ(status(), text(IDS_REPAIR_BOOT_IMAGE));
        EXPECT_TRUE(enabled(IDC_UPDATE_FIRMWARE));
        EXPECT_FALSE(page->sameVersion());
    }
}

TEST_F(FirmwarePageTest, NothingFoundToRecommendShowsUnknownAndDisablesTheUpdate) {
    struct Case {
        const char* what;
        SystemFields fields;
        std::string status;
        bool installedValid;
    };
    const std::string notFound = text(IDS_IMAGE_NOT_FOUND);
    // The library has entries for options 0x1, 0x10 and 0, so 0x4 matches none, and the entry of
    // option 0 does not stand in for it. In the second case the base word 0x1 misses the ".qxi"
    // record, which is held under 0xB.
    const Case cases[] = {
        {"no library entry for the slot's option", {.slotOptions = {0, 0x4, 0}}, notFound, true},
        {"no default image for the board's options",
         {.current = 0, .baseOptions = 0x1},
         notFound + " To fix this either update the driver or change the chosen expert option",
         true},
        {"nothing found and the slot's image invalid",
         {.slotOptions = {0, 0x4, 0}, .valid = {1, 0, 1}},
         text(IDS_INSTALLED_INVALID),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetFakes();
        addSystem(c.fields);
        openPage();
        ASSERT_EQ(page->rows().size(), 1u);
        EXPECT_THAT(lines()[0], testing::EndsWith("\tUNKNOWN"));
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(page->rows()[0].installedImageValid, c.installedValid);
        // An invalid installed image marks the row as needing an update even though nothing was
        // found to install. The button must still stay off, so needsUpdate alone does not enable
        // it.
        EXPECT_EQ(page->rows()[0].needsUpdate, !c.installedValid);
        EXPECT_FALSE(enabled(IDC_UPDATE_FIRMWARE));
    }
}

TEST_F(FirmwarePageTest, FaultyFirmwareFilesAreNamedInTheStatus) {
    struct Case {
        const char* what;
        const char* file;
        std::vector<uint8_t> bytes; // empty: the file is removed
        // Decides which file the page has to read: slot 1 leads to the library, slot 0 to the
        // ".qxi" file. A case must pair it with the file it damages, or the fault would go
        // unnoticed.
        int32_t current;
        std::string status;
    };
    // Starts as a well-formed library. One altered byte is enough to have it refused, with a
    // message other than the one for a file that is too short.
    std::vector<uint8_t> badMagic =
        zarn::firmwarefiles::buildLibrary("test", 0x20000, testLibraryImages());
    badMagic[140] = 'X';
    const Case cases[] = {
        {"library missing", "QxFwlTest.fwl", {}, 1, "QxFwlTest.fwl is either corrupt or missing."},
        {"library shorter than its header", "QxFwlTest.fwl", std::vector<uint8_t>(100, 0), 1,
         "Error: could not read QxFwlTest.fwl."},
        {"library of another kind", "QxFwlTest.fwl", badMagic, 1,
         "Error: invalid file checksum or version."},
        {"image file missing",
         "QxFwlTest.qxi",
         {},
         0,
         "QxFwlTest.qxi is either corrupt or missing."},
        {"image file shorter than its header", "QxFwlTest.qxi", std::vector<uint8_t>(40, 0), 0,
         "Error: could not read QxFwlTest.qxi."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetFakes();
        // The previous case removed or overwrote a file, so the good set is written again first
        // and then this case's single fault is applied on top.
        writeFamilyFiles();
        if (c.bytes.empty())
            std::filesystem::remove(drivers / c.file);
        else
            writeFile(c.file, c.bytes);
        // Both slots hold versions older than the files offer. That way needsUpdate is false
        // because the lookup failed, and not because the versions happen to agree.
        addSystem(
            {.current = c.current, .slotVersions = {version(2, 0, 0, 0), version(3, 0, 1, 1), 0}});
        openPage();
        EXPECT_EQ(status(), c.status);
        ASSERT_EQ(page->rows().size(), 1u);
        EXPECT_EQ(page->rows()[0].recommendedVersion, 0u);
        EXPECT_FALSE(page->rows()[0].needsUpdate);
        EXPECT_FALSE(enabled(IDC_UPDATE_FIRMWARE));
    }
}

TEST_F(FirmwarePageTest, ClickingARowAppliesItsRules) {
    addSystem({});                                                   // recommended, needs it
    addSystem({.handle = 0x22, .slotOptions = {0, 0x4, 0}});         // nothing recommended
    addSystem({.handle = 0x23, .current = -1, .valid = {0, 0, 0}});  // no current slot
    addSystem({.handle = 0x24, .slotVersions = {0, kHistogram, 0}}); // up to date
    openPage();
    ASSERT_EQ(page->rows().size(), 4u);

    // The clicks go from a row with the button off to rows with it on, and from equal versions to
    // a repair row, so anything left over from the row before would show up here.
    ASSERT_TRUE(list()->userSelect(1));
    EXPECT_FALSE(enabled(IDC_UPDATE_FIRMWARE));
    ASSERT_TRUE(list()->userSelect(3));
    EXPECT_TRUE(enabled(IDC_UPDATE_FIRMWARE));
    EXPECT_TRUE(page->sameVersion());
    ASSERT_TRUE(list()->userSelect(2));
    EXPECT_TRUE(enabled(IDC_UPDATE_FIRMWARE));
    EXPECT_FALSE(page->sameVersion());
    EXPECT_EQ(status(), text(IDS_REPAIR_BOOT_IMAGE));
    EXPECT_TRUE(page->rows()[2].needsUpdate);
    ASSERT_TRUE(list()->userSelect(0));
    EXPECT_TRUE(enabled(IDC_UPDATE_FIRMWARE));
    EXPECT_FALSE(page->sameVersion());
}

TEST_F(FirmwarePageTest, StartUpFailuresAreReportedInTheStatusText) {
    struct Case {
        const char* what;
        const char* rmClient;
        const char* api;
        std::function<void()> script;
        std::string status; // the start of it; the system's own text may follow
    };
    // The messages name QxRm.dll and QxSsm.dll even when another module name was set, so the
    // expected text does not follow the names in the second and third columns.
    const Case cases[] = {
        {"client missing", "QxNoSuchClient.dll", kFakeModule, [] {},
         "Error: Could not load QxRm.dll. "},
        {"client without its entries", "QxSsmFake.dll", kFakeModule, [] {},
         "Error: could not find function pointer for QxRmGetNumberOfSystems. "},
        {"acquisition API missing", kFakeModule, "QxNoSuchApi.dll", [] {},
         "Error: Could not load QxSsm.dll. "},
        {"acquisition API without an entry", kFakeModule, "QxFlashApiNoGetFake.dll", [] {},
         "Error: could not find function pointer for QxGet. "},
        {"count refused", kFakeModule, kFakeModule, [] { FwPageFakeSetSystemCount(-20); },
         "Error: Could not retrieve number of systems. Error code: -20."},
        {"no systems", kFakeModule, kFakeModule, [] { FwPageFakeSetSystemCount(0); },
         "No Quadralynx systems found."},
        {"state unreadable", kFakeModule, kFakeModule, [] { FwPageFakeFailStateByIndex(1, -21); },
         "Error: Could not retrieve system state. Error code: -21."},
        {"family unknown to the API", kFakeModule, kFakeModule,
         [] {
             // Drops the system and the families that were set up before the script ran, then adds
             // back only the system. The state can be read, but its family id 0xA02 is no longer
             // known.
             FwPageFakeReset();
             addSystem({});
         },
         "Could not get any QXI or FWL info from the driver."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetFakes();
        addSystem({});
        c.script();
        openPage(c.rmClient, c.api);
        EXPECT_THAT(status(), testing::StartsWith(c.status));
        EXPECT_THAT(lines(), IsEmpty());
        EXPECT_FALSE(enabled(IDC_UPDATE_FIRMWARE));
        EXPECT_FALSE(page->initialised());
        // A page that could not bind its libraries stays as it is.
        page->SendMessage(UWM_ZARN_SYSTEM_STATUS_CHANGE, 0, 0);
        EXPECT_THAT(status(), testing::StartsWith(c.status));
    }
}

// The held system is the first one, which has no row of its own, so a board that is not listed
// still turns the page off.
TEST_F(FirmwarePageTest, HeldSystemTurnsThePageOffUntilItIsFreed) {
    addSystem({.name = "QxDemo00", .type = 0x8000, .handle = 0x40001});
    addSystem({});
    openPage();
    ASSERT_TRUE(enabled(IDC_UPDATE_FIRMWARE));

    for (uint8_t held : {uint8_t(1), uint8_t(2)}) { // by a process, by a 64-bit process
        SCOPED_TRACE(int(held));
        FwPageFakeState(1)->State = held;
        page->SendMessage(UWM_ZARN_SYSTEM_STATUS_CHANGE, 0, 0);
        EXPECT_EQ(status(), text(IDS_SYSTEMS_ACTIVE));
        EXPECT_FALSE(enabled(IDC_FIRMWARE_LIST));
        EXPECT_FALSE(enabled(IDC_UPDATE_FIRMWARE));
        // A repeated notice while the system is still held must not switch the page on again.
        page->SendMessage(UWM_ZARN_SYSTEM_STATUS_CHANGE, 0, 0); // still held
        EXPECT_FALSE(enabled(IDC_FIRMWARE_LIST));

        FwPageFakeState(1)->State = 0;
        FwPageFakeState(2)->FirmwareInfo[4 * 20] = 0x02; // slot 1's version word changed
        page->SendMessage(UWM_ZARN_SYSTEM_STATUS_CHANGE, 0, 0);
        EXPECT_EQ(status(), "");
        EXPECT_TRUE(enabled(IDC_FIRMWARE_LIST));
        EXPECT_TRUE(enabled(IDC_UPDATE_FIRMWARE));
        ASSERT_EQ(page->rows().size(), 1u); // built again from the new state
        EXPECT_EQ(page->rows()[0].installedVersion & 0xFF, 0x02u);
    }
}

TEST_F(FirmwarePageTest, ApplyNeverHoldsTheDialogOpen) {
    addSystem({});
    openPage();
    EXPECT_EQ(page->SendMessage(UWM_ZARN_APPLY, 0, 0), 0);
    // The host's closing commands leave the page as it is.
    host.ShowWindow(SW_SHOW);
    // IsWindowVisible also needs the parent to be visible, so the host is shown first. Otherwise
    // the check below would fail whatever the commands did.
    page->ShowWindow(SW_SHOW);
    // A plain MFC dialog ends itself on IDOK and IDCANCEL, which would make the page vanish from
    // inside its host.
    page->SendMessage(WM_COMMAND, IDOK, 0);
    page->SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(page->IsWindowVisible());
    EXPECT_EQ(page->rows().size(), 1u);
}

} // namespace
