// The stock colour page on a control: it offers the control's colour properties, asks the
// colour prompt (answered by the test's script) and puts the colour when applied.
#include "platform/com/ole/property_page.h"
#include "platform/com/tests/server/test_server.h"
#include "platform/testsupport/test_environment.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace zarn::ole {
namespace {

namespace fs = std::filesystem;
using namespace zarn::com;

// Drives the page as a frame would, but with no frame or site: objects first, then activation, a
// click, and Apply. The fixture registers the test server and the OLE library with the zarncom
// tool, so that CoCreateInstance can find both classes, and points two environment variables at a
// log and a script for the prompt. A test can therefore click the button without a dialog waiting
// for a person, and read back afterwards what the prompt was asked.
class ColourPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        ensureGuiApplication();
        const fs::path server =
            fs::read_symlink("/proc/self/exe").parent_path() / "libZarnComTestServer.so";
        for (const fs::path& lib : {server, zarn::test::libDir() / "libZarnOle.so"}) {
            auto r = zarn::test::runProgram(zarn::test::binDir() / "zarncom",
                                            {"register", lib.string()});
            ASSERT_EQ(r.exitCode, 0) << r.output;
        }
        CoInitialize(nullptr);
        log_ = zarn::test::testRoot() / "prompts.jsonl";
        const fs::path answers = zarn::test::testRoot() / "answers.jsonl";
        // One scripted answer is enough, as the tests open the prompt once at most.
        std::ofstream(answers) << "{\"kind\":\"colour\",\"answer\":\"#123456\"}\n";
        ::setenv("ZARN_UI_PROMPT_LOG", log_.c_str(), 1);
        ::setenv("ZARN_UI_PROMPT_ANSWERS", answers.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("ZARN_UI_PROMPT_LOG");
        ::unsetenv("ZARN_UI_PROMPT_ANSWERS");
        // The tests' ComPtrs are locals of the test body, so they are released before this runs.
        CoUninitialize();
    }
    fs::path log_;
};

TEST_F(ColourPageTest, AChosenColourIsPutOnTheControlWhenApplied) {
    ComPtr<ITestMeter> lamp;
    ASSERT_EQ(CoCreateInstance(CLSID_TestLamp, nullptr, CLSCTX_INPROC_SERVER, IID_ITestMeter,
                               lamp.outVoid()),
              S_OK);
    // A COLORREF has red in its low byte, so this is pure red, logged by the prompt as #ff0000.
    ASSERT_EQ(lamp->put_ForeColor(0x000000FF), S_OK);
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(CoCreateInstance(CLSID_StockColorPage, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IPropertyPage, page.outVoid()),
              S_OK);
    IUnknown* objects[] = {lamp.get()};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    RECT r{0, 0, 250, 62};
    // A null parent makes the page a top-level widget, which is how the loop below can find it.
    ASSERT_EQ(page->Activate(nullptr, &r, TRUE), S_OK);

    QWidget* widget = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "colourPage")
            widget = w;
    ASSERT_NE(widget, nullptr);
    auto* names = widget->findChild<QComboBox*>("properties");
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->count(), 2);
    EXPECT_EQ(names->itemText(0), "BackColor");
    EXPECT_EQ(names->itemText(1), "ForeColor");
    // Selecting ForeColor moves off the first entry, so the test also shows that the selection
    // decides which property changes.
    names->setCurrentIndex(1);

    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    widget->findChild<QPushButton*>("choose")->click();
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    ULONG colour = 0;
    lamp->get_ForeColor(&colour);
    EXPECT_EQ(colour, 0x000000FFu); // nothing changes before the page is applied
    ASSERT_EQ(page->Apply(), S_OK);
    lamp->get_ForeColor(&colour);
    EXPECT_EQ(colour, 0x00563412u); // #123456 as 0x00BBGGRR
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);

    // The prompt was offered the colour the property had.
    std::ifstream in(log_);
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find("\"kind\":\"colour\""), std::string::npos) << line;
    EXPECT_NE(line.find("#ff0000"), std::string::npos) << line;

    EXPECT_EQ(page->Deactivate(), S_OK);
    // An empty set makes the page let go of the lamp; a null array is accepted when the count is
    // 0.
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
}

TEST_F(ColourPageTest, ObjectsWithoutDispatchAreRefused) {
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(CoCreateInstance(CLSID_StockColorPage, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IPropertyPage, page.outVoid()),
              S_OK);
    // A memory stream is a valid COM object that has no IDispatch, so the refusal is about the
    // interface and not a null pointer.
    ComPtr<IStream> stream;
    ASSERT_EQ(createMemoryStream(stream.out()), S_OK);
    IUnknown* objects[] = {stream.get()};
    EXPECT_EQ(page->SetObjects(1, objects), E_NOINTERFACE);
    PROPPAGEINFO info;
    // The page information needs neither objects nor a widget, so it can be asked for after the
    // refusal.
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(toUtf8(std::u16string_view(info.pszTitle)), "Color");
    CoTaskMemFree(info.pszTitle);
}

} // namespace
} // namespace zarn::ole
