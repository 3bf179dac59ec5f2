// The emulated-systems file as the virtual-system dialog writes it, and the dialog's OK: the
// change test, the persisted boards, an empty set, and the re-initialisation's answers.
#include "boards/userspace/xmldoc/xml_document.h"
#include "manager/qxoptionsrm/demo_dialog.h"
#include "manager/qxoptionsrm/tests/page_fixture.h"
#include "manager/qxoptionsrm/virtual_systems_file.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <sstream>

using namespace zarn::rmpage;
using namespace zarn::rmpage::test;
using testing::ElementsAre;

namespace {

// Binary mode keeps "\r\n" as it stands, so the golden comparison is byte for byte. A file that
// cannot be opened reads as an empty string.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The path starts below the root element, as in "Eight\\QxDemo8-2" without "Systems". The buffer
// is zeroed, so a lookup that writes nothing compares as an empty string.
std::string attribute(const CXmlDocument& document, const char* path, const char* name) {
    char value[64] = {};
    GetXmlValue(document, path, name, value, sizeof value);
    return value;
}

class VirtualSystemsTest : public RmPageTest {
protected:
    void SetUp() override {
        RmPageTest::SetUp();
        zarnDir = zarn::test::testRoot() / "zarn";
        std::filesystem::create_directories(zarnDir);
        // Points the dialog at this case's own folder. The variable belongs to the whole process,
        // so TearDown has to remove it before other tests run.
        setenv("ZarnDir", zarnDir.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ZarnDir");
        RmPageTest::TearDown();
    }
    std::filesystem::path file() const { return zarnDir / "Zarn_VS.xml"; }
    // Builds an entry as if the system were already present: it has a handle, and its name follows
    // from the sample width.
    static VirtualSystemEntry existing(uint32_t handle, uint32_t bits) {
        VirtualSystemEntry e;
        e.handle = handle;
        e.sampleBits = bits;
        std::snprintf(e.name, sizeof e.name, "%s", virtualBoardName(bits));
        return e;
    }
    // Runs the dialog over `initial`; `act` presses its buttons, then OK.
    void runDialog(std::vector<VirtualSystemEntry> initial,
                   const std::function<void(CDemoDialog&)>& act) {
        CDemoDialog dialog(nullptr, std::move(initial), "QxSsmFake.dll");
        dialog.setResourceModule(ZARN_THIS_MODULE());
        dialog.setHostWindow(&host);
        bool acted = false;
        QObject scope;
        // DoModal blocks, so the presses are queued before it and run inside its loop. OK is sent
        // here after act returns, so act must not press it itself.
        QTimer::singleShot(0, &scope, [&] {
            act(dialog);
            acted = true;
            dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        dialog.DoModal();
        ASSERT_TRUE(acted);
        // Read after the dialog has closed, so this is what is left then and not what the user
        // saw. A test that needs the visible items has to collect them while the dialog is open.
        shownItems = dialog.itemTexts();
    }
    // SendMessage returns only after the command was handled, so the next statement can rely on
    // its effect.
    static void press(CDemoDialog& d, UINT id) {
        d.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                      LPARAM(d.GetDlgItem(int(id))->m_hWnd));
    }
    std::filesystem::path zarnDir;
    std::vector<std::string> shownItems;
};

TEST_F(VirtualSystemsTest, OneFourteenAndTwoEightBitBoardsGiveTheGoldenFile) {
    // The first count is for 8-bit boards and the third for 14-bit boards, so {2, 0, 1, 0} gives
    // two boards under "Eight" and one under "Fourteen".
    ASSERT_TRUE(writeVirtualSystems(file().string(), {2, 0, 1, 0}));
    EXPECT_EQ(fileText(file()),
              fileText(std::filesystem::path(ZARN_RM_TEST_DATA) / "Zarn_VS_two8_one14.xml"));
    CXmlDocument document(file().string());
    ASSERT_NE(document.GetRoot(), nullptr);
    EXPECT_EQ(document.GetRoot()->Name(), "Systems");
    ASSERT_EQ(document.GetRoot()->GetChildCount(), 2u);
    EXPECT_EQ(document.GetRoot()->GetChild(0)->Name(), "Eight");
    EXPECT_EQ(document.GetRoot()->GetChild(1)->Name(), "Fourteen");
    EXPECT_EQ(attribute(document, "Eight\\QxDemo8-2", "Channels"), "2");
    EXPECT_EQ(attribute(document, "Fourteen\\QxDemo14-1\\Chan08", "Type"), "twotone");
    EXPECT_EQ(attribute(document, "Fourteen\\QxDemo14-1", "Channels"), "8");
}

TEST_F(VirtualSystemsTest, SpotValuesOfTheOtherWidths) {
    // The second and fourth counts cover the two widths that the golden file leaves out, 12 and 16
    // bits.
    ASSERT_TRUE(writeVirtualSystems(file().string(), {0, 1, 0, 1}));
    CXmlDocument document(file().string());
    const struct {
        const char* path;
        const char* name;
        const char* value;
    } cases[] = {{"Sixteen\\QxDemo16-1\\Chan02", "Type", "triangle"},
                 {"Sixteen\\QxDemo16-1\\Chan02", "Frequency", "13372"},
                 {"Sixteen\\QxDemo16-1\\Chan02", "Amplitude", "3400"},
                 {"Sixteen\\QxDemo16-1\\Chan02", "Noise", "14"},
                 {"Sixteen\\QxDemo16-1\\Chan02", "Duty", "50"},
                 {"Twelve\\QxDemo12-1\\Chan01", "Frequency", "534902"},
                 {"Twelve\\QxDemo12-1\\Chan02", "Frequency", "534902"},
                 {"Twelve\\QxDemo12-1", "Channels", "2"},
                 {"Twelve\\QxDemo12-1", "BoardName", "QxDemo 12-bit"},
                 {"Twelve\\QxDemo12-1\\Caps\\SampleRates", "_400000000", "1"},
                 {"Sixteen\\QxDemo16-1\\Caps\\InputRanges", "_10000", "7"},
                 {"Sixteen\\QxDemo16-1\\Caps\\Trigger", "Sensitivity", "10"}};
    for (const auto& c : cases)
        EXPECT_EQ(attribute(document, c.path, c.name), c.value) << c.path << " " << c.name;
    EXPECT_EQ(document.GetRoot()->GetChildCount(), 2u); // no section for a width without boards
}

TEST_F(VirtualSystemsTest, AnUnchangedSetTouchesNeitherTheFileNorTheApi) {
    // The marker is not valid XML, so a rewrite of any kind would show up as a changed text.
    std::ofstream(file()) << "old";
    runDialog({existing(0x40001, 8)}, [](CDemoDialog& d) {
        press(d, IDC_ADD_8_BIT);
        // The new item has no handle in its text and sorts ahead of "QxDemo 8-bit (262145)", hence
        // index 0. Removing it restores the starting set, so the change test must compare the
        // result and not count the presses.
        d.SendDlgItemMessage(IDC_VIRTUAL_LIST, LB_SETCURSEL, 0); // the new "QxDemo 8-bit"
        press(d, IDC_REMOVE_VIRTUAL);
    });
    EXPECT_EQ(fileText(file()), "old");
    EXPECT_TRUE(qxSsmFakeOperations().empty());
    EXPECT_EQ(host.count(UWM_ZARN_SYSTEM_RESET), 0u);
}

TEST_F(VirtualSystemsTest, RemovingOneOfTwoTwelveBitSystemsRewritesAndReInitialises) {
    // Nothing is selected here, so the press acts on the selection the dialog opens with.
    runDialog({existing(0x40003, 12), existing(0x40004, 12)},
              [](CDemoDialog& d) { press(d, IDC_REMOVE_VIRTUAL); });
    EXPECT_THAT(shownItems, ElementsAre()); // the entries were released
    CXmlDocument document(file().string());
    ASSERT_EQ(document.GetRoot()->GetChildCount(), 1u);
    EXPECT_EQ(document.GetRoot()->GetChild(0)->Name(), "Twelve");
    ASSERT_EQ(document.GetRoot()->GetChild(0)->GetChildCount(), 1u);
    // Boards are numbered from 1 within their width in the file, independent of the handles
    // 0x40003 and 0x40004.
    EXPECT_EQ(document.GetRoot()->GetChild(0)->GetChild(0)->Name(), "QxDemo12-1");
    // One OK makes two re-initialise calls, yet the host is told of the reset only once.
    EXPECT_THAT(qxSsmFakeOperations(), ElementsAre("QxReInitialize", "QxReInitialize"));
    EXPECT_EQ(host.count(UWM_ZARN_SYSTEM_RESET), 1u);
}

TEST_F(VirtualSystemsTest, ItemsShowSortedWithTheirHandles) {
    std::vector<std::string> seen;
    CDemoDialog dialog(nullptr, {existing(0x40009, 16), existing(0x40002, 12)}, "QxSsmFake.dll");
    dialog.setResourceModule(ZARN_THIS_MODULE());
    QTimer::singleShot(0, [&] {
        press(dialog, IDC_ADD_8_BIT);
        // Taken before Cancel, while the items still exist. The order is that of the text, so
        // "8-bit" comes after "16-bit", and handles appear in decimal: 0x40002 is 262146. The
        // board just added has no handle yet.
        seen = dialog.itemTexts();
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    dialog.DoModal();
    EXPECT_THAT(seen,
                ElementsAre("QxDemo 12-bit (262146)", "QxDemo 16-bit (262153)", "QxDemo 8-bit"));
    EXPECT_FALSE(std::filesystem::exists(file())); // Cancel writes nothing
}

TEST_F(VirtualSystemsTest, PersistedBoardsAreLeftOutOfTheNewFile) {
    // One of the two old boards is marked as persisted. Of the three boards added below, 3 - 1 = 2
    // are therefore written; the one with Persist="0" does not reduce the number. The section is
    // spelled "eight" here, so it has to be matched without regard to case.
    std::ofstream(file()) << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n"
                             "<Systems>\r\n\t<eight>\r\n\t\t<QxDemo8-1 Persist=\"1\"/>\r\n"
                             "\t\t<QxDemo8-2 Persist=\"0\"/>\r\n\t</eight>\r\n</Systems>\r\n";
    runDialog({}, [](CDemoDialog& d) {
        for (int i = 0; i < 3; ++i)
            press(d, IDC_ADD_8_BIT);
    });
    CXmlDocument document(file().string());
    ASSERT_EQ(document.GetRoot()->GetChildCount(), 1u);
    EXPECT_EQ(document.GetRoot()->GetChild(0)->GetChildCount(), 2u);
}

TEST_F(VirtualSystemsTest, AnEmptySetDeletesTheFileAndStillReInitialises) {
    std::ofstream(file()) << "old";
    // The set is empty before and after, yet OK still acts: the old file goes and the API is
    // re-initialised, unlike the unchanged set of one board above.
    runDialog({}, [](CDemoDialog&) {});
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_THAT(qxSsmFakeOperations(), ElementsAre("QxReInitialize", "QxReInitialize"));
}

TEST_F(VirtualSystemsTest, ReInitialisationAnswers) {
    // The file is written before the API is asked, so it exists even though the answer is -8.
    QxSsmFakeSetAnswer("QxReInitialize", 0, -8);
    runDialog({}, [](CDemoDialog& d) { press(d, IDC_ADD_16_BIT); });
    EXPECT_TRUE(std::filesystem::exists(file()));
    EXPECT_TRUE(prompts->asked.empty()); // nothing to do: silent, no reset
    EXPECT_EQ(host.count(UWM_ZARN_SYSTEM_RESET), 0u);

    // Prompts add up over both runs. The first run left none, so the single one found below
    // belongs to this answer, and its text must be the API's own error string for -5.
    QxSsmFakeSetAnswer("QxReInitialize", 0, -5);
    runDialog({}, [](CDemoDialog& d) { press(d, IDC_ADD_16_BIT); });
    ASSERT_EQ(prompts->asked.size(), 1u);
    EXPECT_EQ(prompts->asked[0].caption, "Error");
    char expected[260] = {};
    QxGetErrorString(-5, expected, sizeof expected);
    EXPECT_EQ(prompts->asked[0].text, expected);
    EXPECT_EQ(host.count(UWM_ZARN_SYSTEM_RESET), 0u);
}

TEST_F(VirtualSystemsTest, AFileThatCannotBeWrittenIsReportedAndTheApiLeftAlone) {
    // ZarnDir still names the removed folder, so the write itself fails. One error is shown, and
    // the dialog must stop there, before any QxReInitialize.
    std::filesystem::remove_all(zarnDir); // the folder is gone: nothing can be written there
    runDialog({}, [](CDemoDialog& d) { press(d, IDC_ADD_8_BIT); });
    ASSERT_EQ(prompts->asked.size(), 1u);
    EXPECT_EQ(prompts->asked[0].caption, "Error");
    EXPECT_TRUE(qxSsmFakeOperations().empty());
}

} // namespace
