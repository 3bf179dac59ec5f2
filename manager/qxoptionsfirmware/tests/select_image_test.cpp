// "Choose Image" on its own: the library's entries by name, the answer of the selected entry
// also where entries share their options, OK without a choice, and libraries it cannot list.
#include "manager/qxoptionsfirmware/select_image_dlg.h"
#include "manager/qxoptionsfirmware/tests/page_fixture.h"

#include <QPixmap>
#include <gmock/gmock.h>

using namespace fwpagetest;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Each call of run makes a new dialog, lets the test drive it while it is modal, and hands back
// the result of DoModal, so no state passes from one run to the next except through `prompts` of
// the fixture.
class SelectImageTest : public FirmwarePageTest {
protected:
    // Runs the dialog on `file` of the drivers folder; `act` works it once it is up.
    intptr_t run(const std::string& file, std::function<void(CSelectImageDlg&)> act,
                 CSelectImageDlg::Answer* answer = nullptr) {
        CSelectImageDlg dialog((drivers / file).string(), &host);
        dialog.setResourceModule(ZARN_THIS_MODULE());
        // This must come before DoModal, which does not return until the dialog closes. The work
        // given in `act` therefore has to end with a click that closes it, or the test would hang.
        whenModal([&](CWnd*) { act(dialog); });
        const intptr_t result = dialog.DoModal();
        // The answer is copied out here because the dialog object ends with this function. It is
        // taken whatever the result was, so a caller has to check the result as well.
        if (answer != nullptr)
            *answer = dialog.answer();
        return result;
    }
    static CControl* item(CSelectImageDlg& dialog, UINT id) {
        return static_cast<CControl*>(dialog.GetDlgItem(int(id)));
    }
};

// The first two entries share option mask 0x1 and differ in version and data size. Choosing the
// second one shows that the answer follows the selected row and not the first entry whose options
// match.
TEST_F(SelectImageTest, AnswersTheSelectedEntryAmongThoseOfTheSameOptions) {
    using zarn::firmwarefiles::imageBytes;
    const std::vector<zarn::firmwarefiles::LibraryImage> images = {
        {"Histogram", version(3, 0, 1, 2), 0x1, 0xB, imageBytes(1024, 1)},
        {"Histogram (long records)", version(3, 0, 2, 0), 0x1, 0xB, imageBytes(3072, 2)},
        {"Averaging", version(3, 0, 1, 4), 0x10, 0xB, imageBytes(2048, 3)},
    };
    writeFile("Shared.fwl", zarn::firmwarefiles::buildLibrary("shared", 0x20000, images));
    // The written file is read back so that the expected size and offset come from the library's
    // own entries and not from numbers copied into the test.
    zarn::firmware::FwlHeader header{};
    std::vector<zarn::firmware::ImageLibraryEntry> entries;
    ASSERT_EQ(
        zarn::firmware::ReadLibraryEntries((drivers / "Shared.fwl").string(), header, entries),
        zarn::firmware::FileResult::Ok);

    QStringList shown;
    CSelectImageDlg::Answer answer;
    const intptr_t result = run(
        "Shared.fwl",
        [&](CSelectImageDlg& dialog) {
            shown = item(dialog, IDC_SELECT_IMAGE_LIST)->items();
            // OK without a choice says what to do and keeps the dialog open.
            item(dialog, IDOK)->userClick();
            EXPECT_NE(dialog.m_hWnd, nullptr);
            EXPECT_TRUE(dialog.IsWindowVisible());
            // Rows count from zero, so 1 is "Histogram (long records)" with version 3.0.2.0. A
            // lookup by mask 0x1 alone would stop at row 0 and answer 3.0.1.2.
            item(dialog, IDC_SELECT_IMAGE_LIST)->userSelect(1);
            if (const char* folder = std::getenv("ZARN_FIRMWARE_SHOTS"))
                dialog.widget()->grab().save(QString(folder) + "/firmware-choose-image.png");
            item(dialog, IDOK)->userClick();
        },
        &answer);
    EXPECT_EQ(result, IDOK);
    // The names are expected in file order; sorted by name, "Averaging" would come first.
    EXPECT_EQ(shown, (QStringList{"Histogram", "Histogram (long records)", "Averaging"}));
    // Exactly one message is expected: the first OK click causes it and the second click, made
    // with a row selected, adds none.
    EXPECT_THAT(prompts->messages,
                ElementsAre("Please choose an image to use or click the Cancel button"));
    EXPECT_EQ(answer.optionMask, 0x1u);
    EXPECT_EQ(answer.version, version(3, 0, 2, 0));
    EXPECT_EQ(answer.size, entries[1].size());
    EXPECT_EQ(answer.offset, entries[1].offset());
}

TEST_F(SelectImageTest, LibrariesItCannotListLeaveOnlyCancel) {
    std::vector<uint8_t> otherKind =
        zarn::firmwarefiles::buildLibrary("test", 0x20000, testLibraryImages());
    otherKind[0] = 144; // a header size this library does not have
    writeFile("Other.fwl", otherKind);
    struct Case {
        const char* file;
        std::string prompt;
    };
    const Case cases[] = {
        {"Missing.fwl", "Error: Could not open " + (drivers / "Missing.fwl").string() +
                            ".\nCheck to see if the file exists and try again"},
        {"Other.fwl", "Could not read size or checksum from " + (drivers / "Other.fwl").string() +
                          ".\nPlease replace the file and try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string prompt;
        // Both flags start as true, so the checks for false below can pass only if the dialog
        // really came up and the callback ran.
        bool listEnabled = true, okEnabled = true;
        QStringList shown;
        const intptr_t result = run(c.file, [&](CSelectImageDlg& dialog) {
            prompt = dialog.GetDlgItemText(IDC_SELECT_IMAGE_PROMPT);
            listEnabled = dialog.GetDlgItem(IDC_SELECT_IMAGE_LIST)->IsWindowEnabled();
            okEnabled = dialog.GetDlgItem(IDOK)->IsWindowEnabled();
            shown = item(dialog, IDC_SELECT_IMAGE_LIST)->items();
            item(dialog, IDCANCEL)->userClick();
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(prompt, c.prompt);
        EXPECT_FALSE(listEnabled);
        EXPECT_FALSE(okEnabled);
        EXPECT_TRUE(shown.isEmpty());
    }
    // Checked after both cases: the failure is told in the dialog's own prompt line and never in a
    // message box.
    EXPECT_THAT(prompts->messages, IsEmpty());
}

} // namespace
