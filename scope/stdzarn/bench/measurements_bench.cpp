// The 22 measurements of a 16 Mi-sample 16-bit record of 1000 ringing trapezoid cycles (the
// value for occurrence 1 of each, and the average of each averaged one), worked out anew after
// BufferChanged, beside one plain pass (the maximum, eight lanes at a time) over the same
// samples. STDZARN_BENCH_LIB=path compares another build of the server. Run by hand.
#include "scope/stdzarn/stdzarn.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <emmintrin.h>
#include <string>

namespace {

using zarn::com::ComPtr;
using zarn::com::Variant;

constexpr LONGLONG kSamples = 16 * 1024 * 1024;
constexpr LONGLONG kCycles = 1000;

template <typename I> ComPtr<I> make(REFCLSID clsid) {
    // STDZARN_BENCH_LIB names another build of the server, to compare two builds.
    static const char* path = std::getenv("STDZARN_BENCH_LIB");
    static void* lib = dlopen(path ? path : STDZARN_LIB, RTLD_NOW);
    static auto getClassObject =
        reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(lib, "DllGetClassObject"));
    ComPtr<IClassFactory> factory;
    getClassObject(clsid, IID_IClassFactory, factory.outVoid());
    ComPtr<I> object;
    factory->CreateInstance(nullptr, __uuidof(I), object.outVoid());
    return object;
}

struct Fixture {
    ComPtr<IZarnBuffer> buffer;
    ComPtr<IZarnParameters> parameters;
    const int16_t* samples = nullptr;
};

// Trapezoids 0 .. 1600 codes with a decaying ring on their crest, as a probe shows them.
Fixture& fixture() {
    static Fixture f = [] {
        Fixture made;
        made.buffer = make<IZarnBuffer>(CLSID_ZarnBuffer);
        made.buffer->put_Start(0);
        made.buffer->put_Finish(kSamples * 1e-9);
        made.buffer->put_Min(-1);
        made.buffer->put_Max(1);
        if (FAILED(made.buffer->CreateEmpty(dtInt16, kSamples)))
            return made;
        made.buffer->put_Resolution(2048);
        made.buffer->put_Polarity(0);
        LONG_PTR data = 0;
        made.buffer->get_Data(&data);
        auto* p = reinterpret_cast<int16_t*>(data);
        const LONGLONG period = kSamples / kCycles;
        for (LONGLONG i = 0; i < kSamples; ++i) {
            const LONGLONG k = i % period;
            if (i >= period * kCycles) {
                p[i] = 0;
                continue;
            }
            double v = std::clamp<LONGLONG>(std::min(k - 100, period / 2 - k) * 40, 0, 1600);
            if (k > 140 && k < period / 2 - 40)
                v += 60 * std::exp(-(k - 140) / 30.0) * std::sin(k / 6.0);
            p[i] = static_cast<int16_t>(std::nearbyint(v));
        }
        made.samples = p;
        made.buffer->BufferChanged();
        ComPtr<IRange> range;
        made.buffer->get_Range(0, range.out());
        if (range)
            range->get_Parameters(made.parameters.out());
        return made;
    }();
    return f;
}

// One value as text: "failed", or the number with every digit.
std::string textOf(HRESULT hr, const Variant& v) {
    char text[40] = "failed";
    if (SUCCEEDED(hr) && v.vt == VT_R8)
        std::snprintf(text, sizeof text, "%.17g", v.dblVal);
    else if (SUCCEEDED(hr) && v.vt == VT_I4)
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(v.lVal));
    return text;
}

// Every value once: occurrence 1, and the average where the measurement has one. With
// STDZARN_BENCH_PRINT set the values are printed, to compare two builds.
double measureAll(IZarnParameters* parameters) {
    static bool print = std::getenv("STDZARN_BENCH_PRINT") != nullptr;
    double sum = 0;
    for (LONG index = 1; index <= 22; ++index) {
        ComPtr<IZarnParameter> p;
        if (FAILED(parameters->get_Item(Variant::i4(index), p.out())))
            continue;
        Variant value, average;
        HRESULT hr = p->get_Value(pvStandard, Variant::i4(1), value.out());
        if (SUCCEEDED(hr) && value.vt == VT_R8)
            sum += value.dblVal;
        LONG averaged = 0;
        p->get_IsAverage(&averaged);
        HRESULT hrAverage = E_FAIL;
        if (averaged) {
            hrAverage = p->get_Value(pvAverage, Variant::i4(1), average.out());
            if (SUCCEEDED(hrAverage) && average.vt == VT_R8)
                sum += average.dblVal;
        }
        if (print) {
            BSTR name = nullptr;
            p->get_Name(&name);
            std::printf("%-14s %s%s%s\n", zarn::com::toUtf8(name).c_str(),
                        textOf(hr, value).c_str(), averaged ? "  average " : "",
                        averaged ? textOf(hrAverage, average).c_str() : "");
            SysFreeString(name);
        }
    }
    print = false;
    return sum;
}

void BM_TwentyTwoMeasurements(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.parameters) {
        state.SkipWithError("no measurements");
        return;
    }
    for (auto _ : state) {
        f.buffer->BufferChanged(); // every cache is stale: all values are worked out anew
        benchmark::DoNotOptimize(measureAll(f.parameters.get()));
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_TwentyTwoMeasurements)->Unit(benchmark::kMillisecond);

void BM_OnePlainPass(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.samples) {
        state.SkipWithError("no samples");
        return;
    }
    // Eight lanes at a time, as NumPy's maximum runs: the pass goes at the speed of reading.
    for (auto _ : state) {
        __m128i high[4] = {_mm_set1_epi16(INT16_MIN), _mm_set1_epi16(INT16_MIN),
                           _mm_set1_epi16(INT16_MIN), _mm_set1_epi16(INT16_MIN)};
        for (LONGLONG i = 0; i + 32 <= kSamples; i += 32)
            for (int k = 0; k < 4; ++k)
                high[k] = _mm_max_epi16(high[k], _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                     f.samples + i + 8 * k)));
        int16_t lanes[8];
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(lanes),
            _mm_max_epi16(_mm_max_epi16(high[0], high[1]), _mm_max_epi16(high[2], high[3])));
        benchmark::DoNotOptimize(*std::max_element(lanes, lanes + 8));
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_OnePlainPass)->Unit(benchmark::kMillisecond);

} // namespace
