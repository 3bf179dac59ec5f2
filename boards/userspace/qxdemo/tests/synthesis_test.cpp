// The block-wise, vectorised and multi-threaded synthesis of a transfer's samples against the
// sample-by-sample loop it replaced (kept here as the reference): the same instants, the same
// noise entries, codes at most one code apart.
#include "boards/userspace/qxdemo/sample_synthesis.h"
#include "boards/userspace/qxdemo/signal_kernels_simd.h"
#include "boards/userspace/qxdemo/signals.h"
#include "boards/userspace/qxdemo/time_axis.h"
#include "platform/system/clock.h"
#include "platform/testsupport/test_environment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zarn::qxdemo {
namespace {

using Params = std::map<std::string, int32_t, std::less<>>;

// The random sequence is seeded right before the refill, so equal seeds and parameters give equal
// noise tables. The parameters go in first because they carry the noise amplitude. A name missing
// from `params` keeps the fallback the generator offers.
std::unique_ptr<CBaseSignal> Generator(SignalType type, const Params& params, uint32_t seed) {
    auto signal = MakeSignal(type, "Sixteen\\Board\\Chan01");
    const ParameterReader read = [&params](std::string_view name, int32_t fallback) {
        const auto found = params.find(name);
        return found != params.end() ? found->second : fallback;
    };
    signal->ApplyParameters(&read);
    sys::msvcSrand(seed);
    signal->RefillNoise();
    return signal;
}

// The conversion of a channel as the transfer sets it up.
CodeFormat Format(uint32_t bits, uint32_t impedance, int32_t dcOffset, uint32_t range = 2000) {
    CodeFormat f{};
    const double r = impedance;
    // A source behind 50 ohms: a 50 ohm input gives a gain of 100 / 100 = 1, a 1 MOhm input
    // 2000000 / 1000050, just under 2.
    f.gain = 2 * r / (r + 50);
    // The range is the full span in millivolts, so 2000 gives a window of 1 V either side of the
    // offset.
    const double half = range / 2000.0;
    f.offset = dcOffset / 1000.0;
    f.low = f.offset - half;
    f.high = f.offset + half;
    const int32_t resolution = bits == 8 ? 128 : -32768;
    // Codes per volt: with a half range of 1 V this is 127 for 8 bits and -32767 for the wider
    // formats. A range of 0 divides by zero and gives an infinite scale.
    f.scale = (resolution - (resolution > 0 ? 1 : -1)) / half;
    f.eightBit = bits == 8;
    // The code of 0 V at no offset: 127 for 8 bits, -16 for 12, -4 for 14 and -1 for 16, which is
    // minus one step of the left-aligned word.
    f.zero = bits == 8 ? 127 : static_cast<int16_t>(-(1 << (16 - bits)));
    f.mask = bits == 12 ? 0xFFF0 : bits == 14 ? 0xFFFC : 0xFFFF;
    return f;
}

// The transfer's loop before the block-wise synthesis, sample by sample.
int64_t TruncateSafe(double x) {
    // Only NaN differs from itself. It has to be caught first, as it would pass both range checks
    // below and reach a cast that is undefined for it.
    if (!(x == x))
        return 0;
    // The limit lies just under 2^63 (about 9.223e18), so values a 64-bit integer cannot hold
    // saturate instead of being cast.
    if (x >= 9.2e18)
        return INT64_MAX;
    if (x <= -9.2e18)
        return INT64_MIN;
    return static_cast<int64_t>(x);
}

// Draws one noisy sample per step, clips it to the window and converts it. For 16 bits and a 1 V
// half range, 1 V gives q = -32767 and the code -1 + 32767 = 32766. Setting the noise index and
// drawing samples change the generator, so callers pass a clone.
std::vector<uint8_t> ReferenceCodes(CBaseSignal& generator, const CodeFormat& f, double t,
                                    double dt, uint32_t noiseIndex, int64_t length) {
    std::vector<uint8_t> out(static_cast<size_t>(length) * (f.eightBit ? 1 : 2));
    generator.SetNoiseIndex(noiseIndex);
    for (int64_t i = 0; i < length; ++i) {
        double v = generator.SampleWithNoise(t) * f.gain;
        // Accumulated rather than computed as start + i * dt: the rounding of each addition is
        // part of the instants that the synthesis has to reproduce.
        t += dt;
        v = std::min(std::max(v, f.low), f.high);
        const double q = (v - f.offset) * f.scale;
        if (f.eightBit) {
            out[i] = static_cast<uint8_t>(std::clamp<int64_t>(TruncateSafe(f.zero - q), 0, 255));
            continue;
        }
        // Keeps only the low 16 bits as a signed number, so a q beyond that range wraps instead of
        // saturating.
        const int32_t q16 = static_cast<int16_t>(static_cast<uint16_t>(TruncateSafe(q) & 0xFFFF));
        // The clamp matters at the bottom of the window: for 12 bits, -16 - 32767 = -32783 is held
        // at -32768 rather than wrapping to a positive code.
        const int32_t code = std::clamp(f.zero - q16, -32768, 32767);
        const uint16_t word = static_cast<uint16_t>(code) & f.mask;
        out[2 * i] = static_cast<uint8_t>(word & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
    return out;
}

std::vector<uint8_t> Codes(const CBaseSignal& generator, const CodeFormat& f, double t, double dt,
                           uint32_t noiseIndex, int64_t length) {
    // The filler byte makes samples the synthesis failed to write stand out; zeros could pass for
    // real codes.
    std::vector<uint8_t> out(static_cast<size_t>(length) * (f.eightBit ? 1 : 2), 0xA5);
    SynthesizeCodes(generator, f, t, dt, noiseIndex, length, out.data());
    return out;
}

// Code values in units of one code (12- and 14-bit codes are left-aligned words).
std::vector<int32_t> Units(const std::vector<uint8_t>& bytes, uint32_t bits) {
    std::vector<int32_t> units;
    if (bits == 8) {
        units.assign(bytes.begin(), bytes.end());
        return units;
    }
    // The step is 16 for 12 bits, 4 for 14 and 1 for 16. The mask has cleared the bits below it,
    // so the division is exact: 32736 / 16 = 2046.
    const int32_t step = 1 << (16 - bits);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8) / step);
    return units;
}

// One transfer to compare: impedance in ohms, offset in millivolts, start in seconds and rate in
// samples per second, where a negative rate makes time fall.
struct Case {
    const char* name;
    SignalType type;
    Params params;
    uint32_t bits, impedance;
    int32_t dcOffset;
    double start, rate;
    int64_t length;
};

// Runs `check` with each vector unit this machine has (the widest first, then 256 bits).
template <typename Check> void ForEachVectorUnit(Check check) {
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "widest vector unit" : "256-bit vector unit");
        AllowWideVectors(wide);
        check();
    }
    // The setting outlasts the check, so the wide unit is allowed again for later tests. A fatal
    // assertion returns only from the check itself, so this line is still reached.
    AllowWideVectors(true);
}

void CodesWithinOneCode() {
    const Params sine{{"Amplitude", 1600}, {"Frequency", 1000000}, {"Noise", 6}};
    const Params modulated{{"Amplitude", 1800},     {"Frequency", 3000000},  {"Phase", 45},
                           {"ModFrequency", 20000}, {"ModAmplitude", 90000}, {"Offset", 50}};
    const Params square{{"Amplitude", 1600}, {"Frequency", 1000000}};
    const Params squareDuty{{"Amplitude", 1200}, {"Frequency", 5000000}, {"Duty", 30},
                            {"Phase", 90},       {"RiseTime", 0},        {"Noise", 3}};
    const Params triangle{{"Amplitude", 1600}, {"Frequency", 1000000}, {"Duty", 25}};
    const Params twoTone{
        {"Amplitude", 1600}, {"Frequency", 1000000}, {"Frequency2", 1200000}, {"Phase", 30}};
    // The late starts stress the phase calculation: at 47 s a 1 MHz signal is some 47 million
    // periods in, so small relative errors in time become visible phase errors.
    const std::vector<Case> cases = {
        {"sine 16", SignalType::Sine, sine, 16, 50, 0, 0.0, 200e6, 300000},
        {"sine 16 late", SignalType::Sine, sine, 16, 50, 0, 47.318291, 200e6, 300000},
        {"sine 12 1M", SignalType::Sine, sine, 12, 1000000, 0, 12.5, 100e6, 150000},
        {"sine 8 offset", SignalType::Sine, sine, 8, 50, 300, 99.7, 1e9, 150000},
        {"modulated 14", SignalType::Sine, modulated, 14, 50, -200, 3.0, 50e6, 150000},
        {"square 16", SignalType::Square, square, 16, 50, 0, 0.0, 200e6, 300000},
        {"square 16 late", SignalType::Square, square, 16, 1000000, 0, 63.99, 200e6, 200000},
        {"square duty 8", SignalType::Square, squareDuty, 8, 50, 0, 7.25, 1e9, 150000},
        {"square duty 12", SignalType::Square, squareDuty, 12, 50, 100, -0.001, 100e6, 150000},
        {"triangle 16", SignalType::Triangle, triangle, 16, 50, 0, 0.0, 200e6, 300000},
        {"triangle 14", SignalType::Triangle, triangle, 14, 1000000, -400, 31.0, 10e6, 150000},
        {"two-tone 16", SignalType::TwoTone, twoTone, 16, 50, 0, 0.0, 200e6, 300000},
        {"two-tone 8", SignalType::TwoTone, twoTone, 8, 50, 0, 88.8, 500e6, 150000},
        // A record that starts before 0 and crosses it, and a falling time axis.
        {"sine crossing 0", SignalType::Sine, sine, 16, 50, 0, -0.0004, 1e6, 150000},
        {"triangle falling", SignalType::Triangle, triangle, 16, 50, 0, 5.0, -100e6, 150000},
    };
    // Fixed seeds, one per case, let a failure repeat with the same noise.
    uint32_t seed = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto generator = Generator(c.type, c.params, seed++);
        const CodeFormat format = Format(c.bits, c.impedance, c.dcOffset);
        const double dt = 1.0 / c.rate;
        const uint32_t noiseIndex = 3 * 43;
        // The reference runs on a clone and both sides are given the same noise index, so neither
        // run affects the noise of the other.
        const auto reference = Units(
            ReferenceCodes(*generator->Clone(), format, c.start, dt, noiseIndex, c.length), c.bits);
        const auto codes =
            Units(Codes(*generator, format, c.start, dt, noiseIndex, c.length), c.bits);
        // Has to be fatal, because the loop below indexes both vectors by the size of one.
        ASSERT_EQ(codes.size(), reference.size());
        int32_t worst = 0;
        size_t differing = 0;
        for (size_t i = 0; i < codes.size(); ++i) {
            const int32_t difference = std::abs(codes[i] - reference[i]);
            worst = std::max(worst, difference);
            differing += difference != 0 ? 1 : 0;
        }
        EXPECT_LE(worst, 1);
        // Under one percent may differ, fewer than 1500 of 150000. A constant shift by one code
        // would satisfy the limit above but fails here.
        EXPECT_LT(differing, codes.size() / 100) << "codes that differ by one";
    }
}

TEST(Synthesis, CodesWithinOneCodeOfTheSampleBySampleLoop) {
    ForEachVectorUnit([] { CodesWithinOneCode(); });
}

// The noise sequence is exactly the one of the sample-by-sample loop: with no signal the codes
// are equal, whatever the width, the noise index (up to its wrap at 2^32) and the length.
TEST(Synthesis, NoiseSequenceIsUnchanged) {
    auto noiseOnly = Generator(SignalType::Sine, {{"Amplitude", 0}, {"Noise", 20}}, 99);
    struct Row {
        uint32_t bits, noiseIndex;
        int64_t length;
    };
    // The index 0xFFFFFF00 is 256 entries short of 2^32, so that row wraps early in its 140000
    // samples. The row of length 3 is shorter than the four doubles of a 256-bit vector.
    for (const Row& row : {Row{16, 0, 200000}, Row{12, 43 * 255, 70000}, Row{8, 10686, 1000},
                           Row{16, 0xFFFFFF00u, 140000}, Row{14, 5, 3}}) {
        SCOPED_TRACE(row.noiseIndex);
        // The narrow range of 400 spreads the noise over more codes: 20 mV in a 200 mV half range
        // is about 3277 codes at 16 bits and 12.7 at 8 bits, without clipping.
        const CodeFormat format = Format(row.bits, 50, 0, 400);
        const auto reference =
            ReferenceCodes(*noiseOnly->Clone(), format, 1.5, 1e-8, row.noiseIndex, row.length);
        EXPECT_EQ(Codes(*noiseOnly, format, 1.5, 1e-8, row.noiseIndex, row.length), reference);
    }
}

// Odd formats (a range of 0, huge resolutions) take the sample-by-sample conversion, exactly.
TEST(Synthesis, FormatsOutsideTheVectorRangeConvertExactly) {
    // Noise alone gives the same volts on every path, so only the conversion is compared.
    auto noiseOnly = Generator(SignalType::Sine, {{"Amplitude", 0}, {"Noise", 20}}, 5);
    // With a range of 0, every sample is clipped to 0 V and 0 times the infinite scale is NaN,
    // which truncates to 0. Each code is then the zero code, -1.
    CodeFormat zeroRange = Format(16, 50, 0, 0);
    CodeFormat wide = Format(16, 50, 0);
    // At this scale 20 mV becomes about 43 million, far past 16 bits, so the synthesis has to
    // match the wrapping of the reference too.
    wide.scale = 2147483647.0;
    for (const CodeFormat& format : {zeroRange, wide}) {
        const auto reference = ReferenceCodes(*noiseOnly->Clone(), format, 0.25, 5e-9, 0, 20000);
        EXPECT_EQ(Codes(*noiseOnly, format, 0.25, 5e-9, 0, 20000), reference);
    }
}

// Codes of each generator kind as the sample-by-sample transfer gave them before the
// block-wise synthesis (tests/data/synthesis_golden.txt: 64 codes from 12.345678 s at 20 MS/s,
// noise index 43, noise seed 11): the reference loop still gives them exactly, the synthesis
// within one code.
TEST(Synthesis, GoldenCodesOfEachGenerator) {
    struct Golden {
        const char* name;
        SignalType type;
        Params params;
        uint32_t bits;
    };
    const Golden rows[] = {
        {"sine16",
         SignalType::Sine,
         {{"Amplitude", 1600}, {"Frequency", 1000000}, {"Noise", 6}},
         16},
        {"modulated14",
         SignalType::Sine,
         {{"Amplitude", 1800},
          {"Frequency", 3000000},
          {"Phase", 45},
          {"ModFrequency", 20000},
          {"ModAmplitude", 90000},
          {"Offset", 50}},
         14},
        {"square16", SignalType::Square, {{"Amplitude", 1600}, {"Frequency", 1000000}}, 16},
        {"square8",
         SignalType::Square,
         {{"Amplitude", 1200}, {"Frequency", 5000000}, {"Duty", 30}, {"Phase", 90}, {"Noise", 3}},
         8},
        {"triangle12",
         SignalType::Triangle,
         {{"Amplitude", 1600}, {"Frequency", 1000000}, {"Duty", 25}},
         12},
        {"twotone16",
         SignalType::TwoTone,
         {{"Amplitude", 1600}, {"Frequency", 1000000}, {"Frequency2", 1200000}, {"Phase", 30}},
         16},
    };
    std::ifstream file(zarn::test::sourceDir() /
                       "boards/userspace/qxdemo/tests/data/synthesis_golden.txt");
    ASSERT_TRUE(file.is_open());
    // Each line of the file is a row name followed by its codes; reading a line stops at its end
    // or at the first field that is not an integer.
    std::map<std::string, std::vector<int32_t>> golden;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        for (int32_t code; fields >> code;)
            golden[name].push_back(code);
    }
    for (const Golden& row : rows) {
        SCOPED_TRACE(row.name);
        // A name absent from the file yields an empty entry here, so it fails as size 0 instead of
        // being read out of bounds below.
        ASSERT_EQ(golden[row.name].size(), 64u);
        auto generator = Generator(row.type, row.params, 11);
        const CodeFormat format = Format(row.bits, 50, 0);
        const double dt = 1.0 / 20e6;
        // Checking the reference against the stored codes first catches a change in the generators
        // that would shift reference and synthesis alike, which the comparisons between those two
        // cannot show.
        EXPECT_EQ(
            Units(ReferenceCodes(*generator->Clone(), format, 12.345678, dt, 43, 64), row.bits),
            golden[row.name]);
        ForEachVectorUnit([&] {
            const auto codes = Units(Codes(*generator, format, 12.345678, dt, 43, 64), row.bits);
            for (size_t i = 0; i < codes.size(); ++i)
                EXPECT_LE(std::abs(codes[i] - golden[row.name][i]), 1) << "sample " << i;
        });
    }
}

// The planned instants are bit for bit those of accumulating t += dt.
TEST(Synthesis, TimeAxisRepeatsTheAccumulatedInstants) {
    struct Row {
        double start, step;
        int64_t count;
        bool planned; // else the synthesis accumulates the instants itself
    };
    // The rows cover instants that cross 0, pass 64 (where the spacing of doubles doubles) or
    // start at a power of two. At 1e15 neighbouring doubles are 0.125 apart, so adding 1e-3 leaves
    // t unchanged, whereas start + i * step would move on by about 1 after 1000 steps.
    const Row rows[] = {
        {0.0, 5e-9, 300000, true},
        {47.318291, 5e-9, 300000, true},
        {-0.0004, 1e-6, 20000, true},
        {63.9999, 1e-6, 200000, true},
        {2.0, 1e-9, 100000, true},
        {-2.0, 1e-9, 100000, true},
        {5.0, -1e-8, 100000, true},
        {0.1, 0.1, 1000, true},
        {99.99, 1.0 / 3e6, 200000, true},
        {-50.0, 1.0 / 7e5, 200000, true},
        {1e15, 1e-3, 1000, true},
        {1e15, 1e-3, 100000, false},
        {1.0, NAN, 10, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start);
        TimeAxis axis;
        ASSERT_EQ(axis.Plan(row.start, row.step, row.count), row.planned);
        // A refused plan leaves nothing to fill, so for such rows the refusal itself is the whole
        // test.
        if (!row.planned)
            continue;
        // Pieces of 777 do not line up with vectors of four or eight doubles, and 300000 instants
        // leave a last piece of 78.
        std::vector<double> planned(static_cast<size_t>(row.count));
        // In pieces that start anywhere, as the worker tasks fill them.
        for (int64_t first = 0; first < row.count; first += 777)
            axis.Fill(first, static_cast<size_t>(std::min<int64_t>(777, row.count - first)),
                      planned.data() + first);
        double t = row.start;
        for (int64_t i = 0; i < row.count; ++i) {
            // An exact comparison on purpose: a tolerance would hide a wrong last bit. It stops at
            // the first mismatch, since the ones after it would add little.
            ASSERT_EQ(planned[i], t) << "sample " << i;
            t += row.step;
        }
    }
}

} // namespace
} // namespace zarn::qxdemo
