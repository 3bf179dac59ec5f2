// The transforms against a direct sum, and the component through its interface as the FFT
// stage and the FFT page use it: window levels, leakage, averaging, adjusted puts, failures.

#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "scope/stdzarn/stdzarn.h"
#include "standins/fftcomputation/fftcomputation.h"
#include "standins/fftcomputation/spectrum.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>

namespace {

using Complex = std::complex<double>;
using zarn::com::ComPtr;

// The direct sum X[k] = sum x[n] exp(-2 pi i k n / N), in long double.
std::vector<Complex> directDft(const std::vector<double>& x) {
    // Slow, but independent of any fast algorithm, so it can check FFTW. Only bins 0 ... n/2 are
    // formed, since for real input the rest mirror them.
    const size_t n = x.size();
    std::vector<Complex> out(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) {
        long double re = 0, im = 0;
        for (size_t j = 0; j < n; ++j) {
            // The product is reduced modulo n because whole turns do not change the angle: for n =
            // 16, k = 8, j = 15 it goes from 120 to 8, half a turn. Small angles keep the sine and
            // cosine accurate.
            const long double a =
                -2.0L * std::numbers::pi_v<long double> * static_cast<long double>((k * j) % n) / n;
            re += x[j] * std::cos(a);
            im += x[j] * std::sin(a);
        }
        out[k] = {static_cast<double>(re), static_cast<double>(im)};
    }
    return out;
}

template <typename Real> void expectDirectSum(double tolerance) {
    // Powers of two, odd lengths (17, 4095) and twice a prime (1126 = 2 x 563, 1238 = 2 x 619)
    // make FFTW factor the length in different ways. Odd lengths also have no bin at half the
    // sample rate.
    for (size_t n : {16u, 17u, 24u, 100u, 1024u, 1126u, 1238u, 4095u}) {
        std::vector<double> x(n);
        // A tone, a sweep and a spike at every seventh sample spread energy over many bins, so
        // that errors cannot hide in an almost empty spectrum.
        for (size_t i = 0; i < n; ++i)
            x[i] = std::sin(0.37 * i) + 0.25 * std::cos(1.91 * i * i) + (i % 7 == 0 ? 1.0 : 0.0);
        fftc::RealTransform<Real> t;
        Real* in = t.input(n);
        ASSERT_NE(in, nullptr);
        for (size_t i = 0; i < n; ++i) {
            in[i] = static_cast<Real>(x[i]);
            x[i] = in[i]; // the direct sum of what the transform was given
        }
        t.forward();
        const std::vector<Complex> expected = directDft(x);
        // The largest error over the bins counts, against a bound that grows with the length: 1e-5
        // in float allows 0.01024 for 1024 points.
        double worst = 0;
        for (size_t k = 0; k <= n / 2; ++k)
            worst = std::max(
                worst, std::abs(Complex(t.output()[2 * k], t.output()[2 * k + 1]) - expected[k]));
        EXPECT_LT(worst, tolerance * static_cast<double>(n)) << "length " << n;
    }
    EXPECT_EQ(fftc::keptPlan<Real>(1024), fftc::keptPlan<Real>(1024)); // one plan per length
}

TEST(FftCore, RealTransformsOfAnyLengthMatchTheDirectSum) {
    expectDirectSum<double>(1e-12);
    expectDirectSum<float>(1e-5);
    // Each precision has its own table, so equal lengths must still give different plans.
    EXPECT_NE(fftc::keptPlan<float>(1024), fftc::keptPlan<double>(1024));
}

// Gives each test a new FFT object wired to its own input and output buffers, all created through
// COM by class ID, so registration and creation are exercised along with the interface. Tests fill
// the input, call Compute and read the spectrum back.
class FftComponent : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        std::string why;
        // Both class files go into the registry first, for CoCreateInstance finds a server through
        // its registered class ID.
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why),
                  zarn::reg::Result::Success)
            << why;
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(FFT_CLASSES, why),
                  zarn::reg::Result::Success)
            << why;
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_EQ(CoCreateInstance(CLSID_FftComputation, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IFftComputation), fft_.outVoid()),
                  S_OK);
        input_ = newBuffer();
        output_ = newBuffer();
        ASSERT_EQ(fft_->put_InputBuffer(input_.get()), S_OK);
        ASSERT_EQ(fft_->put_OutputBuffer(output_.get()), S_OK);
    }
    void TearDown() override {
        // The interface pointers must go while COM is still initialised; left to the fixture's
        // destructor, they would be released after CoUninitialize.
        fft_.reset();
        input_.reset();
        output_.reset();
        CoUninitialize();
    }
    ComPtr<IZarnBuffer> newBuffer() {
        ComPtr<IZarnBuffer> b;
        // EXPECT and not ASSERT, because a fatal check returns without a value, which this
        // function cannot do.
        EXPECT_EQ(CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IZarnBuffer), b.outVoid()),
                  S_OK);
        return b;
    }
    // `n` codes (16 or 32 bits) of +-1 V over +-1000 (natural polarity), 1 MHz.
    void fill(size_t n, const std::function<double(size_t)>& volts, dataType type = dtInt16) {
        ASSERT_EQ(input_->CreateEmpty(type, static_cast<LONG>(n)), S_OK);
        LONG_PTR base = 0;
        ASSERT_EQ(input_->get_BaseData(&base), S_OK);
        input_->put_Min(-1);
        input_->put_Max(1);
        input_->put_Resolution(1000);
        input_->put_Polarity(1);
        input_->put_Start(0);
        input_->put_Finish(static_cast<double>(n) * 1e-6);
        for (size_t i = 0; i < n; ++i) {
            // Rounding to whole codes moves a sample by up to half a code, 0.5 mV here.
            const long code = std::lround(volts(i) * 1000);
            if (type == dtInt16)
                reinterpret_cast<int16_t*>(base)[i] = static_cast<int16_t>(code);
            else
                reinterpret_cast<int32_t*>(base)[i] = static_cast<int32_t>(code);
        }
    }
    // The level of code `i` as the component reads it.
    double codeVolts(size_t i) {
        // Reads the rounded code back instead of the volts fill was given, so the expected
        // spectrum carries the same rounding as the computed one. Dividing by 1000 fits only the
        // resolution and limits that fill sets.
        dataType type{};
        LONG_PTR base = 0;
        input_->get_Type(&type);
        input_->get_BaseData(&base);
        const long code = type == dtInt16 ? reinterpret_cast<const int16_t*>(base)[i]
                                          : reinterpret_cast<const int32_t*>(base)[i];
        return static_cast<double>(code) / 1000.0;
    }
    std::vector<double> spectrum() {
        LONGLONG size = 0;
        LONG_PTR base = 0;
        EXPECT_EQ(output_->get_Size(&size), S_OK);
        EXPECT_EQ(output_->get_BaseData(&base), S_OK);
        const auto* d = reinterpret_cast<const double*>(base);
        return std::vector<double>(d, d + size);
    }
    ComPtr<IFftComputation> fft_;
    ComPtr<IZarnBuffer> input_, output_;
};

TEST_F(FftComponent, ABinCentreSineReadsItsLevelInEveryWindowAndType) {
    const size_t n = 1024, bin = 64;
    const double amplitude = 0.5; // half of full scale: -6.02 dBfs
    fill(n, [&](size_t i) { return amplitude * std::sin(2 * std::numbers::pi * bin * i / n); });
    ASSERT_EQ(fft_->put_NumPoints(n), S_OK);
    // Levels expected for 0.5 V: -6.02 dBfs, 3.98 dBm (0.25 / 2 / 50 W is 2.5 mW) and -9.03 dBV.
    struct Type {
        LONG code;
        double level;
    } types[] = {{0, 20 * std::log10(amplitude / 1.0)},
                 {1, 10 * std::log10(amplitude * amplitude / 2 / 50 / 0.001)},
                 {2, 20 * std::log10(amplitude / std::sqrt(2.0))}};
    // The average count is still 1, so each Compute stands alone and no reset is needed between
    // windows or types.
    for (LONG window = 0; window < 8; ++window) {
        for (const Type& t : types) {
            fft_->put_WindowType(window);
            fft_->put_FftType(t.code);
            ASSERT_EQ(fft_->Compute(), S_OK);
            const std::vector<double> s = spectrum();
            ASSERT_EQ(s.size(), n / 2 + 1);
            EXPECT_NEAR(s[bin], t.level, 0.1) << "window " << window << " type " << t.code;
            // The peak must be the bin itself. This is closest with the flat top, whose
            // neighbouring bins read only about 0.3 dB less.
            EXPECT_EQ(std::max_element(s.begin(), s.end()) - s.begin(), bin);
        }
    }
    double start = 1, finish = 0, min = 0, max = 0;
    dataType type{};
    output_->get_Start(&start);
    output_->get_Finish(&finish);
    output_->get_Min(&min);
    output_->get_Max(&max);
    output_->get_Type(&type);
    EXPECT_EQ(start, 0);
    EXPECT_DOUBLE_EQ(finish, (n / 2 + 1) * 1e6 / n); // Size x rate / N
    EXPECT_EQ(min, -160);
    EXPECT_EQ(max, 40);
    EXPECT_EQ(type, dtDouble);
    zarn::com::Bstr units;
    double factor = 0;
    output_->OutUnits(units.out(), &factor);
    EXPECT_EQ(zarn::com::toUtf8(units.get()), "dB");
}

TEST_F(FftComponent, AnOffBinSineLeaksAsTheDirectSumOfTheWindowedRecordShows) {
    // 100 points (no power of two) from offset 10 of a 96-sample record: zeros past its end.
    // 16-bit codes go through the single-precision transform, 32-bit ones through double.
    const size_t n = 100, record = 96, offset = 10;
    for (dataType type : {dtInt16, dtInt32}) {
        // 7.3 turns in 100 points fall between bins 7 and 8, so energy leaks into other bins by an
        // amount that depends on the window.
        fill(
            record, [](size_t i) { return 0.8 * std::sin(2 * std::numbers::pi * 7.3 * i / 100); },
            type);
        fft_->put_NumPoints(n);
        fft_->put_Offset(offset);
        for (LONG window : {0, 2, 7}) {
            fft_->put_WindowType(window);
            fft_->put_FftType(2);
            ASSERT_EQ(fft_->Compute(), S_OK);
            const std::vector<double> s = spectrum();
            const std::vector<double> w = fftc::windowFunction(window, n);
            std::vector<double> x(n, 0.0);
            // The loop stops at i = 86, where the record ends; the last 14 points keep their
            // zeros.
            for (size_t i = 0; i + offset < record && i < n; ++i)
                x[i] = codeVolts(i + offset) * w[i];
            const std::vector<Complex> X = directDft(x);
            for (size_t k = 0; k <= n / 2; ++k) {
                // Bins 0 and n/2 have no mirror image, so only the others are doubled.
                const double a = std::abs(X[k]) * (k == 0 || k == n / 2 ? 1.0 : 2.0) / n;
                // A zero amplitude would give minus infinity; the limit matches kFloorDb, the
                // lowest level the component writes.
                const double expected = std::max(20 * std::log10(a / std::sqrt(2.0)), -200.0);
                const std::string where = "type " + std::to_string(type) + " window " +
                                          std::to_string(window) + " bin " + std::to_string(k);
                if (type == dtInt32) {
                    EXPECT_NEAR(s[k], expected, 1e-6) << where;
                    continue;
                }
                // Single precision: amplitudes within 1e-5 of the peak's, and levels within
                // 60 dB of it to 0.01 dB.
                const double got = std::sqrt(2.0) * std::pow(10.0, s[k] / 20);
                EXPECT_NEAR(got, a, 1e-5) << where;
                // For tiny amplitudes a small error is many dB, so levels are compared only above
                // 1e-3 V; there 0.01 dB is about 1.2e-6 V, stricter than the check above.
                if (a > 1e-3) {
                    EXPECT_NEAR(s[k], expected, 0.01) << where;
                }
            }
        }
    }
}

TEST_F(FftComponent, SpectraAverageAsPowerRunningOrInSets) {
    const size_t n = 64, bin = 8;
    // Eight turns in 64 points put the cosine exactly on bin 8. Refilling the same buffer matters:
    // new contents continue the average, while putting a different buffer would restart it.
    auto level = [&](double amplitude) {
        fill(n, [&](size_t i) { return amplitude * std::cos(2 * std::numbers::pi * bin * i / n); });
    };
    fft_->put_NumPoints(n);
    // With the rectangle, the default dBfs type and 1 V full scale, the bin reads 10 log10 of the
    // squared amplitude: 0.1 V gives -20 dB.
    fft_->put_WindowType(0);
    fft_->put_AverageCount(3);
    const double amplitudes[] = {0.1, 0.2, 0.4, 0.8};
    // Whole codes shift each amplitude by up to half a code: 0.05 dB still tells the sets apart.
    auto powerDb = [](double meanPower) { return 10 * std::log10(meanPower); };
    // In sets: 1, 2, 3 spectra, then a new set.
    std::vector<double> got;
    LONG averaged = 0;
    for (double a : amplitudes) {
        level(a);
        ASSERT_EQ(fft_->Compute(), S_OK);
        got.push_back(spectrum()[bin]);
    }
    fft_->get_AveragedCount(&averaged);
    // The fourth spectrum began a new set, so the count fell back from 3 to 1.
    EXPECT_EQ(averaged, 1);
    const double p[] = {0.01, 0.04, 0.16, 0.64};
    EXPECT_NEAR(got[0], powerDb(p[0]), 0.05);
    // Powers are averaged, not levels: (0.01 + 0.04) / 2 = 0.025 reads -16.02 dB, whereas the mean
    // of the two levels would be -16.99 dB.
    EXPECT_NEAR(got[1], powerDb((p[0] + p[1]) / 2), 0.05);
    EXPECT_NEAR(got[2], powerDb((p[0] + p[1] + p[2]) / 3), 0.05);
    EXPECT_NEAR(got[3], powerDb(p[3]), 0.05);
    // Running: the mean of the last three; switching the mode restarts.
    fft_->put_RunningAverage(1);
    got.clear();
    for (double a : amplitudes) {
        level(a);
        ASSERT_EQ(fft_->Compute(), S_OK);
        got.push_back(spectrum()[bin]);
    }
    fft_->get_AveragedCount(&averaged);
    EXPECT_EQ(averaged, 3);
    EXPECT_NEAR(got[2], powerDb((p[0] + p[1] + p[2]) / 3), 0.05);
    // The first spectrum has dropped out: 0.84 / 3 = 0.28, or -5.53 dB.
    EXPECT_NEAR(got[3], powerDb((p[1] + p[2] + p[3]) / 3), 0.05);
    // A change of points restarts the average.
    fft_->put_NumPoints(32);
    ASSERT_EQ(fft_->Compute(), S_OK);
    fft_->get_AveragedCount(&averaged);
    EXPECT_EQ(averaged, 1);
}

TEST_F(FftComponent, PutsAreAdjustedAndReadBack) {
    struct Row {
        const char* what;
        LONGLONG put, back;
    } rows[] = {
        {"points", 8, 16},     {"points", 1126, 1126}, {"points", 1LL << 30, 16777216},
        {"offset", -5, 0},     {"offset", 77, 77},     {"count", 0, 1},
        {"count", 5000, 1024}, {"running", 7, 1},      {"running", 0, 0},
        {"window", 9, 5},      {"window", -1, 5},      {"window", 3, 3},
        {"type", 3, 0},        {"type", 2, 2},
    };
    for (const Row& r : rows) {
        // Start values that no row expects, so a get that writes nothing fails the comparison.
        LONGLONG back64 = -1;
        LONG back = -1;
        const std::string what = r.what;
        if (what == "points") {
            fft_->put_NumPoints(r.put);
            fft_->get_NumPoints(&back64);
        } else if (what == "offset") {
            fft_->put_Offset(r.put);
            fft_->get_Offset(&back64);
        } else {
            const auto v = static_cast<LONG>(r.put);
            if (what == "count") {
                fft_->put_AverageCount(v);
                fft_->get_AverageCount(&back);
            } else if (what == "running") {
                fft_->put_RunningAverage(v);
                fft_->get_RunningAverage(&back);
            } else if (what == "window") {
                fft_->put_WindowType(v);
                fft_->get_WindowType(&back);
            } else {
                fft_->put_FftType(v);
                fft_->get_FftType(&back);
            }
            back64 = back;
        }
        EXPECT_EQ(back64, r.back) << r.what << " " << r.put;
    }
    LONGLONG bins = 0;
    fft_->put_NumPoints(1000);
    fft_->get_BinCount(&bins);
    EXPECT_EQ(bins, 501);
}

TEST_F(FftComponent, ComputeFailsWithoutABufferOrSamples) {
    EXPECT_EQ(fft_->Compute(), E_FAIL); // an empty input buffer
    // A record of zeros is valid input: its bins read the floor level and Compute still succeeds.
    fill(64, [](size_t) { return 0.0; });
    EXPECT_EQ(fft_->Compute(), S_OK);
    ASSERT_EQ(fft_->put_InputBuffer(nullptr), S_OK);
    EXPECT_EQ(fft_->Compute(), E_FAIL);
    // Through late binding the buffers arrive as objects and are asked for their interface.
    zarn::com::Variant object;
    object.vt = VT_DISPATCH;
    object.pdispVal = input_.get();
    // The variant counts as a holder of its own, so it needs a reference besides the one in
    // input_.
    input_->AddRef();
    // Automation passes the new value of a property put as a named argument with this reserved ID.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{&object, &put, 1, 1};
    DISPID id = 0;
    auto name = zarn::com::Bstr("InputBuffer");
    LPOLESTR names[] = {name.get()};
    ASSERT_EQ(fft_->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    ASSERT_EQ(
        fft_->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
        S_OK);
    // Success after the detached buffer's failure shows that the put made through Invoke reached
    // the object.
    EXPECT_EQ(fft_->Compute(), S_OK);
}

} // namespace
