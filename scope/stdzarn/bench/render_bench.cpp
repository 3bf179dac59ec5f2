// Min/max rendering of one 1 Gi-sample 16-bit record into 2000 pixel columns, through the
// server's graphic as a container draws it, beside a plain read pass over the same sample
// memory: the rendering should run at memory speed. Needs 2 GiB for the samples; a machine
// with less memory sets STDZARN_BENCH_SAMPLES to a smaller count. Run by hand.
#include "platform/ui/gdi/dc.h"
#include "scope/stdzarn/control_interfaces.h"
#include "scope/stdzarn/stdzarn.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

using zarn::com::ComPtr;

constexpr int kColumns = 2000, kRows = 256;

// The variable is read with base 0, so decimal, 0x hex and leading-zero octal all work. The
// default 1 << 30 is 1073741824 samples, which at two bytes each makes the 2 GiB.
LONG sampleCount() {
    if (const char* text = std::getenv("STDZARN_BENCH_SAMPLES"))
        return static_cast<LONG>(std::strtol(text, nullptr, 0));
    return 1 << 30;
}

// The class object comes straight from the library's own DllGetClassObject, so the server needs no
// registration. The statics exist once per interface type I, and dlopen hands back the same loaded
// library each time.
template <typename I> ComPtr<I> make(REFCLSID clsid) {
    static void* lib = dlopen(STDZARN_LIB, RTLD_NOW);
    static auto getClassObject =
        reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(lib, "DllGetClassObject"));
    ComPtr<IClassFactory> factory;
    getClassObject(clsid, IID_IClassFactory, factory.outVoid());
    ComPtr<I> object;
    factory->CreateInstance(nullptr, __uuidof(I), object.outVoid());
    return object;
}

// samples points into memory that buffer owns, so it holds only while buffer lives and is not
// resized. It stays null when the allocation failed, which both benchmarks test first.
struct Fixture {
    ComPtr<IZarnBuffer> buffer;
    ComPtr<IZarnGraphic> graphic;
    const int16_t* samples = nullptr;
    LONG count = 0;
};

Fixture& fixture() {
    // Built on first use and then shared, so both benchmarks run over the same memory and the
    // filling is not timed.
    static Fixture f = [] {
        Fixture made;
        made.count = sampleCount();
        made.buffer = make<IZarnBuffer>(CLSID_ZarnBuffer);
        made.buffer->put_Finish(made.count * 1e-9);
        made.buffer->put_Min(-1);
        made.buffer->put_Max(1);
        made.buffer->put_Resolution(32768);
        if (FAILED(made.buffer->CreateEmpty(dtInt16, made.count)))
            return made;
        LONG_PTR data = 0;
        made.buffer->get_Data(&data);
        auto* p = reinterpret_cast<int16_t*>(data);
        // The unsigned product wraps and its bits 16 to 31 become the sample, which scatters
        // values over the whole 16-bit range: i = 1 gives 0x9E37, stored as -25033, and i = 2
        // gives 0x3C6E, stored as 15470.
        for (LONG i = 0; i < made.count; ++i)
            p[i] = static_cast<int16_t>((i * 2654435761u) >> 16);
        made.samples = p;
        made.graphic = make<IZarnGraphic>(CLSID_ZarnGraphic);
        made.graphic->put_Buffer(made.buffer.get());
        return made;
    }();
    return f;
}

using Lanes = uint64_t __attribute__((vector_size(16)));

void BM_PlainReadPass(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.samples) {
        state.SkipWithError("no memory for the samples");
        return;
    }
    const size_t bytes = size_t(f.count) * 2;
    for (auto _ : state) {
        Lanes a{}, b{}, c{}, d{};
        const auto* p = reinterpret_cast<const uint8_t*>(f.samples);
        // Four separate accumulators keep the loads from waiting on one another's result. A tail
        // shorter than 64 bytes is not read.
        for (size_t i = 0; i + 64 <= bytes; i += 64) {
            Lanes w, x, y, z;
            std::memcpy(&w, p + i, 16);
            std::memcpy(&x, p + i + 16, 16);
            std::memcpy(&y, p + i + 32, 16);
            std::memcpy(&z, p + i + 48, 16);
            a ^= w;
            b ^= x;
            c ^= y;
            d ^= z;
        }
        // Folding all four into one value that must be kept stops the compiler from dropping the
        // loads.
        Lanes all = a ^ b ^ c ^ d;
        benchmark::DoNotOptimize(all);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_MinMaxRender2000Columns(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.samples) {
        state.SkipWithError("no memory for the samples");
        return;
    }
    QImage image(kColumns, kRows, QImage::Format_RGB32);
    CDC dc;
    dc.AttachImage(&image);
    ComPtr<IViewObject> view;
    f.graphic->QueryInterface(IID_IViewObject, view.outVoid());
    const RECTL bounds{0, 0, kColumns, kRows};
    for (auto _ : state) {
        // At the full count each of the 2000 columns covers about 536871 samples.
        view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc.GetSafeHdc(), &bounds,
                   nullptr, nullptr, 0);
    }
    dc.DeleteDC();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.count) * 2);
}

} // namespace

// Wall time sets the rate for both, so work done on other threads would be measured too.
BENCHMARK(BM_PlainReadPass)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_MinMaxRender2000Columns)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
