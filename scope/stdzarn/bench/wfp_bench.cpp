// Writing the waveform-parameter file of a multi-record capture: every record is measured
// again (Mean, RMS, Amplitude, Frequency) and one entry block is written.
#include "scope/stdzarn/stdzarn.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace {

constexpr LONG kSamples = 10000; // per record: 20 periods of a square

using zarn::com::Bstr;
using zarn::com::ComPtr;
using zarn::com::Variant;

ComPtr<IZarnBuffer> makeBuffer() {
    static void* lib = dlopen(STDZARN_LIB, RTLD_NOW);
    static auto getClassObject =
        reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(lib, "DllGetClassObject"));
    ComPtr<IClassFactory> factory;
    getClassObject(CLSID_ZarnBuffer, IID_IClassFactory, factory.outVoid());
    ComPtr<IZarnBuffer> b;
    factory->CreateInstance(nullptr, __uuidof(IZarnBuffer), b.outVoid());
    return b;
}

// Each record lasts 1e-4 s at 10 ns a sample, so the 500-sample period is 5 us and the frequency
// 200 kHz. Records is set before CreateEmpty so that the samples are allocated once for all
// records.
ComPtr<IZarnBuffer> capture(LONG records) {
    ComPtr<IZarnBuffer> b = makeBuffer();
    b->put_Start(0);
    b->put_Finish(kSamples * 1e-8);
    b->put_Min(-1);
    b->put_Max(1);
    b->put_Records(records);
    b->CreateEmpty(dtInt16, kSamples);
    b->put_Resolution(2048);
    LONG_PTR base = 0;
    // The base address is that of record 0 whatever the current record is, so one loop can fill
    // all records.
    b->get_BaseData(&base);
    auto* p = reinterpret_cast<int16_t*>(base);
    // The high level depends on the record, so neighbouring records measure differently: record 0
    // has 1000, record 7 has 1007, and record 100 would be back at 1000.
    for (int64_t i = 0; i < int64_t{records} * kSamples; ++i)
        p[i] = static_cast<int16_t>((i % 500) < 250 ? -1000 : 1000 + (i / kSamples) % 100);
    b->BufferChanged();
    ComPtr<IRanges> ranges;
    b->get_Ranges(ranges.out());
    ComPtr<IRange> second;
    ranges->Add(1, 0, kSamples * 1e-8, second.out());
    ComPtr<IZarnParameters> parameters;
    second->get_Parameters(parameters.out());
    for (const char* name : {"Mean", "RMS", "Amplitude", "Frequency"}) {
        ComPtr<IZarnParameter> item;
        parameters->get_Item(Variant::text(name), item.out());
        item->put_Checked(1);
    }
    // With both flags set SaveAs returns after the parameter file, so no samples are written in
    // the timed loop.
    b->put_SaveWFPFile(1);
    b->put_SaveOnlyWFPFile(1);
    return b;
}

void BM_SaveWfp(benchmark::State& state) {
    const LONG records = static_cast<LONG>(state.range(0));
    ComPtr<IZarnBuffer> b = capture(records);
    // mkdtemp replaces the X characters in place, so dir afterwards holds the real name for the
    // removal at the end.
    char dir[] = "/tmp/stdzarn-wfp-bench-XXXXXX";
    const std::string path = std::string(mkdtemp(dir)) + "/capture.wfp";
    Bstr name(path);
    for (auto _ : state) {
        if (b->SaveAs(name.get()) != S_OK)
            state.SkipWithError("SaveAs failed");
    }
    state.SetItemsProcessed(state.iterations() * records);
    // The file goes first, because a directory can be removed only when empty.
    std::remove(path.c_str());
    std::remove(dir);
}
BENCHMARK(BM_SaveWfp)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
