// The math stage over small hand-made records; every expected value is worked out here from
// the definitions (conversion to microvolts, the operation, conversion back to codes).

#include "scope/app/model/math_stage.h"
#include "scope/app/model/tests/chain_fixture.h"

#include <cmath>

namespace {
using namespace vtchain::test;

// Runs each operation code of VTMathBuffer, 1 to 8, over small generated sources and compares the
// output with integer arithmetic done here. run() makes the sources, requests the result and
// returns samples and header in a Made. For codes 1 to 6 toUnits() turns source codes into
// microvolts, the test applies the operation, and toCode() gives the expected output code.
// Divisions truncate, so the order of steps is part of the check. With range 2000 and resolution
// 1000, code 250 is 250 * 1000000 / 1000 = 250000 uV before the offset is taken off.
int64_t toUnits(const SourceShape& s, int32_t code, bool withInvert) {
    int64_t half = int64_t{s.rangeMv} * 500;
    if (withInvert && s.invert)
        half = -half;
    return static_cast<int64_t>(static_cast<__int128>(code) * half / s.resolution) -
           int64_t{s.offsetMv} * s.rangeMv * 500 / 1000;
}

// Undoes the scaling of toUnits, but not its offset or inversion: 250000 uV at resolution 1000 and
// range 2000 gives 250000 * 1000 / 1000000 = 250. A result beyond the resolution is kept; only the
// 32-bit limits clamp it. The 128-bit product keeps large values from overflowing before that.
int32_t toCode(int64_t v, int32_t resolution, uint32_t rangeMv) {
    const __int128 c = static_cast<__int128>(v) * resolution / (int64_t{rangeMv} * 500);
    return static_cast<int32_t>(std::clamp<__int128>(c, -2147483647, 2147483647));
}

// The sources are declared before math, so math, which is given raw pointers to them, is destroyed
// first.
struct Made {
    std::unique_ptr<IDirectVelotraceBuffer> a, b;
    std::unique_ptr<VTMathBuffer> math;
    std::vector<int32_t> out;
    VTBufferHeader h{};
};

// A null sb passes no second source on, and cb is then not used; sum and difference work on the
// first channel twice.
Made run(int32_t code, const SourceShape& sa, const Codes& ca, const SourceShape* sb,
         const Codes& cb) {
    Made m;
    m.a = makeSource(sa, ca);
    if (sb != nullptr)
        m.b = makeSource(*sb, cb);
    m.math = std::make_unique<VTMathBuffer>(code, m.a.get(), m.b.get());
    EXPECT_TRUE(requestPublished(*m.math, 1));
    m.out = samplesOf(*m.math, &m.h);
    return m;
}

using MathStage = ChainTest;

TEST_F(MathStage, ArithmeticOfTwoChannelsFollowsTheConversions) {
    SourceShape a, b;
    a.length = b.length = 12;
    a.offsetMv = 100;
    b.rangeMv = 1000;
    b.offsetMv = -50;
    b.resolution = 2048;
    const Codes ca = [](int32_t, int64_t i) { return int32_t(i * 90 - 500); };
    const Codes cb = [](int32_t, int64_t i) { return int32_t(i % 4 == 0 ? 0 : 700 - 60 * i); };
    // The largest magnitude of each channel in mV is half its range plus its offset, scaled by
    // range / 2000: 1000 + 100 = 1100 and 500 + 25 = 525. The sum then needs 2 * 1625 = 3250 mV of
    // range, the product 2 * 1100 * 525 / 1000 = 1155.
    const int64_t m1 = 1000 + 100 * 2000 / 2000, m2 = 500 + 50 * 1000 / 2000;
    struct Row {
        int32_t code;
        uint32_t range;
        int32_t resolution;
    } rows[] = {
        {1, static_cast<uint32_t>(2 * (m1 + m2)), 1000},
        {2, static_cast<uint32_t>(2 * (m1 + m2)), 1000},
        {3, static_cast<uint32_t>(2 * m1 * m2 / 1000), 0x8000},
        {4, static_cast<uint32_t>(2 * m1 * m2 / 1000), 0x8000},
    };
    for (const Row& r : rows) {
        Made m = run(r.code, a, ca, &b, cb);
        ASSERT_EQ(m.out.size(), 12u) << "code " << r.code;
        EXPECT_EQ(m.h.InputRangeMv, r.range);
        EXPECT_EQ(m.h.Resolution, r.resolution);
        for (int64_t i = 0; i < 12; ++i) {
            // A zero code of b is not zero volts: its offset makes it 25000 uV. The zero-divisor
            // case is therefore left to the next test.
            const int64_t u1 = toUnits(a, ca(0, i), false), u2 = toUnits(b, cb(0, i), false);
            int32_t expected = 0;
            switch (r.code) {
            case 1:
                expected = toCode(u1 + u2, r.resolution, r.range);
                break;
            case 2:
                expected = toCode(u1 - u2, r.resolution, r.range);
                break;
            case 3:
                // Product and quotient are both negated; the factor 1000000 keeps them in
                // microvolts.
                expected = toCode(u1 * u2 / -1000000, r.resolution, r.range);
                break;
            default: // a zero divisor gives full scale with the dividend's sign, 0 for 0 / 0
                expected = u2 == 0 ? (u1 > 0   ? r.resolution
                                      : u1 < 0 ? -r.resolution
                                               : 0)
                                   : toCode(u1 * -1000000 / u2, r.resolution, r.range);
                break;
            }
            EXPECT_EQ(m.out[i], expected) << "code " << r.code << " sample " << i;
        }
    }
}

TEST_F(MathStage, DividingByAZeroChannelGivesFullScaleWithTheDividendsSign) {
    SourceShape s;
    s.length = 3;
    const Codes dividend = [](int32_t, int64_t i) { return int32_t(5 - 5 * i); }; // 5, 0, -5
    Made m = run(4, s, dividend, &s, [](int32_t, int64_t) { return 0; });
    EXPECT_EQ(m.out, (std::vector<int32_t>{0x8000, 0, -0x8000}));
}

TEST_F(MathStage, IdenticalChannelsAddToTheSameCodesAndSubtractToZero) {
    SourceShape s;
    const Codes c = [](int32_t, int64_t i) { return int32_t(i * 37 - 300); };
    Made sum = run(1, s, c, nullptr, {});
    // The range doubles along with the values, so each sum has the code its source had.
    EXPECT_EQ(sum.h.InputRangeMv, 4000u);
    for (int64_t i = 0; i < s.length; ++i)
        EXPECT_EQ(sum.out[i], c(0, i));
    Made difference = run(2, s, c, nullptr, {});
    EXPECT_EQ(difference.out, std::vector<int32_t>(s.length, 0));
}

TEST_F(MathStage, DifferentPeriodsCombineAtTheCoarserOneOverTheCommonTime) {
    SourceShape a, b;
    a.length = 16; // 0 ... 16 us at 1 us
    b.length = 6;  // -2 ... 10 us at 2 us
    b.pre = 1;
    b.periodPs = 2000000;
    const Codes ca = [](int32_t, int64_t i) { return int32_t(10 * i); };
    const Codes cb = [](int32_t, int64_t i) { return int32_t(1000 * i); };
    Made m = run(1, a, ca, &b, cb);
    EXPECT_EQ(m.h.SamplePeriodPs, 2000000);
    EXPECT_EQ(m.h.PreTrigger, 0);
    ASSERT_EQ(m.out.size(), 5u); // 0, 2, 4, 6, 8 us
    for (int64_t j = 0; j < 5; ++j) {
        const int64_t t = 2 * j; // us
        // Channel b starts at -2 us, so its index is one ahead: at 8 us the pair is a's sample 8
        // and b's last, 5.
        const int64_t u = toUnits(a, ca(0, t), false) + toUnits(b, cb(0, (t + 2) / 2), false);
        EXPECT_EQ(m.out[j], toCode(u, 1000, 4000)) << j;
    }
    // Windows that do not meet give no output.
    b.pre = -20; // 40 ... 52 us
    Made apart = run(1, a, ca, &b, cb);
    EXPECT_EQ(apart.h.RecordLength, 0);
}

TEST_F(MathStage, DerivativeAndIntegralPerRecord) {
    SourceShape s;
    s.records = 2;
    s.length = 20;
    s.pre = 5;
    const Codes quadratic = [](int32_t r, int64_t i) { return int32_t((r + 1) * i * i - 40); };
    Made d = run(5, s, quadratic, nullptr, {});
    // Twenty samples hold 15 windows of six, but one output fewer is given: the last window starts
    // at 13.
    EXPECT_EQ(d.h.RecordLength, 14); // L - 6
    EXPECT_EQ(d.h.PreTrigger, 2);    // three samples later
    EXPECT_EQ(d.h.Resolution, 0x10000);
    ASSERT_EQ(d.out.size(), 28u);
    for (int32_t r = 0; r < 2; ++r)
        for (int64_t i = 0; i < 14; ++i) {
            int64_t su = 0, sxu = 0;
            for (int64_t x = 0; x < 6; ++x) {
                const int64_t u = toUnits(s, quadratic(r, i + x), true);
                su += u;
                sxu += x * u;
            }
            // Least-squares slope through six points at x = 0 to 5: the sum of x is 15, that of x
            // squared 55, and 6 * 55 - 15 * 15 = 105. This is per sample; the next step makes it
            // per microsecond.
            const int64_t slope = (6 * sxu - 15 * su) / 105;
            EXPECT_EQ(d.out[r * 14 + i], toCode(slope * 1000000 / s.periodPs, 0x10000, 2000))
                << r << " " << i;
        }
    const Codes constant = [](int32_t, int64_t) { return 250; };
    Made in = run(6, s, constant, nullptr, {});
    ASSERT_EQ(in.out.size(), 40u);
    // Area under one sample. The first output already holds one such step, hence i + 1 below.
    const int64_t step = toUnits(s, 250, true) * s.periodPs / 1000000;
    for (int32_t r = 0; r < 2; ++r)
        for (int64_t i = 0; i < 20; ++i) // grows linearly and restarts with every record
            EXPECT_EQ(in.out[r * 20 + i], toCode(step * (i + 1), 0x10000, 2000));
}

TEST_F(MathStage, SelfCorrelationPeaksAtTheWindowShift) {
    SourceShape s;
    s.length = 64;
    s.pre = 10;
    const Codes pulse = [](int32_t, int64_t i) { return int32_t(i == 20 ? 900 : (i * 7) % 13); };
    Made m = run(7, s, pulse, nullptr, {});
    ASSERT_EQ(m.out.size(), 64u);
    // Window: the first half of the record; the shift is the source's pre-trigger.
    const auto lowest = std::min_element(m.out.begin(), m.out.end()) - m.out.begin();
    // The correlation is negated, so the best match is the minimum. With the shift of 10 the
    // window lies on itself there, and -1000000 uV becomes -32768, negative full scale.
    EXPECT_EQ(lowest, 10);
    EXPECT_EQ(m.out[10], toCode(-1000000, 0x8000, 2000)); // -c of a full match
    EXPECT_EQ(VTMathBuffer::GetFixedLength(7), 1024);
    EXPECT_EQ(VTMathBuffer::GetFixedLength(1), 4294967295LL);

    // A shift beyond the window (pre-trigger 40, window 16) is held at the window.
    s.length = 32;
    s.pre = 40;
    Made held = run(7, s, pulse, nullptr, {});
    const auto at = std::min_element(held.out.begin(), held.out.end()) - held.out.begin();
    EXPECT_EQ(at, 16);
}

TEST_F(MathStage, ConvolutionOfRawSamples) {
    SourceShape a, b;
    a.length = 12;
    b.length = 4;
    b.pre = 2;
    b.resolution = 4;
    const Codes ca = [](int32_t, int64_t i) { return int32_t(i * i - 9); };
    const Codes cb = [](int32_t, int64_t i) { return int32_t(i + 1); };
    Made m = run(8, a, ca, &b, cb);
    ASSERT_EQ(m.out.size(), 12u);
    const int64_t W = 4, shift = 2; // min(12 / 2, 4); the window's pre-trigger
    for (int64_t j = 0; j < 12; ++j) {
        int64_t sum = 0;
        for (int64_t k = 0; k < W; ++k) {
            // The window is applied reversed, and terms outside the record are left out. For j = 0
            // only k = 2 and 3 count: 2 * -9 + 1 * -8 = -26, which divided by b's resolution of 4
            // gives -6.
            const int64_t p = j + k - shift;
            if (p >= 0 && p < 12)
                sum += cb(0, W - 1 - k) * ca(0, p);
        }
        EXPECT_EQ(m.out[j], sum / 4) << j;
    }
}

TEST_F(MathStage, UnknownCodesChangeNothing) {
    SourceShape s;
    auto a = makeSource(s, [](int32_t, int64_t) { return 1; });
    VTMathBuffer m(2, a.get(), nullptr);
    // Valid codes run from 1 to 8; a refused one returns false and leaves the current operation in
    // force.
    EXPECT_FALSE(m.SetOperation(0));
    EXPECT_FALSE(m.SetOperation(9));
    EXPECT_EQ(m.Operation(), 2);
    EXPECT_TRUE(m.SetOperation(1));
    EXPECT_EQ(m.Operation(), 1);
}

} // namespace
