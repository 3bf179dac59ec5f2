// Ranges: statistics, flat levels, reference levels, the cross-point cache and its keys, and
// the forms of FindPoint.
#include "scope/stdzarn/tests/signal_fixture.h"

#include <cfloat>
#include <cmath>

namespace stdzarn::test {
namespace {

using RangeAnalysisTest = SignalTest;

// Plateaus at 20 and 100 V, 40 samples each, four periods.
std::vector<int16_t> square(int16_t low = 20, int16_t high = 100, int periods = 4) {
    std::vector<int16_t> codes;
    for (int p = 0; p < periods; ++p) {
        codes.insert(codes.end(), 40, low);
        codes.insert(codes.end(), 40, high);
    }
    codes.insert(codes.end(), 40, low);
    return codes;
}

struct Stats {
    double min, max, mean, rms;
};
Stats statsOf(IRange* r) {
    Stats s{};
    EXPECT_EQ(r->get_MinValue(&s.min), S_OK);
    EXPECT_EQ(r->get_MaxValue(&s.max), S_OK);
    EXPECT_EQ(r->get_Mean(&s.mean), S_OK);
    EXPECT_EQ(r->get_RMS(&s.rms), S_OK);
    return s;
}

TEST_F(RangeAnalysisTest, StatisticsOverTheSpanLeaveOutItsLastSample) {
    ComPtr<IZarnBuffer> b = signal({1, 2, 3, 4, 100});
    ComPtr<IRanges> ranges;
    b->get_Ranges(ranges.out());
    struct Row {
        double start, finish;
        Stats expect;
    };
    const Row rows[] = {
        {0, 5, {1, 4, 2.5, std::sqrt(7.5)}}, // sample 4 (100) is the end and stays out
        {1, 3, {2, 3, 2.5, std::sqrt(6.5)}},
        {2, 2, {DBL_MAX, -DBL_MAX, 0, 0}}, // zero length
    };
    LONG cookie = 10;
    for (const Row& row : rows) {
        ComPtr<IRange> r;
        ASSERT_EQ(ranges->Add(cookie++, row.start, row.finish, r.out()), S_OK);
        Stats s = statsOf(r.get());
        EXPECT_EQ(s.min, row.expect.min) << row.start;
        EXPECT_EQ(s.max, row.expect.max) << row.start;
        EXPECT_DOUBLE_EQ(s.mean, row.expect.mean) << row.start;
        EXPECT_DOUBLE_EQ(s.rms, row.expect.rms) << row.start;
    }
    // Samples stored as doubles enter as they are.
    ComPtr<IZarnBuffer> d = buffer();
    d->put_Finish(4);
    ASSERT_EQ(d->CreateEmpty(dtDouble, 4), S_OK);
    LONG_PTR data = 0;
    d->get_Data(&data);
    const double values[4] = {-0.5, 0.25, 2.0, 9.0};
    std::memcpy(reinterpret_cast<void*>(data), values, sizeof values);
    d->BufferChanged();
    Stats s = statsOf(rangeOf(d.get()).get());
    EXPECT_EQ(s.min, -0.5);
    EXPECT_EQ(s.max, 2.0);
    EXPECT_DOUBLE_EQ(s.mean, 1.75 / 3);
    // And so they enter the point search.
    ComPtr<IZarnPoints> points = search(d.get(), 0, 1, 2);
    ComPtr<IZarnPoint> up;
    ASSERT_EQ(points->FindPointByPosition(-1, ptUp, rtMiddleReference, up.out()), S_OK);
    double at = 0;
    up->get_Position(&at);
    EXPECT_DOUBLE_EQ(at, 1 + 0.75 / 1.75);
}

// A long record of narrow codes takes its statistics from the counts of its codes: the same
// as the levels summed one by one (the same codes held as 32-bit samples), at either polarity.
TEST_F(RangeAnalysisTest, StatisticsOfALongNarrowRecordFollowItsLevels) {
    const size_t n = 300000;
    for (LONG polarity : {0, 1}) {
        SCOPED_TRACE(polarity);
        Stats got[2];
        for (int wide = 0; wide < 2; ++wide) {
            ComPtr<IZarnBuffer> b = buffer();
            b->put_Start(0);
            b->put_Finish(static_cast<double>(n));
            b->put_Min(-1.5);
            b->put_Max(2.5);
            ASSERT_EQ(b->CreateEmpty(wide ? dtInt32 : dtInt16, static_cast<LONG>(n)), S_OK);
            b->put_Resolution(2048);
            b->put_Polarity(polarity);
            LONG_PTR base = 0;
            ASSERT_EQ(b->get_BaseData(&base), S_OK);
            uint32_t noise = 7;
            for (size_t i = 0; i < n; ++i) {
                noise = noise * 1103515245u + 12345u;
                const int code = int((noise >> 8) % 4096) - 2048;
                if (wide)
                    reinterpret_cast<int32_t*>(base)[i] = code;
                else
                    reinterpret_cast<int16_t*>(base)[i] = static_cast<int16_t>(code);
            }
            b->BufferChanged();
            got[wide] = statsOf(rangeOf(b.get()).get());
        }
        EXPECT_EQ(got[0].min, got[1].min);
        EXPECT_EQ(got[0].max, got[1].max);
        EXPECT_NEAR(got[0].mean, got[1].mean, 1e-12);
        EXPECT_NEAR(got[0].rms, got[1].rms, 1e-12);
    }
}

TEST_F(RangeAnalysisTest, FlatLevelsAndReferencesOfPlateausAndOfAConstant) {
    ComPtr<IZarnBuffer> b = signal(square());
    ComPtr<IRange> r = rangeOf(b.get());
    double low = -1, high = -1;
    ASSERT_EQ(r->get_MinFlatValue(&low), S_OK);
    ASSERT_EQ(r->get_MaxFlatValue(&high), S_OK);
    EXPECT_EQ(low, 20);
    EXPECT_EQ(high, 100);
    double levels[3];
    for (int t = 0; t < 3; ++t)
        ASSERT_EQ(r->get_ReferenceValue(enumRefType(t + 1), &levels[t]), S_OK);
    EXPECT_DOUBLE_EQ(levels[0], 28);
    EXPECT_DOUBLE_EQ(levels[1], 60);
    EXPECT_DOUBLE_EQ(levels[2], 92);
    // A type that has no fraction.
    double other = 5;
    EXPECT_EQ(r->get_ReferenceValue(rtLowHighReference, &other), E_INVALIDARG);
    EXPECT_EQ(other, 0);
    // With the extremes instead of the plateaus.
    ASSERT_EQ(r->put_CalculateReferencesMethod(crmMinMax), S_OK);
    r->get_ReferenceValue(rtHighReference, &levels[2]);
    EXPECT_DOUBLE_EQ(levels[2], 92);

    // A constant has one histogram peak: both flat levels fail and read 0, and so do the
    // histogram references, now and on the next request.
    ComPtr<IZarnBuffer> c = signal(std::vector<int16_t>(200, 70));
    ComPtr<IRange> rc = rangeOf(c.get());
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(rc->get_MinFlatValue(&low), E_FAIL);
        EXPECT_EQ(rc->get_MaxFlatValue(&high), E_FAIL);
        EXPECT_EQ(low, 0);
        EXPECT_EQ(high, 0);
        double middle = -1;
        EXPECT_EQ(rc->get_ReferenceValue(rtMiddleReference, &middle), S_OK);
        EXPECT_EQ(middle, 0);
    }
}

// Samples stored as doubles are values: the flat levels and the references sit on the square
// wave's plateaus at either polarity, also on a scale not centred on zero.
TEST_F(RangeAnalysisTest, FlatLevelsOfDoublesFollowTheSamplesAtEitherPolarity) {
    struct Case {
        LONG resolution; // negative: Polarity 0
        double min, max;
    };
    for (const Case& c : {Case{-32768, -1, 1}, Case{32768, -1, 1}, Case{-32768, -0.5, 1.5},
                          Case{32768, -0.5, 1.5}}) {
        SCOPED_TRACE(testing::Message() << c.resolution << " " << c.min << ".." << c.max);
        ComPtr<IZarnBuffer> d = buffer();
        d->put_Finish(400);
        ASSERT_EQ(d->CreateEmpty(dtDouble, 400), S_OK);
        d->put_Min(c.min);
        d->put_Max(c.max);
        d->put_Resolution(c.resolution);
        LONG_PTR data = 0;
        d->get_Data(&data);
        auto* values = reinterpret_cast<double*>(data);
        for (int i = 0; i < 400; ++i)
            values[i] = i % 100 < 50 ? 0.8 : -0.3;
        d->BufferChanged();
        ComPtr<IRange> r = rangeOf(d.get());
        double low = 0, high = 0, middle = 0;
        EXPECT_EQ(r->get_MinFlatValue(&low), S_OK);
        EXPECT_EQ(r->get_MaxFlatValue(&high), S_OK);
        EXPECT_NEAR(low, -0.3, 1e-3);
        EXPECT_NEAR(high, 0.8, 1e-3);
        r->get_ReferenceValue(rtMiddleReference, &middle);
        EXPECT_NEAR(middle, 0.25, 1e-3);
        ComPtr<IZarnParameters> params;
        ASSERT_EQ(r->get_Parameters(params.out()), S_OK);
        Variant top;
        ASSERT_EQ(params->get_Value(Variant::text("Top"), Variant::i4(1), top.out()), S_OK);
        EXPECT_NEAR(top.dblVal, 0.8, 1e-3);
        Variant period;
        ASSERT_EQ(params->get_Value(Variant::text("Period"), Variant::i4(1), period.out()), S_OK);
        EXPECT_NEAR(period.dblVal, 100, 1e-9);
    }
}

// Noisy square waves of 3 to 4 % of a 5 V span at 12 bits: the two plateaus lie two or three
// histogram groups apart, so that the smoothed sums of one run into those of the other. Each
// plateau still gives its own flat level.
TEST_F(RangeAnalysisTest, FlatLevelsOfSmallNoisySquareWaves) {
    struct Case {
        double peakToPeak, centre;
        int noise; // codes either way
    };
    for (const Case& c : {Case{0.16, 0.3, 2}, Case{0.20, 0.5, 3}, Case{0.20, -0.5, 4}}) {
        SCOPED_TRACE(testing::Message() << c.peakToPeak << " V p-p around " << c.centre);
        ComPtr<IZarnBuffer> b = buffer();
        b->put_Finish(4000);
        b->put_Min(-2.5);
        b->put_Max(2.5);
        b->put_SampleBits(12);
        ASSERT_EQ(b->CreateEmpty(dtInt16, 4000), S_OK);
        b->put_Resolution(-2048); // a code is 5 V / 4096 upwards
        LONG_PTR data = 0;
        b->get_Data(&data);
        auto* codes = reinterpret_cast<int16_t*>(data);
        uint32_t seed = 12345;
        auto uniform = [&seed](int n) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 16) % (2 * n + 1)) - n;
        };
        for (int i = 0; i < 4000; ++i) {
            const double level = c.centre + (i % 200 < 100 ? 0.5 : -0.5) * c.peakToPeak;
            codes[i] = static_cast<int16_t>(std::lround(level * 4096 / 5) + uniform(c.noise) +
                                            uniform(c.noise));
        }
        b->BufferChanged();
        ComPtr<IRange> r = rangeOf(b.get());
        ComPtr<IZarnParameters> params;
        ASSERT_EQ(r->get_Parameters(params.out()), S_OK);
        Variant top, bottom, amplitude;
        EXPECT_EQ(params->get_Value(Variant::text("Top"), Variant::i4(1), top.out()), S_OK);
        EXPECT_EQ(params->get_Value(Variant::text("Bottom"), Variant::i4(1), bottom.out()), S_OK);
        ASSERT_EQ(params->get_Value(Variant::text("Amplitude"), Variant::i4(1), amplitude.out()),
                  S_OK);
        EXPECT_NEAR(top.dblVal, c.centre + c.peakToPeak / 2, 0.01);
        EXPECT_NEAR(bottom.dblVal, c.centre - c.peakToPeak / 2, 0.01);
        EXPECT_NEAR(amplitude.dblVal, c.peakToPeak, 0.02);
    }
}

// A plateau filling one histogram group with a few stray samples two groups below it leaves a
// shelf of two equal sums beside its peak: the shelf is no second plateau.
TEST_F(RangeAnalysisTest, FlatLevelsTakeNoShelfForASecondPlateau) {
    std::vector<int16_t> codes;
    for (int period = 0; period < 4; ++period) {
        codes.insert(codes.end(), 100, -102);
        codes.insert(codes.end(), 75, 102);
        codes.push_back(-110); // stray, two groups of 4 V below the low plateau
    }
    codes.push_back(-102);
    ComPtr<IZarnBuffer> b = signal(codes);
    ComPtr<IRange> r = rangeOf(b.get());
    double low = 0, high = 0;
    EXPECT_EQ(r->get_MinFlatValue(&low), S_OK);
    EXPECT_EQ(r->get_MaxFlatValue(&high), S_OK);
    EXPECT_EQ(low, -102);
    EXPECT_EQ(high, 102);
}

// A square wave with fast edges, as a capture of the emulated board shows it: the low
// plateau fills one histogram group, the undershoot after each fall lands two groups below it
// and the first sample of each rise two groups above, with nothing in the groups between.
// Both ends of the plateau's run of smoothed sums rise above its middle and above the high
// plateau's peak; they are one plateau, and the high plateau is the second.
TEST_F(RangeAnalysisTest, FlatLevelsTakeNoPlateauTwice) {
    std::vector<int16_t> codes;
    for (int period = 0; period < 4; ++period) {
        codes.insert(codes.end(), 47, 58);
        codes.push_back(0);   // falling
        codes.push_back(-66); // undershoot
        codes.insert(codes.end(), 50, -58);
        codes.push_back(-50); // rising
    }
    codes.push_back(58);
    ComPtr<IZarnBuffer> b = signal(codes);
    ComPtr<IRange> r = rangeOf(b.get());
    for (int pass = 0; pass < 2; ++pass) { // the second from the cache
        double low = 0, high = 0;
        EXPECT_EQ(r->get_MinFlatValue(&low), S_OK);
        EXPECT_EQ(r->get_MaxFlatValue(&high), S_OK);
        EXPECT_EQ(low, -58);
        EXPECT_EQ(high, 58);
    }
    ComPtr<IZarnParameters> params;
    ASSERT_EQ(r->get_Parameters(params.out()), S_OK);
    Variant amplitude, frequency;
    ASSERT_EQ(params->get_Value(Variant::text("Amplitude"), Variant::i4(1), amplitude.out()), S_OK);
    EXPECT_EQ(amplitude.dblVal, 116);
    ASSERT_EQ(params->get_Value(Variant::text("Frequency"), Variant::i4(1), frequency.out()), S_OK);
    EXPECT_NEAR(frequency.dblVal, 0.01, 1e-6) << "a period of 100 samples at 1 s";
}

TEST_F(RangeAnalysisTest, SampleBitsAboveSixteenKeepTheHistogramSmall) {
    ComPtr<IZarnBuffer> b = signal(square());
    ASSERT_EQ(b->put_Type(dtInt32), S_OK); // samples are gone; a fresh square as 32-bit codes
    ASSERT_EQ(b->put_Size(360), S_OK);
    LONG_PTR data = 0;
    b->get_Data(&data);
    auto codes = square();
    for (size_t i = 0; i < codes.size(); ++i)
        reinterpret_cast<int32_t*>(data)[i] = codes[i];
    ASSERT_EQ(b->put_SampleBits(32), S_OK);
    b->BufferChanged();
    ComPtr<IRange> r = rangeOf(b.get());
    double low = 0, high = 0;
    ASSERT_EQ(r->get_MinFlatValue(&low), S_OK);
    ASSERT_EQ(r->get_MaxFlatValue(&high), S_OK);
    EXPECT_NEAR(low, 20, 256.0 / 65536);
    EXPECT_NEAR(high, 100, 256.0 / 65536);
}

TEST_F(RangeAnalysisTest, CrossPointCacheKeys) {
    // Two records: the second one's square is higher.
    ComPtr<IZarnBuffer> b = signal({square(), square(40, 120)});
    ComPtr<IRange> r = rangeOf(b.get());
    EXPECT_EQ(r->InvalidateCrossPoints(), S_FALSE); // no set yet
    ComPtr<IZarnPoints> first, again;
    ASSERT_EQ(r->GetReferenceCrossPoints(first.out()), S_OK);
    ASSERT_EQ(r->GetReferenceCrossPoints(again.out()), S_OK);
    EXPECT_EQ(first.get(), again.get());
    LONG record = -1;
    first->get_Record(&record);
    EXPECT_EQ(record, 0);

    auto fresh = [&](const char* why) {
        ComPtr<IZarnPoints> now;
        EXPECT_EQ(r->GetReferenceCrossPoints(now.out()), S_OK) << why;
        EXPECT_NE(now.get(), first.get()) << why;
        first = now;
        ComPtr<IZarnPoints> same;
        r->GetReferenceCrossPoints(same.out());
        EXPECT_EQ(same.get(), first.get()) << why;
    };
    ASSERT_EQ(r->put_Reference(rtMiddleReference, 0.4), S_OK);
    fresh("reference fraction");
    ASSERT_EQ(r->put_CalculateReferencesMethod(crmMinMax), S_OK);
    fresh("reference method");
    r->put_CalculateReferencesMethod(crmHistogram);
    fresh("method back");
    ASSERT_EQ(r->put_Finish(300), S_OK);
    fresh("span");
    ASSERT_EQ(b->BufferChanged(), S_OK);
    fresh("new samples");
    ASSERT_EQ(r->InvalidateCrossPoints(), S_OK);
    fresh("invalidated");

    // Another record: statistics, flat levels, references, cross points and cycles follow.
    double top0 = 0, top1 = 0, max1 = 0, middle1 = 0;
    r->get_MaxFlatValue(&top0);
    ComPtr<ICycles> cycles0;
    ASSERT_EQ(r->get_Cycles(cycles0.out()), S_OK);
    ASSERT_EQ(b->put_CurrentRecord(1), S_OK);
    fresh("record");
    first->get_Record(&record);
    EXPECT_EQ(record, 1);
    r->get_MaxFlatValue(&top1);
    r->get_MaxValue(&max1);
    r->get_ReferenceValue(rtMiddleReference, &middle1);
    EXPECT_EQ(top0, 100);
    EXPECT_EQ(top1, 120);
    EXPECT_EQ(max1, 120);
    EXPECT_DOUBLE_EQ(middle1, 40 + 80 * 0.4);
    ComPtr<ICycles> cycles1;
    ASSERT_EQ(r->get_Cycles(cycles1.out()), S_OK);
    EXPECT_NE(cycles1.get(), cycles0.get());
}

TEST_F(RangeAnalysisTest, FindPointForms) {
    ComPtr<IZarnBuffer> b = signal(square());
    ComPtr<IRange> r = rangeOf(b.get());
    auto position = [](IZarnPoint* p) {
        double x = -1;
        if (p)
            p->get_Position(&x);
        return x;
    };
    // Rising middle crossings at 39.5, 119.5, 199.5, 279.5.
    ComPtr<IZarnPoint> p;
    ASSERT_EQ(r->FindPoint(2, ptUp, rtMiddleReference, nullptr, p.out()), S_OK);
    EXPECT_DOUBLE_EQ(position(p.get()), 119.5);
    ComPtr<IZarnPoint> back;
    ASSERT_EQ(r->FindPoint(-1, ptUp, rtMiddleReference, p.get(), back.out()), S_OK);
    EXPECT_DOUBLE_EQ(position(back.get()), 39.5);
    ASSERT_EQ(r->FindPoint(1, ptCross, rtMiddleReference, p.get(), back.out()), S_OK);
    EXPECT_DOUBLE_EQ(position(back.get()), 159.5);
    EXPECT_EQ(r->FindPoint(0, ptUp, rtMiddleReference, nullptr, back.out()), E_FAIL);
    EXPECT_EQ(r->FindPoint(5, ptUp, rtMiddleReference, nullptr, back.out()), E_FAIL);
    EXPECT_FALSE(back);

    // Start, trigger and end are made, not searched: also on a signal without crossings.
    ComPtr<IZarnBuffer> flat = signal(std::vector<int16_t>(50, 3));
    ComPtr<IRange> rf = rangeOf(flat.get());
    rf->put_Start(10);
    const std::pair<PointType, double> made[] = {{ptStart, 10}, {ptTrig, 0}, {ptEnd, 50}};
    for (auto [type, at] : made) {
        ComPtr<IZarnPoint> q;
        ASSERT_EQ(rf->FindPoint(0, type, rtMiddleReference, nullptr, q.out()), S_OK);
        double value = -1;
        PointType t{};
        q->get_Value(&value);
        q->get_Type(&t);
        EXPECT_EQ(position(q.get()), at);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(t, type);
    }
    EXPECT_EQ(rf->FindPoint(1, ptUp, rtMiddleReference, nullptr, p.out()), E_FAIL);
}

} // namespace
} // namespace stdzarn::test
