// Displays in their own child frames inside a main frame: arrangement, titles, the bars and
// their commands, the close rules with a print job on another thread and the user's own
// preview; the FFT status bar's boxes; the left bar's header and label lines. A grab of two
// framed displays goes to $ZARN_VELOTRACE_SHOTS/child_frames.png when that is set.

#include "platform/ui/core/menu.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/docking/docking.h"
#include "scope/app/views/caption_emblem.h"
#include "scope/app/views/child_frames.h"
#include "scope/app/views/decimated_display.h"
#include "scope/app/views/tests/display_fixture.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <thread>

namespace {
using namespace vtviews::test;

constexpr UINT kFrameResource = 129;

// Runs during static initialisation, so the frame's string is in the resource table before a test
// calls LoadFrame with this id. The bool exists only to give the lambda a place to run.
const bool resources = [] {
    zarn::ui::ResourceTable::of(ZARN_THIS_MODULE())
        .addString(kFrameResource, "Velotrace\nSystem\nSystem\n\n");
    return true;
}();

// A sine of amplitude 700 that repeats every 25 samples: index 0 gives 0 and index 6 gives 699.
// The first argument is ignored, so the curve doesn't depend on it.
int32_t wave(LONG, LONGLONG i) {
    return static_cast<int32_t>(std::lround(700 * std::sin(2 * M_PI * i / 25.0)));
}

// A document whose trigger state lies in plain public fields: a test sets them up, the left bar
// changes them through the setters, and the test reads them back. With a single trigger, the index
// arguments can be ignored.
class CardDocument : public TestDocument {
public:
    std::string CardName() const override { return "card"; }
    // One trigger engine on the first channel; the card clamps levels to +-100 %.
    std::vector<TriggerMark> TriggerMarks() const override {
        // Tests that leave the trigger channel null get a left bar without marks.
        if (trigger == nullptr)
            return {};
        return {TriggerMark{0, trigger, level, condition}};
    }
    void SetTriggerLevel(size_t, double percent) override {
        level = std::clamp(percent, -100.0, 100.0);
    }
    void SetTriggerCondition(size_t, uint32_t c) override { condition = c; }
    void RefreshTriggerPage(size_t) override { ++pageRefreshes; }
    bool IsRestoringSetup() const override { return restoring; }
    bool restoring = false;
    int pageRefreshes = 0;
    VTChannel* trigger = nullptr;
    double level = 30;
    uint32_t condition = 1;
};

// Sets up real frames around cardDoc_. A test first adds its channels and copies them from doc_ to
// cardDoc_, then calls openMain, and only then openDisplay, which needs main_ as the parent of the
// new frame.
class ChildFrameTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        VTInstallFrameLinks();
        // The frames hold a plain CDocument, and this adapter finds its view side. Only cardDoc_
        // is known; another document gives null. The lambda captures the fixture, so TearDown has
        // to take it out again.
        VTSetViewDocumentAdapter([this](CDocument* d) -> VTViewDocument* {
            return d == &cardDoc_ ? &cardDoc_ : nullptr;
        });
    }
    void TearDown() override {
        // The windows go first, while the channels and the adapter that their views use are still
        // there. The handle is tested because main_ stays null in a test that fails before
        // openMain.
        if (main_ != nullptr && IsWindow(main_->m_hWnd))
            main_->DestroyWindow();
        display_ = nullptr;
        cardDoc_.channels.clear();
        VTSetViewDocumentAdapter({});
        DisplayTest::TearDown();
    }
    void openMain() {
        main_ = new SECMDIFrameWnd;
        ASSERT_TRUE(main_->LoadFrame(kFrameResource));
        main_->MoveWindow(0, 0, 900, 640);
        main_->ShowWindow(SW_SHOW);
        pump();
    }
    VTChildFrm* openDisplay(bool decimated = false) {
        auto* child = new VTChildFrm;
        CCreateContext context;
        context.m_pCurrentDoc = &cardDoc_;
        // The two branches return different pointer types, so the lambda must name CView* as its
        // result.
        context.m_newView = [decimated]() -> CView* {
            if (decimated)
                return new VTDecDisplay;
            return new VTDisplay;
        };
        // An ASSERT macro returns without a value and can't be used in a function that returns the
        // frame, hence EXPECT here.
        EXPECT_TRUE(child->LoadFrame(kFrameResource, WS_OVERLAPPEDWINDOW, main_, &context));
        child->InitialUpdateFrame(&cardDoc_, FALSE);
        child->ActivateFrame(SW_SHOW);
        pump();
        return child;
    }
    QMdiSubWindow* sub(VTChildFrm* f) { return qobject_cast<QMdiSubWindow*>(f->widget()); }

    CardDocument cardDoc_;
    SECMDIFrameWnd* main_ = nullptr;
};

TEST_F(ChildFrameTest, FirstMaximisedSecondTiledWithTitles) {
    cardDoc_.m_bAutoDelete = false;
    addChannel(1, 1, 1000, 100, wave);
    addChannel(2, 4, 1000, 100, wave);
    cardDoc_.channels = doc_.channels;
    cardDoc_.trigger = channels_[0].get();
    openMain();
    VTChildFrm* first = openDisplay();
    EXPECT_TRUE(sub(first)->isMaximized());
    EXPECT_EQ(first->GetWindowText(), "card:YT1");
    VTChildFrm* second = openDisplay();
    EXPECT_FALSE(sub(second)->isMaximized());
    // Opening the second display also takes the first out of its maximised state, so both are
    // looked at again.
    EXPECT_FALSE(sub(first)->isMaximized());
    EXPECT_EQ(second->GetWindowText(), "card:YT2");
    EXPECT_EQ(second->GetDisplayTitle(), "YT2");
    EXPECT_EQ(second->GetDisplay()->GetTitle(), "card:YT2");

    // The bars and their commands.
    EXPECT_TRUE(second->IsLeftBarShown());
    EXPECT_EQ(second->LeftBar()->widget()->width(), VTDisplayBarLeft::kWidth);
    EXPECT_TRUE(second->IsStatusBarShown());
    // One command toggles the bar: the first call hides it and the second brings it back.
    EXPECT_TRUE(second->OnCmdMsg(kShowLeftBarCommand, CN_COMMAND, nullptr));
    EXPECT_FALSE(second->IsLeftBarShown());
    EXPECT_TRUE(second->OnCmdMsg(kShowLeftBarCommand, CN_COMMAND, nullptr));
    EXPECT_TRUE(VTGetViewLinks().leftBar->IsShown(second->GetDisplay()));
    // The display's menu item reaches the frame's bar.
    EXPECT_TRUE(second->GetDisplay()->OnCmdMsg(32939, CN_COMMAND, nullptr));
    EXPECT_FALSE(second->IsStatusBarShown());
    EXPECT_TRUE(second->GetDisplay()->OnCmdMsg(32939, CN_COMMAND, nullptr));
    EXPECT_TRUE(second->IsStatusBarShown());

    // The cursors and the readout serve the picture below; no expectation checks them.
    second->GetDisplay()->PlaceCursor1(-10e-6);
    second->GetDisplay()->PlaceCursor2(20e-6);
    VTGetViewLinks().statusBar->DrawCursorInfo(second->GetDisplay());
    pump();
    if (const QByteArray dir = qgetenv("ZARN_VELOTRACE_SHOTS"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        pump();
        main_->widget()->grab().save(QString::fromLocal8Bit(dir) + "/child_frames.png");
    }
}

TEST_F(ChildFrameTest, FilesDroppedOnADisplayOnlyBringItForward) {
    addChannel(1, 1, 1000, 100, wave);
    cardDoc_.channels = doc_.channels;
    openMain();
    VTChildFrm* first = openDisplay();
    VTChildFrm* second = openDisplay();
    // The second frame is put in front on purpose; otherwise the check that the drop brings the
    // first one forward could pass without any effect of the drop.
    main_->MDIActivate(second);
    pump();
    ASSERT_EQ(main_->MDIGetActive(), second);
    QMimeData data;
    // The test doesn't write this file: only the effect of the drop on the frames counts, not what
    // the file holds.
    data.setUrls({QUrl::fromLocalFile((dir_ / "capture.sig").string().c_str())});
    QWidget* view = first->GetDisplay()->widget();
    const QPoint at = view->rect().center();
    // The drop needs the drag-enter before it: Qt offers the enter to the view and then to its
    // parents, and the one that accepts becomes the target of the drop.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    pump();
    EXPECT_TRUE(drop.isAccepted()) << "the display's frame takes the drop";
    EXPECT_EQ(main_->MDIGetActive(), first);
}

// The deep-memory overview's frame: its title ends in ":Deep", and it closes only while a
// setup restore rebuilds the views.
TEST_F(ChildFrameTest, TheDecimatedDisplaysFrame) {
    addChannel(1, 1, 1000, 100, wave);
    cardDoc_.channels = doc_.channels;
    openMain();
    // The ordinary display keeps the deep one from being the last display, whose close is refused
    // for another reason and with another message. It also takes number 1, which is why the deep
    // title says YT2.
    openDisplay();
    VTChildFrm* deep = openDisplay(true);
    ASSERT_NE(deep->GetDisplay(), nullptr);
    EXPECT_EQ(deep->GetWindowText(), "card:YT2:Deep");
    EXPECT_EQ(deep->GetDisplay()->GetTitle(), "card:YT2:Deep");
    HWND wnd = deep->m_hWnd;
    prompts_->log.clear();
    deep->SendMessage(WM_CLOSE);
    pump();
    EXPECT_TRUE(IsWindow(wnd));
    ASSERT_FALSE(prompts_->log.empty());
    EXPECT_EQ(prompts_->log.back(), "message: You can't close the decimated display!");
    cardDoc_.restoring = true;
    prompts_->log.clear();
    deep->SendMessage(WM_CLOSE);
    pump();
    EXPECT_TRUE(IsWindow(wnd)) << "the restore closes it through the view rebuild";
    EXPECT_TRUE(prompts_->log.empty()) << "but no warning while it runs";
    cardDoc_.restoring = false;
}

TEST_F(ChildFrameTest, LastDisplayStaysAndCloseWaitsForPrinting) {
    addChannel(1, 1, 1000, 100, wave);
    cardDoc_.channels = doc_.channels;
    openMain();
    VTChildFrm* first = openDisplay();
    VTChildFrm* second = openDisplay();
    // The handles are copied before the close because a frame object may be deleted along with its
    // window; afterwards only the handle can still be asked about.
    HWND firstWnd = first->m_hWnd, secondWnd = second->m_hWnd;

    // Another thread prints: the close waits and goes through once the job ends.
    std::atomic<bool> held{false}, release{false};
    // The same thread takes and releases the mutex. It sets `held` only once it has the lock, so
    // the close below is sure to find the mutex busy.
    std::thread printer([&] {
        cardDoc_.PrintMutex().lock();
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cardDoc_.PrintMutex().release();
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    second->SendMessage(WM_CLOSE);
    // Pumps for about 200 ms, so that a close which failed to wait would have time to destroy the
    // window before the check.
    for (int i = 0; i < 10; ++i) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(IsWindow(secondWnd));
    release = true;
    printer.join();
    QElapsedTimer t;
    t.start();
    // The waiting close can only go on while this thread pumps messages. The limit of 10 seconds
    // turns a close that never finishes into a failure instead of a hang.
    while (IsWindow(secondWnd) && t.elapsed() < 10000)
        pump();
    EXPECT_FALSE(IsWindow(secondWnd));

    // The last display refuses.
    prompts_->log.clear();
    // The second frame is gone by now, so this is the last display. The log was emptied just
    // before, so its last entry must come from this close.
    first->SendMessage(WM_CLOSE);
    pump();
    EXPECT_TRUE(IsWindow(firstWnd));
    ASSERT_FALSE(prompts_->log.empty());
    EXPECT_EQ(prompts_->log.back(), "message: You can't close last display!");
}

TEST_F(ChildFrameTest, CloseDuringOwnPreviewWaitsForIt) {
    addChannel(1, 1, 1000, 100, wave);
    cardDoc_.channels = doc_.channels;
    openMain();
    openDisplay();
    VTChildFrm* second = openDisplay();
    HWND secondWnd = second->m_hWnd;
    // The UI thread's own job holds the lock (a preview pumping messages).
    cardDoc_.PrintMutex().lock();
    // Unlike in the printer test, the thread that holds the lock also handles WM_CLOSE, so the
    // lock has no other thread to release it. The raised counter marks a running preview, just as
    // PreviewHidesTheLeftBarAndCountsItself finds it at 1 during a real one.
    ++cardDoc_.PreviewCounter();
    second->SendMessage(WM_CLOSE);
    for (int i = 0; i < 5; ++i) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_TRUE(IsWindow(secondWnd));
    // Both signs of the preview are taken back before pumping resumes, so the pending close meets
    // neither of them.
    --cardDoc_.PreviewCounter();
    cardDoc_.PrintMutex().release();
    QElapsedTimer t;
    t.start();
    while (IsWindow(secondWnd) && t.elapsed() < 10000)
        pump();
    EXPECT_FALSE(IsWindow(secondWnd));
}

TEST_F(ChildFrameTest, TriggerMarkDragsToTheClampAndFlipsOnDoubleClick) {
    VTChannel& c = addChannel(1, 1, 1000, 100, wave);
    cardDoc_.channels = doc_.channels;
    cardDoc_.trigger = &c;
    openMain();
    VTChildFrm* frame = openDisplay();
    VTDisplayBarLeft* bar = frame->LeftBar();
    VTTrace* trace = frame->GetDisplay()->FindTrace(&c);
    // 30 is the level that CardDocument starts with, so this is where the bar draws the mark at
    // first.
    const int y = VTDisplayBarLeft::MarkY(trace, 30);
    const int x = VTDisplayBarLeft::kWidth - 10;
    // The pointer is 3 pixels below the mark: it must still catch it, and the offset shows later
    // whether the mark jumps to the pointer.
    bar->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(x, y + 3));
    EXPECT_EQ(bar->HoveredTrigger(), 0);
    bar->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y + 3));
    EXPECT_TRUE(bar->IsDragging());
    // A small move changes the level by what the pointer moved.
    bar->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y + 3 - 10));
    EXPECT_GT(cardDoc_.level, 30);
    EXPECT_LT(cardDoc_.level, 100);
    // The pointer went from y + 3 to y - 7, and the mark must move by the same 10 pixels to y -
    // 10. A mark that snapped to the pointer would be at y - 7 and fail. One pixel is allowed for
    // rounding between pixels and percent.
    EXPECT_NEAR(VTDisplayBarLeft::MarkY(trace, cardDoc_.level), y - 10, 1);
    EXPECT_EQ(cardDoc_.pageRefreshes, 1) << "the trigger page follows the drag";
    // Far past the top of the range the card's clamp holds.
    bar->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 0));
    EXPECT_EQ(cardDoc_.level, 100);
    bar->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, 0));
    EXPECT_FALSE(bar->IsDragging());

    // The drag has moved the mark to 100 %, so its place is worked out anew and the pointer put
    // over it; the double click and the slope menu act on the hovered mark.
    const int top = VTDisplayBarLeft::MarkY(trace, cardDoc_.level);
    bar->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(x, top));
    ASSERT_EQ(bar->HoveredTrigger(), 0);
    // Later checks count from here, because the number of refreshes during the drag doesn't matter
    // to them.
    const int refreshes = cardDoc_.pageRefreshes;
    bar->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, top));
    EXPECT_EQ(cardDoc_.condition, 0u);
    EXPECT_EQ(cardDoc_.pageRefreshes, refreshes + 1);
    bar->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, top));
    EXPECT_EQ(cardDoc_.condition, 1u);

    // The slope menu of the hovered mark.
    CMenu menu;
    ASSERT_TRUE(bar->BuildSlopeMenu(menu));
    // Condition 1 is the positive slope and 0 the negative one; the second double click has just
    // set it back to 1.
    EXPECT_TRUE(menu.GetMenuState(VTDisplayBarLeft::kPositiveSlope, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_TRUE(bar->OnCmdMsg(VTDisplayBarLeft::kNegativeSlope, CN_COMMAND, nullptr));
    EXPECT_EQ(cardDoc_.condition, 0u);
    // Two double clicks and one menu command make three refreshes since the count was taken.
    EXPECT_EQ(cardDoc_.pageRefreshes, refreshes + 3);

    // The pointer leaving the bar ends a drag and forgets the mark.
    bar->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, top));
    ASSERT_TRUE(bar->IsDragging());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar->widget(), &leave);
    EXPECT_FALSE(bar->IsDragging());
    // -1 means that no mark is hovered.
    EXPECT_EQ(bar->HoveredTrigger(), -1);
}

TEST(CaptionEmblem, PlacedLeftOfTheButtonsWhereTheTitleLeavesRoom) {
    // With these sizes x is 2 + 400 - 60 - 67 = 275. A title of 249 just fits and one of 250 does
    // not, while a centred title may reach up to 275 itself. A caption 16 high gives y = (16 + 4 -
    // 16) / 2 = 2, and one of 15 is too low for the emblem.
    struct Case {
        const char* name;
        VTEmblemMetrics m;
        // Empty when the emblem must be left out.
        std::optional<QPoint> at;
    };
    // b = 4: x = 2 + client - 3 s - 67, y = (h + 4 - 16) / 2.
    const Case cases[] = {
        {"room", {408, 400, 22, 20, 80}, QPoint(2 + 400 - 60 - 67, 5)},
        {"title just fits", {408, 400, 22, 20, 275 - 26}, QPoint(275, 5)},
        {"title one pixel too long", {408, 400, 22, 20, 275 - 25}, std::nullopt},
        {"caption lower than the emblem", {408, 400, 15, 20, 10}, std::nullopt},
        {"caption as high as the emblem", {408, 400, 16, 20, 10}, QPoint(275, 2)},
        {"centred title ending at it", {408, 400, 22, 20, 80, 275}, QPoint(275, 5)},
        {"centred title reaching under it", {408, 400, 22, 20, 80, 276}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTEmblemPlace(c.m), c.at) << c.name;
    // The mask is black exactly where the picture is not black (its badge).
    const QImage picture = VTEmblemPicture(), mask = VTEmblemMask();
    ASSERT_EQ(picture.size(), QSize(kEmblemWidth, kEmblemHeight));
    ASSERT_EQ(mask.size(), picture.size());
    // The & 0xFFFFFF drops the alpha byte, so only the colour is compared.
    EXPECT_EQ(mask.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu) << "the rounded corner shows the caption";
    EXPECT_EQ(mask.pixel(kEmblemWidth / 2, kEmblemHeight / 2) & 0xFFFFFF, 0u);
    EXPECT_EQ(picture.pixel(0, 0) & 0xFFFFFF, 0u);
}

TEST_F(ChildFrameTest, CaptionShowsTheEmblemUnlessIconicOrCrowded) {
    addChannel(1, 1, 1000, 100, wave);
    cardDoc_.channels = doc_.channels;
    openMain();
    openDisplay();
    // A second display is needed because a single one opens maximised, and the emblem is looked
    // for in the caption of a frame that is not.
    VTChildFrm* second = openDisplay();
    QMdiSubWindow* frame = sub(second);
    ASSERT_FALSE(frame->isMaximized());
    const std::optional<QPoint> at = VTCaptionEmblemPlace(frame);
    ASSERT_TRUE(at.has_value()) << frame->width();
    // Over the caption: the picture where its mask is black, the style's caption elsewhere.
    const QImage shot = frame->grab().toImage();
    const QImage picture = VTEmblemPicture(), mask = VTEmblemMask();
    int same = 0, badge = 0;
    for (int y = 0; y < kEmblemHeight; ++y)
        for (int x = 0; x < kEmblemWidth; ++x) {
            if ((mask.pixel(x, y) & 0xFFFFFF) != 0)
                continue;
            ++badge;
            same += (shot.pixel(at->x() + x, at->y() + y) & 0xFFFFFF) ==
                    (picture.pixel(x, y) & 0xFFFFFF);
        }
    // Without this lower bound a mask with hardly any black would let the next check pass on few
    // pixels or none.
    EXPECT_GT(badge, 900);
    EXPECT_EQ(same, badge);
    if (const QByteArray dir = qgetenv("ZARN_VELOTRACE_SHOTS"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        shot.save(QString::fromLocal8Bit(dir) + "/caption_emblem.png");
    }
    // A title that reaches the buttons leaves it out, and so does an iconic frame.
    second->SetWindowText(std::string(200, 'W').c_str());
    EXPECT_FALSE(VTCaptionEmblemPlace(frame).has_value());
    // Puts the normal title back and shows that the emblem returns, so that its absence after
    // minimising can't be due to the long title.
    second->OnUpdateFrameTitle();
    ASSERT_TRUE(VTCaptionEmblemPlace(frame).has_value());
    frame->showMinimized();
    pump();
    EXPECT_FALSE(VTCaptionEmblemPlace(frame).has_value());
}

TEST_F(ChildFrameTest, PreviewHidesTheLeftBarAndCountsItself) {
    addChannel(1, 1, 1000, 100, wave);
    cardDoc_.channels = doc_.channels;
    openMain();
    VTChildFrm* frame = openDisplay();
    // These starting values all fail the checks below, so a timer that never fires can't go
    // unnoticed.
    int counted = -1;
    bool barShown = true;
    bool closed = false;
    // The command returns only after the preview has closed, so the look inside and the close must
    // come from a timer that fires in the preview's own event loop.
    QTimer::singleShot(200, [&] {
        counted = cardDoc_.PreviewCounter().load();
        barShown = frame->IsLeftBarShown();
        if (QWidget* preview = QApplication::activeModalWidget()) {
            preview->close();
            closed = true;
        }
    });
    EXPECT_TRUE(frame->GetDisplay()->OnCmdMsg(57609, CN_COMMAND, nullptr));
    EXPECT_TRUE(closed);
    EXPECT_EQ(counted, 1);
    EXPECT_FALSE(barShown);
    // Once the command is back, the count and the left bar must be as they were before it.
    EXPECT_EQ(cardDoc_.PreviewCounter().load(), 0);
    EXPECT_TRUE(frame->IsLeftBarShown());
}

TEST_F(ChildFrameTest, FftFrameTitleAndStatusBar) {
    addChannel(1, 1, 1000, 100, wave);
    cardDoc_.channels = doc_.channels;
    openMain();
    openDisplay();
    auto* fft = new VTAxChildFrm;
    CCreateContext context;
    context.m_pCurrentDoc = &cardDoc_;
    context.m_newView = [] { return new VTView; };
    ASSERT_TRUE(fft->LoadFrame(kFrameResource, WS_OVERLAPPEDWINDOW, main_, &context));
    fft->InitialUpdateFrame(&cardDoc_, TRUE);
    fft->OnUpdateFrameTitle();
    // The number is 2 because the display opened before it counts too: FFT and YT frames share one
    // numbering.
    EXPECT_EQ(fft->GetWindowText(), "card:FFT2");
    ASSERT_NE(fft->StatusBar(), nullptr);
    EXPECT_NE(fft->StatusBar()->m_hWnd, nullptr);
    HWND wnd = fft->m_hWnd;
    fft->SendMessage(WM_CLOSE);
    pump();
    EXPECT_FALSE(IsWindow(wnd));
}

// Fixed figures for the span boxes: 10000 appears as "10.0 kHz" and 5000 as "5.00 kHz", three
// digits each.
class FixedSpan : public VTSpanSource {
public:
    double HorizontalSpan() const override { return 10000; }
    double HorizontalCenter() const override { return 5000; }
};

TEST(AxStatusBar, BoxesAndDifference) {
    CAxStatusBar bar;
    FixedSpan span;
    bar.UpdateSpanAndCenter(&span);
    bar.SetCursorReadout(0, RGB(255, 0, 0), 1000, -20);
    // Span, centre and one cursor. A second cursor adds its own box and one for the difference,
    // which makes five.
    EXPECT_EQ(bar.BoxTexts().size(), 3u);
    bar.SetCursorReadout(1, RGB(0, 255, 0), 3000, -26);
    const std::vector<std::string> boxes = bar.BoxTexts();
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[0], " Span: 10.0 kHz ");
    EXPECT_EQ(boxes[1], " Center: 5.00 kHz ");
    // The difference is 3000 - 1000 = 2000, shown as "2.000 kHz". Only the part before the comma
    // is compared.
    EXPECT_EQ(boxes[4].substr(0, boxes[4].find(',')), "2.000 kHz");
    // The byte B5 and the UTF-8 pair C2 B5 must both come out as "<", and B1 as ">".
    EXPECT_EQ(VTStatusBarText("3 \xB5s \xB1 1"), "3 <s > 1");
    EXPECT_EQ(VTStatusBarText("3 \xC2\xB5s"), "3 <s");
    // Taking the second cursor away removes the difference box with it, hence three boxes again.
    bar.SetCursorReadout(1, CAxStatusBar::kNotShown, 0, 0);
    EXPECT_EQ(bar.BoxTexts().size(), 3u);
}

TEST(LeftBar, HeaderAndLabelLines) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(VTDisplayBarLeft::HeaderLines(0, false, true, false, 12, 1), Lines{"Ref Clk"});
    // With both clock flags set, the external clock wins and the reference clock gets no line.
    EXPECT_EQ(VTDisplayBarLeft::HeaderLines(0, true, true, false, 12, 1), Lines{"Ext Clk"});
    EXPECT_EQ(VTDisplayBarLeft::HeaderLines(0, false, false, false, 12, 1), Lines{});
    const Lines rate = VTDisplayBarLeft::HeaderLines(10, false, false, true, 12, 16);
    ASSERT_EQ(rate.size(), 2u);
    EXPECT_EQ(rate[1], "16 bits");
    // Both bit counts agree with 12 plus the base-2 logarithm of the last argument, rounded up: 16
    // adds 4 and gives 16 bits, while 5 adds 3 (from 2.32) and gives 15.
    EXPECT_EQ(VTDisplayBarLeft::HeaderLines(0, false, false, true, 12, 5), Lines{"15 bits"});
    // A single record leaves the two lower lines empty but still returns three. With ten, the
    // index counts from 0, so 2 reads "3 of", and the flag replaces the number with "All of".
    EXPECT_EQ(VTDisplayBarLeft::LabelLines("Ch 01", 1, false, 0), (Lines{"Ch 01", "", ""}));
    EXPECT_EQ(VTDisplayBarLeft::LabelLines("Ch 01", 10, false, 2), (Lines{"Ch 01", "3 of", "10"}));
    EXPECT_EQ(VTDisplayBarLeft::LabelLines("Ch 01", 10, true, 0), (Lines{"Ch 01", "All of", "10"}));
}

} // namespace
