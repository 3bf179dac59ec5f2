// The main window's view without a window: zoom and scroll keys on the view state, the
// status strip's texts, and the plot painted into an image compared with golden pictures.

#include "middle/qxtest/program/paint.h"
#include "middle/qxtest/tests/recording_host.h"
#include "platform/testsupport/test_environment.h"

#include <QImage>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace zarn::qxtest {
namespace {

// Builds a capture engine and view state by hand, gives channels synthetic samples, and checks
// what the paint, status-text, scroll and zoom functions make of them. Drawing tests go from sine
// or constant data through showValues into a channel slot, then through paint into an image that
// is compared with a stored picture or has its pixels counted by colour. The key and text tests
// skip the image and compare return values and fields. GoogleTest constructs a new fixture for
// each test, but steps inside one test share the engine and view, so their order matters.
class ViewFixture : public ::testing::Test {
protected:
    // Sets up a two-channel, 16-bit record of 4096 samples. The rate of 100 MS/s makes one sample
    // 10 ns, which the view-time check in ScrollKeys relies on.
    ViewFixture() : engine_(QxTestOptions{}, ApiEntries{}, DriverEntries{}, host_) {
        engine_.access().apiHandle = 0x6000B;
        engine_.systemInfo.BoardCount = 1;
        QXACQUISITIONCONFIG& a = engine_.acquisition;
        a.Mode = 2;
        a.SampleSize = 2;
        a.SampleResolution = 32768;
        a.SampleRate = 100000000;
        a.Depth = 4096;
        engine_.counter = 7;
        engine_.statusText = "Ready";
    }

    // Channel `i` shows `samples` (raw, SampleSize each).
    void show(size_t i, std::vector<uint8_t> samples, int64_t count) {
        // The slot keeps a bare pointer, so the bytes must first move into data_, which owns them.
        // Showing the same channel again replaces that buffer and repoints the slot. The index
        // must be below 4, the size of data_.
        data_[i] = std::move(samples);
        engine_.channelSlots[i].display = data_[i].data();
        engine_.channelSlots[i].displayOffset = 0;
        engine_.channelSlots[i].displayLength = count;
    }
    // Copies the values byte for byte, so sizeof(T) has to match the configured SampleSize. The
    // length passed on counts samples, not bytes: 4096 int16_t values make 8192 bytes but a count
    // of 4096.
    template <typename T> void showValues(size_t i, const std::vector<T>& values) {
        std::vector<uint8_t> raw(values.size() * sizeof(T));
        std::memcpy(raw.data(), values.data(), raw.size());
        show(i, std::move(raw), int64_t(values.size()));
    }

    QImage paint(int width = 512, int height = 216) {
        // The drawing objects come from gdi() and are created just when they are not ready, so
        // later paints reuse them.
        if (!gdi().ready())
            gdi().create();
        QImage image(width, height, QImage::Format_RGB32);
        // A new QImage has undefined contents, so the white fill is needed before pixels can be
        // compared or counted.
        image.fill(Qt::white);
        paintOnto(image);
        return image;
    }
    // Paints over whatever the image already holds, without filling it first. The persistence test
    // depends on this to see whether older traces survive a second paint.
    void paintOnto(QImage& image) {
        CDC dc;
        dc.AttachImage(&image);
        const RECT client{0, 0, image.width(), image.height()};
        QxTestPaintPlot(dc, client, engine_, view_, gdi(), false, nullptr);
    }

    // Declared before engine_ because members are constructed in declaration order and the
    // engine's constructor is handed this host. It is also destroyed after the engine.
    test::RecordingHost host_;
    QxTestEngine engine_;
    QxTestViewState view_;
    std::vector<uint8_t> data_[4];
};

// Fills n samples with base + amplitude * sin(2πk / period), cut to T. Base and amplitude together
// must fit T: 128 ± 100 gives 28 to 228 for uint8_t, and 1048576 ± 900000 stays positive for
// uint32_t.
template <typename T> std::vector<T> sine(size_t n, double period, double amplitude, double base) {
    std::vector<T> v(n);
    for (size_t k = 0; k < n; ++k)
        v[k] = static_cast<T>(base + amplitude * std::sin(2 * M_PI * double(k) / period));
    return v;
}

// Compares with tests/data/<name>.png; ZARN_UPDATE_GOLDEN=1 writes the picture instead.
void expectGolden(const QImage& actual, const std::string& name) {
    const auto path = zarn::test::sourceDir() / "middle/qxtest/tests/data" / (name + ".png");
    // Just the presence of the variable counts, so setting it to 0 also rewrites the picture. No
    // comparison is made in that case.
    if (std::getenv("ZARN_UPDATE_GOLDEN") != nullptr) {
        ASSERT_TRUE(actual.save(QString::fromStdString(path.string())));
        return;
    }
    // Converting to RGB32 gives both images an opaque alpha, so pixel() values can be compared
    // directly. A picture that cannot be loaded stays null and fails the next check.
    const QImage golden =
        QImage(QString::fromStdString(path.string())).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(golden.isNull()) << path;
    // Sizes must agree before the loop, which reads both images at the same coordinates. A failed
    // ASSERT leaves this helper but not the calling test, which goes on to its next step.
    ASSERT_EQ(actual.size(), golden.size());
    int differing = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            differing += actual.pixel(x, y) != golden.pixel(x, y);
    // There is no tolerance, so one differing pixel fails. The actual picture is saved before the
    // failure is reported so that the two can be compared by eye.
    if (differing != 0)
        actual.save(
            QString::fromStdString((zarn::test::testRoot() / (name + ".actual.png")).string()));
    EXPECT_EQ(differing, 0) << name << ": see " << name << ".actual.png in the test output";
}

// Counts exact matches in rows from top up to but not including bottom; a negative bottom means
// the full height. With the default height of 216, a bottom of 200 leaves out the last 16 rows.
int countColour(const QImage& image, QRgb colour, int top = 0, int bottom = -1) {
    int n = 0;
    for (int y = top; y < (bottom < 0 ? image.height() : bottom); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

// The alpha byte must be FF because pixel() reports RGB32 images as opaque; a plain 0 would match
// nothing.
constexpr QRgb kBlack = 0xFF000000;

TEST_F(ViewFixture, PlotsMatchTheirGoldenPictures) {
    // Two 16-bit bands with a trigger marker.
    engine_.acquisition.TriggerHoldoff = 100;
    // 4196 samples are the depth of 4096 plus the trigger holdoff of 100.
    showValues(0, sine<int16_t>(4196, 200, 16000, 0));
    showValues(1, sine<int16_t>(4196, 64, 8000, 0));
    expectGolden(paint(), "plot_two_bands_16bit");

    // Four 8-bit bands around their offset, drawn as crosses at magnification 8.
    engine_.acquisition = {};
    // The acquisition was just reset, so settings of the first picture such as the holdoff are
    // gone and each field this picture needs is set again.
    engine_.acquisition.Mode = 4;
    engine_.acquisition.SampleSize = 1;
    engine_.acquisition.SampleOffset = 128;
    engine_.acquisition.SampleResolution = 128;
    engine_.acquisition.SampleRate = 500;
    engine_.acquisition.Depth = 512;
    for (size_t i = 0; i < 4; ++i)
        showValues(i, sine<uint8_t>(512, 40.0 + 20 * double(i), 100, 128));
    view_.connectDots = false;
    engine_.magnification = 8;
    expectGolden(paint(), "plot_four_bands_8bit_crosses");

    // One band of 32-bit samples (read as unsigned) at 2.5 GS/s.
    engine_.acquisition.Mode = 1;
    engine_.acquisition.SampleSize = 4;
    engine_.acquisition.SampleOffset = 1 << 20;
    engine_.acquisition.SampleResolution = 1 << 20;
    engine_.acquisition.SampleRate = 2500000000;
    engine_.acquisition.Depth = 2048;
    showValues(0, sine<uint32_t>(2048, 300, 900000, 1 << 20));
    // Brings back the default view, undoing the connectDots change made for the crosses. The
    // magnification belongs to the engine and has to be reset separately.
    view_ = {};
    engine_.magnification = 1;
    expectGolden(paint(), "plot_one_band_32bit");

    // A ramp at decimation 4: one min/max column per pixel.
    engine_.acquisition.SampleSize = 2;
    engine_.acquisition.SampleOffset = 0;
    engine_.acquisition.SampleResolution = 32768;
    engine_.acquisition.SampleRate = 50000;
    std::vector<int16_t> ramp(2048);
    // Each ramp climbs from -25600 to 255 * 200 - 25600 = 25400 over 256 samples, which fits
    // int16_t. At decimation 4 a ramp spans 64 pixels, and the 2048 samples take 512 of the 768
    // columns.
    for (size_t k = 0; k < ramp.size(); ++k)
        ramp[k] = static_cast<int16_t>(int(k % 256) * 200 - 25600);
    showValues(0, ramp);
    engine_.decimation = 4;
    engine_.lastTransferMs = 1.5;
    engine_.lastRateMBs = 2.75;
    engine_.lastFormat = 3;
    expectGolden(paint(768), "plot_ramp_decimation4");
}

TEST_F(ViewFixture, EnvelopeOutputIsDrawnInItsOwnPenWithTicks) {
    // Seven samples per envelope on one 16-bit band: a point every 32 pixels with a tick.
    engine_.acquisition.Mode = 1;
    engine_.envelopeEnabled = true;
    engine_.envelopeCount = 7;
    showValues(0, sine<int16_t>(4096, 12, 20000, 0));
    QImage image = paint();
    expectGolden(image, "plot_envelope_ticks");
    EXPECT_EQ(countColour(image, kBlack, 0, 200), 0) << "no black trace while the envelope is on";

    // Decimated by 2 the envelope keeps its polyline, 3 x 2 pixels a sample, no min/max columns.
    engine_.decimation = 2;
    const QImage decimated = paint();
    expectGolden(decimated, "plot_envelope_decimation2");

    // Without ticks at decimation 1 it is an ordinary trace, one pixel a sample, in the same pen.
    engine_.decimation = 1;
    view_.envelopeTicks = false;
    image = paint();
    EXPECT_EQ(countColour(image, kBlack, 0, 200), 0);
    // More than 1500 pixels over 512 columns is about three per column, so a trace that is missing
    // or nearly flat would fail.
    EXPECT_GT(countColour(image, 0xFFEF6F6F, 0, 200), 1500);
}

TEST_F(ViewFixture, HistogramBandsShowTheirCountsAndLargestBins) {
    engine_.histogramMode = true;
    engine_.binsPerChannel = 256;
    // Bins of both channels lie one after the other: channel 0 has indexes 0 to 255 and channel 1
    // has 256 to 511.
    engine_.histogramBins.assign(512, 0);
    for (uint32_t b = 0; b < 256; ++b) {
        // The bin number becomes a double before the subtraction, since an unsigned b - 128 would
        // wrap for low bins. The peaks are 5000 at bin 128 and 1200 at bin 60.
        const double d0 = double(b) - 128, d1 = double(b) - 60;
        engine_.histogramBins[b] = uint32_t(5000 * std::exp(-d0 * d0 / 400));
        engine_.histogramBins[256 + b] = uint32_t(1200 * std::exp(-d1 * d1 / 100));
    }
    engine_.magnification = 2;
    expectGolden(paint(), "plot_histogram");
    // A division covers 128 units at magnification 1, so magnification 2 leaves 128 / 2 = 64 bins.
    EXPECT_EQ(QxTestStatusRightText(engine_, view_), "HORZ: 64 Bins/Div");
}

TEST_F(ViewFixture, PersistenceAccumulatesUntilAZoomKeyErasesOnce) {
    showValues(0, std::vector<int16_t>(4096, 6000));
    showValues(1, std::vector<int16_t>(4096, 6000));
    // From 1 on, a paint keeps what is in the image. The zoom key raises the value to 2, and the
    // next paint erases and lowers it to 1 again, so painting changes the view state.
    view_.persistence = 1;
    QImage image = paint();
    const int firstTrace = countColour(image, kBlack, 0, 200);
    ASSERT_GT(firstTrace, 300);
    // Moves just channel 0 to a new level, so the next paint adds a line while the old one must
    // remain.
    showValues(0, std::vector<int16_t>(4096, -6000));
    paintOnto(image);
    EXPECT_GT(countColour(image, kBlack, 0, 200), firstTrace + 300) << "both traces kept";

    ASSERT_TRUE(QxTestZoomKey(view_, engine_, '*', 512));
    EXPECT_EQ(view_.persistence, 2);
    paintOnto(image);
    EXPECT_EQ(view_.persistence, 1) << "one erase, then persistence again";
    const int afterErase = countColour(image, kBlack, 0, 200);
    paintOnto(image);
    EXPECT_EQ(countColour(image, kBlack, 0, 200), afterErase) << "same traces drawn over";
    // If the old traces had survived the erase, the count would have stayed above this limit, as
    // it did before the key.
    EXPECT_LT(afterErase, firstTrace + 300);
}

TEST_F(ViewFixture, TracesStayInTheirBandAtHighZoomAndNeedAResolution) {
    // A full-scale trace at zoom 4096 clips to the window instead of folding back.
    showValues(0, std::vector<int16_t>(4096, 30000));
    showValues(1, std::vector<int16_t>(4096, 0));
    // The sample reaches 30000 / 32768 * 4096 = 3750 times full scale, far outside the window, so
    // any coordinate that wrapped could land in visible rows.
    view_.verticalZoom = 4096;
    QImage image = paint();
    EXPECT_EQ(countColour(image, kBlack, 0, 100), 0) << "nothing folded into the first band";

    // Without a resolution no trace is drawn, but the zero lines are.
    view_ = {};
    // The samples are still in their slots and the zoom is back to its default, so the missing
    // black trace comes from the resolution alone.
    engine_.acquisition.SampleResolution = 0;
    image = paint();
    EXPECT_EQ(countColour(image, kBlack, 0, 200), 0);
    EXPECT_GT(countColour(image, 0xFFFF0000, 0, 200), 200) << "red zero lines";
}

TEST_F(ViewFixture, StatusStripTexts) {
    struct Case {
        int64_t rate;
        const char* expected;
    };
    engine_.lastTransferMs = 0;
    // The cases cover the GS, MS and KS forms and a rate below 1000, for which the rate part is
    // left out. Spacing is part of the expected text.
    for (const Case& c : {Case{2500000000, "| SR=2.50 GS/s |  TxTime =  0.000 msecs"},
                          Case{500000000, "| SR=500 MS/s   |  TxTime =  0.000 msecs"},
                          Case{50000, "| SR=50 KS/s   |  TxTime =  0.000 msecs"},
                          Case{999, "TxTime =  0.000 msecs"}}) {
        engine_.acquisition.SampleRate = c.rate;
        EXPECT_EQ(QxTestStatusMiddleText(engine_, view_), c.expected);
    }
    // An external clock divides by its skip; the form still follows the sample rate.
    engine_.acquisition.SampleRate = 100000000;
    engine_.acquisition.ExternalClock = 1;
    // The skip works in thousandths: 2000 means every second sample, so 100 MS/s becomes 100 /
    // (2000 / 1000) = 50 MS/s.
    engine_.acquisition.ExtClockSampleSkip = 2000;
    engine_.repaintMode = kRepaintCommit;
    engine_.commitTimeMs = 12.25;
    EXPECT_EQ(QxTestStatusMiddleText(engine_, view_),
              "| SR=50 MS/s   |  CommitTime =  12.250 msecs");

    engine_.repaintMode = kRepaintStatus;
    engine_.acquisition.ExternalClock = 0;
    engine_.lastTransferMs = 2.5;
    engine_.lastRateMBs = 6.25;
    engine_.lastFormat = 1;
    engine_.acquisition.TriggerHoldoff = 100;
    // ViewStart is shown relative to the trigger: 40 - 100 = -60.
    view_.viewStart = 40;
    engine_.oneSegmentAtATime = true;
    engine_.acquisition.SegmentCount = 8;
    engine_.segmentCurrent = 3;
    engine_.segmentFirst = 2;
    engine_.segmentLast = 5;
    EXPECT_EQ(QxTestStatusMiddleText(engine_, view_),
              "| SR=100 MS/s   |  TxTime = 2.500 msecs (6.250 MB/s) - (1)    (ViewStart = -60)"
              "  |  Rec=3 of 8 [2 - 5]");
    EXPECT_EQ(QxTestStatusRightText(engine_, view_), "HORZ: 128 Samples/Div");
    engine_.decimation = 8;
    engine_.magnification = 1;
    // Decimation widens the division: 128 * 8 = 1024 samples.
    EXPECT_EQ(QxTestStatusRightText(engine_, view_), "HORZ: 1024 Samples/Div");
}

TEST_F(ViewFixture, ResetsAndTransferTypes) {
    // During a capture a reset is only recorded; the later kind wins.
    engine_.capturing = true;
    QxTestRequestReset(engine_, 1);
    QxTestRequestReset(engine_, 2);
    EXPECT_EQ(engine_.pendingReset, 2u);
    EXPECT_TRUE(engine_.stopDisplay);
    // Once the capture has ended a reset still pending makes a second one do nothing.
    engine_.capturing = false;
    engine_.stopDisplay = false;
    engine_.histogramMode = true;
    QxTestRequestReset(engine_, 1);
    // Nothing in this test carries out the pending reset, so the 2 recorded during the capture is
    // still there. The new request neither replaces it nor sends the host a message.
    EXPECT_EQ(engine_.pendingReset, 2u);
    EXPECT_TRUE(engine_.histogramMode) << "nothing switched off";
    EXPECT_FALSE(engine_.stopDisplay);
    EXPECT_TRUE(host_.messages.empty());

    struct Case {
        const char* what;
        bool continuous, events;
        uint16_t type;
        QxTestTypeChoice expected;
        uint16_t typeAfter;
    };
    const Case cases[] = {
        {"the type in use", false, true, kTransferSynchronous, QxTestTypeChoice::Unchanged,
         kTransferSynchronous},
        {"asynchronous without events", false, false, kTransferAsynchronous,
         QxTestTypeChoice::Unchanged, kTransferSynchronous},
        {"asynchronous with events", false, true, kTransferAsynchronous, QxTestTypeChoice::Chosen,
         kTransferAsynchronous},
        {"slave", false, false, kTransferSlave, QxTestTypeChoice::Chosen, kTransferSlave},
        {"continuous mode", true, true, kTransferSlave, QxTestTypeChoice::Refused,
         kTransferSynchronous},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from synchronous, since a chosen type would otherwise carry over
        // and change what the next case means by unchanged.
        engine_.transferType = kTransferSynchronous;
        engine_.continuous = c.continuous;
        // Events and status polling are opposites here: asynchronous transfer is turned down while
        // the API polls, whereas slave transfer is accepted even then.
        engine_.apiPollsStatus = !c.events;
        EXPECT_EQ(QxTestChooseTransferType(engine_, c.type), c.expected);
        EXPECT_EQ(engine_.transferType, c.typeAfter);
    }
}

TEST_F(ViewFixture, ZoomKeys) {
    struct Case {
        const char* what;
        char key;
        uint16_t magnification, decimation, zoom; // before
        bool changes;
        uint16_t magnificationAfter, decimationAfter, zoomAfter;
    };
    // Record of 4096 samples in a window 1024 wide.
    const Case cases[] = {
        {"+ at magnification 64", '+', 64, 1, 1, false, 64, 1, 1},
        {"+ halves the decimation first", '+', 1, 8, 1, true, 1, 4, 1},
        {"+ doubles the magnification", '+', 2, 1, 1, true, 4, 1, 1},
        {"- halves the magnification", '-', 4, 1, 1, true, 2, 1, 1},
        {"- doubles the decimation", '-', 1, 2, 1, true, 1, 4, 1},
        {"- stops once the record fits", '-', 1, 4, 1, false, 1, 4, 1},
        {"* at 4096", '*', 1, 1, 4096, false, 1, 1, 4096},
        {"* doubles", '*', 1, 1, 8, true, 1, 1, 16},
        {"/ at 1", '/', 1, 1, 1, false, 1, 1, 1},
        {"/ halves", '/', 1, 1, 8, true, 1, 1, 4},
        {"another character", 'x', 1, 1, 1, false, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QxTestViewState v;
        v.verticalZoom = c.zoom;
        engine_.magnification = c.magnification;
        engine_.decimation = c.decimation;
        EXPECT_EQ(QxTestZoomKey(v, engine_, c.key, 1024), c.changes);
        EXPECT_EQ(engine_.magnification, c.magnificationAfter);
        EXPECT_EQ(engine_.decimation, c.decimationAfter);
        EXPECT_EQ(v.verticalZoom, c.zoomAfter);
        // With persistence off, a zoom key must not turn it on; the erase request applies to a
        // view that already accumulates.
        EXPECT_EQ(v.persistence, 0);
    }
    QxTestViewState v;
    engine_.histogramMode = true;
    // The last case left both factors at 1, and 4096 samples are far wider than 16 pixels, so -
    // would have raised the decimation were it not for histogram mode.
    EXPECT_FALSE(QxTestZoomKey(v, engine_, '-', 16)) << "no decimation in the histogram view";
}

TEST_F(ViewFixture, ScrollKeys) {
    struct Case {
        const char* what;
        UINT command;
        int64_t samples;
        uint32_t decimation;
        uint32_t start;
        uint32_t expected;
    };
    engine_.acquisition.TriggerHoldoff = 300;
    // Steps grow with decimation: Left and Right move 1 sample times it, Alt 256 and Ctrl 4096, so
    // Alt+Left at decimation 2 goes from 1000 to 1000 - 512 = 488. Limits are exact: Right takes
    // 994 to 998 but refuses 995 to 999, and Alt+Right takes 487 to 743 but refuses 488 to 744,
    // which is 256 before the end.
    const Case cases[] = {
        {"End with 256 samples", kCmdEnd, 256, 1, 0, 0},
        {"End with 1000 samples", kCmdEnd, 1000, 1, 0, 744},
        {"Home", kCmdHome, 1000, 1, 500, 0},
        {"Ctrl+Home to the trigger", kCmdToTrigger, 1000, 1, 0, 300},
        {"Right within one step of the end", kCmdStepRight, 1000, 4, 995, 995},
        {"Right", kCmdStepRight, 1000, 4, 994, 998},
        {"Left below one step", kCmdStepLeft, 1000, 4, 3, 3},
        {"Left", kCmdStepLeft, 1000, 4, 4, 0},
        {"Alt+Left below the step goes to 0", kCmdPageLeft, 10000, 1, 100, 0},
        {"Alt+Left", kCmdPageLeft, 10000, 2, 1000, 488},
        {"Ctrl+Left", kCmdFarLeft, 100000, 1, 5000, 904},
        {"Alt+Right short of 256 before the end", kCmdPageRight, 1000, 1, 487, 743},
        {"Alt+Right stops", kCmdPageRight, 1000, 1, 488, 488},
        {"Ctrl+Right", kCmdFarRight, 100000, 2, 0, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine_.channelSlots[0].displayLength = c.samples;
        // The non-zero offset shows up in none of the expected positions; Home still gives 0.
        engine_.transferStartOffset = 5;
        QxTestViewState v;
        engine_.decimation = c.decimation;
        v.viewStart = c.start;
        // The return value must say whether the view moved, so a refused step reports false.
        EXPECT_EQ(QxTestScroll(v, engine_, c.command), c.start != c.expected);
        EXPECT_EQ(v.viewStart, c.expected);
    }
    // The view time follows the view start: 200 samples before the trigger at 100 MS/s.
    engine_.decimation = 1;
    QxTestViewState v;
    v.viewStart = 500;
    engine_.channelSlots[0].displayLength = 1000;
    ASSERT_TRUE(QxTestScroll(v, engine_, kCmdPageLeft));
    // Alt+Left moves 500 to 244, which is 56 samples before the trigger at 300; at 10 ns each that
    // is -560 ns.
    EXPECT_DOUBLE_EQ(v.timeLockNs, (244.0 - 300.0) * 10.0);
}

} // namespace
} // namespace zarn::qxtest
