// The four signal generators: parameter conversions, waveform shapes and noise.
#include "boards/userspace/qxdemo/signals.h"
#include "platform/system/clock.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <numbers>

namespace zarn::qxdemo {
namespace {

using Params = std::map<std::string, int32_t, std::less<>>;

template <typename Signal> Signal Make(const Params& params) {
    Signal signal("Sixteen\\Board\\Chan01");
    const ParameterReader read = [&params](std::string_view name, int32_t fallback) {
        const auto found = params.find(name);
        return found != params.end() ? found->second : fallback;
    };
    signal.ApplyParameters(&read);
    return signal;
}

std::pair<double, double> Extremes(const CBaseSignal& signal, double period) {
    double low = 1e9, high = -1e9;
    for (int i = 0; i < 10000; ++i) {
        const double v = signal.ValueAt(period * i / 10000.0);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    return {low, high};
}

TEST(Signals, SineAmplitudeOffsetAndPhase) {
    const auto sine = Make<CSineWave>({{"Amplitude", 2000}, {"Offset", 100}, {"Noise", 0}});
    const auto [low, high] = Extremes(sine, 1e-6);
    EXPECT_NEAR(low, -0.9, 1e-6);
    EXPECT_NEAR(high, 1.1, 1e-6);

    EXPECT_NEAR(Make<CSineWave>({{"Phase", -90}}).ValueAt(0), -1.0, 1e-12); // starts at its minimum
    EXPECT_NEAR(Make<CSineWave>({{"Phase", 360}}).ValueAt(0), 0.0, 1e-12);  // above 359 is 0
}

TEST(Signals, SquareLevelsEdgesAndPhase) {
    const auto square = Make<CSquareWave>({{"Amplitude", 2000}, {"Frequency", 1000000}});
    EXPECT_DOUBLE_EQ(square.ValueAt(0), -1.0);                 // x = 0 exactly: low level
    EXPECT_NEAR(square.ValueAt(square.HighTime()), 1.0, 1e-9); // end of the high time: high level
    EXPECT_NEAR(square.ValueAt(square.RiseTime()), 1.0, 1e-9); // top of the rising edge

    // Edge times are nanoseconds, bounded by a thousandth and a half of the level's time.
    struct Case {
        int32_t rise;
        double expected;
    };
    const double tH = 0.5e-6;
    for (const Case& c : {Case{0, tH / 1000}, Case{30, 30e-9}, Case{400, tH / 2}}) {
        const auto s = Make<CSquareWave>({{"RiseTime", c.rise}});
        EXPECT_NEAR(s.RiseTime(), c.expected, 1e-15) << "RiseTime " << c.rise;
    }
    EXPECT_NEAR(square.FallTime(), 4e-9, 1e-15);

    // A negative phase is taken as 0 on a square.
    const auto shifted = Make<CSquareWave>({{"Phase", -90}});
    for (double t : {1e-7, 3e-7, 6e-7, 9e-7})
        EXPECT_DOUBLE_EQ(shifted.ValueAt(t), square.ValueAt(t));
}

TEST(Signals, TriangleDutyShapesTheRamps) {
    const auto triangle = Make<CTriangleWave>({{"Duty", 25}, {"Frequency", 1000000}});
    const double T = 1e-6;
    EXPECT_NEAR(triangle.ValueAt(0), -1.0, 1e-9);
    EXPECT_NEAR(triangle.ValueAt(T / 8), 0.0, 1e-9);     // halfway up after an eighth
    EXPECT_NEAR(triangle.ValueAt(T / 4), 1.0, 1e-9);     // top after a quarter
    EXPECT_NEAR(triangle.ValueAt(T * 5 / 8), 0.0, 1e-9); // halfway down
    EXPECT_NEAR(triangle.ValueAt(T * 0.999999), -1.0, 1e-5);
    // Frequency 0 is taken as 1 MHz.
    EXPECT_NEAR(Make<CTriangleWave>({{"Frequency", 0}}).ValueAt(0.5e-6), 1.0, 1e-9);
}

TEST(Signals, TwoToneWithEqualTonesIsOneSine) {
    const auto twoTone = Make<CTwoTone>({{"Amplitude", 2000}});
    for (double t : {0.0, 1e-7, 2.5e-7, 6e-7})
        EXPECT_NEAR(twoTone.ValueAt(t), 1.0 * std::sin(2 * std::numbers::pi * 1e6 * t), 1e-12);
}

TEST(Signals, NoiseStaysInItsAmplitudeAndRestartsWithTheIndex) {
    sys::msvcSrand(1234);
    auto square = Make<CSquareWave>({{"Noise", 8}});
    EXPECT_DOUBLE_EQ(square.NoiseAmplitude(), 0.008);
    square.RefillNoise();
    double largest = 0;
    for (double n : square.NoiseTable())
        largest = std::max(largest, std::abs(n));
    EXPECT_LE(largest, 0.008);
    EXPECT_GT(largest, 0.007); // uniform over the whole span

    square.SetNoiseIndex(43);
    const double first = square.SampleWithNoise(1e-7);
    square.SampleWithNoise(2e-7);
    square.SetNoiseIndex(43);
    EXPECT_DOUBLE_EQ(square.SampleWithNoise(1e-7), first);
    EXPECT_EQ(square.NoiseIndex(), 44u);
}

TEST(Signals, UnreadableFileKeepsConstructionValues) {
    CSineWave sine("Sixteen\\Board\\Chan01");
    EXPECT_FALSE(sine.LoadParameters("/nonexistent/Zarn_VS.xml"));
    EXPECT_NEAR(sine.ValueAt(0.25e-6), 0.87, 1e-12); // peak of the 1 MHz construction sine
    EXPECT_DOUBLE_EQ(sine.NoiseAmplitude(), 0.0);
}

} // namespace
} // namespace zarn::qxdemo
