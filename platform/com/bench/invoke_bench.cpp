// Late-bound calls beside the direct vtable call: a property get and a 3-argument method.
#include "platform/com/com.h"
#include "platform/com/tests/server/test_server.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>

using namespace zarn::com;

namespace {

// Registers the test server into a private registry once and creates one object.
ITestValues* values() {
    // The static initialiser runs on the first call alone, ahead of that benchmark's timed loop,
    // so no measurement includes the setup; the four benchmarks then share this one object.
    static ITestValues* object = [] {
        // mkdtemp writes the unique name over the X characters, so this must be a writable array.
        // The variable has to be set before the server registers and before the class is looked
        // up.
        char folder[] = "/tmp/zarn-com-bench-XXXXXX";
        ::setenv("ZARN_REGISTRY", ::mkdtemp(folder), 1);
        // The handle is never closed, because the object's code lives in this library and the
        // object is kept until the process ends.
        void* server = ::dlopen(ZARN_TEST_SERVER, RTLD_NOW);
        auto registerServer = reinterpret_cast<HRESULT (*)()>(::dlsym(server, "DllRegisterServer"));
        if (!registerServer || FAILED(registerServer()))
            std::abort();
        CoInitialize(nullptr);
        ITestValues* v = nullptr;
        if (FAILED(CoCreateInstance(CLSID_TestValues, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ITestValues, reinterpret_cast<void**>(&v))))
            std::abort();
        v->put_I4(7);
        return v;
    }();
    return object;
}

void DirectPropertyGet(benchmark::State& state) {
    ITestValues* v = values();
    LONG out = 0;
    for (auto _ : state) {
        v->get_I4(&out);
        // Makes the compiler treat the value as used, so the call's result cannot be optimised
        // away.
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(DirectPropertyGet);

void InvokePropertyGet(benchmark::State& state) {
    ITestValues* v = values();
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    // The same result is overwritten on each pass without VariantClear, which suits a plain number
    // that owns no memory.
    for (auto _ : state) {
        v->Invoke(5, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.lVal);
    }
}
BENCHMARK(InvokePropertyGet);

void DirectMethod3(benchmark::State& state) {
    ITestValues* v = values();
    LONG out = 0;
    for (auto _ : state) {
        v->Sum3(1, 2, 3, &out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(DirectMethod3);

void InvokeMethod3(benchmark::State& state) {
    ITestValues* v = values();
    VARIANT args[3];
    // DISPPARAMS holds arguments last first, so the method receives 3, 2, 1 here.
    for (int i = 0; i < 3; ++i) {
        VariantInit(&args[i]);
        args[i].vt = VT_I4;
        args[i].lVal = i + 1;
    }
    DISPPARAMS params{args, nullptr, 3, 0};
    VARIANT result;
    VariantInit(&result);
    for (auto _ : state) {
        v->Invoke(20, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.lVal);
    }
}
BENCHMARK(InvokeMethod3);

} // namespace
