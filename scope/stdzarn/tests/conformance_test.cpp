// What the scope application, its displays and the display control call of the server, called
// as they call it: C++ through the vtables, addresses as pointer-sized values, the graphics
// collection drawn through its view into an image of the window layer.
#include "platform/com/ole/ole.h"
#include "platform/ui/gdi/dc.h"
#include "scope/stdzarn/control_interfaces.h"
#include "scope/stdzarn/tests/conformance_fixture.h"

#include <QImage>
#include <cmath>
#include <limits>

namespace stdzarn::conformance {
namespace {

// Exercises the server as its callers do, from filling sample memory to saving, measuring and
// drawing. The buffer cases write through raw addresses and read the same data back through
// properties, files and pixels. The range cases measure a square wave whose levels and edges are
// known in advance, so expected values follow from sample numbers. The graphics cases add a
// fixture that owns one graphics collection; its single long case builds on state from step to
// step, so moving or removing a step changes the numbers expected after it.
constexpr double kLargest = std::numeric_limits<double>::max();
// The largest LONG, given to Load as a limit no file here reaches, so that everything is read.
constexpr LONG kWhole = 0x7FFFFFFF;

// A square wave of `period` samples between -800 and +800 codes (-0.8 V and 0.8 V).
int32_t square(LONGLONG i, LONGLONG period = 100) {
    // With the default period, samples 0 to 49 are high and 50 to 99 low. The wave thus falls at
    // 50, 150, 250 and rises at 100, 200; the searches below rely on these places.
    return i % period < period / 2 ? 800 : -800;
}

// index is the 1-based position in the parameter list. A value that is neither a double nor a
// 32-bit integer becomes NAN, which no EXPECT_NEAR accepts.
double valueOf(IZarnParameters* params, LONG index) {
    ComPtr<IZarnParameter> p;
    EXPECT_EQ(params->get_Item(Variant::i4(index), p.out()), S_OK);
    Variant v;
    EXPECT_EQ(p->get_Value(pvStandard, Variant::i4(1), v.out()), S_OK) << index;
    return v.vt == VT_R8 ? v.dblVal : v.vt == VT_I4 ? v.lVal : NAN;
}

TEST_F(ConformanceTest, BufferKeepsWhatAStageWritesAndSizesOnlyOnAByteChange) {
    ComPtr<IZarnBuffer> b = stageBuffer(
        2, 1000, [](LONG r, LONGLONG i) { return static_cast<int32_t>(r * 10 + i % 7); });
    LONG_PTR base = 0, data = 0;
    ASSERT_EQ(b->get_BaseData(&base), S_OK);
    // Another record count of the same bytes keeps the block; the current record is the
    // second record's first sample.
    ASSERT_EQ(b->put_CurrentRecord(1), S_OK);
    ASSERT_EQ(b->get_Data(&data), S_OK);
    EXPECT_EQ(data, base + 1000 * 4);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(data), 10);
    // The size is the one already set, so the address must not move; a caller may still be holding
    // it.
    EXPECT_EQ(b->put_Size(1000), S_OK);
    LONG_PTR again = 0;
    b->get_BaseData(&again);
    EXPECT_EQ(again, base) << "the same byte size keeps the memory";
    // Record numbers start at 0 here, so with two records 1 is the last valid one.
    EXPECT_EQ(b->put_CurrentRecord(2), E_FAIL);

    double step = 0;
    b->get_Step(&step);
    // 1000 samples over 1e-3 s give 1e-6 s each.
    EXPECT_DOUBLE_EQ(step, 1e-6);
    LONG polarity = 1, resolution = 0;
    b->get_Polarity(&polarity);
    b->get_Resolution(&resolution);
    // stageBuffer put -1000: the sign comes back as the polarity and the magnitude as the
    // resolution. polarity starts at 1, so the 0 was really written.
    EXPECT_EQ(polarity, 0) << "a negative resolution marks inverted codes";
    EXPECT_EQ(resolution, 1000);

    // The signal facts a stage copies in for the file writer.
    EXPECT_EQ(b->put_SampleBits(14), S_OK);
    EXPECT_EQ(b->put_SampleOffset(-4), S_OK);
    EXPECT_EQ(b->put_SkipCount(1), S_OK);
    EXPECT_EQ(b->put_ImpedCoupling(0x20001), S_OK);
    EXPECT_EQ(b->put_DateTime(0x5A210000), S_OK);
    EXPECT_EQ(b->put_TrigConfig(0x81000000), S_OK);
    EXPECT_EQ(b->put_SampleRate(100000000), S_OK);
    EXPECT_EQ(b->put_ExtClock(0), S_OK);
    EXPECT_EQ(b->put_Scale(1.0), S_OK);
    EXPECT_EQ(b->put_Color(0x00FF00), S_OK);
    EXPECT_EQ(b->put_Name(Bstr("Ch 01").get()), S_OK);
    EXPECT_EQ(b->put_Comment(Bstr("Saved from Velotrace for Windows").get()), S_OK);
    Bstr comment;
    EXPECT_EQ(b->get_Comment(comment.out()), S_OK);
    EXPECT_EQ(comment.utf8(), "Saved from Velotrace for Windows");
    short multi = 0;
    b->get_MultiSampleCount(&multi);
    EXPECT_EQ(multi, 1);

    // Engineering units in and out.
    EXPECT_EQ(b->InUnits(Bstr("A").get(), 2.5), S_OK);
    Bstr units;
    double factor = 0;
    EXPECT_EQ(b->OutUnits(units.out(), &factor), S_OK);
    EXPECT_EQ(units.utf8(), "A");
    EXPECT_EQ(factor, 2.5);

    // Time stamps: 8 bytes per record once present.
    EXPECT_EQ(b->put_TMB(1), S_OK);
    // Two events, so index 1 written below is the last stamp of the block.
    EXPECT_EQ(b->put_TMBEventCount(2), S_OK);
    EXPECT_EQ(b->put_TimeStampInc(7.518796992481204e-9), S_OK);
    EXPECT_EQ(b->put_TmbCounterBits(44), S_OK);
    LONG_PTR stamps = 0;
    ASSERT_EQ(b->get_TMBData(&stamps), S_OK);
    // 0x100000002 is 1 * 2^32 + 2, which splits into a high half of 1 and a low half of 2.
    // Different halves would reveal a swap.
    reinterpret_cast<int64_t*>(stamps)[1] = 0x100000002LL;
    LONG low = 0, high = 0;
    EXPECT_EQ(b->get_TimeStamp(1, &low, &high), S_OK);
    EXPECT_EQ(low, 2);
    EXPECT_EQ(high, 1);
    double increment = 0;
    b->get_TimeStampInc(&increment);
    EXPECT_EQ(increment, 7.518796992481204e-9);

    // Drawn into a window layer's device context, in its colour.
    zarn::ole::ensureGuiApplication();
    QImage image(100, 50, QImage::Format_RGB32);
    image.fill(Qt::white);
    CDC dc;
    dc.AttachImage(&image);
    EXPECT_EQ(b->Draw(reinterpret_cast<LONG_PTR>(dc.GetSafeHdc()), 0, 0, 100, 50), S_OK);
    // The context lets go of the image before its pixels are read.
    dc.DeleteDC();
    int green = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            green += (image.pixel(x, y) & 0xFFFFFF) == 0x00FF00;
    EXPECT_GT(green, 50);

    // A buffer without memory hands out no address.
    ComPtr<IZarnBuffer> empty = buffer();
    // Starts at 1 to show that the failing call itself clears the address.
    LONG_PTR none = 1;
    EXPECT_EQ(empty->get_BaseData(&none), E_FAIL);
    EXPECT_EQ(none, 0);
}

TEST_F(ConformanceTest, SavedFilesLoadWholeOrInPartAndTheirHeaderFillsThePreview) {
    ComPtr<IZarnBuffer> b =
        stageBuffer(3, 500, [](LONG r, LONGLONG i) { return static_cast<int32_t>(r * 100 + i); });
    // 500 samples over 5e-4 s keep the step at 1 microsecond and put time 0 at sample 100, so that
    // there are samples on both sides of the trigger for the partial load below.
    b->put_Start(-1e-4);
    b->put_Finish(4e-4);
    b->put_SampleBits(16);
    b->put_Comment(Bstr("three records").get());
    const std::string path = (zarn::test::testRoot() / "preview.sig").string();
    ASSERT_EQ(b->SaveAs(Bstr(path).get()), S_OK);
    // Asked for the parameter file without any measurement checked: 1, signal file written.
    b->put_SaveWFPFile(1);
    const std::string second = (zarn::test::testRoot() / "second").string();
    // S_FALSE still counts as success: the signal file is written, with ".sig" appended because
    // the name had no extension.
    EXPECT_EQ(b->SaveAs(Bstr(second).get()), S_FALSE);
    EXPECT_TRUE(fs::exists(second + ".sig"));

    // The preview reads only the header into the caller's record, by its address.
    BufferDescription d{};
    ASSERT_EQ(b->GetBufferDescFromHeader(Bstr(path).get(), reinterpret_cast<LONG_PTR>(&d)), S_OK);
    EXPECT_EQ(zarn::com::toUtf8(d.comment), "three records") << "the second text is the comment";
    EXPECT_EQ(d.records, 3);
    EXPECT_DOUBLE_EQ(d.start, -1e-4);
    EXPECT_DOUBLE_EQ(d.finish, 4e-4);
    EXPECT_EQ(d.size, 500);
    EXPECT_EQ(d.sampleBits, 16);
    // The caller owns the two strings in the description and must free them.
    SysFreeString(d.name);
    SysFreeString(d.comment);

    ComPtr<IZarnBuffer> all = buffer();
    ASSERT_EQ(all->Load(Bstr(path).get(), 0, kWhole, kWhole, kWhole), S_OK);
    LONG records = 0;
    LONGLONG size = 0;
    all->get_Records(&records);
    all->get_Size(&size);
    EXPECT_EQ(records, 3);
    EXPECT_EQ(size, 500);
    dataType type{};
    all->get_Type(&type);
    EXPECT_EQ(type, dtInt32) << "a stage reads the loaded samples as 32-bit values";
    LONG_PTR base = 0;
    all->get_BaseData(&base);
    // Sample 7 of the third record: 2 * 100 + 7.
    EXPECT_EQ(reinterpret_cast<int32_t*>(base)[2 * 500 + 7], 207);

    // A part: the second record alone, 10 samples before and 20 after the trigger.
    ComPtr<IZarnBuffer> part = buffer();
    ASSERT_EQ(part->Load(Bstr(path).get(), 1, 1, 10, 20), S_OK);
    part->get_Records(&records);
    part->get_Size(&size);
    // One record of 10 + 20 = 30 samples, although the file holds three of 500.
    EXPECT_EQ(records, 1);
    EXPECT_EQ(size, 30);

    ComPtr<IZarnBuffer> missing = buffer();
    EXPECT_LT(missing->Load(Bstr(path + ".none").get(), 0, kWhole, kWhole, kWhole), 0);
}

TEST_F(ConformanceTest, RangesParametersAndPointsAsTheDisplaysUseThem) {
    ComPtr<IZarnBuffer> b = stageBuffer(1, 1000, [](LONG, LONGLONG i) { return square(i); });
    const LONG view = 0x1234; // a display's identity as its cookie
    ComPtr<IRange> range;
    EXPECT_LT(b->get_Range(view, range.out()), 0) << "no range for that view yet";
    ComPtr<IRanges> ranges;
    ASSERT_EQ(b->get_Ranges(ranges.out()), S_OK);
    ASSERT_EQ(ranges->Add(view, 0, 1e-3, range.out()), S_OK);
    ComPtr<IRange> found;
    ASSERT_EQ(b->get_Range(view, found.out()), S_OK);
    EXPECT_EQ(found.get(), range.get());

    // Narrows the range to samples 100 to 900, which start on a rise and span eight whole periods.
    EXPECT_EQ(range->put_Start(1e-4), S_OK);
    EXPECT_EQ(range->put_Finish(9e-4), S_OK);
    CalculateRefMethod method{};
    range->get_CalculateReferencesMethod(&method);
    // Read before any method is put, so this is the one a new range starts with.
    EXPECT_EQ(method, crmHistogram);
    double low = 0, high = 0, middle = 0, fraction = 0;
    EXPECT_EQ(range->get_MinFlatValue(&low), S_OK);
    EXPECT_EQ(range->get_MaxFlatValue(&high), S_OK);
    // Histogram levels are approximate: the tolerance of 1e-3 V is one code.
    EXPECT_NEAR(low, -0.8, 1e-3);
    EXPECT_NEAR(high, 0.8, 1e-3);
    EXPECT_EQ(range->put_Reference(rtMiddleReference, 0.25), S_OK);
    range->get_Reference(rtMiddleReference, &fraction);
    EXPECT_EQ(fraction, 0.25);
    range->get_ReferenceValue(rtMiddleReference, &middle);
    // A reference is a fraction of the way from the low to the high level: a quarter of 1.6 V
    // above -0.8 V is about -0.4 V.
    EXPECT_NEAR(middle, low + (high - low) * 0.25, 1e-12);
    EXPECT_EQ(range->put_CalculateReferencesMethod(crmMinMax), S_OK);
    range->get_MinValue(&low);
    range->get_MaxValue(&high);
    // The extremes are sample codes, -800 and 800 at 1000 per volt, so they are compared far more
    // tightly than the flat levels.
    EXPECT_DOUBLE_EQ(low, -0.8);
    EXPECT_DOUBLE_EQ(high, 0.8);
    // Back to half way, about 0 V, the level at which the crossings below are sought.
    range->put_Reference(rtMiddleReference, 0.5);

    // The time-domain display: the start point with index 0, then peaks and crossings after it.
    ComPtr<IZarnPoint> start, peak, cross;
    ASSERT_EQ(range->FindPoint(0, ptStart, rtNone, nullptr, start.out()), S_OK);
    double at = 0;
    start->get_Position(&at);
    EXPECT_NEAR(at, 1e-4, 1e-9);
    ComPtr<IZarnPoint> none;
    EXPECT_LT(range->FindPoint(0, ptCross, rtMiddleReference, nullptr, none.out()), 0)
        << "index 0 finds only the span's own points";
    // The search begins after the point passed in. The rise at sample 100 lies at the start and is
    // not reported, so the first crossing is the fall between samples 149 and 150; the tolerance
    // of one sample allows for a place between them.
    ASSERT_EQ(range->FindPoint(1, ptCross, rtMiddleReference, start.get(), cross.out()), S_OK);
    cross->get_Position(&at);
    EXPECT_NEAR(at, 150e-6, 1e-6) << "the first fall after the start";
    ASSERT_EQ(range->FindPoint(1, ptPeak, rtNone, start.get(), peak.out()), S_OK);
    double v = 0;
    peak->get_Value(&v);
    // Only the magnitude is compared, as the peak may be a high or a low one.
    EXPECT_NEAR(std::abs(v), 0.8, 1e-9);
    ComPtr<IZarnPoint> trig, end;
    EXPECT_EQ(range->FindPoint(0, ptTrig, rtNone, nullptr, trig.out()), S_OK);
    EXPECT_EQ(range->FindPoint(0, ptEnd, rtNone, nullptr, end.out()), S_OK);

    // The parameter list of a trace: enumerated in order, checked, formatted.
    ComPtr<IZarnParameters> params;
    ASSERT_EQ(range->get_Parameters(params.out()), S_OK);
    LONG count = 0;
    params->get_Count(&count);
    EXPECT_EQ(count, 22);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(params->get__NewEnum(unknown.out()), S_OK);
    ComPtr<IEnumVARIANT> items = unknown.query<IEnumVARIANT>();
    ASSERT_TRUE(items);
    // The enumerator and get_Item must agree in order, position by position. Both sides are
    // brought to the same interface first, because pointers to different interfaces of one object
    // may differ.
    for (LONG i = 1; i <= count; ++i) {
        Variant item;
        ULONG fetched = 0;
        ASSERT_EQ(items->Next(1, item.out(), &fetched), S_OK);
        ComPtr<IZarnParameter> p;
        ASSERT_EQ(params->get_Item(Variant::i4(i), p.out()), S_OK);
        ASSERT_EQ(item.vt, VT_DISPATCH);
        ComPtr<IZarnParameter> enumerated;
        item.pdispVal->QueryInterface(__uuidof(IZarnParameter), enumerated.outVoid());
        EXPECT_EQ(enumerated.get(), p.get()) << i;
    }
    ComPtr<IZarnParameter> frequency;
    ASSERT_EQ(params->get_Item(Variant::i4(9), frequency.out()), S_OK);
    Bstr name;
    frequency->get_Name(name.out());
    EXPECT_EQ(name.utf8(), "Frequency");
    EXPECT_EQ(frequency->put_Checked(1), S_OK);
    LONG checked = 0, average = 0;
    frequency->get_Checked(&checked);
    frequency->get_IsAverage(&average);
    EXPECT_EQ(checked, 1);
    // IsAverage is not put anywhere in this case, yet it reads 1.
    EXPECT_EQ(average, 1);
    EXPECT_EQ(frequency->put_Precision(1), S_OK);
    Bstr text, averaged;
    EXPECT_EQ(frequency->get_String(pvStandard, Variant::i4(1), text.out()), S_OK);
    // A period of 100 samples at 1 microsecond is 100 microseconds, or 10 kHz; precision 1 leaves
    // one decimal.
    EXPECT_EQ(text.utf8(), "10.0 kHz");
    EXPECT_EQ(frequency->get_String(pvAverage, Variant::i4(1), averaged.out()), S_OK);
    // Every period has the same length, so the average equals the single value and the deviation
    // below is only rounding.
    EXPECT_EQ(averaged.utf8(), "10.0 kHz");
    Variant deviation;
    EXPECT_EQ(frequency->get_Value(pvDeviation, Variant::i4(1), deviation.out()), S_OK);
    ASSERT_EQ(deviation.vt, VT_R8);
    EXPECT_LT(deviation.dblVal, 1e-6) << "every period alike";
    ComPtr<IPictureDisp> normal, selected;
    EXPECT_EQ(frequency->get_Picture(0, normal.out()), S_OK);
    EXPECT_EQ(frequency->get_Picture(1, selected.out()), S_OK);
    ASSERT_TRUE(zarn::ole::pictureImage(normal.get()));
    EXPECT_EQ(zarn::ole::pictureImage(normal.get())->pixel(15, 0) & 0xFFFFFF, 0xFFFFFFu)
        << "white is the image list's transparent colour";
    EXPECT_EQ(params->CheckAll(0), S_OK);
    // CheckAll(0) must also clear the mark set on this one parameter earlier.
    frequency->get_Checked(&checked);
    EXPECT_EQ(checked, 0);
}

// Plateaus whose samples all fall into one group of the level histogram: each still gives one
// flat level, so a square wave measures its amplitude and frequency.
TEST_F(ConformanceTest, FlatLevelsOfPlateausThatFillOneHistogramGroupEach) {
    struct Case {
        int32_t high, low;
    };
    // The levels cover a symmetric wave, an offset one, and one whose high level of 10 codes lies
    // close to 0 V.
    for (const Case& c : {Case{800, -800}, Case{600, -300}, Case{10, -900}}) {
        SCOPED_TRACE(c.high);
        ComPtr<IZarnBuffer> b =
            stageBuffer(1, 2000, [&](LONG, LONGLONG i) { return i % 100 < 50 ? c.high : c.low; });
        b->put_SampleBits(16);
        ComPtr<IRange> range;
        // The range with cookie 0 exists without an Add and spans the buffer, here twenty periods.
        ASSERT_EQ(b->get_Range(0, range.out()), S_OK);
        double low = 0, high = 0;
        EXPECT_EQ(range->get_MinFlatValue(&low), S_OK);
        EXPECT_EQ(range->get_MaxFlatValue(&high), S_OK);
        EXPECT_NEAR(low, c.low / 1000.0, 2e-3);
        EXPECT_NEAR(high, c.high / 1000.0, 2e-3);
        ComPtr<IZarnParameters> params;
        range->get_Parameters(params.out());
        // The tolerance is twice that of a flat level, since the amplitude is the difference of
        // two of them. For 600 and -300 it is 0.9 V.
        EXPECT_NEAR(valueOf(params.get(), 6), (c.high - c.low) / 1000.0, 4e-3) << "Amplitude";
        EXPECT_NEAR(valueOf(params.get(), 9), 10e3, 1e-6) << "Frequency";
    }
}

// Adds one graphics collection to the server set-up, with helpers to make a coloured trace, to
// draw the collection into an image and to count pixels of a colour.
class GraphicsConformanceTest : public ConformanceTest {
protected:
    void SetUp() override {
        // The base set-up initialises COM, which creating the collection needs.
        ConformanceTest::SetUp();
        zarn::ole::ensureGuiApplication();
        graphics_ = make<IZarnGraphics>(CLSID_ZarnGraphics);
        ASSERT_TRUE(graphics_);
    }
    void TearDown() override {
        // The collection must be released while COM is still up, because the base class
        // uninitialises it.
        graphics_ = nullptr;
        ConformanceTest::TearDown();
    }
    ComPtr<IZarnBuffer> trace(double start, double finish, OLE_COLOR color) {
        ComPtr<IZarnBuffer> b = stageBuffer(1, 1000, [](LONG, LONGLONG i) { return square(i); });
        // Replaces the 0 to 1 ms set by stageBuffer. The 1000 samples stay, so another extent
        // stretches the wave in time.
        b->put_Start(start);
        b->put_Finish(finish);
        b->put_Color(color);
        return b;
    }
    // Reaches the drawing through the generic view interface, as a container would, with the whole
    // image as bounds.
    void draw(QImage& image) {
        CDC dc;
        dc.AttachImage(&image);
        ComPtr<IViewObject> view;
        ASSERT_EQ(graphics_->QueryInterface(IID_IViewObject, view.outVoid()), S_OK);
        RECTL bounds{0, 0, image.width(), image.height()};
        EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc.GetSafeHdc(),
                             &bounds, nullptr, nullptr, 0),
                  S_OK);
        dc.DeleteDC();
    }
    static int pixelsOf(const QImage& image, QRgb colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
        return n;
    }
    ComPtr<IZarnGraphics> graphics_;
};

TEST_F(GraphicsConformanceTest, TheDisplayControlScalesDrawsAndRemovesGraphics) {
    double v = 0;
    graphics_->get_GraphicsStartPos(&v);
    // An empty collection reports an inverted extent, start above finish, so the first extent
    // merged into it by minimum and maximum wins at both ends.
    EXPECT_EQ(v, kLargest);
    graphics_->get_GraphicsFinishPos(&v);
    EXPECT_EQ(v, -kLargest);

    // OLE_COLOR keeps red in the lowest byte, so 0x0000FF is red.
    ComPtr<IZarnBuffer> red = trace(0, 1e-3, 0x0000FF), green = trace(5e-4, 2e-3, 0x00FF00);
    ComPtr<IZarnGraphic> first;
    ASSERT_EQ(graphics_->Add(red.get(), first.out()), S_OK);
    ASSERT_EQ(graphics_->Add(green.get(), nullptr), S_OK) << "the out-pointer may be null";
    LONG count = 0;
    graphics_->get_Count(&count);
    EXPECT_EQ(count, 2);
    ComPtr<IZarnGraphic> outside;
    // Positions run from 1 to 2 here; 0 and 3 are the nearest invalid ones.
    EXPECT_LT(graphics_->get_Item(0, outside.out()), 0);
    EXPECT_FALSE(outside);
    EXPECT_LT(graphics_->get_Item(3, outside.out()), 0);

    // Added graphics share the union of their buffers' extents.
    double start = 0, finish = 0;
    EXPECT_EQ(graphics_->get_Start(&start), S_OK);
    EXPECT_EQ(graphics_->get_Finish(&finish), S_OK);
    // The extents 0 to 1 ms and 0.5 to 2 ms together give 0 to 2 ms.
    EXPECT_DOUBLE_EQ(start, 0);
    EXPECT_DOUBLE_EQ(finish, 2e-3);
    graphics_->get_GraphicsStartPos(&v);
    // Positions are fractions of the plot measured from its centre, with the edges at -0.5 and
    // 0.5.
    EXPECT_DOUBLE_EQ(v, -0.5);
    graphics_->get_BuffersFinishPos(&v);
    EXPECT_DOUBLE_EQ(v, 0.5);

    // Zoom to the middle half, then put 1 ms at the left edge.
    EXPECT_EQ(graphics_->SetHorScalePos(-0.25, 0.25), S_OK);
    graphics_->get_Start(&start);
    graphics_->get_Finish(&finish);
    // The window is 2 ms wide around 1 ms, so a quarter to either side is 0.5 ms: from 0.5 to 1.5
    // ms.
    EXPECT_DOUBLE_EQ(start, 0.5e-3);
    EXPECT_DOUBLE_EQ(finish, 1.5e-3);
    EXPECT_EQ(graphics_->HorizontalAlign(1e-3, -0.5), S_OK);
    graphics_->get_Start(&start);
    EXPECT_DOUBLE_EQ(start, 1e-3);
    // Vertically, zoomed out: the buffers' extents in positions, those of the graphics taken
    // at least to the plot's edges.
    EXPECT_EQ(graphics_->SetVertScalePos(-1, 1), S_OK);
    double min = 0, max = 0;
    graphics_->get_Min(&min);
    graphics_->get_Max(&max);
    // The window was -1 to 1 V, 2 V high, so the positions -1 and 1 lie 2 V from its centre.
    EXPECT_DOUBLE_EQ(min, -2);
    EXPECT_DOUBLE_EQ(max, 2);
    struct Position {
        HRESULT (IZarnGraphics::*get)(double*);
        double expected;
    };
    // In a window of 4 V, the buffers' limits of 1 V either side of the centre lie at a quarter,
    // -0.25 and 0.25.
    for (const Position& p : {Position{&IZarnGraphics::get_BuffersMinPos, -0.25},
                              Position{&IZarnGraphics::get_BuffersMaxPos, 0.25},
                              Position{&IZarnGraphics::get_GraphicsMinPos, -0.5},
                              Position{&IZarnGraphics::get_GraphicsMaxPos, 0.5}}) {
        EXPECT_EQ((graphics_.get()->*p.get)(&v), S_OK);
        EXPECT_DOUBLE_EQ(v, p.expected);
    }
    EXPECT_EQ(graphics_->put_Min(-2), S_OK);
    EXPECT_EQ(graphics_->put_Max(2), S_OK);
    graphics_->get_Min(&min);
    // Read from a single graphic, to show that the limit put on the collection reached it.
    first->get_Max(&max);
    EXPECT_EQ(min, -2);
    EXPECT_EQ(max, 2);
    ComPtr<IZarnGraphic> second;
    graphics_->get_Item(2, second.out());
    // Moves only the second graphic; the first still starts at 1 ms, so the collection has no
    // common start to give.
    second->put_Start(0);
    EXPECT_EQ(graphics_->get_Start(&start), E_FAIL) << "the graphics disagree";
    EXPECT_EQ(graphics_->Revise(), S_OK);
    graphics_->get_Start(&start);
    // Revise brings the graphics together again, here on 0, the earlier of the two starts.
    EXPECT_DOUBLE_EQ(start, 0);

    // Drawn through the view; each graphic remembers where.
    EXPECT_EQ(graphics_->put_OnlyVisibleGraphics(1), S_OK);
    // Hiding works together with the option above: the green trace must leave no pixel at all.
    EXPECT_EQ(second->put_Visible(0), S_OK);
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    draw(image);
    EXPECT_GT(pixelsOf(image, qRgb(255, 0, 0)), 100) << "the red trace is drawn";
    EXPECT_EQ(pixelsOf(image, qRgb(0, 255, 0)), 0) << "the hidden one is not";
    ComPtr<IViewObjectEx> drawn;
    ASSERT_EQ(first->QueryInterface(IID_IViewObjectEx, drawn.outVoid()), S_OK);
    RECTL rect{};
    // The first graphic answers with the bounds of the draw just made, so this needs the drawing
    // before it.
    EXPECT_EQ(drawn->GetRect(DVASPECT_CONTENT, &rect), S_OK);
    EXPECT_EQ(rect.right, 200);
    EXPECT_EQ(rect.bottom, 100);
    int x = -1, y = -1;
    EXPECT_EQ(first->HorzValueToCoords(0.5e-3, &x, &y), S_OK);
    // The window now runs from 0 to 2 ms, so 0.5 ms is a quarter of the 200 pixels.
    EXPECT_NEAR(x, 50, 1);
    EXPECT_EQ(first->HorzValueToCoords(-1.0, &x, &y), S_FALSE) << "clamped to the data";
    EXPECT_EQ(first->HorzValueToCoords(0.5e-3, nullptr, &y), E_POINTER);
    LONG visible = 1;
    second->get_Visible(&visible);
    EXPECT_EQ(visible, 0);
    OLE_COLOR colour = 0;
    first->get_Color(&colour);
    EXPECT_EQ(colour, 0x0000FFu);

    ComPtr<IZarnBuffer> held;
    ASSERT_EQ(first->get_Buffer(held.out()), S_OK);
    EXPECT_EQ(held.get(), red.get());
    // Both graphics now hold the red buffer, which sets up the two removals: green matches nothing
    // and is still S_OK, while red matches twice.
    EXPECT_EQ(second->put_Buffer(red.get()), S_OK);
    EXPECT_EQ(graphics_->Remove(green.get(), nullptr), S_OK) << "no graphic holds it any more";
    graphics_->get_Count(&count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(graphics_->Remove(red.get(), nullptr), S_OK);
    graphics_->get_Count(&count);
    EXPECT_EQ(count, 1) << "only the first graphic of the buffer goes";

    // A file of the application's, shown as the viewer shows one.
    const std::string path = (zarn::test::testRoot() / "shown.sig").string();
    // The temporary buffer is gone after this statement, so the graphic added below can draw only
    // on the file.
    ASSERT_EQ(trace(-5e-4, 5e-4, 0xFF0000)->SaveAs(Bstr(path).get()), S_OK);
    ComPtr<IZarnGraphic> fromFile;
    ASSERT_EQ(graphics_->AddFromFile(Bstr(path).get(), fromFile.out()), S_OK);
    Bstr name;
    EXPECT_EQ(fromFile->get_Name(name.out()), S_OK);
    graphics_->get_Count(&count);
    // One graphic was left after the removals, and the one from the file makes two.
    EXPECT_EQ(count, 2);
}

} // namespace
} // namespace stdzarn::conformance
