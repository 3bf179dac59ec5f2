// The stock pages on a control in the property frame: the colour page asks the colour prompt,
// the font page edits the font, the picture page loads an image file chosen through the file
// prompt (prompts answered by the test), and each puts its property when applied.
#include "platform/com/ole/control_site.h"
#include "platform/com/ole/property_page.h"
#include "platform/com/tests/server/test_server.h"
#include "platform/testsupport/test_environment.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

// Qt keeps the font engines it made for a shown dialog's text in a cache that outlives the
// test program's QApplication; the leak checker is told to ignore what Qt's font stack holds.
extern "C" const char* __lsan_default_suppressions() {
    // Each "leak:" line names a library, and a leak is ignored when its allocation stack passes
    // through one that matches. The leak checker's runtime looks this function up by its plain C
    // name, hence extern "C".
    return "leak:libQt6Gui.so\nleak:libfreetype.so\nleak:libharfbuzz.so\nleak:libfontconfig.so\n";
}

namespace zarn::ole {
namespace {

namespace fs = std::filesystem;
using namespace zarn::com;

// Shared by the tests for all the pages and for the in-place interface, not just the colour page.
// It registers the test server's controls as well as the stock classes, and points the prompts at
// a log and an answers file, so that no test waits for a person.
class ColourPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        ensureGuiApplication();
        // The test server is looked for beside the running executable, so the test does not depend
        // on the directory it is started from.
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
        // The temporary stream is closed at the end of this statement, so the answer is on disk
        // before any prompt can ask for it. Tests that need other answers rewrite the same file,
        // since the environment variable keeps pointing at this path.
        std::ofstream(answers) << "{\"kind\":\"colour\",\"answer\":\"#123456\"}\n";
        ::setenv("ZARN_UI_PROMPT_LOG", log_.c_str(), 1);
        ::setenv("ZARN_UI_PROMPT_ANSWERS", answers.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("ZARN_UI_PROMPT_LOG");
        ::unsetenv("ZARN_UI_PROMPT_ANSWERS");
        CoUninitialize();
    }
    // Where the prompts record what they were asked; tests read it to see what was offered or
    // reported to the user.
    fs::path log_;
};

TEST_F(ColourPageTest, AChosenColourIsPutOnTheControlWhenApplied) {
    ComPtr<ITestMeter> lamp;
    ASSERT_EQ(CoCreateInstance(CLSID_TestLamp, nullptr, CLSCTX_INPROC_SERVER, IID_ITestMeter,
                               lamp.outVoid()),
              S_OK);
    // Colours are 0x00BBGGRR, so this is pure red. The log is searched for the same colour in its
    // #rrggbb form, #ff0000, at the end of the test.
    ASSERT_EQ(lamp->put_ForeColor(0x000000FF), S_OK);
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(CoCreateInstance(CLSID_StockColorPage, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IPropertyPage, page.outVoid()),
              S_OK);
    IUnknown* objects[] = {lamp.get()};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    RECT r{0, 0, 250, 62};
    // No parent window is given, so the page's widget is a top-level one and can be found by its
    // object name among the application's top-level widgets.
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
    // The page works on the property selected in the list, so ForeColor has to be selected before
    // the button is clicked. The check that follows shows that selecting alone does not make the
    // page dirty.
    names->setCurrentIndex(1);

    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    // The scripted answer comes back within the click, so the page's state can be checked on the
    // next line without running an event loop.
    widget->findChild<QPushButton*>("choose")->click();
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    ULONG colour = 0;
    lamp->get_ForeColor(&colour);
    EXPECT_EQ(colour, 0x000000FFu); // nothing changes before the page is applied
    ASSERT_EQ(page->Apply(), S_OK);
    lamp->get_ForeColor(&colour);
    // Red 0x12 ends up in the lowest byte and blue 0x56 in the third, so the byte order is the
    // reverse of the way the answer is written.
    EXPECT_EQ(colour, 0x00563412u); // #123456 as 0x00BBGGRR
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);

    // The prompt was offered the colour the property had.
    std::ifstream in(log_);
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find("\"kind\":\"colour\""), std::string::npos) << line;
    EXPECT_NE(line.find("#ff0000"), std::string::npos) << line;

    EXPECT_EQ(page->Deactivate(), S_OK);
    // By the property page contract, a count of 0 makes the page release the objects it was given.
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
}

TEST_F(ColourPageTest, ObjectsWithoutDispatchAreRefused) {
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(CoCreateInstance(CLSID_StockColorPage, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IPropertyPage, page.outVoid()),
              S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(createMemoryStream(stream.out()), S_OK);
    // A memory stream serves as an object that is valid COM but has no IDispatch, through which
    // the page would reach the properties.
    IUnknown* objects[] = {stream.get()};
    EXPECT_EQ(page->SetObjects(1, objects), E_NOINTERFACE);
    // The page can describe itself without having accepted an object. The title is allocated for
    // the caller, who has to free it with CoTaskMemFree.
    PROPPAGEINFO info;
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(toUtf8(std::u16string_view(info.pszTitle)), "Color");
    CoTaskMemFree(info.pszTitle);
}

// Runs the property frame for `lamp` with its own pages while `drive` works the dialog the
// way a user would; the dialog is closed after a while should `drive` leave it open.
HRESULT runFrame(ITestMeter* lamp, const std::function<void(QDialog&)>& drive) {
    ComPtr<ISpecifyPropertyPages> specify;
    if (FAILED(lamp->QueryInterface(IID_ISpecifyPropertyPages, specify.outVoid())))
        return E_NOINTERFACE;
    CAUUID pages;
    // The array of page CLSIDs is allocated by the control and belongs to the caller. It is freed
    // after the frame has closed, because the frame is given the pointer itself.
    HRESULT hr = specify->GetPages(&pages);
    if (FAILED(hr))
        return hr;
    // The frame blocks until its dialog closes, so the driver has to be queued beforehand; it runs
    // from the event loop once the dialog is up. The function is copied into the timer, which
    // therefore does not depend on the caller's reference.
    QTimer::singleShot(0, [drive] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == "propertyFrame")
                drive(*d);
    });
    // Keeps a failed driver from hanging the test program. It captures nothing, so it can still
    // fire after this function has returned.
    QTimer::singleShot(5000, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
    });
    IUnknown* objects[] = {lamp};
    hr = OleCreatePropertyFrame(nullptr, 10, 10, u"Lamp", 1, objects, pages.cElems, pages.pElems,
                                LOCALE_USER_DEFAULT, 0, nullptr);
    CoTaskMemFree(pages.pElems);
    return hr;
}

// Buttons are looked up by their standard role, so the tests do not depend on the text shown on
// them.
QPushButton* frameButton(QDialog& d, QDialogButtonBox::StandardButton which) {
    return d.findChild<QDialogButtonBox*>("buttons")->button(which);
}

// Picks the scripted colour for ForeColor on the frame's colour tab.
void pickForeColour(QDialog& d) {
    auto* page = d.findChild<QWidget*>("colourPage");
    ASSERT_NE(page, nullptr);
    auto* names = page->findChild<QComboBox*>("properties");
    ASSERT_NE(names, nullptr);
    names->setCurrentIndex(names->findText("ForeColor"));
    page->findChild<QPushButton*>("choose")->click();
}

TEST_F(ColourPageTest, TheFrameShowsTheControlsPagesAndAppliesOnlyOnApplyOrOk) {
    ComPtr<ITestMeter> lamp;
    ASSERT_EQ(CoCreateInstance(CLSID_TestLamp, nullptr, CLSCTX_INPROC_SERVER, IID_ITestMeter,
                               lamp.outVoid()),
              S_OK);
    ASSERT_EQ(lamp->put_ForeColor(0x000000FF), S_OK);
    // Set by the driver, so a frame that was closed without the driver having run cannot pass
    // unnoticed.
    bool driven = false;
    ULONG afterApply = 0;
    HRESULT hr = runFrame(lamp.get(), [&](QDialog& d) {
        driven = true;
        EXPECT_EQ(d.windowTitle(), "Lamp Properties");
        auto* tabs = d.findChild<QTabWidget*>("pages");
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->count(), 3);
        EXPECT_EQ(tabs->tabText(0), "Color");
        EXPECT_EQ(tabs->tabText(1), "Font");
        EXPECT_EQ(tabs->tabText(2), "Picture");
        QPushButton* apply = frameButton(d, QDialogButtonBox::Apply);
        EXPECT_FALSE(apply->isEnabled());
        pickForeColour(d);
        EXPECT_TRUE(apply->isEnabled()); // the page told its site it changed
        apply->click();
        EXPECT_FALSE(apply->isEnabled());
        // Read while the dialog is still open and before Cancel, so the new colour can have come
        // from Apply alone. Cancel then closes the frame with S_OK.
        lamp->get_ForeColor(&afterApply);
        frameButton(d, QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(driven);
    EXPECT_EQ(afterApply, 0x00563412u);

    // Cancel drops a pick; OK applies it. The n-th colour prompt takes the n-th answer.
    ASSERT_EQ(lamp->put_ForeColor(0x000000FF), S_OK);
    // Prompts are counted across the whole test and one has been answered already, so the first
    // line just holds its place. The cancelled pick takes #00ff00 and the accepted one #0000ff.
    std::ofstream(zarn::test::testRoot() / "answers.jsonl")
        << "{\"kind\":\"colour\",\"answer\":\"#123456\"}\n"
        << "{\"kind\":\"colour\",\"answer\":\"#00ff00\"}\n"
        << "{\"kind\":\"colour\",\"answer\":\"#0000ff\"}\n";
    ASSERT_EQ(runFrame(lamp.get(),
                       [&](QDialog& d) {
                           pickForeColour(d);
                           frameButton(d, QDialogButtonBox::Cancel)->click();
                       }),
              S_OK);
    ULONG colour = 0;
    lamp->get_ForeColor(&colour);
    // Still the red put above. Had the cancelled green reached the control, this would read
    // 0x0000FF00.
    EXPECT_EQ(colour, 0x000000FFu);
    ASSERT_EQ(runFrame(lamp.get(),
                       [&](QDialog& d) {
                           pickForeColour(d);
                           frameButton(d, QDialogButtonBox::Ok)->click();
                       }),
              S_OK);
    lamp->get_ForeColor(&colour);
    // #0000ff is pure blue, which sits in the third byte: 0x00FF0000. It also confirms that the
    // cancelled pick had used up its own answer.
    EXPECT_EQ(colour, 0x00FF0000u);
}

TEST_F(ColourPageTest, ThePropertiesVerbShowsTheControlsPagesUnderItsName) {
    ComPtr<IOleObject> lamp;
    ASSERT_EQ(CoCreateInstance(CLSID_TestLamp, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                               lamp.outVoid()),
              S_OK);
    QString title;
    int tabs = 0;
    // Queued first because DoVerb, like the frame it opens, returns after the dialog has closed.
    // The title and the tab count are copied out here, while the dialog still exists.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == "propertyFrame") {
                title = d->windowTitle();
                tabs = d->findChild<QTabWidget*>("pages")->count();
                frameButton(*d, QDialogButtonBox::Cancel)->click();
            }
    });
    EXPECT_EQ(lamp->DoVerb(OLEIVERB_PROPERTIES, nullptr, nullptr, 0, nullptr, nullptr), S_OK);
    // The caption comes from the control itself, unlike "Lamp Properties" above, where the caller
    // of the frame supplied the name.
    EXPECT_EQ(title, "Lamp Control Properties");
    EXPECT_EQ(tabs, 3);
}

TEST_F(ColourPageTest, TheFrameRefusesBadArgumentsWithoutShowing) {
    ComPtr<ITestMeter> lamp;
    ASSERT_EQ(CoCreateInstance(CLSID_TestLamp, nullptr, CLSCTX_INPROC_SERVER, IID_ITestMeter,
                               lamp.outVoid()),
              S_OK);
    IUnknown* objects[] = {lamp.get()};
    // A well-formed CLSID that the fixture does not register, so the page cannot be created.
    const CLSID unknown = guid("{01234567-89AB-4CDE-8F01-23456789ABCD}");
    const CLSID colour = CLSID_StockColorPage;
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"X", 1, objects, 1, &unknown, 0, 0, nullptr),
              REGDB_E_CLASSNOTREG);
    // No objects at all and a null object array are told apart: the first is an invalid argument,
    // the second a bad pointer.
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"X", 0, objects, 1, &colour, 0, 0, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"X", 1, nullptr, 1, &colour, 0, 0, nullptr),
              E_POINTER);
    ComPtr<IStream> stream; // the colour page needs objects with IDispatch
    ASSERT_EQ(createMemoryStream(stream.out()), S_OK);
    IUnknown* bad[] = {stream.get()};
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"X", 1, bad, 1, &colour, 0, 0, nullptr),
              E_NOINTERFACE);
    // The refusals have to come before a dialog is made, so no frame may be left among the
    // top-level widgets, hidden ones included.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_NE(w->objectName(), "propertyFrame");
}

// The page widget named `name` on the frame's tab titled `title`, brought to the front.
QWidget* showTab(QDialog& d, const char* title, const char* name) {
    auto* tabs = d.findChild<QTabWidget*>("pages");
    for (int i = 0; tabs && i < tabs->count(); ++i)
        if (tabs->tabText(i) == title) {
            tabs->setCurrentIndex(i);
            return tabs->widget(i)->findChild<QWidget*>(name);
        }
    return nullptr;
}

// A snapshot of a control's font, with the size in ten-thousandths of a point. The defaults, an
// empty name and size 0, are what a caller sees when the font could not be read.
struct FontState {
    std::string name;
    int64_t size = 0;
    BOOL bold = 0, italic = 0, underline = 0, strike = 0;
};

FontState fontState(ITestMeter* meter) {
    FontState s;
    ComPtr<IDispatch> disp;
    ComPtr<IFont> font;
    // The null test covers a control that answers with success but has no font object. The control
    // hands its font out as IDispatch, so IFont has to be asked for separately.
    if (FAILED(meter->get_Font(disp.out())) || !disp ||
        FAILED(disp->QueryInterface(IID_IFont, font.outVoid())))
        return s;
    Bstr name;
    CY size{};
    font->get_Name(name.out());
    font->get_Size(&size);
    font->get_Bold(&s.bold);
    font->get_Italic(&s.italic);
    font->get_Underline(&s.underline);
    font->get_Strikethrough(&s.strike);
    s.name = name.utf8();
    s.size = size.int64;
    return s;
}

TEST_F(ColourPageTest, TheFontPageShowsTheControlsFontAndPutsTheEditedOneWhenApplied) {
    ComPtr<ITestMeter> lamp;
    ASSERT_EQ(CoCreateInstance(CLSID_TestLamp, nullptr, CLSCTX_INPROC_SERVER, IID_ITestMeter,
                               lamp.outVoid()),
              S_OK);
    // This reference is held to the end of the test. It keeps the old font alive, so that its
    // state can be read later and a new font cannot turn up at the same address.
    ComPtr<IDispatch> before;
    ASSERT_EQ(lamp->get_Font(before.out()), S_OK);
    bool driven = false;
    HRESULT hr = runFrame(lamp.get(), [&](QDialog& d) {
        driven = true;
        QWidget* page = showTab(d, "Font", "fontPage");
        ASSERT_NE(page, nullptr);
        auto* names = page->findChild<QComboBox*>("properties");
        ASSERT_EQ(names->count(), 1); // the colour and picture properties are not fonts
        EXPECT_EQ(names->itemText(0), "Font");
        auto* face = page->findChild<QComboBox*>("face");
        auto* size = page->findChild<QDoubleSpinBox*>("size");
        ASSERT_NE(face, nullptr);
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(face->currentText(), "Sans Serif");
        EXPECT_DOUBLE_EQ(size->value(), 8.0);
        EXPECT_FALSE(frameButton(d, QDialogButtonBox::Apply)->isEnabled());

        face->setCurrentText("Serif");
        size->setValue(12.5);
        page->findChild<QCheckBox*>("bold")->setChecked(true);
        page->findChild<QCheckBox*>("underline")->setChecked(true);
        EXPECT_TRUE(frameButton(d, QDialogButtonBox::Apply)->isEnabled());
        // Read from the control while the frame is open: the edits so far live in the page and
        // have enabled Apply, but the control still has its old face.
        EXPECT_EQ(fontState(lamp.get()).name, "Sans Serif"); // nothing before applying
        frameButton(d, QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(driven);
    FontState after = fontState(lamp.get());
    EXPECT_EQ(after.name, "Serif");
    // 12.5 points * 10000 = 125000; the half point has to survive the way from the spin box to the
    // font.
    EXPECT_EQ(after.size, 125000);
    EXPECT_TRUE(after.bold);
    EXPECT_TRUE(after.underline);
    EXPECT_FALSE(after.italic);
    EXPECT_FALSE(after.strike);
    // The control was given a new font object through its property, its old one is as it was.
    ComPtr<IDispatch> now;
    ASSERT_EQ(lamp->get_Font(now.out()), S_OK);
    EXPECT_NE(now.get(), before.get());
    ComPtr<IFont> old;
    ASSERT_EQ(before->QueryInterface(IID_IFont, old.outVoid()), S_OK);
    // Starts as TRUE so that the check passes only if the old font really answers that it is not
    // bold.
    BOOL bold = TRUE;
    old->get_Bold(&bold);
    EXPECT_FALSE(bold);
}

TEST_F(ColourPageTest, ThePicturePageLoadsTheChosenFileAndRefusesOneThatIsNoPicture) {
    ComPtr<ITestMeter> lamp;
    ASSERT_EQ(CoCreateInstance(CLSID_TestLamp, nullptr, CLSCTX_INPROC_SERVER, IID_ITestMeter,
                               lamp.outVoid()),
              S_OK);
    const fs::path png = zarn::test::testRoot() / "mark.png";
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 0));
    image.setPixel(0, 0, qRgb(0, 0, 255));
    ASSERT_TRUE(image.save(QString::fromStdString(png.string())));
    // The text file carries an image's extension, so it has to be refused for its content and not
    // for its name.
    const fs::path text = zarn::test::testRoot() / "notes.png";
    std::ofstream(text) << "not an image\n";
    // The order matters: the first click on browse gets the text file, the second the real image.
    std::ofstream(zarn::test::testRoot() / "answers.jsonl")
        << "{\"kind\":\"open\",\"answer\":\"" << text.string() << "\"}\n"
        << "{\"kind\":\"open\",\"answer\":\"" << png.string() << "\"}\n";

    HRESULT hr = runFrame(lamp.get(), [&](QDialog& d) {
        QWidget* page = showTab(d, "Picture", "picturePage");
        ASSERT_NE(page, nullptr);
        auto* names = page->findChild<QComboBox*>("properties");
        ASSERT_EQ(names->count(), 1);
        EXPECT_EQ(names->itemText(0), "Picture");
        auto* browse = page->findChild<QPushButton*>("browse");
        auto* preview = page->findChild<QLabel*>("preview");
        EXPECT_TRUE(preview->pixmap().isNull()); // the control's picture is empty

        // A refused file must leave the page as it was: nothing to apply and no preview. The next
        // click then shows that the page can still load a picture after a refusal.
        browse->click(); // the text file
        EXPECT_FALSE(frameButton(d, QDialogButtonBox::Apply)->isEnabled());
        EXPECT_TRUE(preview->pixmap().isNull());
        browse->click(); // the image
        EXPECT_TRUE(frameButton(d, QDialogButtonBox::Apply)->isEnabled());
        EXPECT_FALSE(preview->pixmap().isNull());
        // Apply has already put the picture on the control, so the Cancel that follows merely
        // closes the frame, and the picture is read back below.
        frameButton(d, QDialogButtonBox::Apply)->click();
        frameButton(d, QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(hr, S_OK);
    ComPtr<IDispatch> picture;
    ASSERT_EQ(lamp->get_Picture(picture.out()), S_OK);
    const QImage* loaded = pictureImage(picture.get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->size(), QSize(4, 3));
    // The blue corner and a red pixel at the opposite end show that the control holds the chosen
    // image the right way up, not just one of the same size.
    EXPECT_EQ(loaded->pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(loaded->pixel(3, 2), qRgb(255, 0, 0));

    // The refused file was reported to the user.
    std::ifstream in(log_);
    // The whole log is read because the message about the refused file comes after the entry for
    // the file prompt that chose it.
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(all.find("\"kind\":\"message\""), std::string::npos) << all;
    EXPECT_NE(all.find("notes.png"), std::string::npos) << all;
}

// The in-place interface of a sited windowed control: new rectangles move its window, and
// deactivation takes the window away; a windowless control has no window to give.
TEST_F(ColourPageTest, InPlaceRectanglesMoveAWindowedControlAndDeactivationRemovesIt) {
    ControlSite site;
    site.resize(200, 100);
    ASSERT_EQ(site.create("ZarnComTest.Gauge"), S_OK);
    ASSERT_EQ(site.initNew(), S_OK);
    ASSERT_EQ(site.activate(), S_OK);
    ComPtr<IOleInPlaceObject> inPlace;
    ASSERT_EQ(site.control()->QueryInterface(IID_IOleInPlaceObject, inPlace.outVoid()), S_OK);
    // The window and the in-place state are read from the implementation class, so the checks do
    // not rest on the interface they are testing.
    auto* control = dynamic_cast<ControlBase*>(site.control());
    ASSERT_NE(control, nullptr);
    ASSERT_NE(control->controlWindow(), nullptr);
    // The right and bottom edges are exclusive: 110 - 10 = 100 wide and 70 - 20 = 50 high. QRect
    // takes that width and height instead of the far corner.
    RECT r{10, 20, 110, 70};
    ASSERT_EQ(inPlace->SetObjectRects(&r, &r), S_OK);
    EXPECT_EQ(control->controlWindow()->geometry(), QRect(10, 20, 100, 50));
    EXPECT_EQ(inPlace->SetObjectRects(nullptr, &r), E_POINTER);
    EXPECT_EQ(inPlace->ReactivateAndUndo(), INPLACE_E_NOTUNDOABLE);
    ASSERT_EQ(inPlace->InPlaceDeactivate(), S_OK);
    EXPECT_EQ(control->controlWindow(), nullptr);
    EXPECT_FALSE(control->inPlaceActive());
    // The interface pointer outlives the in-place state. The same rectangles that were accepted
    // before are refused now that there is no window to move.
    EXPECT_EQ(inPlace->SetObjectRects(&r, &r), E_UNEXPECTED);

    ControlSite lampSite;
    ASSERT_EQ(lampSite.create("ZarnComTest.Lamp"), S_OK);
    ASSERT_EQ(lampSite.initNew(), S_OK);
    ASSERT_EQ(lampSite.activate(), S_OK);
    ComPtr<IOleWindow> window;
    ASSERT_EQ(lampSite.control()->QueryInterface(IID_IOleWindow, window.outVoid()), S_OK);
    // Starts as a non-null value so that the last check proves GetWindow cleared it, instead of
    // leaving a stale handle behind its E_FAIL.
    HWND hwnd = reinterpret_cast<HWND>(1);
    EXPECT_EQ(window->GetWindow(&hwnd), E_FAIL);
    EXPECT_EQ(hwnd, nullptr);
}

} // namespace
} // namespace zarn::ole
