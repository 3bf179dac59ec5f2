// "Update Firmware ...": the questions before a run, the image chosen for a slot whose
// option the board does not report, and the run itself in the progress dialog over the flash
// fake: the image goes into the slot the board runs now, from that slot's file, and the
// board then boots from it.
#include "manager/firmware/tests/firmware_test_support.h"
#include "manager/qxoptionsfirmware/select_image_dlg.h"
#include "manager/qxoptionsfirmware/tests/page_fixture.h"
#include "platform/eventlog/eventlog.h"
#include "platform/ui/core/winapp.h"

#include <QPixmap>
#include <gmock/gmock.h>

using namespace fwpagetest;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

const std::string kShutdownQuestion =
    "Firmware changes will not take effect until the computer is powered down and started "
    "again (note: simply rebooting is not sufficient). Would you like to shut down the computer "
    "now?";

TEST_F(FirmwarePageTest, EqualVersionsStillOfferTheUpdateAndAskFirst) {
    addSystem({.slotVersions = {0, kHistogram, 0}});
    openPage();
    EXPECT_TRUE(enabled(IDC_UPDATE_FIRMWARE));
    EXPECT_TRUE(page->sameVersion());
    EXPECT_FALSE(page->rows()[0].needsUpdate);

    ASSERT_TRUE(clickUpdate()); // No: nothing more
    EXPECT_THAT(prompts->messages, ElementsAre(text(IDS_SAME_VERSION)));
    EXPECT_FALSE(page->rows()[0].needsUpdate);

    prompts->messages.clear();
    prompts->answers = {"Yes", "No"}; // go on; then not now
    ASSERT_TRUE(clickUpdate());
    EXPECT_THAT(prompts->messages, ElementsAre(text(IDS_SAME_VERSION), text(IDS_TAKES_TIME)));
    EXPECT_TRUE(page->rows()[0].needsUpdate);
}

TEST_F(FirmwarePageTest, SlotWithoutAnOptionWordHasItsImageChosen) {
    // The library's entry of no option is what it recommends for a slot of no option word.
    addSystem({.slotOptions = {0, 0, 0}});
    openPage();
    ASSERT_EQ(page->rows()[0].recommendedVersion, kUnnamed);
    ASSERT_TRUE(enabled(IDC_UPDATE_FIRMWARE));

    // Cancelled: nothing further is asked.
    std::string prompt;
    whenModal([&](CWnd* dialog) {
        prompt = dialog->GetDlgItemText(IDC_SELECT_IMAGE_PROMPT);
        static_cast<CControl*>(dialog->GetDlgItem(IDCANCEL))->userClick();
    });
    ASSERT_TRUE(clickUpdate());
    EXPECT_EQ(prompt, "The application cannot determine which oMniva image to boot from. Please "
                      "choose which image to use:");
    EXPECT_THAT(prompts->messages, IsEmpty());
    EXPECT_EQ(page->rows()[0].optionWord, 0u);

    // "Averaging" chosen: the row takes its options, version, size and offset.
    whenModal([](CWnd* dialog) {
        static_cast<CControl*>(dialog->GetDlgItem(IDC_SELECT_IMAGE_LIST))->userSelect(1);
        static_cast<CControl*>(dialog->GetDlgItem(IDOK))->userClick();
    });
    ASSERT_TRUE(clickUpdate());
    EXPECT_THAT(prompts->messages, ElementsAre(text(IDS_TAKES_TIME)));
    zarn::firmware::FwlHeader header{};
    std::vector<zarn::firmware::ImageLibraryEntry> entries;
    ASSERT_EQ(
        zarn::firmware::ReadLibraryEntries((drivers / "QxFwlTest.fwl").string(), header, entries),
        zarn::firmware::FileResult::Ok);
    const auto& row = page->rows()[0];
    EXPECT_EQ(row.optionWord, 0x10u);
    EXPECT_EQ(row.recommendedVersion, kAveraging);
    EXPECT_EQ(row.imageSize, entries[1].size());
    EXPECT_EQ(row.imageOffset, entries[1].offset());
    EXPECT_EQ(row.imageName, "Averaging");
}

// The flash of the fake board: a header table after four slots of 1 MiB.
constexpr uint32_t kTableLayout[9] = {0, 0, 4, 0x100000, 0, 0, 0, 0, 0x100000};
constexpr uint32_t kSlotStride = 0x100000;

class FirmwareRunTest : public FirmwarePageTest {
protected:
    void SetUp() override {
        FirmwarePageTest::SetUp();
        FlashFakeReset();
        winApp.m_pMainWnd = &host;
    }
    void TearDown() override {
        winApp.m_pMainWnd = nullptr;
        FirmwarePageTest::TearDown();
        FlashFakeReset();
    }
    CWinApp winApp{"manager_firmware_page_tests"};
};

TEST_F(FirmwareRunTest, TheImageGoesIntoTheCurrentSlotFromThatSlotsFile) {
    struct Case {
        const char* what;
        SystemFields fields;
        uint32_t slot;
        const char* file;
        std::vector<uint8_t> image;
        uint32_t untouchedSlot; // a slot whose image area nothing writes
    };
    const Case cases[] = {
        {"slot 1 from the library, while slot 2 was chosen to boot next",
         {.current = 1, .next = 2},
         1,
         "QxFwlTest.fwl",
         testLibraryImages()[0].bytes,
         2},
        {"slot 0 from the image file, for a family without an add-on image",
         {.name = "QxSingle00",
          .type = 0x901,
          .current = 0,
          .next = 0,
          .libraryId = kSingleFamilyId,
          .baseOptions = 0x3},
         0,
         "QxFwlSingle.qxi",
         singleQxiImages()[0].bytes,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetFakes();
        QxSsmFakeReset();
        FlashFakeReset();
        zarn::evlog::clearLog(zarn::firmware::kEventLog);
        addSystem(c.fields);
        fwtest::addFlashSystem(c.fields.handle, kTableLayout, 5u << 20, 1024, 1, c.fields.type);
        prompts->messages.clear();
        prompts->answers = {"Yes", "No"}; // run it; do not power off now
        openPage();
        page->setUpdateApi(fwtest::kFlashApi);
        ASSERT_EQ(page->rows().size(), 1u);
        ASSERT_TRUE(page->rows()[0].needsUpdate);
        EXPECT_FALSE(page->rows()[0].addonNeedsUpdate);

        QImage shot;
        prompts->onMessage = [&](const std::string& asked) {
            // The run has ended when the power-off question comes.
            if (asked == kShutdownQuestion && shot.isNull())
                if (QWidget* dialog = QApplication::activeModalWidget())
                    shot = dialog->grab().toImage();
        };
        ASSERT_TRUE(clickUpdate());
        prompts->onMessage = nullptr;
        // Asked to go on, then to power off after the run succeeded.
        EXPECT_THAT(prompts->messages, ElementsAre(text(IDS_TAKES_TIME), kShutdownQuestion));
        EXPECT_THAT(prompts->shutdowns, testing::IsEmpty());

        std::vector<uint32_t> boots;
        for (const FlashFakeAccess& a : flashFakeAccesses())
            if (a.Kind == 'B')
                boots.push_back(a.Length);
        EXPECT_THAT(boots, ElementsAre(0xFFFFFFFFu, c.slot));
        EXPECT_EQ(FlashFakeNextBoot(c.fields.handle), int32_t(c.slot));
        std::vector<uint8_t> flash(c.image.size());
        FlashFakePeek(c.fields.handle, c.slot * kSlotStride, flash.data(), uint32_t(flash.size()));
        EXPECT_EQ(flash, c.image);
        for (const FlashFakeAccess& a : flashFakeAccesses()) {
            const bool inUntouched = a.Offset >= c.untouchedSlot * kSlotStride &&
                                     a.Offset < (c.untouchedSlot + 1) * kSlotStride;
            EXPECT_FALSE(a.Kind == 'W' && inUntouched) << std::hex << a.Offset;
        }

        // One report, which the source's message table (registered by this library) reads.
        std::vector<std::string> reports;
        for (const auto& r : zarn::evlog::readLog(zarn::firmware::kEventLog))
            if (r.source == zarn::firmware::kEventSource && !r.inserts.empty())
                reports.push_back(zarn::evlog::messageText(r).value_or("no table"));
        const std::string changed = "Image " + std::to_string(c.slot) + " changed from version";
        EXPECT_THAT(reports,
                    ElementsAre(testing::StartsWith("Boot firmware changed.\r( " + changed)));
        if (const char* folder = std::getenv("ZARN_FIRMWARE_SHOTS"); folder != nullptr && c.slot)
            shot.save(QString(folder) + "/firmware-progress-fake.png");
        EXPECT_FALSE(shot.isNull());
    }
}

} // namespace
