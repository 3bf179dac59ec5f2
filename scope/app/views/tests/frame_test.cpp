// A display in a child frame of a main frame, as the program shows it: two sine channels in
// the bands of "Arrange Traces", cursor 1, the trigger mark, zoom through the window's own
// messages. The grab is written to $ZARN_VELOTRACE_SHOTS/display_frame.png when that is set.

#include "platform/ui/core/resources.h"
#include "scope/app/views/tests/display_fixture.h"

#include <QDir>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QWidget>
#include <cmath>

namespace {
using namespace vtviews::test;

constexpr UINT kFrameResource = 128;

const bool resources = [] {
    zarn::ui::ResourceTable::of(ZARN_THIS_MODULE())
        .addString(kFrameResource, "Velotrace\nSystem\nSystem\n\n");
    return true;
}();

int32_t sine(LONGLONG i, double phase) {
    return static_cast<int32_t>(std::lround(800 * std::sin(2 * M_PI * i / 10.0 + phase)));
}

class FrameTest : public DisplayTest {
protected:
    void TearDown() override {
        if (frame_ != nullptr && IsWindow(frame_->m_hWnd))
            frame_->DestroyWindow();
        display_ = nullptr; // went with its frame
        DisplayTest::TearDown();
    }
    VTDisplay& openInFrame(CMDIFrameWnd* frame = new CMDIFrameWnd, bool maximised = true) {
        frame_ = frame;
        EXPECT_TRUE(frame_->LoadFrame(kFrameResource));
        auto* child = new CMDIChildWnd;
        CCreateContext context;
        context.m_pCurrentDoc = &doc_;
        context.m_newView = [] { return new VTDisplay; };
        EXPECT_TRUE(child->LoadFrame(kFrameResource, WS_OVERLAPPEDWINDOW, frame_, &context));
        frame_->MoveWindow(0, 0, 820, 640);
        frame_->ShowWindow(SW_SHOW);
        child->ShowWindow(maximised ? SW_SHOWMAXIMIZED : SW_SHOW);
        pump();
        child->InitialUpdateFrame(&doc_, TRUE);
        display_ = dynamic_cast<VTDisplay*>(child->GetActiveView());
        EXPECT_NE(display_, nullptr);
        pump();
        return *display_;
    }
    QImage grab(VTDisplay& d) {
        d.Invalidate(FALSE);
        d.UpdateWindow();
        pump();
        QImage image = d.clientWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (const QByteArray dir = qgetenv("ZARN_VELOTRACE_SHOTS"); !dir.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(dir));
            // One picture per case: display_frame_<case>.png.
            const QString name = QString::fromLatin1(
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
            frame_->widget()->grab().save(QString::fromLocal8Bit(dir) + "/display_frame_" + name +
                                          ".png");
        }
        return image;
    }
    CMDIFrameWnd* frame_ = nullptr;
};

TEST_F(FrameTest, TwoChannelsInTheirBands) {
    addChannel(1, 1, 2000, 1000, [](LONG, LONGLONG i) { return sine(i, 0); });
    addChannel(2, 1, 2000, 1000, [](LONG, LONGLONG i) { return sine(i, 1.5); });
    VTDisplay& d = openInFrame();
    ASSERT_GT(d.GetPlotWidth(), 300);
    ASSERT_GT(d.GetPlotHeight(), 200);
    d.SendMessage(WM_COMMAND, vtcmd::kCursor1, 0);
    const QImage image = grab(d);
    const int w = d.GetPlotWidth(), h = d.GetPlotHeight();

    // Background and the grid lattice.
    EXPECT_EQ(pixel(image, w / 20 + 3, h / 16 + 3), RGB(0, 0, 70));
    const int gx = static_cast<int>(3 * (w / 10.0)), gy = static_cast<int>(1 * (h / 8.0));
    EXPECT_EQ(pixel(image, gx, gy), RGB(160, 160, 160));
    // Each trace in its colour and its band: channel 1 at the top, channel 2 below.
    for (int k = 0; k < 2; ++k) {
        VTTrace* t = d.Traces()[static_cast<size_t>(k)].get();
        const COLORREF colour = t->Channel()->GetColor();
        int inBand = 0, outside = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (std::abs(x - d.GetCursor(0)->GetX()) > 4 && pixel(image, x, y) == colour)
                    (y >= k * h / 2 && y < (k + 1) * h / 2 ? inBand : outside) += 1;
        EXPECT_GT(inBand, w) << "trace " << k + 1;
        EXPECT_LT(outside, inBand / 20) << "trace " << k + 1;
        EXPECT_FLOAT_EQ(static_cast<float>(t->GetVerticalScale()), 1.0f) << "1 V/div";
    }
    // The trigger mark at the centre, and cursor 1 a quarter into the window.
    EXPECT_EQ(pixel(image, d.TimeToX(0), 1), RGB(255, 255, 185));
    EXPECT_EQ(d.GetCursor(0)->GetX(), w / 4);
}

TEST_F(FrameTest, ZoomThroughTheWindowMessages) {
    addChannel(1, 1, 2000, 1000, [](LONG, LONGLONG i) { return sine(i, 0); });
    VTDisplay& d = openInFrame();
    const int div = d.GetPlotWidth() / 10;
    d.SendMessage(WM_COMMAND, vtcmd::kZoomIn, 0);
    d.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(div, 20));
    d.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(3 * div, 30));
    d.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(3 * div, 30));
    EXPECT_EQ(d.GetMouseState(), kMouseIdle);
    EXPECT_FLOAT_EQ(d.TimeBase().GetValue(), 1e-6f);
    // Repeated one-pixel rectangles: armed while the steps are accepted, one beep, disarmed.
    d.SetTimeBase(5e-6f);
    d.ApplyTimeBase(false, false, 0);
    d.SendMessage(WM_COMMAND, vtcmd::kZoomIn, 0);
    int rectangles = 0;
    while (d.GetMouseState() != kMouseIdle && rectangles < 10) {
        d.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 20));
        d.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(101, 20));
        ++rectangles;
    }
    EXPECT_EQ(rectangles, 3);
    EXPECT_EQ(prompts_->beeps(), 1);
    grab(d);
}

// A main frame with a full-screen mode of its own, told to the views through the link.
class FullScreenFrame : public CMDIFrameWnd, public VTMainFrameLink {
public:
    FullScreenFrame() {
        onCommand(32937, &FullScreenFrame::Toggle);
        addUpdate(32937, 32937, [this](CCmdUI* ui) { ui->SetCheck(full); });
    }
    void Toggle() {
        full = !full;
        ++toggles;
    }
    bool IsFullScreen() const override { return full; }
    bool full = false;
    int toggles = 0;
};

// "Full Screen" reaches the main frame once through the display; entering it maximises the
// display's child frame, and the check mark stays the main frame's.
TEST_F(FrameTest, FullScreenFromTheDisplayMaximisesItsFrame) {
    addChannel(1, 1, 2000, 1000, [](LONG, LONGLONG i) { return sine(i, 0); });
    auto* main = new FullScreenFrame;
    VTGetViewLinks().mainFrame = main;
    VTDisplay& d = openInFrame(main, false);
    QMdiSubWindow* sub = nullptr;
    for (QWidget* w = d.widget(); w != nullptr && sub == nullptr; w = w->parentWidget())
        sub = qobject_cast<QMdiSubWindow*>(w);
    ASSERT_NE(sub, nullptr);
    ASSERT_FALSE(sub->isMaximized());
    EXPECT_TRUE(main->OnCmdMsg(32937, CN_COMMAND, nullptr)); // as the menu routes it
    pump();
    EXPECT_EQ(main->toggles, 1);
    EXPECT_TRUE(main->full);
    EXPECT_TRUE(sub->isMaximized());
    CCmdUI ui;
    ui.m_nID = 32937;
    EXPECT_TRUE(main->OnCmdMsg(32937, CN_UPDATE_COMMAND_UI, &ui));
    EXPECT_EQ(ui.checked, 1);
    d.SendMessage(WM_COMMAND, 32937, 0);
    EXPECT_EQ(main->toggles, 2);
    EXPECT_FALSE(main->full);
    VTResetViewLinks();
}

} // namespace
