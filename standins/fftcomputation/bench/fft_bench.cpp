// Compute of the component on 65536 and 1048576 points of a 16-bit record, beside FFTW called
// directly (single precision, as the component uses for 16-bit sources) with the same
// conversion, window and dB loop written plainly.
#include "scope/stdzarn/sample_math.h"
#include "scope/stdzarn/stdzarn.h"
#include "standins/fftcomputation/fftcomputation.h"
#include "standins/fftcomputation/spectrum.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <dlfcn.h>
#include <fftw3.h>
#include <vector>

namespace {

using zarn::com::ComPtr;

// Creates a component straight from its library's class factory, without registration. The library
// handle is not closed, because the object's code lives in that library and must stay loaded while
// the object is used.
template <typename I> ComPtr<I> make(const char* library, REFCLSID clsid) {
    void* lib = dlopen(library, RTLD_NOW);
    auto getClassObject =
        reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(lib, "DllGetClassObject"));
    ComPtr<IClassFactory> factory;
    getClassObject(clsid, IID_IClassFactory, factory.outVoid());
    ComPtr<I> object;
    factory->CreateInstance(nullptr, __uuidof(I), object.outVoid());
    return object;
}

constexpr int kWindow = 5; // exact Blackman, the page's default
constexpr double kRes = 32768, kMin = -1, kMax = 1;

// A sine of amplitude 20000 plus a repeatable disturbance from -150 to 150, so the sum stays
// within 16 bits. For i = 1 it is 199.99 + 93 - 150, cut to 142. Both benchmarks get identical
// input, and the 64-bit `i` keeps i * 7919 from overflowing at a million points.
std::vector<int16_t> record(int64_t n) {
    std::vector<int16_t> codes(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        codes[static_cast<size_t>(i)] =
            static_cast<int16_t>(20000 * std::sin(0.01 * i) + (i * 7919) % 301 - 150);
    return codes;
}

// Buffers, samples and settings are prepared once outside the loop, so the timing covers Compute
// alone.
void BM_Compute(benchmark::State& state) {
    const int64_t n = state.range(0);
    ComPtr<IZarnBuffer> input = make<IZarnBuffer>(STDZARN_LIB, CLSID_ZarnBuffer);
    ComPtr<IZarnBuffer> output = make<IZarnBuffer>(STDZARN_LIB, CLSID_ZarnBuffer);
    ComPtr<IFftComputation> fft = make<IFftComputation>(FFT_LIB, CLSID_FftComputation);
    input->CreateEmpty(dtInt16, static_cast<LONG>(n));
    input->put_Start(0);
    input->put_Finish(static_cast<double>(n) * 1e-8);
    input->put_Min(kMin);
    input->put_Max(kMax);
    input->put_Resolution(static_cast<LONG>(kRes));
    LONG_PTR base = 0;
    // The storage exists only after CreateEmpty; the samples are written straight into it.
    input->get_BaseData(&base);
    const std::vector<int16_t> codes = record(n);
    std::copy(codes.begin(), codes.end(), reinterpret_cast<int16_t*>(base));
    fft->put_InputBuffer(input.get());
    fft->put_OutputBuffer(output.get());
    fft->put_NumPoints(n);
    fft->put_WindowType(kWindow);
    for (auto _ : state)
        benchmark::DoNotOptimize(fft->Compute());
}

void BM_Fftw(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::vector<int16_t> codes = record(n);
    // The window is computed before timing starts; applying it to the samples is timed.
    const std::vector<double> window = fftc::windowFunction(kWindow, static_cast<size_t>(n));
    float* x = fftwf_alloc_real(static_cast<size_t>(n));
    fftwf_complex* bins = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
    // FFTW_ESTIMATE picks a plan without trial runs. A real transform of n points has n / 2 + 1
    // distinct bins, 32769 for 65536 points, which sets the size of `bins` and `db`.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), x, bins, FFTW_ESTIMATE);
    std::vector<double> db(static_cast<size_t>(n / 2 + 1));
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i)
            x[i] = static_cast<float>(stdzarn::sampleToLevel(kRes, kMin, kMax, codes[i], true) *
                                      window[static_cast<size_t>(i)]);
        fftwf_execute(plan);
        for (int64_t k = 0; k <= n / 2; ++k) {
            // The first and last bins have no mirrored partner in the full spectrum, so they are
            // scaled by 1/n. The others stand for two bins and get 2/n. The scale is squared below
            // because it applies to amplitude, not power.
            const double scale = (k == 0 || k == n / 2 ? 1.0 : 2.0) / static_cast<double>(n);
            const double re = bins[k][0], im = bins[k][1];
            const double power = (re * re + im * im) * scale * scale;
            db[static_cast<size_t>(k)] = fftc::powerToDb(power, 0, 1.0);
        }
        // Keeps the compiler from dropping the dB loop, whose results are not used otherwise.
        benchmark::DoNotOptimize(db.data());
    }
    // The plan refers to both arrays, so it is destroyed before they are freed. Memory from FFTW's
    // allocators must go back through fftwf_free.
    fftwf_destroy_plan(plan);
    fftwf_free(bins);
    fftwf_free(x);
}
BENCHMARK(BM_Fftw)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Compute)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMillisecond);

} // namespace
