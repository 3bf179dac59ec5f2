// The channel pages over real file channels, driven by control id as a user would: the
// drawing page, the trace page, the " All " trace page, the format and units dialogs.

#include "platform/ui/core/scroll_bar.h"
#include "platform/ui/core/tests/desktop_test_support.h"
#include "scope/app/dialogs/channel_display_page.h"
#include "scope/app/dialogs/composite_channel_prprt_bar.h"
#include "scope/app/dialogs/composite_display_page.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/eng_units_dlg.h"
#include "scope/app/dialogs/property_page.h"
#include "scope/app/dialogs/tests/bars_fixture.h"
#include "scope/app/dialogs/trace_format_dlg.h"
#include "scope/app/dialogs/trace_styles_page.h"
#include "scope/app/model/multi_file_channel.h"
#include "scope/app/model/trace.h"

#include <QApplication>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
using namespace vtdialogs::test;

// A channel's own pages are reached through its bar, so a channel needs a bar before styles() or
// trace() is called on it. The " All " page belongs to channels_bar_ and is shared by the
// channels. The cases act on a control by id, then read the trace or channel, and often the page's
// text as well.
class PagesTest : public BarsTest {
protected:
    VTTraceStylesPrprtDlg& styles(VTChannel& c) { return *barOf(c).StylesPage(); }
    VTChannelDisplayPrprtDlg& trace(VTChannel& c) { return *barOf(c).DisplayPage(); }
    VTCompositeChannelDisplayPrprtDlg& all() { return *channels_bar_->GetCompositeDisplayPage(); }
    static bool click(CWnd* page, UINT id) { return control(page, id)->userClick(); }
    static std::string text(CWnd* page, UINT id) { return page->GetDlgItemText(int(id)); }
    // One arrow of a page's up-down: the box moves and tells its page.
    static void spin(CWnd* page, UINT id, bool up) {
        // Stepping the Qt spin box itself takes the path of an arrow click. A failed assertion
        // here leaves only this helper, and the case goes on.
        auto* s = dynamic_cast<CSpinButtonCtrl*>(page->GetDlgItem(int(id)));
        ASSERT_NE(s, nullptr);
        up ? s->spin()->stepUp() : s->spin()->stepDown();
    }
};

TEST_F(PagesTest, TheDrawingPageSetsTheTraceOfTheActiveDisplay) {
    VTChannel& a = fileChannel(1);
    VTDisplay& d = openActive();
    VTTrace* t = d.FindTrace(&a);
    VTTraceStylesPrprtDlg& page = styles(a);
    // The page is told to read the active display before its controls are compared with the trace.
    page.RefreshFromActiveDisplay();
    // The list shows its second entry for draw style 1 and its first for any other style.
    EXPECT_EQ(control(&page, IDC_DRAW_METHOD)->selectedIndex(), t->DrawStyle == 1 ? 1 : 0);

    ASSERT_TRUE(control(&page, IDC_DRAW_METHOD)->userSelect(0));
    EXPECT_EQ(t->DrawStyle, 0u);
    ASSERT_TRUE(control(&page, IDC_CONNECT_DOTS)->userSetCheck(false));
    EXPECT_FALSE(t->ConnectDots);
    ASSERT_TRUE(control(&page, IDC_ALIGN_TRIGGER)->userClick());
    EXPECT_EQ(t->Alignment(), 0);
    ASSERT_TRUE(control(&page, IDC_RANGE_SHADE)->userSetCheck(true));
    EXPECT_TRUE(t->RangeShade);
    // isHidden asks for the widget's own flag, so the answer does not depend on whether the
    // windows around it are on screen. The alpha box shows only while range shading is on.
    EXPECT_FALSE(page.GetDlgItem(IDC_SHADE_ALPHA)->widget()->isHidden());
    ASSERT_TRUE(control(&page, IDC_SHADE_ALPHA)->userSetText("150"));
    EXPECT_EQ(t->Alpha, 150);
    ASSERT_TRUE(control(&page, IDC_RANGE_SHADE)->userSetCheck(false));
    EXPECT_TRUE(page.GetDlgItem(IDC_SHADE_ALPHA)->widget()->isHidden());

    // The colour dialog's answer becomes the channel's colour.
    prompts_->log.clear();
    auto answer = std::make_shared<vtmodel::test::RecordingPrompts>();
    // Answers a colour request with a colour name and everything else with OK, so no real dialog
    // opens.
    struct Colour : zarn::ui::PromptHandler {
        QString ask(zarn::ui::PromptRequest& r) override {
            return r.kind == zarn::ui::PromptKind::Colour ? QString("#102030") : QString("OK");
        }
    };
    zarn::ui::setPromptHandler(std::make_shared<Colour>());
    ASSERT_TRUE(click(&page, IDC_COLOR));
    // "#102030" is red 0x10, green 0x20 and blue 0x30.
    EXPECT_EQ(a.GetColor(), RGB(0x10, 0x20, 0x30));
    // The handler stays installed until it is replaced, so the recording one is put back before
    // the case goes on.
    zarn::ui::setPromptHandler(prompts_);

    // Esc does nothing on a page; F1 opens the page's help topic.
    std::vector<std::pair<UINT, UINT>> help;
    // The handler holds a reference to the local vector, so it is removed again below, before the
    // vector goes out of scope.
    VTSetHelpHandler([&](UINT cmd, UINT ctx) { help.emplace_back(cmd, ctx); });
    page.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    EXPECT_TRUE(page.m_hWnd != nullptr);
    // With 0 as the last argument a page opens its own topic, 0x20000 plus a number: 0x117, that
    // is 279, for the drawing page and 212 for the trace page. A topic given in the message, such
    // as 0x20999, is used as it is.
    page.SendMessage(WM_COMMANDHELP, 0, 0);
    trace(a).SendMessage(WM_COMMANDHELP, 0, 0);
    trace(a).SendMessage(WM_COMMANDHELP, 0, 0x20999);
    VTSetHelpHandler(nullptr);
    EXPECT_EQ(help, (std::vector<std::pair<UINT, UINT>>{
                        {15, 0x20117}, {15, 0x20000 + 212}, {15, 0x20999}}));
}

TEST_F(PagesTest, TheFormatDialogOpensOnAKnownStyleAndPreviewsTheDashes) {
    struct Case {
        int style, width;
        UINT styleButton, widthButton;
    };
    // Each case gives the pen and the one button expected in each group. Style 7, width 0 and
    // width 9 must also end on a button, so that a group never opens with nothing checked.
    const Case cases[] = {{1, 3, 1147, 1157}, {7, 0, 1139, 1156}, {4, 9, 1154, 1160}};
    for (const Case& c : cases) {
        VTTraceFormatDlg dialog;
        // The pen is set before Create because the dialog picks its buttons when it opens.
        dialog.m_PenStyle = c.style;
        dialog.m_PenWidth = c.width;
        dialog.m_BackColor = RGB(0, 0, 0);
        dialog.m_LineColor = RGB(255, 255, 0);
        ASSERT_TRUE(dialog.Create(IDD_TRACE_FORMAT, nullptr));
        // Every button of both groups is looked at, so a second checked button fails as well as a
        // missing one.
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(dialog.IsDlgButtonChecked(int(kStyleButtons[i])) != 0,
                      kStyleButtons[i] == c.styleButton)
                << c.style;
            EXPECT_EQ(dialog.IsDlgButtonChecked(int(kWidthButtons[i])) != 0,
                      kWidthButtons[i] == c.widthButton)
                << c.width;
        }
        dialog.DestroyWindow();
    }

    VTTraceFormatDlg dialog;
    dialog.m_PenStyle = 0;
    dialog.m_PenWidth = 1;
    dialog.m_LineColor = RGB(255, 255, 0);
    ASSERT_TRUE(dialog.Create(IDD_TRACE_FORMAT, nullptr));
    // Yellow runs along the middle row: one for solid, many for dashes.
    auto runs = [&] {
        // The preview is fetched on each call, so a call after a click counts in the new picture.
        const QImage& p = dialog.Preview();
        int n = 0;
        bool in = false;
        for (int x = 0; x < p.width(); ++x) {
            const bool yellow = vtviews::test::pixel(p, x, p.height() / 2) == RGB(255, 255, 0);
            // Adds one only where yellow begins: a row of yellow, yellow, black, yellow gives 2. A
            // row that starts yellow counts too, since "in" begins as false.
            n += yellow && !in;
            in = yellow;
        }
        return n;
    };
    EXPECT_EQ(runs(), 1);
    ASSERT_TRUE(click(&dialog, 1147));
    EXPECT_EQ(dialog.m_PenStyle, 1);
    EXPECT_EQ(dialog.IsDlgButtonChecked(1139), 0u);
    // Only a lower bound is asked for, because the exact number of dashes depends on the preview's
    // width and the pen.
    EXPECT_GT(runs(), 3);
    ASSERT_TRUE(click(&dialog, 1159));
    EXPECT_EQ(dialog.m_PenWidth, 4);
    dialog.Preview().save(QString::fromStdString((dir_ / "format_preview.png").string()));
    dialog.DestroyWindow();
}

TEST(EngUnits, FactorAndUnitTexts) {
    // Small and large factors are written with an exponent and those between with four decimals.
    // 1000 still belongs to the plain form while 1500 does not.
    const std::pair<double, const char*> shown[] = {
        {0.0005, "5.000e-04"}, {2.5, "2.5000"}, {1500, "1.500e+03"}, {1000, "1000.0000"}};
    for (auto [factor, text] : shown)
        EXPECT_EQ(VTEngUnitsDlg::FormatFactor(factor), text);
    // A sign is dropped, so -3 becomes 3. Zero and text that is no number both become 1, and
    // blanks around a number are skipped.
    const std::pair<const char*, double> typed[] = {
        {"-3", 3}, {"0", 1}, {"volts", 1}, {" 2.5 ", 2.5}};
    for (auto [text, factor] : typed)
        EXPECT_EQ(VTEngUnitsDlg::ParseFactor(text), factor) << text;
    struct Units {
        const char* typed;
        const char* kept;
        bool cut;
    };
    // Blanks at the ends go first, then at most four characters are kept, and blank input becomes
    // "Un". The cut flag is set only when characters of the unit itself are lost, so " mV " does
    // not set it. The last case shows that characters are counted and not bytes: "µAmp" is four
    // characters but five bytes in UTF-8.
    const Units units[] = {{"millivolt", "mill", true},
                           {"   ", "Un", false},
                           {" mV ", "mV", false},
                           {"µAmps", "µAmp", true}};
    for (const Units& u : units) {
        bool cut = false;
        EXPECT_EQ(VTEngUnitsDlg::CleanUnits(u.typed, &cut), u.kept) << u.typed;
        EXPECT_EQ(cut, u.cut) << u.typed;
    }
}

TEST_F(PagesTest, TheUnitsDialogTellsOfATruncatedUnit) {
    VTEngUnitsDlg dialog(0.0005, "V");
    ASSERT_TRUE(dialog.Create(IDD_ENG_UNITS, nullptr));
    EXPECT_EQ(dialog.GetDlgItemText(IDC_UNITS_FACTOR), "5.000e-04");
    ASSERT_TRUE(control(&dialog, IDC_UNITS_TEXT)->userSetText("millivolt"));
    ASSERT_TRUE(control(&dialog, IDC_UNITS_FACTOR)->userSetText("-3"));
    prompts_->log.clear();
    // The dialog is opened with Create and not as a modal one, so OK is sent as the command its
    // button would send.
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
    EXPECT_EQ(dialog.m_Units, "mill");
    EXPECT_EQ(dialog.m_Factor, 3);
    // Only the shortened unit is reported; turning -3 into 3 brings no message of its own.
    ASSERT_EQ(prompts_->log.size(), 1u);
    EXPECT_EQ(prompts_->log[0],
              "message: The unit string specified is too long.\nIt will be truncated to mill.");
    dialog.DestroyWindow();
}

TEST_F(PagesTest, TheTracePageStepsScaleAndRecords) {
    VTChannel& a = fileChannel(1, 4);
    VTDisplay& d = openActive();
    VTTrace* t = d.FindTrace(&a);
    VTChannelDisplayPrprtDlg& page = trace(a);
    page.RefreshForActiveView();
    EXPECT_EQ(text(&page, IDC_SCALE_TEXT), t->FormatVerticalScale());
    // Kept as a number, because t shows the new scale after the click.
    const double before = t->GetVerticalScale();
    ASSERT_TRUE(click(&page, IDC_SCALE_UP));
    EXPECT_GT(t->GetVerticalScale(), before);
    EXPECT_EQ(text(&page, IDC_SCALE_TEXT), t->FormatVerticalScale());
    ASSERT_TRUE(click(&page, IDC_POSITION_UP));
    EXPECT_EQ(text(&page, IDC_POSITION_TEXT), t->FormatVerticalPosition());

    // Records: a typed 0 shows every record in sequence, the spin steps from the shown one
    // and does not go below the first.
    page.ShowRecordControls(true);
    ASSERT_TRUE(control(&page, IDC_RECORD_EDIT)->userSetText("0"));
    // Typing alone does not change the trace. The number waits until OK, the command that Enter
    // sends, takes it over.
    EXPECT_TRUE(page.IsRecordPending());
    page.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
    // The trace counts records from 0 and the box from 1, and -1 stands for all of them.
    EXPECT_EQ(t->GetRecord(), -1);
    EXPECT_EQ(text(&page, IDC_RECORD_EDIT), "All");
    // No OK follows this number, so the step up has to start from the typed 2: the box goes to 3,
    // and the trace to index 2.
    ASSERT_TRUE(control(&page, IDC_RECORD_EDIT)->userSetText("2"));
    spin(&page, IDC_RECORD_SPIN, true);
    EXPECT_EQ(t->GetRecord(), 2);
    EXPECT_EQ(text(&page, IDC_RECORD_EDIT), "3");
    prompts_->log.clear();
    // From 3 the steps give 2, then 1, and the third has nowhere to go: it beeps once and the
    // trace stays at index 0.
    for (int i = 0; i < 3; ++i)
        spin(&page, IDC_RECORD_SPIN, false);
    EXPECT_EQ(t->GetRecord(), 0);
    EXPECT_EQ(prompts_->beeps(), 1) << "a step below the first record beeps";
}

TEST_F(PagesTest, ATypedRecordZeroOnALongNameSetIsItsFirstRecord) {
    // A tree set: numbered folders of files numbered across them, one record per file.
    std::filesystem::create_directories(dir_ / "Save.00001");
    std::string first;
    for (int n = 1; n <= 3; ++n) {
        char name[64];
        // The number is padded to four digits, so the first file is "Run_ch1-0001.sig".
        std::snprintf(name, sizeof name, "Save.00001/Run_ch1-%04d.sig", n);
        // The samples climb from 0 to 49 and start again, multiplied by the file's number: sample
        // 10 is 10 in the first file and 30 in the third.
        const std::string path =
            writeSignal(name, 1, 200, 20, [n](LONG, LONGLONG i) { return int32_t(i % 50) * n; });
        // The channel is opened with the folder and the path of the first file.
        if (n == 1)
            first = path;
    }
    channels_.push_back(
        std::make_unique<VTChannelLongNameTree>(nullptr, (dir_ / "Save.00001").string(), first));
    VTChannel& c = *channels_.back();
    c.SetNumber(5);
    // channels_ owns the channel and the document gets a plain pointer, so the channel has to stay
    // in channels_ while the document is in use.
    doc_.channels.push_back(&c);
    // This channel is built by hand, so it is given its bar here; trace(c) below asks for it.
    giveBar(c);
    // With a single record the steps below would say nothing about choosing one.
    ASSERT_GT(c.GetRecordCount(), 1);
    VTDisplay& d = openActive();
    VTTrace* t = d.FindTrace(&c);
    ASSERT_NE(t, nullptr);
    VTChannelDisplayPrprtDlg& page = trace(c);
    page.ShowRecordControls(true);
    ASSERT_TRUE(control(&page, IDC_RECORD_EDIT)->userSetText("3"));
    page.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
    // Leaving the first record matters: only then does the typed 0 below have a visible effect.
    EXPECT_EQ(t->GetRecord(), 2);
    // 0 is no sequence of every record here: the first record, and "1" on every refresh.
    ASSERT_TRUE(control(&page, IDC_RECORD_EDIT)->userSetText("0"));
    page.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
    EXPECT_EQ(t->GetRecord(), 0);
    EXPECT_EQ(text(&page, IDC_RECORD_EDIT), "1");
    // Set on the trace behind the page's back, so that the refresh meets a -1 that this kind of
    // channel does not show as "All".
    t->SetRecord(-1); // as a restored setup may leave it
    page.RefreshForActiveView();
    EXPECT_EQ(text(&page, IDC_RECORD_EDIT), "1");
}

TEST_F(PagesTest, TheUnitsButtonWritesTheChannelsUnits) {
    VTChannel& a = fileChannel(1);
    openActive();
    VTChannelDisplayPrprtDlg& page = trace(a);
    // The modal dialog is answered from the event loop it runs.
    QTimer::singleShot(0, [] {
        // This runs inside the click below, which returns only once the dialog is closed. It
        // therefore has to be queued before the click, and it finds the dialog by its title among
        // the visible top windows.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Engineering units")
                if (CWnd* dialog = CWnd::FromWidget(w)) {
                    control(dialog, IDC_UNITS_TEXT)->userSetText("mA");
                    control(dialog, IDC_UNITS_FACTOR)->userSetText("20");
                    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
                }
    });
    // When this returns, the dialog has been answered and closed, so the channel can be read
    // directly.
    ASSERT_TRUE(click(&page, IDC_UNITS_BUTTON));
    EXPECT_EQ(a.GetEngUnits(), "mA");
    EXPECT_EQ(a.GetUnitsFactor(), 20);
}

TEST_F(PagesTest, TheAllPageShowsCommonValuesAndAppliesToEveryTrace) {
    VTChannel& a = fileChannel(1, 6);
    VTChannel& b = fileChannel(2, 6);
    VTDisplay& d = openActive();
    channels_bar_->ShowView(&d, true);
    VTTrace* ta = d.FindTrace(&a);
    VTTrace* tb = d.FindTrace(&b);
    VTCompositeChannelDisplayPrprtDlg& page = all();

    // Scales that differ show a blank; the larger button moves both to the larger one's next step.
    ta->SetVerticalScale(0.1);
    tb->SetVerticalScale(0.2);
    // The scales were set on the traces directly, so the page is told to read them again.
    page.SendMessage(VTWM_COMPOSITE_REFRESH, 1, 0);
    EXPECT_EQ(text(&page, IDC_SCALE_TEXT), " ");
    ASSERT_TRUE(click(&page, IDC_SCALE_UP));
    EXPECT_DOUBLE_EQ(ta->GetVerticalScale(), tb->GetVerticalScale());
    // The step is taken from the larger scale, 0.2, whose next step is 0.5. Stepping each trace on
    // its own would have left them different.
    EXPECT_NEAR(ta->GetVerticalScale(), 0.5, 1e-6);
    EXPECT_EQ(text(&page, IDC_SCALE_TEXT), ta->FormatVerticalScale());
    // The channel's own page has to follow a change made on the " All " page.
    EXPECT_EQ(text(barOf(a).DisplayPage(), IDC_SCALE_TEXT), ta->FormatVerticalScale());
    // The scales are still equal here, but with different units there is no common text, so dashes
    // are shown instead of a value or a blank.
    b.SetEngUnits("mA");
    page.SendMessage(VTWM_COMPOSITE_REFRESH, 1, 0);
    EXPECT_EQ(text(&page, IDC_SCALE_TEXT), "---");

    // Records 2 and 5: up gives 3 to both, down 4.
    EXPECT_FALSE(page.GetDlgItem(IDC_RECORD_EDIT)->widget()->isHidden());
    // Up starts from the lower record, 2 + 1 = 3, and down from the higher one, 5 - 1 = 4. Both
    // traces are set anew in each pass, since the first pass leaves them on the same record.
    for (auto [up, expected] : {std::pair{true, 3}, std::pair{false, 4}}) {
        ta->SetRecord(1);
        tb->SetRecord(4);
        page.SendMessage(VTWM_COMPOSITE_REFRESH, 1, 0);
        EXPECT_EQ(text(&page, IDC_RECORD_EDIT), " ");
        spin(&page, IDC_RECORD_SPIN, up);
        EXPECT_EQ(ta->GetRecord() + 1, expected) << up;
        EXPECT_EQ(tb->GetRecord() + 1, expected) << up;
        EXPECT_EQ(text(&page, IDC_RECORD_EDIT), std::to_string(expected));
    }

    // Connect dots and method go to every trace and to each channel's drawing page.
    ASSERT_TRUE(control(&page, IDC_CONNECT_DOTS)->userSetCheck(false));
    EXPECT_FALSE(ta->ConnectDots);
    EXPECT_FALSE(tb->ConnectDots);
    EXPECT_EQ(barOf(b).StylesPage()->IsDlgButtonChecked(IDC_CONNECT_DOTS), 0u);
    ta->SetDrawStyle(0);
    tb->SetDrawStyle(1);
    page.SendMessage(VTWM_COMPOSITE_REFRESH, 1, 0);
    // With styles that differ nothing is selected, so choosing an entry is a real change for the
    // list.
    EXPECT_EQ(control(&page, IDC_DRAW_METHOD)->selectedIndex(), -1);
    ASSERT_TRUE(control(&page, IDC_DRAW_METHOD)->userSelect(1));
    EXPECT_EQ(ta->DrawStyle, 1u);
    EXPECT_EQ(control(barOf(a).StylesPage(), IDC_DRAW_METHOD)->selectedIndex(), 1);
}

TEST_F(PagesTest, TheBarsAndPagesDrawnOnAnXServer) {
    if (QString why = zarn::ui::test::whyNoXServer(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    VTChannel& a = fileChannel(1, 3);
    VTChannel& b = fileChannel(2, 3);
    VTDisplay& d = openActive();
    // The display ends at x = 560 and the frame begins at 570, so neither covers the other and the
    // pointer can reach the box. Both lie within the 1280 by 900 pixels read below.
    d.MoveWindow(0, 0, 560, 460);
    frame_->MoveWindow(570, 0, 700, 860);
    channels_bar_->ShowView(&d, true);
    frame_->RecalcLayout();
    // A real pointer and a picture of the screen need windows that the server has already put up,
    // so both are waited for.
    ASSERT_TRUE(zarn::ui::test::waitUntilExposed(frame_->widget()));
    ASSERT_TRUE(zarn::ui::test::waitUntilExposed(d.widget()));
    // The pointer unticks "Connect Dots" on the " All " page: both traces follow.
    QWidget* dots = all().GetDlgItem(IDC_CONNECT_DOTS)->widget();
    ASSERT_TRUE(dots->isVisible());
    ASSERT_TRUE(zarn::ui::test::pointerClick(dots));
    // The click travels through the X server and arrives later, so events are run until both
    // traces have changed, for five seconds at most.
    EXPECT_TRUE(zarn::ui::RunModalLoopUntil(
        [&] { return !d.FindTrace(&a)->ConnectDots && !d.FindTrace(&b)->ConnectDots; },
        std::chrono::seconds(5)));
    // The condition is never met on purpose: events run for the full 300 ms so that the repaints
    // can reach the screen before the picture is taken.
    zarn::ui::RunModalLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    const QImage shot = zarn::ui::test::screenPixels(QRect(0, 0, 1280, 900));
    EXPECT_FALSE(shot.isNull());
    // The picture is written to disk only if the variable names a folder; the check above only
    // asks that there is a picture.
    if (const char* dir = std::getenv("ZARN_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(dir) + "/property_bars.png");
}

} // namespace
