// The marks on a display's traces read back from the painted plot: the crossing points of a
// trace's range, the record boundaries while all records show, and the time stamp of the
// shown record of a stamped input.

#include "scope/app/model/buffer_stage.h"
#include "scope/app/util/format_values.h"
#include "scope/app/views/display_menu_model.h"
#include "scope/app/views/tests/display_fixture.h"

#include <array>
#include <utility>

namespace {
using namespace vtviews::test;
using vtmenu::kCrossPointsCommand;
using vtmenu::kTimeStamp;
using vtmodel::test::ComPtr;

// The main frame's active display, as the real frame reports it; the active display keeps
// its range on its window.
class ActiveFrame : public VTMainFrameLink {
public:
    VTDisplay* active = nullptr;
    VTDisplay* ActiveDisplay() const override { return active; }
};

// The 13 pixels of a cross mark round (0, 0), and pixels round it that stay clear.
constexpr std::array<std::pair<int, int>, 13> kCross = {{{-1, -1},
                                                         {0, -1},
                                                         {1, -1},
                                                         {-1, 0},
                                                         {0, 0},
                                                         {1, 0},
                                                         {-1, 1},
                                                         {0, 1},
                                                         {1, 1},
                                                         {-2, -2},
                                                         {2, -2},
                                                         {-2, 2},
                                                         {2, 2}}};
constexpr std::array<std::pair<int, int>, 4> kClear = {{{2, 0}, {-2, 0}, {0, 2}, {0, -2}}};

bool crossAt(const QImage& image, int x, int y, COLORREF colour) {
    for (auto [dx, dy] : kCross)
        if (pixel(image, x + dx, y + dy) != colour)
            return false;
    return true;
}

int countColour(const QImage& image, QRect area, COLORREF colour) {
    int n = 0;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += pixel(image, x, y) == colour;
    return n;
}

// A square wave with five-sample edges: +800 for 45 samples, down to -800 over 5, -800 for
// 45, up again over 5; period 100 samples (100 us), middle crossings at 47.5 and 97.5.
int32_t square(LONG, LONGLONG i) {
    const int u = static_cast<int>(i % 100);
    if (u < 45)
        return 800;
    if (u < 50)
        return 800 - 320 * (u - 45);
    if (u < 95)
        return -800;
    return -800 + 320 * (u - 95);
}

class DisplayMarksTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        VTGetViewLinks().mainFrame = &frame_;
    }
    // The display at one pixel per microsecond, the window from 200 us to 700 us.
    VTDisplay& openMicroseconds() {
        VTDisplay& d = open();
        frame_.active = &d;
        d.SetZeroLines(0);
        d.SetTriggerLines(0);
        EXPECT_TRUE(d.SetTimeBase(50e-6f));
        d.ApplyTimeBase(false, false, 0);
        d.SetWindowStart(200e-6);
        EXPECT_DOUBLE_EQ(d.GetWindowStart(), 200e-6);
        return d;
    }
    void command(VTDisplay& d, VTTrace* t, UINT id) {
        d.SetHoverTrace(t);
        EXPECT_TRUE(d.OnCmdMsg(id, CN_COMMAND, nullptr)) << id;
        d.SetHoverTrace(nullptr);
    }
    // The range of the display on the trace's waveform object.
    ComPtr<IRange> rangeOf(VTTrace* t) {
        ComPtr<IRange> range;
        EXPECT_EQ(t->Channel()->GetBufferObject()->get_Range(t->View()->Cookie(), range.out()),
                  S_OK);
        return range;
    }
    COLORREF inverseBackground(VTDisplay& d) const {
        return (~d.GetBackgroundColor()) & 0x00FFFFFFu;
    }

    ActiveFrame frame_;
};

TEST_F(DisplayMarksTest, CrossPointsAreMarkedWhereTheRangeReportsThem) {
    addChannel(1, 1, 1000, 0, square);
    VTDisplay& d = openMicroseconds();
    VTTrace* t = d.Traces()[0].get();
    const COLORREF mark = inverseBackground(d);
    const QRect inner(20, 0, 460, d.GetPlotHeight() - 40); // clear of the trigger's glyphs
    QImage image = paint(d);
    EXPECT_EQ(countColour(image, inner, mark), 0) << "no marks while the item is unchecked";

    // The references between minimum and maximum, so the middle is the zero level.
    ASSERT_EQ(rangeOf(t)->put_CalculateReferencesMethod(crmMinMax), S_OK);
    command(d, t, kCrossPointsCommand);
    EXPECT_TRUE(d.HasTraceFlag(t, VTDisplay::kCrossPoints));
    image = paint(d);

    // Every middle crossing of the signal in the window, at its interpolated time.
    const int zero = t->UnitsToY(0);
    int crossings = 0;
    for (double u = 47.5; u < 1000; u += 50) {
        const int x = d.TimeToX(u * 1e-6);
        if (x < 20 || x > 480)
            continue;
        bool found = false;
        for (int dx = -1; dx <= 1 && !found; ++dx)
            for (int dy = -1; dy <= 1 && !found; ++dy)
                found = crossAt(image, x + dx, zero + dy, mark);
        EXPECT_TRUE(found) << "middle crossing at " << u << " us, x " << x;
        ++crossings;
    }
    EXPECT_EQ(crossings, 9);

    // Every point of the range's searches, and only those, carries the mark.
    ComPtr<IRange> range = rangeOf(t);
    ComPtr<IZarnPoint> start;
    ASSERT_EQ(range->FindPoint(0, ptStart, rtNone, nullptr, start.out()), S_OK);
    std::vector<QPoint> points;
    const std::pair<PointType, enumRefType> runs[] = {{ptPeak, rtNone},
                                                      {ptCross, rtMiddleReference},
                                                      {ptCross, rtHighReference},
                                                      {ptCross, rtLowReference}};
    for (auto [type, reference] : runs) {
        ComPtr<IZarnPoint> last = start;
        ComPtr<IZarnPoint> next;
        while (SUCCEEDED(range->FindPoint(1, type, reference, last.get(), next.out())) && next) {
            double position = 0, value = 0;
            next->get_Position(&position);
            next->get_Value(&value);
            points.emplace_back(d.TimeToX(position), t->UnitsToY(value));
            last = next;
            next = nullptr;
        }
    }
    EXPECT_GE(points.size(), 9u * 3) << "crossings of three references at least";
    size_t covered = 0;
    for (const QPoint& p : points) {
        if (!inner.adjusted(2, 2, -2, -2).contains(p))
            continue;
        EXPECT_TRUE(crossAt(image, p.x(), p.y(), mark)) << p.x() << "," << p.y();
        bool alone = true;
        for (const QPoint& q : points)
            alone = alone && (q == p || (q - p).manhattanLength() > 6);
        if (alone) {
            for (auto [dx, dy] : kClear)
                EXPECT_NE(pixel(image, p.x() + dx, p.y() + dy), mark) << p.x() << "," << p.y();
        }
        covered += 13;
    }
    // No mark pixel that does not belong to one of the points (the anchor at the range's
    // start gets none either).
    int marked = countColour(image, inner, mark);
    EXPECT_GT(marked, 0);
    EXPECT_LE(static_cast<size_t>(marked), covered);
    EXPECT_NE(pixel(image, 0, zero), mark);

    command(d, t, kCrossPointsCommand);
    image = paint(d);
    EXPECT_EQ(countColour(image, inner, mark), 0);
}

// Three records of 200 samples, all shown in sequence.
TEST_F(DisplayMarksTest, RecordBoundariesHangFromTheTopWithTheirNumbers) {
    VTChannel& c = addChannel(1, 3, 200, 0, [](LONG, LONGLONG) { return 0; });
    VTDisplay& d = open();
    d.SetZeroLines(0);
    VTTrace* t = d.Traces()[0].get();
    t->SetRecord(-1);
    d.UpdateTimeExtent();
    ASSERT_TRUE(d.SetTimeBase(50e-6f));
    d.ApplyTimeBase(false, false, 0);
    d.SetWindowStart(0);
    ASSERT_DOUBLE_EQ(d.GetWindowStart(), 0);
    const COLORREF colour = c.GetColor();
    const QImage image = paint(d);
    const int h = d.GetPlotHeight();
    for (int r = 1; r < 3; ++r) {
        const int x = static_cast<int>((c.AddressToTime(int64_t{r} * 200) - d.GetWindowStart()) *
                                       500 / d.GetWindowLength());
        for (int y = 0; y < 20; ++y)
            EXPECT_EQ(pixel(image, x, y), colour) << "record " << r << " y " << y;
        // The number under the tick, and nothing at the foot of the plot.
        EXPECT_GT(countColour(image, QRect(x - 8, 21, 17, 16), colour), 0) << r;
        EXPECT_EQ(countColour(image, QRect(x - 2, h - 40, 5, 30), colour), 0) << r;
    }
}

// The time stamps of three records of a stamped input: counts of 1 us each.
class TimeStampMarksTest : public DisplayMarksTest {
protected:
    VTChannel& addStamped(int number) {
        VTChannel& c = addChannel(number, 3, 1000, 50, square);
        c.Type = kChannelHardware; // an input of the card; a file channel again at the end
        stamped_.push_back(&c);
        auto* stage = static_cast<IDirectVelotraceBuffer*>(c.GetBuffer());
        stage->Header().TimeStampsOn = 1;
        stage->Header().TimeStamps = stamps_.data();
        EXPECT_EQ(c.GetBufferObject()->put_TimeStampInc(1e-6), S_OK);
        return c;
    }
    void TearDown() override {
        for (VTChannel* c : stamped_) {
            c->Type = kChannelFile;
            static_cast<IDirectVelotraceBuffer*>(c->GetBuffer())->Header().TimeStamps = nullptr;
        }
        DisplayMarksTest::TearDown();
    }
    // The text as the display's font draws it, in an image of its own.
    QImage textImage(const std::string& text) {
        QImage probe(10, 10, QImage::Format_RGB32);
        CDC measure;
        EXPECT_TRUE(measure.AttachImage(&probe));
        const CSize size = measure.GetTextExtent(text);
        QImage image(size.cx, size.cy, QImage::Format_RGB32);
        image.fill(Qt::black);
        CDC dc;
        EXPECT_TRUE(dc.AttachImage(&image));
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(255, 255, 255));
        dc.TextOut(0, 0, text);
        return image;
    }
    // Whether the plot shows the text's pixels in `colour` with its top left at (x, y).
    static bool textAt(const QImage& plot, const QImage& text, int x, int y, COLORREF colour) {
        int inked = 0;
        for (int j = 0; j < text.height(); ++j)
            for (int i = 0; i < text.width(); ++i) {
                const bool ink = pixel(text, i, j) == RGB(255, 255, 255);
                inked += ink;
                if (ink && pixel(plot, x + i, y + j) != colour)
                    return false;
            }
        return inked > 0;
    }

    std::array<int64_t, 3> stamps_{1000, 2500, 4750};
    std::vector<VTChannel*> stamped_;
};

TEST_F(TimeStampMarksTest, TheShownRecordsStampBesideItsFirstSample) {
    VTChannel& c = addStamped(1);
    doc_.timeStamps = true;
    VTDisplay& d = openMicroseconds();
    d.SetWindowStart(-150e-6); // the record starts at x 100, the trigger at 150
    VTTrace* t = d.Traces()[0].get();
    t->SetRecord(1);
    const COLORREF colour = c.GetColor();
    const int x0 = d.TimeToX(t->GetStartTime());
    ASSERT_EQ(x0, 100);
    const std::string text = FormatEngineering(2500e-6, VTGetViewSettings().CursorHPrecision, "s");
    const QImage glyphs = textImage(text);

    QImage image = paint(d);
    EXPECT_EQ(countColour(image, QRect(x0, 0, 1, 20), colour), 0) << "unchecked: no mark";
    command(d, t, kTimeStamp);
    image = paint(d);
    for (int y = 0; y < 20; ++y)
        EXPECT_EQ(pixel(image, x0, y), colour) << "tick y " << y;
    EXPECT_TRUE(textAt(image, glyphs, x0 + 3, 2, colour)) << text;

    // Another record shows its own stamp.
    t->SetRecord(2);
    image = paint(d);
    EXPECT_TRUE(textAt(image, textImage(FormatEngineering(4750e-6, 3, "s")), x0 + 3, 2, colour));

    // A record that starts before the window: the text at the left edge, no tick.
    d.SetWindowStart(0);
    image = paint(d);
    const QImage later = textImage(FormatEngineering(4750e-6, 3, "s"));
    EXPECT_TRUE(textAt(image, later, 3, 2, colour));

    // Not while all records show, nor when the card stamps nothing.
    d.SetWindowStart(-150e-6);
    doc_.timeStamps = false;
    image = paint(d);
    EXPECT_EQ(countColour(image, QRect(x0, 0, 1, 20), colour), 0);
    doc_.timeStamps = true;
    t->SetRecord(-1);
    image = paint(d);
    EXPECT_FALSE(textAt(image, later, x0 + 3, 2, colour));
}

TEST_F(TimeStampMarksTest, StampsOfSeveralTracesStack) {
    VTChannel& a = addStamped(1);
    VTChannel& b = addStamped(2);
    doc_.timeStamps = true;
    VTDisplay& d = openMicroseconds();
    d.SetWindowStart(-150e-6);
    VTTrace* ta = d.FindTrace(&a);
    VTTrace* tb = d.FindTrace(&b);
    ta->SetRecord(0);
    tb->SetRecord(2);
    command(d, ta, kTimeStamp);
    command(d, tb, kTimeStamp);
    const QImage first = textImage(FormatEngineering(1000e-6, 3, "s"));
    const QImage third = textImage(FormatEngineering(4750e-6, 3, "s"));
    const QImage image = paint(d);
    EXPECT_TRUE(textAt(image, first, 103, 2, a.GetColor()));
    EXPECT_TRUE(textAt(image, third, 103, 2 + first.height() + 1, b.GetColor()));
    // A trace removed takes its checked item with it.
    d.RemoveTrace(&a);
    EXPECT_FALSE(d.HasTraceFlag(ta, VTDisplay::kTimeStampMarks));
}

} // namespace
