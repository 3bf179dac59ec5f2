// The shell's small controls in a dialog made from a template, driven offscreen as a user
// would: labels and their signs, links and their colours, the repeating button with an
// injected tick, the numeric edit's filter, the splash window and the drop target.
#include "platform/system/clock.h"
#include "platform/ui/core/tests/ui_test_support.h"
#include "scope/app/shell/controls/hyperlink.h"
#include "scope/app/shell/controls/label.h"
#include "scope/app/shell/controls/ole_drop_target.h"
#include "scope/app/shell/controls/smart_button.h"
#include "scope/app/shell/controls/smart_edit.h"
#include "scope/app/shell/controls/splash_wnd.h"
#include "scope/app/shell/controls/tests/recording_prompts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velotrace::shell;
using namespace velotrace::shell::test;
using zarn::ui::PromptKind;

namespace {

constexpr UINT kDialog = 9100;
constexpr UINT kLabel = 1509, kLinkLabel = 1510, kLink = 1258, kUp = 1178, kValue = 1179,
               kFileLink = 1368;

// Runs during static initialisation, so the template is already in the module's table when the
// first fixture creates its page.
const bool resources = [] {
    DialogTemplate t{"Controls", WS_POPUP | WS_CAPTION, {}, 300, 200};
    t.controls.push_back(ControlTemplate::label(kLabel, "Please wait"));
    ControlTemplate notifying = ControlTemplate::label(kLinkLabel, "https://example.org/velotrace");
    // With SS_NOTIFY and a web address as its text, this label is the one expected to react to a
    // press.
    notifying.style |= SS_NOTIFY;
    t.controls.push_back(notifying);
    t.controls.push_back(ControlTemplate::label(kLink, "Velotrace on the web"));
    t.controls.push_back(ControlTemplate::label(kFileLink, ""));
    t.controls.push_back(ControlTemplate::pushButton(kUp, "Up"));
    t.controls.push_back(ControlTemplate::edit(kValue));
    zarn::ui::ResourceTable::of(ZARN_THIS_MODULE()).addDialog(kDialog, t);
    return true;
}();

// Notes the id of each command before the base class handles it, so that a test can count what a
// control sent to its parent.
class Page : public CDialog {
public:
    Page() : CDialog(kDialog) {}
    BOOL OnCommand(WPARAM w, LPARAM l) override {
        // Only the low word, the control id, is kept; the notification code in the high word is
        // dropped, so count() adds up all notifications of one id.
        commands.push_back(LOWORD(w));
        return CDialog::OnCommand(w, l);
    }
    void OnOK() override {} // a page applies on IDOK; it does not close
    int count(UINT id) const { return int(std::count(commands.begin(), commands.end(), id)); }
    std::vector<UINT> commands;
};

// Gives each test a fresh page and a fresh prompt recorder. The controls under test are locals of
// the test body, so they are destroyed before TearDown destroys the page they were adopted from.
class ShellControls : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::ui::test::app();
        prompts = std::make_shared<RecordingPrompts>();
        zarn::ui::setPromptHandler(prompts);
        // The template was registered under this module, so the page is pointed at it before
        // Create asks for the dialog.
        page.setResourceModule(ZARN_THIS_MODULE());
        ASSERT_TRUE(page.Create(kDialog));
        page.ShowWindow(SW_SHOW);
    }
    void TearDown() override {
        // The repeating button's test injects a lambda that refers to one of its locals. It must
        // not stay installed once that test has ended.
        zarn::sys::Tick::inject({});
        page.DestroyWindow();
        zarn::ui::setPromptHandler(nullptr);
    }
    static void mouse(QWidget* w, QEvent::Type type, QPoint at) {
        // In a Qt mouse event the held buttons exclude the one just released, so a release carries
        // NoButton there while a press carries the left button.
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        // sendEvent delivers directly and returns after handling, so a test can check the result
        // on its next line.
        QApplication::sendEvent(w, &e);
    }
    static void type(QWidget* w, const QString& text) {
        for (QChar c : text) {
            // The key code is 0 and only the text is set, so these presses go through the
            // character filter and can never count as Enter.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
        }
    }
    std::shared_ptr<RecordingPrompts> prompts;
    Page page;
};

TEST_F(ShellControls, LabelsShowTheSignsAsTheApplicationFontDrawsThem) {
    CLabel label;
    ASSERT_TRUE(label.SubclassDlgItem(kLabel, &page));
    EXPECT_EQ(page.GetDlgItem(kLabel), &label);
    // The stored text holds '<' in place of the micro sign and '>' in place of plus-minus. Both
    // encodings must end in the same text, and a different two-byte character must stay whole.
    const struct {
        const char* set;
        const char* stored;
    } cases[] = {
        {"10 \xB5s \xB1 1", "10 <s > 1"},         // Latin-1 bytes
        {"10 \xC2\xB5s \xC2\xB1 1", "10 <s > 1"}, // UTF-8
        {"Ca\xC3\xB5", "Ca\xC3\xB5"},             // another sign ending in the same byte
        {"", ""},
    };
    for (const auto& c : cases) {
        page.SetDlgItemText(kLabel, c.set);
        EXPECT_EQ(page.GetDlgItemText(kLabel), c.stored) << c.set;
    }
}

TEST_F(ShellControls, BoldKeepsTheFaceAndHeightOfTheFont) {
    QFont app("DejaVu Sans");
    app.setPixelSize(13);
    // The font is set before the label is adopted, so the bold font has a known face and height to
    // start from.
    page.GetDlgItem(kLabel)->widget()->setFont(app);
    CLabel label;
    ASSERT_TRUE(label.SubclassDlgItem(kLabel, &page));
    label.SetBold().SetTextColor(0x800000);
    const QFont shown = label.widget()->font();
    EXPECT_EQ(shown.family(), app.family());
    EXPECT_EQ(shown.pixelSize(), 13);
    EXPECT_EQ(shown.weight(), QFont::Bold);
    label.SetFontSize(16);
    EXPECT_EQ(label.widget()->font().pixelSize(), 16);
    EXPECT_EQ(label.widget()->font().weight(), QFont::Bold);
    // A COLORREF has blue in its high byte, so 0x800000 is red 0, green 0, blue 0x80.
    EXPECT_EQ(label.widget()->palette().color(QPalette::WindowText), QColor(0, 0, 0x80));
}

TEST_F(ShellControls, OnlyANotifyingLabelWithAWebAddressOpensIt) {
    CLabel link, plain;
    ASSERT_TRUE(link.SubclassDlgItem(kLinkLabel, &page));
    ASSERT_TRUE(plain.SubclassDlgItem(kLabel, &page));
    mouse(link.widget(), QEvent::MouseButtonPress, {2, 2});
    mouse(plain.widget(), QEvent::MouseButtonPress, {2, 2});
    page.SetDlgItemText(kLinkLabel, "rm -rf ~"); // a text, not an address
    mouse(link.widget(), QEvent::MouseButtonPress, {2, 2});
    page.SetDlgItemText(kLinkLabel, "file:///etc/passwd");
    mouse(link.widget(), QEvent::MouseButtonPress, {2, 2});
    // Four presses lead to one launch: only the first met a web address on a notifying label.
    // "Please wait", the command text and the file: address launch nothing.
    const auto shell = prompts->of(PromptKind::Shell);
    ASSERT_EQ(shell.size(), 1u);
    EXPECT_EQ(shell[0].arguments, QStringList{"https://example.org/velotrace"});
}

TEST_F(ShellControls, LinkStyleMasksAndColourStates) {
    CHyperLink link;
    EXPECT_EQ(link.GetLinkStyle(), 0x15u);
    // Each row starts from the style the row before it left. The first gives 0x15 without 0x01
    // plus 0x02 = 0x16. In the second, removal wins over adding the same bit, so the style stays
    // 0x16 and the call reports no change. The third gives 0x16 plus 0x48 without 0x04 = 0x5A.
    const struct {
        DWORD add, remove;
        bool ok;
        DWORD style;
    } styles[] = {
        {0x02, 0x01, true, 0x16}, {0x01, 0x01, false, 0x16}, {0x48, 0x04, true, 0x5A},
        {0, 0x7F, true, 0},       {0x7F, 0, true, 0x7F},
    };
    for (const auto& s : styles) {
        EXPECT_EQ(link.ModifyLinkStyle(s.add, s.remove) == TRUE, s.ok) << s.add << "/" << s.remove;
        EXPECT_EQ(link.GetLinkStyle(), s.style);
    }
    ASSERT_TRUE(link.SubclassDlgItem(kLink, &page));
    const CHyperLink::Colours c = CHyperLink::GetColours();
    EXPECT_EQ(c.link, 0xFF0000u);
    EXPECT_EQ(c.visited, 0x800080u);
    // The last two rows add bit 0x40 to 0x15: with it a focused link keeps its link or visited
    // colour instead of the active one.
    struct State {
        DWORD style;
        bool armed, visited;
        COLORREF colour;
    } states[] = {
        {0x15, false, false, c.link}, {0x15, true, false, c.active}, {0x15, false, true, c.visited},
        {0x55, true, false, c.link},  {0x55, true, true, c.visited},
    };
    for (const State& s : states) {
        // Adding the wanted bits and removing the other bits of 0x7F sets the style exactly,
        // whatever it was before: for 0x15 the removed mask is 0x6A.
        link.ModifyLinkStyle(s.style, ~s.style & 0x7F);
        link.SetVisited(s.visited);
        if (s.armed)
            link.widget()->setFocus();
        else
            page.GetDlgItem(kValue)->SetFocus();
        QApplication::processEvents();
        // The focus event is also sent by hand, so the link is told of the change even if the
        // platform delivers no event for the focus calls above.
        QFocusEvent focus(s.armed ? QEvent::FocusIn : QEvent::FocusOut);
        QApplication::sendEvent(link.widget(), &focus);
        EXPECT_EQ(link.currentColour(), s.colour) << s.style << s.armed << s.visited;
    }
    // Hovering with the hover bit shows the hover colour over every other state.
    link.ModifyLinkStyle(CHyperLink::StyleUseHover, 0);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(link.widget(), &enter);
    EXPECT_EQ(link.currentColour(), c.hover);
}

TEST_F(ShellControls, ADefaultLinkOpensOnReleaseInsideAndTurnsPurple) {
    CHyperLink link;
    ASSERT_TRUE(link.SubclassDlgItem(kLink, &page));
    QWidget* w = link.widget();
    EXPECT_TRUE(w->font().underline());
    EXPECT_EQ(link.GetURL(), "Velotrace on the web"); // no target: its own text
    link.SetURL("https://example.org/velotrace");
    EXPECT_EQ(w->toolTip(), "https://example.org/velotrace");
    // The link has shrunk to its text, with at most 4 pixels to spare, so the blank area beside
    // the words is not part of it.
    EXPECT_LE(w->width(), QFontMetrics(w->font()).horizontalAdvance("Velotrace on the web") + 4);

    // Pressed, then released outside: nothing opens.
    mouse(w, QEvent::MouseButtonPress, {3, 3});
    EXPECT_TRUE(link.armed());
    // The point lies 20 pixels beyond the right edge but the event still goes to the link, as it
    // does for a widget that holds the mouse after a press.
    mouse(w, QEvent::MouseButtonRelease, {w->width() + 20, 3});
    EXPECT_TRUE(prompts->of(PromptKind::Shell).empty());
    // Released inside: the desktop opens the target.
    mouse(w, QEvent::MouseButtonPress, {3, 3});
    mouse(w, QEvent::MouseButtonRelease, {3, 3});
    ASSERT_EQ(prompts->of(PromptKind::Shell).size(), 1u);
    EXPECT_EQ(prompts->of(PromptKind::Shell)[0].caption, "xdg-open");
    EXPECT_EQ(prompts->of(PromptKind::Shell)[0].arguments,
              QStringList{"https://example.org/velotrace"});
    EXPECT_TRUE(link.GetVisited());
    // Space on the focused link opens it again; the automation's click does too.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(w, &space);
    EXPECT_TRUE(link.userClick());
    // The recorder was not cleared, so the three are the release inside, the space key and
    // userClick.
    EXPECT_EQ(prompts->of(PromptKind::Shell).size(), 3u);

    // The focus has to leave first: with the default style a focused link shows its active colour,
    // which would hide the visited one.
    page.GetDlgItem(kValue)->SetFocus();
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(w, &out);
    const QImage shot = w->grab().toImage();
    int purple = 0;
    // Counts the pixels of exactly the visited colour. Smoothed glyph edges blend into other
    // shades, so the test asks for more than 10 rather than for a fixed number.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            purple += shot.pixelColor(x, y) == QColor(0x80, 0, 0x80);
    EXPECT_GT(purple, 10);
    EXPECT_TRUE(prompts->of(PromptKind::Beep).empty());
}

TEST_F(ShellControls, AFailedOpenBeepsAndSaysWhy) {
    // The directory is new and empty, so missing.htm in it does not exist.
    QTemporaryDir dir;
    struct Case {
        std::string target;
        const char* reason;
    } cases[] = {
        {dir.filePath("missing.htm").toStdString(), "The specified file was not found."},
        {"https://example.org/velotrace",
         "There is no application associated\nwith the given filename extension."},
    };
    prompts->shellAnswer = "Cancel"; // the launch fails
    CHyperLink link;
    ASSERT_TRUE(link.SubclassDlgItem(kFileLink, &page));
    for (const Case& c : cases) {
        link.SetURL(c.target);
        // Clearing the record lets each case expect exactly one beep and one message of its own.
        prompts->asked.clear();
        // userClick returns true even though the launch fails; the failure shows in the beep, the
        // message and the link staying unvisited.
        EXPECT_TRUE(link.userClick());
        EXPECT_FALSE(link.GetVisited());
        EXPECT_NE(link.currentColour(), CHyperLink::GetColours().visited);
        EXPECT_EQ(prompts->of(PromptKind::Beep).size(), 1u);
        const auto shown = prompts->of(PromptKind::Message);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text.toStdString(), std::string("Can't open link:\n\n") + c.reason);
    }
    EXPECT_EQ(CHyperLink::ReasonOf(99), "Unknown Error (99) occurred.");
}

TEST_F(ShellControls, AHeldButtonRepeatsAfterAQuarterSecondUntilLetGoOrLeft) {
    uint64_t now = 1000;
    // The button reads its time from this lambda, so the test decides how long the button seems
    // held by changing now.
    zarn::sys::Tick::inject([&now] { return now; });
    VTSmartButton up;
    ASSERT_TRUE(up.SubclassDlgItem(kUp, &page));
    QWidget* w = up.widget();
    // Held for one second: the timer's ticks come every 100 ms.
    mouse(w, QEvent::MouseButtonPress, {5, 5});
    EXPECT_TRUE(up.repeating());
    // The press was at 1000. The ticks after 100 and 200 ms are within the 250 ms delay and send
    // nothing; those from 300 to 1000 ms send one command each, which makes 8. The release then
    // adds the click.
    for (int t = 100; t <= 1000; t += 100) {
        now = 1000 + uint64_t(t);
        up.SendMessage(WM_TIMER, VTSmartButton::kRepeatTimer, 0);
    }
    mouse(w, QEvent::MouseButtonRelease, {5, 5});
    EXPECT_FALSE(up.repeating());
    EXPECT_NEAR(page.count(kUp), 1 + 8, 1); // the click and the repeats

    // A short click is one command.
    page.commands.clear();
    // The release above stopped the timer, so this press takes a new start time, 2000. The tick at
    // 2100 is only 100 ms later and repeats nothing.
    mouse(w, QEvent::MouseButtonPress, {5, 5});
    now += 100;
    up.SendMessage(WM_TIMER, VTSmartButton::kRepeatTimer, 0);
    mouse(w, QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(page.count(kUp), 1);

    // Leaving the held button stops it.
    page.commands.clear();
    mouse(w, QEvent::MouseButtonPress, {5, 5});
    // No release follows, so the click is never completed and even a single command would be wrong
    // here.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
    EXPECT_FALSE(up.repeating());
    // Moves the clock well past the delay, so a tick from a timer still running would count as a
    // repeat.
    now += 1000;
    QApplication::processEvents();
    EXPECT_EQ(page.count(kUp), 0);
}

TEST_F(ShellControls, TheNumericEditTakesOnlyTheKeysOfANumber) {
    VTSmartEdit value;
    ASSERT_TRUE(value.SubclassDlgItem(kValue, &page));
    // "1.5" loses its point in the integer mode. In "-1.5e3" only the 'e' is refused, as units are
    // off, and the digits on either side close up to "-1.53".
    struct Case {
        bool integers, units;
        QString typed, kept;
    } cases[] = {
        {true, false, "1.5", "15"},          {false, false, "-1.5e3", "-1.53"},
        {true, true, "10 kHz", "10 kHz"}, // the filter lowers, the edit keeps the capitals
        {true, true, "5 ms!", "5 ms"},       {true, false, "12ab", "12"},
        {false, true, "2.5 GHz", "2.5 GHz"},
    };
    auto* line = qobject_cast<QLineEdit*>(value.widget());
    ASSERT_NE(line, nullptr);
    for (const Case& c : cases) {
        value.SetIntegersOnly(c.integers);
        value.SetUnitsAllowed(c.units);
        // Text and underline are reset for each case, so the underline checked below comes from
        // this case's typing.
        line->clear();
        value.SetUnderline(false);
        type(line, c.typed);
        EXPECT_EQ(line->text(), c.kept) << c.typed.toStdString();
        EXPECT_TRUE(value.IsUnderlined());
    }
    // A character sent as a message is filtered the same way.
    line->clear();
    value.SetIntegersOnly(true);
    // These go through OnChar instead of the widget's key events. Integers only is on again, so
    // '7' is inserted and '.' is dropped.
    value.SendMessage(WM_CHAR, '7');
    value.SendMessage(WM_CHAR, '.');
    EXPECT_EQ(line->text(), "7");
}

TEST_F(ShellControls, TheNumericEditAsksOnceToApplyWhenItLosesTheFocusOrOnEnter) {
    VTSmartEdit value;
    ASSERT_TRUE(value.SubclassDlgItem(kValue, &page));
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(value.widget(), &out);
    EXPECT_EQ(page.count(IDOK), 0); // posted, not yet handled
    zarn::ui::ProcessPendingMessages();
    // Exactly one request: the focus event of the widget must not be reported a second time
    // through OnKillFocus.
    EXPECT_EQ(page.count(IDOK), 1);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(value.widget(), &enter);
    EXPECT_EQ(page.count(IDOK), 1); // Enter applies only in the apply-on-Enter mode
    value.SetApplyOnEnter(true);
    // Enter sends IDOK directly, so the count rises without pending messages being processed
    // first.
    QApplication::sendEvent(value.widget(), &enter);
    EXPECT_EQ(page.count(IDOK), 2);
}

TEST(ShellSplashWindow, ShowsThePictureCentredOnTheScreen) {
    zarn::ui::test::app();
    VTSplashWnd splash;
    ASSERT_TRUE(splash.Create());
    const QImage picture = splash.picture();
    ASSERT_FALSE(picture.isNull());
    RECT client, r;
    splash.GetClientRect(&client);
    EXPECT_EQ(client.right - client.left, picture.width());
    EXPECT_EQ(client.bottom - client.top, picture.height());
    splash.GetWindowRect(&r);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Halving whole pixel positions rounds, so a few pixels of difference are allowed.
    EXPECT_NEAR((r.left + r.right) / 2, screen.center().x(), 3);
    EXPECT_NEAR((r.top + r.bottom) / 2, screen.center().y(), 3);
    EXPECT_TRUE(splash.IsWindowVisible());
    splash.UpdateWindow();
    // Both images are brought to the same format, so that the pixel compared lies inside the drawn
    // screen in each and differs only if the painting does.
    const QImage shown = splash.widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(100, 100), picture.convertToFormat(QImage::Format_RGB32).pixel(100, 100));
}

TEST(ShellDropTarget, AcceptsFilesOnlyWhileRegistered) {
    zarn::ui::test::app();
    CWnd display;
    ASSERT_TRUE(display.CreateEx(0, nullptr, "display", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100},
                                 nullptr, 0));
    {
        // The target lives in its own block: its destruction at the closing brace must make the
        // window refuse drops again, which is checked right after.
        VTOLEDropTarget target;
        EXPECT_FALSE(target.Register(nullptr));
        ASSERT_TRUE(target.Register(&display));
        EXPECT_TRUE(display.clientWidget()->acceptDrops());
        EXPECT_EQ(target.OnDragOver(&display, 0, {}), DROPEFFECT_COPY);
    }
    EXPECT_FALSE(display.clientWidget()->acceptDrops());
    display.DestroyWindow();
}

} // namespace
