// Loading and saving a 16 Mi-sample 16-bit signal file through the buffer, beside plain
// read and write of the same bytes.
#include "scope/stdzarn/stdzarn.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 16,777,216 samples of two bytes, so 33,554,432 bytes; the benchmarks add 512 to this for the
// size of the whole file.
constexpr LONG kSamples = 16 * 1024 * 1024;

using zarn::com::Bstr;
using zarn::com::ComPtr;

// Made once per process on the first call and shared by all benchmark files. mkdtemp replaces the
// X characters in place, so the name has to be a writable array and not a literal.
std::string folder() {
    static std::string dir = [] {
        char name[] = "/tmp/stdzarn-bench-XXXXXX";
        return std::string(mkdtemp(name));
    }();
    return dir;
}

// The server's class object, straight from the library: no registry needed.
ComPtr<IZarnBuffer> makeBuffer() {
    // STDZARN_BENCH_LIB names another build of the server, to compare two builds.
    static const char* path = std::getenv("STDZARN_BENCH_LIB");
    // Static, so the library is loaded once and the buffers all come from the same build. RTLD_NOW
    // resolves the symbols at load time, which keeps that cost out of the timed loops.
    static void* lib = dlopen(path ? path : STDZARN_LIB, RTLD_NOW);
    static auto getClassObject =
        reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(lib, "DllGetClassObject"));
    ComPtr<IClassFactory> factory;
    getClassObject(CLSID_ZarnBuffer, IID_IClassFactory, factory.outVoid());
    ComPtr<IZarnBuffer> b;
    factory->CreateInstance(nullptr, __uuidof(IZarnBuffer), b.outVoid());
    return b;
}

// The sample array has to exist before its address is asked for, so CreateEmpty comes before
// get_BaseData. The finish time of kSamples * 1e-8 makes the samples 10 ns apart.
ComPtr<IZarnBuffer> filledBuffer() {
    ComPtr<IZarnBuffer> b = makeBuffer();
    b->put_Start(0);
    b->put_Finish(kSamples * 1e-8);
    b->put_Min(-1);
    b->put_Max(1);
    b->CreateEmpty(dtInt16, kSamples);
    b->put_Resolution(32768);
    LONG_PTR base = 0;
    b->get_BaseData(&base);
    auto* p = reinterpret_cast<int16_t*>(base);
    // i * 7 stays below 2^31 for the last sample, and the cast then wraps it into 16 bits. The
    // data therefore varies across the whole range and each page of the array is written before
    // any timing.
    for (LONG i = 0; i < kSamples; ++i)
        p[i] = static_cast<int16_t>(i * 7);
    return b;
}

// Written on the first call and reused. Callers take the path before their timed loop, so the
// saving isn't measured.
const std::string& sampleFile() {
    static std::string path = [] {
        std::string p = folder() + "/load.sig";
        filledBuffer()->SaveAs(Bstr(p).get());
        return p;
    }();
    return path;
}

void BM_Load(benchmark::State& state) {
    const std::string& path = sampleFile();
    // One buffer serves all iterations, so after the first one Load works on a buffer that already
    // holds a signal.
    ComPtr<IZarnBuffer> b = makeBuffer();
    Bstr name(path);
    for (auto _ : state) {
        if (b->Load(name.get(), 0, 2147483647, 2147483647, 2147483647) != S_OK)
            state.SkipWithError("Load failed");
    }
    state.SetBytesProcessed(state.iterations() * (512 + int64_t{kSamples} * 2));
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_ReadSameBytes(benchmark::State& state) {
    const std::string& path = sampleFile();
    // Allocated and zeroed before the loop, so its pages are already in place. This is the lower
    // bound for loading; BM_ReadIntoNewArray adds the cost of fresh memory.
    std::vector<char> bytes(512 + size_t{kSamples} * 2);
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY);
        size_t done = 0;
        while (done < bytes.size()) {
            // read may return fewer bytes than asked, so it is repeated from where it stopped. End
            // of file or an error ends the loop.
            ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        close(fd);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadSameBytes)->Unit(benchmark::kMillisecond);

// What a caller without Load does: a new array for the samples, the file read into it.
void BM_ReadIntoNewArray(benchmark::State& state) {
    const std::string& path = sampleFile();
    const size_t size = 512 + size_t{kSamples} * 2;
    for (auto _ : state) {
        // new char[size] leaves the bytes uninitialised, so the first touch of the memory happens
        // inside read. A std::vector would zero it first and add a second pass over the data.
        std::unique_ptr<char[]> bytes(new char[size]);
        int fd = open(path.c_str(), O_RDONLY);
        size_t done = 0;
        while (done < size) {
            ssize_t n = read(fd, bytes.get() + done, size - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        close(fd);
        benchmark::DoNotOptimize(bytes.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_ReadIntoNewArray)->Unit(benchmark::kMillisecond);

void BM_SaveAs(benchmark::State& state) {
    ComPtr<IZarnBuffer> b = filledBuffer();
    // The same name in each iteration: from the second one on, an existing file is saved over.
    Bstr name(folder() + "/save.sig");
    for (auto _ : state) {
        if (b->SaveAs(name.get()) != S_OK)
            state.SkipWithError("SaveAs failed");
    }
    state.SetBytesProcessed(state.iterations() * (512 + int64_t{kSamples} * 2));
}
BENCHMARK(BM_SaveAs)->Unit(benchmark::kMillisecond);

void BM_WriteSameBytes(benchmark::State& state) {
    std::vector<char> bytes(512 + size_t{kSamples} * 2, 1);
    const std::string path = folder() + "/write.bin";
    for (auto _ : state) {
        // O_TRUNC empties the file left by the previous iteration, so each round writes the full
        // length again.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        // Nothing is synced to disk, so the time covers handing the bytes to the kernel and not
        // their arrival on the device.
        close(fd);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_WriteSameBytes)->Unit(benchmark::kMillisecond);

} // namespace
