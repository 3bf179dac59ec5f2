// The channel list over a real FFT view (the FFT component and the display control registered
// into the case's registry): a row per FFT trace, marks that show and hide the traces, "view
// all channels" and the context menu of a row.

#include "platform/com/ole/ole.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/resources.h"
#include "scope/app/dialogs/channels_list_ctrl.h"
#include "scope/app/dialogs/tests/bars_fixture.h"
#include "scope/app/views/fft_trace.h"
#include "scope/app/views/fft_view.h"
#include "scope/app/views/fft_view_links.h"
#include "scope/app/views/tests/fft_fixture.h"

#include <QApplication>
#include <QTreeView>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {
using namespace vtdialogs::test;

// The template registered in SetUp and the dialog_ member must share kListDialog, because Create
// finds the template by that id. kList then finds the list inside the created dialog.
constexpr UINT kListDialog = 21950, kList = 1360;

// A case makes channels with sine(), opens a view with openFft(), adds traces with trace() and
// only then fills channels_, so that the fill finds traces to list. After that the list's rows and
// the view's traces are compared by index.
class FftListTest : public BarsTest {
protected:
    void SetUp() override {
        BarsTest::SetUp();
        std::string why;
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(FFT_CLASSES, why),
                  zarn::reg::Result::Success)
            << why;
        // The component is registered by a separate program, so all that comes back to the test is
        // its exit code and its output, which is printed if the code is not 0.
        auto r = zarn::test::runProgram(
            zarn::test::binDir() / "zarncom",
            {"register", (zarn::test::libDir() / "libZarnView.so").string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        zarn::ole::ensureGuiApplication();
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        // The template has to be in the module's table before dialog_.Create looks it up.
        zarn::ui::ResourceTable::of(ZARN_THIS_MODULE())
            .addDialog(kListDialog,
                       DialogTemplate{"FFT channels",
                                      WS_POPUP | WS_CAPTION,
                                      {ControlTemplate::listView(
                                          kList, LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SINGLESEL)},
                                      260,
                                      200});
        ASSERT_TRUE(dialog_.Create(kListDialog));
        dialog_.ShowWindow(SW_SHOW);
        // The cast gives null both for a missing control and for one of another class, and the
        // assertion stops the setup before list_ is used.
        list_ = dynamic_cast<CListCtrl*>(dialog_.GetDlgItem(kList));
        ASSERT_NE(list_, nullptr);
        list_->InsertColumn(0, "Channel Name", LVCFMT_LEFT, 80);
        ASSERT_TRUE(channels_.Attach(list_));
    }
    void TearDown() override {
        // Windows go first, then the links between views, then OLE, whose OleUninitialize balances
        // the OleInitialize of SetUp. The base fixture closes last because it was set up first.
        dialog_.DestroyWindow();
        for (VTAxView* v : views_)
            if (v->m_hWnd != nullptr)
                v->DestroyWindow();
        views_.clear();
        VTResetFftViewLinks();
        OleUninitialize();
        BarsTest::TearDown();
    }
    // The wave repeats every 1 / 0.05 = 20 samples: sample 0 is 0, sample 5 is 800 and sample 15
    // is -800. The generator ignores its first argument, and each channel made here is given the
    // same system_.
    VTChannel& sine(int number) {
        VTChannel& c = addChannel(number, 1, 4096, 0, [](LONG, LONGLONG i) {
            return int32_t(std::lround(800 * std::sin(2 * std::numbers::pi * 0.05 * double(i))));
        });
        c.SetSystem(&system_);
        return c;
    }
    VTAxView& openFft() {
        // The window is created after the document knows the view, and OnInitialUpdate is called
        // by hand once the window exists. The check is an EXPECT because a fatal ASSERT can't be
        // used in a function that returns a value.
        auto* v = new VTAxView;
        doc_.AddView(v);
        EXPECT_TRUE(v->CreateEx(0, "AfxView", "fft", WS_OVERLAPPED | WS_VISIBLE,
                                RECT{0, 0, 400, 300}, nullptr, 0));
        v->OnInitialUpdate();
        views_.push_back(v);
        pump();
        return *v;
    }
    CAxTrace& trace(VTAxView& v, VTChannel& c) {
        CAxTrace* t = v.AddTrace(c.GetBuffer(), 5, 0, 1024, 0, 1, false);
        EXPECT_NE(t, nullptr);
        return *t;
    }
    // Handling one event can queue others, so several passes are made. This does not wait: a timer
    // that is due later is not caught.
    static void pump() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    // The flags are in the order of Traces(), so entry 1 belongs to the second trace added. A view
    // without traces gives an empty vector.
    std::vector<bool> shown(VTAxView& v) const {
        std::vector<bool> s;
        for (CAxTrace* t : v.Traces())
            s.push_back(t->IsVisible());
        return s;
    }

    vtviews::test::CountingSystem system_;
    std::vector<VTAxView*> views_;
    CDialog dialog_{kListDialog};
    // Points at a control of dialog_, so it is good only from SetUp until TearDown destroys the
    // dialog.
    CListCtrl* list_ = nullptr;
    VTChannelsListCtrl channels_;
};

TEST_F(FftListTest, RowsFollowTheViewsTracesAndTheirMarksShowAndHideThem) {
    VTChannel& a = sine(1);
    VTChannel& b = sine(2);
    VTAxView& v = openFft();
    CAxTrace& ta = trace(v, a);
    CAxTrace& tb = trace(v, b);
    channels_.FillFromFftView(&v);
    ASSERT_EQ(channels_.GetItemCount(), 2);
    EXPECT_EQ(channels_.FftTraceAt(0), &ta);
    EXPECT_EQ(channels_.FftTraceAt(1), &tb);
    // A row of an FFT view answers through FftTraceAt alone; TraceAt gives null for it.
    EXPECT_EQ(channels_.TraceAt(0), nullptr);
    // Image 2 marks a shown trace and image 1 a hidden one.
    EXPECT_EQ(channels_.StateImage(0), 2);
    EXPECT_EQ(channels_.StateImage(1), 2);
    // The colour is taken apart and rebuilt with RGB because COLORREF keeps red in the low byte,
    // unlike Qt's packed colours.
    const QColor base = list_->view()->viewport()->palette().color(QPalette::Base);
    EXPECT_EQ(RGB(base.red(), base.green(), base.blue()), v.GetBackgroundColor());

    // A row's mark hides its trace, again shows it.
    channels_.ToggleItem(1);
    EXPECT_EQ(shown(v), (std::vector<bool>{true, false}));
    EXPECT_EQ(channels_.StateImage(1), 1);
    channels_.ToggleItem(1);
    EXPECT_EQ(shown(v), (std::vector<bool>{true, true}));

    // "View all channels" shows every hidden trace and marks its row.
    channels_.ToggleItem(0);
    channels_.ToggleItem(1);
    // Both traces must really be hidden first, or the command below could pass without doing
    // anything.
    ASSERT_EQ(shown(v), (std::vector<bool>{false, false}));
    EXPECT_TRUE(channels_.OnCommand(ID_VIEW_ALL_CHANNELS));
    EXPECT_EQ(shown(v), (std::vector<bool>{true, true}));
    EXPECT_EQ(channels_.StateImage(0), 2);
    EXPECT_EQ(channels_.StateImage(1), 2);
}

TEST_F(FftListTest, ARowsMenuTogglesItsTraceAndOffersToDeleteIt) {
    VTChannel& a = sine(1);
    VTAxView& v = openFft();
    trace(v, a);
    channels_.FillFromFftView(&v);
    // BuildContextMenu is given no row, so the row is selected beforehand.
    ASSERT_TRUE(list_->userSelect(0));
    CMenu menu;
    ASSERT_TRUE(channels_.BuildContextMenu(menu));
    ASSERT_EQ(menu.GetMenuItemCount(), 2);
    EXPECT_EQ(menu.GetMenuItemID(0), ID_FFT_CHANNEL_TOGGLE);
    EXPECT_EQ(menu.GetMenuString(0, MF_BYPOSITION), a.GetName());
    EXPECT_NE(menu.GetMenuState(0, MF_BYPOSITION) & MF_CHECKED, 0u) << "a shown trace";
    EXPECT_EQ(menu.GetMenuItemID(1), ID_FFT_CHANNEL_DELETE);
    EXPECT_EQ(menu.GetMenuString(1, MF_BYPOSITION), "Delete channel " + a.GetName());
    // The command is passed straight to the list, as the menu is built and read here but never
    // popped up.
    EXPECT_TRUE(channels_.OnCommand(ID_FFT_CHANNEL_TOGGLE));
    EXPECT_EQ(shown(v), std::vector<bool>{false});
    // Delete asks first.
    EXPECT_TRUE(channels_.OnCommand(ID_FFT_CHANNEL_DELETE));
    // The question is looked for as a part of each logged line, so other text around it or other
    // prompts in the log don't matter. Whether the trace is then removed is not checked.
    bool asked = false;
    for (const std::string& line : prompts_->log)
        asked |=
            line.find("Remove channel " + a.GetName() + " from FFT view ?") != std::string::npos;
    EXPECT_TRUE(asked);
}

} // namespace
