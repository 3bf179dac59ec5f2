// Zoom and scroll against the real collection: steps in and out, the smallest span and its
// beep, the wheel, the scroll bar's clamps, band zooms, cursor drags in track mode, the bar's
// buttons and the pointer leaving.
#include "platform/registry/registry.h"
#include "platform/ui/core/messages.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/zarnview/tests/fixture.h"
#include "scope/zarnview/tests/recording_graphics.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <functional>

namespace zarnview::test {
namespace {

// Answers prompts at once, so that no dialog waits for a user, and counts the beeps and colour
// requests for the tests to compare.
class CountingPrompts : public zarn::ui::PromptHandler {
public:
    QString ask(zarn::ui::PromptRequest& r) override {
        // A beep is only counted; it falls through to the common "OK" answer below.
        if (r.kind == zarn::ui::PromptKind::Beep)
            ++beeps;
        if (r.kind == zarn::ui::PromptKind::Colour) {
            ++colours;
            return colourAnswer;
        }
        return "OK";
    }
    int beeps = 0;
    int colours = 0;
    // "Cancel" leaves the colour as it was; a test that wants a colour chosen sets text such as
    // "#ff0000" before sending the command.
    QString colourAnswer = "Cancel";
};

class MouseTest : public ZarnViewTest {
protected:
    // Each SetUp makes a new handler, so the counts start from zero. RecordedMouseTest relies on
    // this when it runs SetUp again for each case.
    void SetUp() override {
        ZarnViewTest::SetUp();
        prompts_ = std::make_shared<CountingPrompts>();
        zarn::ui::setPromptHandler(prompts_);
    }
    void TearDown() override {
        // The handler is taken out before the base class tears down, the reverse of the order in
        // SetUp.
        zarn::ui::setPromptHandler(nullptr);
        ZarnViewTest::TearDown();
    }
    // The control with one graphic of `size` samples over 0..1, drawn once.
    IDispatch* withData(int size = 100) {
        IDispatch* c = siteControl(600, 300);
        graphics_ = graphicsOf(c);
        // The samples form a sawtooth: 0, 0.1 and so on up to 0.9, then 0 again at sample 10.
        buffer_ = makeBuffer(size, 0, 1, [](int i) { return (i % 10) / 10.0; });
        graphics_->Add(buffer_.get(), graphic_.out());
        // The first draw has to happen before any message is sent, because drawing also sets the
        // scroll bar.
        shot();
        return c;
    }
    // Reads the visible span from the collection and not from the control, so the tests see what
    // the control really asked for.
    std::pair<double, double> span() {
        double s = 0, f = 0;
        graphics_->get_Start(&s);
        graphics_->get_Finish(&f);
        return {s, f};
    }
    // Delivers a message and then lets pending work finish, so a caller can read the resulting
    // state at once. The cursor menu test calls SendMessage directly where it must look before
    // that work runs.
    LRESULT send(UINT msg, WPARAM w = 0, LPARAM l = 0) {
        LRESULT r = controlWindow()->SendMessage(msg, w, l);
        settle();
        return r;
    }
    // Right-clicks at (x, y) of the control's window; answers the entries of the menu that
    // opens (closed unchosen) and the checked one.
    QStringList menuAt(int x, int y, QString* checked) {
        CWnd* w = controlWindow();
        QStringList items;
        // The timer has to be armed before the message is sent, because the open menu holds up
        // send() until it closes. After 100 ms the callback reads the entries and closes the menu.
        // If no menu opened, the list stays empty and checked keeps its old value.
        QTimer::singleShot(100, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions()) {
                    items << a->text();
                    if (a->isChecked())
                        *checked = a->text();
                }
                menu->close();
            }
        });
        // WM_CONTEXTMENU carries screen coordinates, so the point is converted from the client
        // area first.
        const QPoint screen = w->clientWidget()->mapToGlobal(QPoint(x, y));
        send(WM_CONTEXTMENU, WPARAM(w->m_hWnd), MAKELPARAM(screen.x(), screen.y()));
        return items;
    }
    // The graphic cursor `index` of control `c` is attached to.
    ComPtr<IZarnGraphic> cursorGraphic(IDispatch* c, short index) {
        IDispatch* raw = nullptr;
        // The arguments stand in reverse order: the returned cursor first, its index last.
        VARIANT args[2];
        args[0].vt = VT_BYREF | VT_DISPATCH;
        args[0].ppdispVal = &raw;
        args[1].vt = VT_I2;
        args[1].iVal = index;
        DISPPARAMS p{args, nullptr, 2, 0};
        c->Invoke(kGetCursor, GUID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr);
        ComPtr<IDispatch> cursor = ComPtr<IDispatch>::attach(raw);
        // Stays null if the cursor is attached to no graphic, which is what the tests expect after
        // the "None" command.
        ComPtr<IZarnGraphic> attached;
        cursor.query<IZarnViewCursor>()->get_Graphic(attached.out());
        return attached;
    }
    // Three graphics, the first hidden, cursor 0 attached to the third.
    void threeGraphicsFirstHidden(IDispatch* c) {
        // The two flat lines at 0.2 and -0.2 lie apart, and their names are what the cursor menu
        // is expected to list.
        b2_ = makeBuffer(100, 0, 1, [](int) { return 0.2; });
        b3_ = makeBuffer(100, 0, 1, [](int) { return -0.2; });
        b2_->put_Name(Bstr("second").get());
        b3_->put_Name(Bstr("third").get());
        graphics_->Add(b2_.get(), g2_.out());
        graphics_->Add(b3_.get(), g3_.out());
        // Hiding the first graphic makes positions in the menu differ from positions in the
        // collection: "second" is entry 1 but item 2.
        graphic_->put_Visible(0);
        call(c, kEnableCursor, {Variant::i4(0), Variant::i4(1), Variant::dispatch(g3_.get())});
        shot();
    }
    // Counts since the events began to be gathered, not since the last call, so expected numbers
    // add up over a whole test.
    int labelUpdates() {
        return int(std::count(events_.begin(), events_.end(), "HorizontalLabelUpdate"));
    }

    std::shared_ptr<CountingPrompts> prompts_;
    ComPtr<IZarnGraphics> graphics_;
    ComPtr<IZarnBuffer> buffer_;
    ComPtr<IZarnGraphic> graphic_;
    // Filled only by threeGraphicsFirstHidden() and null in the other tests. Holding the graphics
    // here lets a test compare pointers with what a cursor reports.
    ComPtr<IZarnBuffer> b2_, b3_;
    ComPtr<IZarnGraphic> g2_, g3_;
};

TEST_F(MouseTest, ZoomInStretchesNarrowDataThenHalvesUntilFiveSamplesRemain) {
    withData(100);
    // The screen now runs from 0 to 4 while the data ends at 1. The first zoom therefore goes to
    // the data's own span, 0 to 1, and does not halve to a width of 2.
    graphics_->put_Finish(4); // the data fills a quarter of the screen
    send(kMsgHorZoomIn);
    auto [s, f] = span();
    EXPECT_NEAR(s, 0, 1e-9);
    EXPECT_NEAR(f, 1, 1e-9);
    EXPECT_EQ(labelUpdates(), 1);
    for (int i = 0; i < 10; ++i)
        send(kMsgHorZoomIn);
    // 1 -> 1/32 in five steps; the five further attempts each beep and change nothing.
    std::tie(s, f) = span();
    // The 100 samples lie over a width of 1. At 1/16 about six are still in view and the zoom is
    // allowed; at 1/32 only about three are, and further zooms are refused.
    EXPECT_NEAR(f - s, 1.0 / 32, 1e-9);
    EXPECT_EQ(prompts_->beeps, 5);
    // One update for the stretch and one for each of the ten later attempts: the refused ones
    // raise the event too.
    EXPECT_EQ(labelUpdates(), 11);
}

// Zooming out must never show more than the data when all of it is in view, and otherwise doubles
// the span about its centre.
TEST_F(MouseTest, ZoomOutWithAllDataShownKeepsTheSpanAndPins) {
    withData();
    auto before = span();
    send(kMsgHorZoomOut);
    EXPECT_EQ(span(), before);
    send(kMsgHorZoomIn);
    send(kMsgHorZoomIn); // a quarter, about the centre
    auto [s, f] = span();
    EXPECT_NEAR(s, 0.375, 1e-9);
    EXPECT_NEAR(f, 0.625, 1e-9);
    send(kMsgHorZoomOut);
    // The width doubles from 0.25 to 0.5 about the centre at 0.5, which gives 0.25 to 0.75.
    // Neither end passes the data, so nothing is pinned here.
    std::tie(s, f) = span();
    EXPECT_NEAR(f - s, 0.5, 1e-9);
    EXPECT_NEAR(s, 0.25, 1e-9);
}

TEST_F(MouseTest, WheelTowardsTheUserZoomsInAwayZoomsOut) {
    withData();
    // The wheel's movement is a signed number in the high word, so -120, one notch, goes through
    // short before it is packed as a WORD.
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(-120))), MAKELPARAM(300, 150));
    auto [s, f] = span();
    EXPECT_NEAR(f - s, 0.5, 1e-9);
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(120))), MAKELPARAM(300, 150));
    std::tie(s, f) = span();
    EXPECT_NEAR(f - s, 1, 1e-9);
    EXPECT_EQ(labelUpdates(), 2);
}

TEST_F(MouseTest, ScrollingIsClampedToTheData) {
    withData();
    send(kMsgHorZoomIn);
    send(kMsgHorZoomIn); // 0.375 .. 0.625
    shot();
    // The cases run in sequence, each from the span the one before it left. The second and fourth
    // therefore start at an end of the data and must stay there. The last starts from 0 to 0.25
    // and moves by a tenth of 0.25, which is 0.025.
    struct Case {
        unsigned code;
        double start, finish;
    } cases[] = {
        {7, 0.75, 1.0},    // far right: the last page ends at the data's end
        {3, 0.75, 1.0},    // page right past the end: clamped
        {6, 0.0, 0.25},    // far left
        {2, 0.0, 0.25},    // page left past the start: never below 0
        {1, 0.025, 0.275}, // line right: one tenth of the screen
    };
    for (const Case& c : cases) {
        send(WM_HSCROLL, MAKEWPARAM(c.code, 0), 0);
        shot(); // the draw sets the scroll bar again
        auto [s, f] = span();
        EXPECT_NEAR(s, c.start, 1e-6) << c.code;
        EXPECT_NEAR(f, c.finish, 1e-6) << c.code;
    }
    // Two updates come from the zooms and one from each scroll, including the two that were
    // clamped and moved nothing.
    EXPECT_EQ(labelUpdates(), 2 + 5);
}

TEST_F(MouseTest, BandsOfTenAndElevenPixels) {
    IDispatch* c = withData(1000);
    // Plot width is 600 minus the margins the labels gave; read them from a one-pixel band.
    struct Case {
        int width;
        bool doubles; // a narrow band zooms in by two about its centre
    } cases[] = {{10, true}, {11, false}};
    for (const Case& k : cases) {
        // The span is put back to the full data for each width, so the second band does not start
        // from the result of the first.
        graphics_->put_Start(0);
        graphics_->put_Finish(1);
        shot();
        // A finished band puts the mode back to normal, as the check at the end of the loop shows,
        // so zoom mode has to be set again for each case.
        ASSERT_EQ(put(c, kMouseMode, Variant::i4(ModeZoom)), S_OK);
        send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 100));
        send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200 + k.width, 100));
        send(WM_LBUTTONUP, 0, MAKELPARAM(200 + k.width, 100));
        // With a plot some 500 pixels wide, the 11-pixel band covers about 0.022 of the span, well
        // below 0.05. Had it been treated as narrow, the width would be 0.5.
        auto [s, f] = span();
        if (k.doubles)
            EXPECT_NEAR(f - s, 0.5, 1e-9);
        else
            EXPECT_LT(f - s, 0.05);
        EXPECT_EQ(get(c, kMouseMode).iVal, ModeNormal);
    }
}

// In track mode a drag of one cursor carries the other along by the same distance, so their
// spacing is kept.
TEST_F(MouseTest, DraggingACursorInTrackModeMovesBoth) {
    IDispatch* c = withData(1000);
    call(c, kEnableCursor, {Variant::i4(0), Variant::i4(1), Variant()});
    call(c, kEnableCursor, {Variant::i4(1), Variant::i4(1), Variant()});
    call(c, kEnableTrackMode, {Variant::i4(1)});
    shot();
    // Reads a cursor's position through the control's GetCursor member each time, so values taken
    // before and after the drag are both current.
    auto position = [&](short i) {
        IDispatch* raw = nullptr;
        VARIANT args[2];
        args[0].vt = VT_BYREF | VT_DISPATCH;
        args[0].ppdispVal = &raw;
        args[1].vt = VT_I2;
        args[1].iVal = i;
        DISPPARAMS p{args, nullptr, 2, 0};
        c->Invoke(kGetCursor, GUID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr);
        ComPtr<IDispatch> d = ComPtr<IDispatch>::attach(raw);
        double v = 0;
        d.query<IZarnViewCursor>()->get_Position(&v);
        return v;
    };
    const double p0 = position(0), p1 = position(1);
    // Cursor 0 stands at a third of the window's width, so the press at x = 200 has to land on its
    // line.
    const int x0 = 600 / 3;
    send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, 100));
    send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x0 + 50, 100));
    send(WM_LBUTTONUP, 0, MAKELPARAM(x0 + 50, 100));
    const double d0 = position(0) - p0, d1 = position(1) - p1;
    // Fifty pixels of a plot some 500 wide are about 0.1 of the data, which leaves room for label
    // margins that depend on the fonts. The second check is tighter, because both cursors move
    // together.
    EXPECT_GT(d0, 0.05);
    EXPECT_NEAR(d1, d0, 0.01);
}

TEST_F(MouseTest, BarButtonsZoomAndLeavingResetsTheMode) {
    IDispatch* c = withData();
    CWnd* w = controlWindow();
    // The buttons are found by object name, so the names must match those the control gives them.
    // The assertion stops the test before a null button is clicked.
    auto* zoomIn = w->widget()->findChild<QAbstractButton*>("ZarnViewButton59955");
    auto* zoomOut = w->widget()->findChild<QAbstractButton*>("ZarnViewButton59956");
    ASSERT_TRUE(zoomIn && zoomOut);
    zoomIn->click();
    settle();
    auto [s, f] = span();
    EXPECT_NEAR(f - s, 0.5, 1e-9);
    zoomOut->click();
    settle();
    std::tie(s, f) = span();
    EXPECT_NEAR(f - s, 1, 1e-9);
    EXPECT_EQ(labelUpdates(), 2);

    ASSERT_EQ(put(c, kMouseMode, Variant::i4(ModeDragScreen)), S_OK);
    // The leave event is sent by hand, as no real pointer crosses the window in a test.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w->clientWidget(), &leave);
    EXPECT_EQ(get(c, kMouseMode).iVal, ModeNormal);
}

TEST_F(MouseTest, CursorMenuListsTheVisibleGraphicsAndAttachesTheChosenOne) {
    IDispatch* c = withData();
    threeGraphicsFirstHidden(c);
    // Right-click on the cursor line (at a third of the width): read the menu, then close it.
    QString checked;
    EXPECT_EQ(menuAt(200, 100, &checked), QStringList({"None", "second", "third", "", "Hide"}));
    EXPECT_EQ(checked, "third");
    // The first entry is the second graphic of the collection.
    send(WM_COMMAND, MAKEWPARAM(109, 0), 0);
    // Command 109 stands for the first graphic listed. Hidden graphics are not counted, so it
    // attaches the second graphic of the collection and not the first.
    EXPECT_EQ(cursorGraphic(c, 0).get(), g2_.get());
    send(WM_COMMAND, MAKEWPARAM(kCmdCursorHide, 0), 0);
    Variant enabled;
    call(c, kIsCursorEnabled, {Variant::i4(0)}, &enabled);
    EXPECT_EQ(enabled.lVal, 0);
}

TEST_F(MouseTest, GridCommandsAndACancelledColourDialog) {
    IDispatch* c = withData();
    send(WM_COMMAND, MAKEWPARAM(kCmdGridColor, 0), 0);
    EXPECT_EQ(prompts_->colours, 1);
    // The prompt was answered with "Cancel", so the grid colour must keep the value it had before.
    EXPECT_EQ(get(c, kGridColor).ulVal, 0x0000FFFFu);
    prompts_->colourAnswer = "#ff0000";
    send(WM_COMMAND, MAKEWPARAM(kCmdBackColor, 0), 0);
    // Colour values hold red in the lowest byte, so "#ff0000" is read back as 0x000000FF. The
    // image below holds red in the high byte and shows the same colour as 0xFF0000.
    EXPECT_EQ(get(c, kBackColor).ulVal, 0x000000FFu);
    QImage image = shot();
    EXPECT_EQ(image.pixel(300, 140 + 1) & 0xFFFFFF, 0xFF0000u);
    send(WM_COMMAND, MAKEWPARAM(kCmdGrid, 0), 0);
    EXPECT_EQ(get(c, kGridVisible).lVal, 0);
}

// The same control over a collection that records every change asked of it.
class RecordedMouseTest : public MouseTest {
protected:
    // The base class goes first, then the class's server entry is pointed at the library that
    // holds the recorder. This must happen before withData() makes a control, because a collection
    // created earlier would be the real one.
    void SetUp() override {
        MouseTest::SetUp();
        Dl_info info{};
        // Asks the loader which file contains the recording functions, so the path written to the
        // registry is that of the library already loaded in this process.
        ASSERT_NE(::dladdr(reinterpret_cast<void*>(&recordingGraphicsCalls), &info), 0);
        recordingGraphicsUse(stdZarnPath().c_str());
        ASSERT_EQ(zarn::reg::Registry::instance().setValue(
                      zarn::reg::Hive::ClassesRoot,
                      "CLSID\\{1E523EBE-5712-11D2-9578-966404F3F75A}\\InprocServer32",
                      zarn::reg::Value::string("", info.dli_fname)),
                  zarn::reg::Result::Success);
        // The list outlives a single test, so calls left over from an earlier one are dropped.
        recordingGraphicsCalls()->clear();
    }
    // A zoom band of `width` pixels from x = 200.
    void band(int width) {
        // Zoom mode lasts for one band only, so it is set before each.
        ASSERT_EQ(put(control_, kMouseMode, Variant::i4(ModeZoom)), S_OK);
        send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 100));
        send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200 + width, 100));
        send(WM_LBUTTONUP, 0, MAKELPARAM(200 + width, 100));
    }
    // The widths asked by each SetHorScalePos, rounded to the six digits recorded.
    static std::vector<double> scaleWidths(const std::vector<std::string>& calls) {
        std::vector<double> widths;
        for (const std::string& call : calls) {
            double a = 0, b = 0;
            // Calls of another kind do not give two numbers here and are skipped.
            // "SetHorScalePos(-0.25, 0.25)" gives the width 0.5, and rounding to four decimals
            // hides the error of subtracting two shortened numbers.
            if (std::sscanf(call.c_str(), "SetHorScalePos(%lf, %lf)", &a, &b) == 2)
                widths.push_back(std::round((b - a) * 1e4) / 1e4);
        }
        return widths;
    }
    std::vector<std::string> takeCalls() {
        std::vector<std::string> calls;
        // Swapping empties the shared list, so the next call returns only what was recorded after
        // this one.
        calls.swap(*recordingGraphicsCalls());
        return calls;
    }
    // Used by band() and by the case functions, so a test must set it from withData() before
    // running them.
    IDispatch* control_ = nullptr;
};

TEST_F(RecordedMouseTest, ZoomAndScrollAskTheCollectionForExactlyTheseChanges) {
    using Calls = std::vector<std::string>;
    // The calls and beeps caused by "before" are left out; only those of "action" are compared. An
    // empty call list together with a "check" does not mean that no calls are expected.
    struct Case {
        const char* what;
        std::function<void()> before, action;
        Calls calls;
        int beeps;
        // For spans that hang on the label margins (the fonts): checks the calls instead.
        std::function<void(const Calls&)> check = {};
    };
    auto zoomIn = [this] { send(kMsgHorZoomIn); };
    auto zoomOut = [this] { send(kMsgHorZoomOut); };
    auto quarter = [this] {
        send(kMsgHorZoomIn);
        send(kMsgHorZoomIn);
        // The draw brings the scroll bar in line with the quarter span before a case scrolls.
        shot();
    };
    // The arguments of SetHorScalePos count in widths of the current screen from its centre, so
    // the present view is -0.5 to 0.5. Thus (-0.25, 0.25) halves the span and (-1, 1) doubles it.
    // From 0.375 to 0.625, the call (1, 2) moves the view 1.5 screens of 0.25 to the right, to
    // 0.75 to 1.
    const Case cases[] = {
        {"narrow data is stretched to the screen",
         [this] { graphics_->put_Finish(4); },
         zoomIn,
         {"SetHorScalePos(-0.125, 0.125)", "HorizontalAlign(0, -0.5)"},
         0},
        {"all data shown: zoom in halves about the centre",
         {},
         zoomIn,
         {"SetHorScalePos(-0.25, 0.25)"},
         0},
        {"the smallest span beeps and changes nothing",
         [this] {
             // Five zooms take the span from 1 to 1/32, the smallest allowed, so the one that
             // follows is refused.
             for (int i = 0; i < 5; ++i)
                 send(kMsgHorZoomIn);
         },
         zoomIn,
         {},
         1},
        {"zoom out with all data shown only pins", {}, zoomOut, {}, 0},
        {"zoom out from a quarter", quarter, zoomOut, {"SetHorScalePos(-1, 1)"}, 0},
        {"zoom out at the right end pins the end",
         [this, quarter] {
             // The view is now 0.75 to 1. Doubling gives 0.625 to 1.125, past the end of the data;
             // the second call shifts that by a quarter of its width, 0.125, to 0.5 to 1.
             quarter();
             send(WM_HSCROLL, MAKEWPARAM(7, 0), 0);
             shot();
         },
         zoomOut,
         {"SetHorScalePos(-1, 1)", "SetHorScalePos(-0.75, 0.25)"},
         0},
        {"the wheel towards the user zooms in",
         {},
         [this] { send(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(-120))), MAKELPARAM(300, 150)); },
         {"SetHorScalePos(-0.25, 0.25)"},
         0},
        {"the wheel away from the user zooms out",
         quarter,
         [this] { send(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(120))), MAKELPARAM(300, 150)); },
         {"SetHorScalePos(-1, 1)"},
         0},
        {"scroll far right",
         quarter,
         [this] { send(WM_HSCROLL, MAKEWPARAM(7, 0), 0); },
         {"SetHorScalePos(1, 2)"},
         0},
        {"page right past the end is clamped",
         [this, quarter] {
             // At the right end there is nothing further to show, so the clamped page asks for the
             // present view again, (-0.5, 0.5).
             quarter();
             send(WM_HSCROLL, MAKEWPARAM(7, 0), 0);
             shot();
         },
         [this] { send(WM_HSCROLL, MAKEWPARAM(3, 0), 0); },
         {"SetHorScalePos(-0.5, 0.5)"},
         0},
        // The bar stands one unit right of the screen's start, so the clamped page is a tenth
        // left of it; the left pin brings the data's start back to the edge.
        {"page left past the start is clamped",
         [this, quarter] {
             quarter();
             send(WM_HSCROLL, MAKEWPARAM(6, 0), 0);
             shot();
         },
         [this] { send(WM_HSCROLL, MAKEWPARAM(2, 0), 0); },
         {"SetHorScalePos(-0.6, 0.4)", "HorizontalAlign(0, -0.5)"},
         0},
        {"a line right is a tenth of the screen",
         quarter,
         [this] { send(WM_HSCROLL, MAKEWPARAM(1, 0), 0); },
         {"SetHorScalePos(-0.4, 0.6)"},
         0},
        {"a band of 10 pixels halves the span about its centre",
         {},
         [this] { band(10); },
         {},
         0,
         [](const Calls& calls) { EXPECT_EQ(scaleWidths(calls), std::vector<double>{0.5}); }},
        {"a band of 11 pixels becomes the screen",
         {},
         [this] { band(11); },
         {},
         0,
         [](const Calls& calls) {
             // 11 pixels of a plot some 500 pixels wide (600 less the label margins)
             const std::vector<double> widths = scaleWidths(calls);
             // Exactly one scale change is expected, and the assertion also protects the reads of
             // the first element below.
             ASSERT_EQ(widths.size(), 1u);
             EXPECT_GT(widths[0], 11.0 / 600);
             EXPECT_LT(widths[0], 11.0 / 450);
         }},
        {"a cursor drag in track mode changes nothing in the collection",
         [this] {
             call(control_, kEnableCursor, {Variant::i4(0), Variant::i4(1), Variant()});
             call(control_, kEnableCursor, {Variant::i4(1), Variant::i4(1), Variant()});
             call(control_, kEnableTrackMode, {Variant::i4(1)});
             // The cursors are drawn before the drag, so the press has a line to land on.
             shot();
         },
         [this] {
             send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 100));
             send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(250, 100));
             send(WM_LBUTTONUP, 0, MAKELPARAM(250, 100));
         },
         {},
         0},
        {"leaving in drag mode resets the mode and changes nothing",
         [this] { ASSERT_EQ(put(control_, kMouseMode, Variant::i4(ModeDragScreen)), S_OK); },
         [this] {
             QEvent leave(QEvent::Leave);
             QApplication::sendEvent(controlWindow()->clientWidget(), &leave);
             EXPECT_EQ(get(control_, kMouseMode).iVal, ModeNormal);
         },
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a fresh fixture. The test framework has already run SetUp once and will
        // run TearDown once more at the end, so tearing down first keeps the two in pairs.
        TearDown();
        SetUp();
        control_ = withData();
        // Cases without preparation hold an empty function, which must not be called.
        if (c.before)
            c.before();
        takeCalls();
        // Taken after the preparation, so that beeps raised there do not count for the case.
        const int beeps = prompts_->beeps;
        c.action();
        const Calls calls = takeCalls();
        if (c.check)
            c.check(calls);
        else
            EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(prompts_->beeps - beeps, c.beeps);
    }
}

// The cursor menu only reads the collection: it lists the visible graphics in order, and an
// entry attaches the graphic it counts to, stopping there.
TEST_F(RecordedMouseTest, CursorMenuReadsTheGraphicsAndChangesNothing) {
    control_ = withData();
    threeGraphicsFirstHidden(control_);
    // Building the three graphics also leaves calls in the list; they are dropped so that the
    // first case starts empty.
    takeCalls();
    QString checked;
    EXPECT_EQ(menuAt(200, 100, &checked), QStringList({"None", "second", "third", "", "Hide"}));
    EXPECT_EQ(checked, "third");
    // The commands count visible graphics from 109 upwards. For 110 the control skips the hidden
    // item 1, passes item 2 and stops at item 3. For 111 it runs out of items, so the cursor keeps
    // the graphic that 109 attached; the order of the cases therefore matters.
    struct Case {
        UINT command;
        std::vector<std::string> reads;
        IZarnGraphic* attached;
    } cases[] = {
        {110, {"Count", "Item(1)", "Item(2)", "Item(3)"}, g3_.get()},
        {109, {"Count", "Item(1)", "Item(2)"}, g2_.get()},
        {111, {"Count", "Item(1)", "Item(2)", "Item(3)"}, g2_.get()}, // no third entry
        // Detached, the cursor is drawn at once along the first graphic.
        {kCmdCursorNone, {"Item(1)"}, nullptr},
    };
    for (const Case& k : cases) {
        // Reads are recorded only around the command itself. The message goes out without send(),
        // which would also let a later draw run and add its own reads to the list.
        recordingGraphicsRecordReads(true);
        controlWindow()->SendMessage(WM_COMMAND, MAKEWPARAM(k.command, 0), 0);
        recordingGraphicsRecordReads(false);
        EXPECT_EQ(takeCalls(), k.reads) << k.command;
        EXPECT_EQ(cursorGraphic(control_, 0).get(), k.attached) << k.command;
        settle();
        // Reads are no longer recorded at this point, so an empty list means that nothing asked
        // the collection for a change.
        EXPECT_EQ(takeCalls(), std::vector<std::string>{}) << k.command; // nor does the draw
    }
}

} // namespace
} // namespace zarnview::test
