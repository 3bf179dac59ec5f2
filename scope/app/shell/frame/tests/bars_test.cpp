// The frame's bars on their own: the info view over real waveform parameters, the display
// status bar in a child frame with a test view, and the systems bar's owner-drawn tabs.
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/paint_dc.h"
#include "platform/ui/core/tests/ui_test_support.h"
#include "scope/app/shell/frame/frame_resources.h"
#include "scope/app/shell/frame/status_bar.h"
#include "scope/app/shell/frame/tab_controls.h"
#include "scope/app/shell/frame/watch_bar.h"
#include "scope/stdzarn/stdzarn.h"

#include <QFontDatabase>
#include <QLayout>
#include <QMainWindow>
#include <QTreeWidget>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace {

using zarn::com::Bstr;
using zarn::com::ComPtr;
using zarn::com::Variant;
using zarn::ui::test::app;

// Gives each test a fresh registry with the waveform classes in it, plus helpers that build a
// signal and reach its parameters through the buffer's range 0.
class WaveformParameters : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        zarn::test::freshCaseState();
        std::string why;
        // The class registrations have to be in the registry before signal() asks CoCreateInstance
        // for a buffer by its class id.
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why),
                  zarn::reg::Result::Success)
            << why;
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        registerFrameResources();
    }
    void TearDown() override { CoUninitialize(); }

    // A sine of 40 samples per period, 400 samples.
    ComPtr<IZarnBuffer> signal() {
        ComPtr<IZarnBuffer> b;
        EXPECT_EQ(CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IZarnBuffer), b.outVoid()),
                  S_OK);
        const int n = 400;
        b->put_Start(0);
        // At one microsecond per sample, the 400 samples span 0 to 400 microseconds, which is ten
        // periods of 40 samples.
        b->put_Finish(n * 1e-6);
        b->put_Min(-128);
        b->put_Max(128);
        EXPECT_EQ(b->CreateEmpty(dtInt16, n), S_OK);
        b->put_Resolution(128);
        LONG_PTR base = 0;
        // The samples are written straight into the buffer's memory, so this must follow
        // CreateEmpty, which sets the type and size; the int16_t cast below matches dtInt16.
        b->get_BaseData(&base);
        for (int i = 0; i < n; ++i)
            reinterpret_cast<int16_t*>(base)[i] = int16_t(100 * std::sin(i * 2 * M_PI / 40));
        // Writing through the raw pointer bypasses the buffer's methods, so it is told here that
        // its data changed, before parameters are read from it.
        b->BufferChanged();
        return b;
    }
    static ComPtr<IZarnParameter> parameter(IZarnBuffer* b, LONG index) {
        ComPtr<IRange> r;
        b->get_Range(0, r.out());
        ComPtr<IZarnParameters> all;
        r->get_Parameters(all.out());
        ComPtr<IZarnParameter> p;
        all->get_Item(Variant::i4(index), p.out());
        return p;
    }
    static LONG parameterCount(IZarnBuffer* b) {
        ComPtr<IRange> r;
        b->get_Range(0, r.out());
        ComPtr<IZarnParameters> all;
        r->get_Parameters(all.out());
        LONG n = 0;
        all->get_Count(&n);
        return n;
    }
};

// The micro sign (bytes C2 B5) turns into "<" and the plus-minus sign (C2 B1) into ">", while text
// without them passes unchanged.
TEST(FrameTexts, UnitGlyphsBecomeTheFontsStandIns) {
    EXPECT_EQ(VTReplaceUnitGlyphs("12.5 \xC2\xB5s \xC2\xB1 3 \xC2\xB5V"), "12.5 <s > 3 <V");
    EXPECT_EQ(VTReplaceUnitGlyphs("plain"), "plain");
}

// Follows one info view tree from filling to emptying. The same buffer hangs below two displays,
// so removing it has to clear both branches.
TEST_F(WaveformParameters, InfoViewValuesDeleteInsertAndAChannelInTwoDisplays) {
    auto* frame = new SECMDIFrameWnd;
    ASSERT_TRUE(frame->LoadFrame(0, WS_OVERLAPPEDWINDOW));
    ComPtr<IZarnBuffer> buffer = signal();
    // More than two parameters are needed because items 1 and 2 are fetched next.
    ASSERT_GT(parameterCount(buffer.get()), 2);
    ComPtr<IZarnParameter> p1 = parameter(buffer.get(), 1), p2 = parameter(buffer.get(), 2);
    p1->put_Checked(1);
    p2->put_Checked(1);
    CWnd display1, display2;
    ASSERT_TRUE(display1.CreateEx(0, "Static", "", WS_CHILD, CRect(0, 0, 1, 1), frame, 1));
    ASSERT_TRUE(display2.CreateEx(0, "Static", "", WS_CHILD, CRect(0, 0, 1, 1), frame, 2));
    CTreeCtrl::HTREEITEM row1 = nullptr, c1 = nullptr, system = nullptr;
    VTWatchControlBar bar;
    // The callback fills the tree and also hands row handles out through the captured variables,
    // so row1, c1 and system stay null until it has run.
    bar.Fill = [&](VTWatchWnd& tree) {
        system = tree.AddSystem("Bench-1");
        auto d1 = tree.AddDisplay(system, "Display 1", display1.m_hWnd);
        auto d2 = tree.AddDisplay(system, "Display 2", display2.m_hWnd);
        c1 = tree.AddChannel(d1, "CH1", buffer.get());
        auto c2 = tree.AddChannel(d2, "CH1", buffer.get());
        row1 = tree.AddParameter(c1, p1.get());
        tree.AddParameter(c1, p2.get());
        tree.AddParameter(c2, p1.get());
        tree.AddSystem("Empty"); // no parameter below it: pruned
    };
    ASSERT_TRUE(bar.Create(frame, "Info View", WS_VISIBLE | CBRS_ALIGN_LEFT, 0xF11, 33018));
    VTWatchWnd& tree = bar.Tree();
    // Two systems were added, but just "Bench-1" has parameters below it, so one top-level row is
    // left.
    EXPECT_EQ(tree.childCount(nullptr), 1);

    // The value column: the parameter's own text, with "<" for the micro sign.
    char text[64];
    tree.ValueText(row1, text, sizeof text);
    Bstr expected;
    // The expected text is asked for with precision 3 so that it can be compared with what the
    // tree wrote for the same parameter.
    p1->put_Precision(3);
    p1->get_String(pvStandard, Variant::i4(1), expected.out());
    EXPECT_EQ(std::string(text), VTReplaceUnitGlyphs(expected.utf8()));
    EXPECT_EQ(std::string(text).find("\xC2\xB5"), std::string::npos);
    // A short request buffer gets the text cut, never overrun.
    char small[5];
    std::memset(small, 'x', sizeof small);
    // The array has five bytes but the tree is told four: at most three characters and a
    // terminator may be written, and the fifth byte must keep its 'x'.
    tree.ValueText(row1, small, 4);
    EXPECT_EQ(std::strlen(small), std::min<size_t>(3, std::strlen(text)));
    EXPECT_EQ(small[4], 'x');
    // A system row has no parameter behind it, so its value text is empty.
    tree.ValueText(system, text, sizeof text);
    EXPECT_STREQ(text, "");

    // Delete on a parameter row unchecks it; the channel keeps its other parameter.
    tree.tree()->clearSelection();
    row1->setSelected(true);
    EXPECT_TRUE(tree.OnTreeKey(Qt::Key_Delete));
    // Starts at 1 so that a get_Checked call that writes nothing fails the check below.
    LONG checked = 1;
    p1->get_Checked(&checked);
    EXPECT_EQ(checked, 0);
    // Two parameters were added below c1 and the deleted one is gone, which leaves one.
    EXPECT_EQ(tree.childCount(c1), 1);

    // Insert opens the parameter page through the main window.
    int opened = 0;
    tree.OpenParameters = [&] { ++opened; };
    tree.OnTreeKey(Qt::Key_Insert);
    EXPECT_EQ(opened, 1);

    // The buffer goes from both displays, and the emptied display and system entries too.
    bar.RemoveBuffer(buffer.get());
    EXPECT_TRUE(tree.IsEmpty());
    frame->DestroyWindow();
}

// A display as the status bar reads it.
class TestStatusView : public CView, public VTStatusBarView {
public:
    void OnDraw(CDC*) override {}
    bool HasDocument() const override { return true; }
    uint32_t StatusWord() const override { return word; }
    COLORREF BackgroundColour() const override { return RGB(0, 0, 0); }
    std::string TimePerDivisionText() const override { return "1 \xC2\xB5s/div"; }
    std::string CenterTimeText() const override { return "0 s"; }
    // The index is not checked; the array holds entries 0 to 2.
    VTCursorReadout CursorReadout(int type) const override { return cursors[type]; }
    uint32_t word = 0x20;
    VTCursorReadout cursors[3];
};

// Builds a main frame, a child frame with the status bar, and a test view whose public fields let
// each test choose what the bar reads.
class StatusFrame : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        registerFrameResources();
        main_ = new SECMDIFrameWnd;
        ASSERT_TRUE(main_->LoadFrame(0, WS_OVERLAPPEDWINDOW));
        main_->ShowWindow(SW_SHOW);
        child_ = new VTStatusChildFrame;
        view_ = new TestStatusView;
        CCreateContext context;
        // The view is made beforehand and handed over here, so the tests keep a pointer to the
        // very view the child frame uses.
        context.m_newView = [this] { return view_; };
        ASSERT_TRUE(child_->LoadFrame(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, main_, &context));
        child_->widget()->resize(700, 200);
        // A fixed system font makes the panes measurable without the application's own font.
        child_->StatusBar.Font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        zarn::ui::ProcessPendingMessages();
    }
    void TearDown() override { main_->DestroyWindow(); }
    // Samples the bar's drawn image 2 pixels from the pane's left edge and 3 above its bottom,
    // near the corner, where the background colour is expected and not the text.
    QRgb pixel(const CRect& r) {
        QImage& s = child_->StatusBar.surface();
        return s.pixel(r.left + 2, r.bottom - 3);
    }
    SECMDIFrameWnd* main_ = nullptr;
    VTStatusChildFrame* child_ = nullptr;
    TestStatusView* view_ = nullptr;
};

TEST_F(StatusFrame, StatePaneColoursFollowTheFlagsAndTheBarSitsBelowTheView) {
    VTStatusBar& bar = child_->StatusBar;
    // All bits set is the value held before the first update, so it differs from each word the
    // cases use.
    EXPECT_EQ(bar.Flags(), 0xFFFFFFFFu);
    struct Case {
        uint32_t flags;
        QRgb colour;
    } cases[] = {{0x20, qRgb(0, 255, 0)},
                 {0x22, qRgb(192, 0, 0)},
                 {0x30, qRgb(255, 255, 0)},
                 {0x28, qRgb(0, 0, 255)}};
    // The order matters: the last case, 0x28, leaves the pane blue, and the mutex check further
    // down expects to find that colour.
    for (const Case& c : cases) {
        view_->word = c.flags;
        bar.OnUpdateCmdUI(child_);
        EXPECT_EQ(bar.Flags(), c.flags);
        EXPECT_EQ(QColor(pixel(bar.StatePaneRect())), QColor(c.colour)) << std::hex << c.flags;
    }
    // A pane mutex held by another thread skips the drawing instead of waiting.
    zarn::sync::Event held(true, false), done(true, false);
    // The lock is taken on a second thread because the update runs on this one. The holder signals
    // once it has the mutex and keeps it until told to let go, or for 30 seconds at most.
    std::thread holder([&] {
        bar.PaneMutex().lock();
        held.set();
        zarn::sync::waitOne(done, 30000);
        bar.PaneMutex().release();
    });
    zarn::sync::waitOne(held, 30000);
    // 0x22 would paint the pane red, as in the cases above, so a pane that is still blue proves
    // the drawing was skipped.
    view_->word = 0x22;
    bar.OnUpdateCmdUI(child_);
    EXPECT_EQ(QColor(pixel(bar.StatePaneRect())), QColor(0, 0, 255));
    // The holder must be released before the join, or the join would wait out its 30 seconds.
    done.set();
    holder.join();
    // Forces the pending layout through, since the positions compared next could otherwise be out
    // of date.
    child_->clientWidget()->layout()->activate();
    EXPECT_GT(bar.widget()->y(), view_->widget()->y());
}

TEST_F(StatusFrame, CursorPanesWidenForLongTexts) {
    VTStatusBar& bar = child_->StatusBar;
    view_->cursors[0] = {true, "1.00 ms, 2.0 V", RGB(255, 0, 0), false, false};
    view_->cursors[1] = {true, "2.00 ms, --", std::nullopt, false, true};
    view_->cursors[2] = {true, "1.00 ms, --", std::nullopt, false, false};
    bar.DrawCursorPanes(nullptr);
    CRect c1 = bar.CursorPaneRect(0), c2 = bar.CursorPaneRect(1);
    // The first cursor pane starts 6 pixels after the position pane, and the second one 4 pixels
    // after the first.
    EXPECT_EQ(c1.left, bar.PositionPaneRect().right + 6);
    EXPECT_EQ(c2.left, c1.right + 4);
    int shortWidth = c1.Width();
    view_->cursors[0].Text = "1.00000000 ms, 2.00000000000 V and much more text";
    bar.DrawCursorPanes(nullptr);
    // The longer text must widen the pane by more than 50 pixels, and the next pane has to move
    // right with it to keep its gap of 4.
    EXPECT_GT(bar.CursorPaneRect(0).Width(), shortWidth + 50);
    EXPECT_EQ(bar.CursorPaneRect(1).left, bar.CursorPaneRect(0).right + 4);
    // Without a valid cursor the pane stays empty.
    view_->cursors[0].Shown = false;
    bar.DrawCursorPanes(nullptr);
    EXPECT_EQ(bar.CursorPaneRect(0).Width(), 0);
}

TEST(SystemTabs, SelectedTabShowsTheNextImageAndBoldText) {
    app();
    CWnd host;
    ASSERT_TRUE(
        host.CreateEx(0, "Static", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 60), nullptr, 0));
    std::vector<QImage> images;
    // Red, green and blue are images 0, 1 and 2. Selected tab 0 with image 0 and unselected tab 1
    // with image 1 must then both show green.
    for (QColor c : {QColor(255, 0, 0), QColor(0, 128, 0), QColor(0, 0, 255)}) {
        QImage i(16, 16, QImage::Format_RGB32);
        i.fill(c);
        images.push_back(i);
    }
    VTMainTabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE | TCS_OWNERDRAWFIXED | TCS_BOTTOM,
                            CRect(0, 0, 200, 18), &host, 5009));
    tabs.SetItemSize({70, 18});
    tabs.SetImageList(&images);
    tabs.Font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    tabs.InsertTab(0, &host, "Bench-1", 0);
    // An empty text ends DrawItem after the image, so this tab shows its picture alone.
    tabs.InsertTab(1, &host, "", 1);
    QImage shot = tabs.widget()->grab().toImage();
    RECT r0, r1;
    tabs.GetItemRect(0, &r0);
    tabs.GetItemRect(1, &r1);
    // Images start 3 pixels from the tab's left edge, so the point 5 pixels in and 5 down lies
    // inside the 16-pixel picture.
    EXPECT_EQ(QColor(shot.pixel(r0.left + 5, r0.top + 5)), QColor(0, 128, 0)); // image 0 + 1
    EXPECT_EQ(QColor(shot.pixel(r1.left + 5, r1.top + 5)), QColor(0, 128, 0)); // image 1
    // The selected tab's text is bold: more dark-blue pixels than the same text plain.
    auto inkOf = [&](const QImage& img, const RECT& r) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left + 21; x < r.right; ++x)
                n += QColor(img.pixel(x, y)).blue() > 120 && QColor(img.pixel(x, y)).red() < 80;
        return n;
    };
    int bold = inkOf(shot, r0);
    // Selecting the other tab makes tab 0 draw the same text in the same place without bold, which
    // leaves the weight as the difference to count.
    tabs.SetCurSel(1);
    QImage plain = tabs.widget()->grab().toImage();
    EXPECT_GT(bold, inkOf(plain, r0));
    // Without this check the comparison above would also pass if the plain text were not drawn at
    // all.
    EXPECT_GT(inkOf(plain, r0), 0);
    host.DestroyWindow();
}

} // namespace
