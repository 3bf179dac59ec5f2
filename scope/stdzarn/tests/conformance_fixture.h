#pragma once
// The server as the scope application and its display control meet it: registered in every
// case's own registry, objects created through the registry and called through their vtables.

#include "platform/testsupport/test_environment.h"
#include "scope/stdzarn/stdzarn.h"
#include "scope/stdzarn/tests/conformance_classes.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace stdzarn::conformance {

using zarn::com::Bstr;
using zarn::com::ComPtr;
using zarn::com::Variant;
namespace fs = std::filesystem;

class ConformanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        ASSERT_TRUE(importServerClasses());
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override { CoUninitialize(); }

    template <typename I> ComPtr<I> make(REFCLSID clsid) {
        ComPtr<I> p;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I), p.outVoid()),
                  S_OK);
        return p;
    }
    ComPtr<IZarnBuffer> buffer() { return make<IZarnBuffer>(CLSID_ZarnBuffer); }

    // A buffer as a stage fills it: 32-bit samples of `records` records, `codes(r, i)` each,
    // on a natural scale of +-1 V (code 1000 is 1 V), sample i at i microseconds.
    template <typename Codes>
    ComPtr<IZarnBuffer> stageBuffer(LONG records, LONGLONG size, Codes codes) {
        ComPtr<IZarnBuffer> b = buffer();
        EXPECT_EQ(b->put_Type(dtInt32), S_OK);
        EXPECT_EQ(b->put_Records(records), S_OK);
        EXPECT_EQ(b->put_MultiSampleCount(1), S_OK);
        EXPECT_EQ(b->put_Size(size), S_OK);
        LONG_PTR base = 0;
        EXPECT_EQ(b->get_BaseData(&base), S_OK);
        auto* samples = reinterpret_cast<int32_t*>(base);
        for (LONG r = 0; r < records; ++r)
            for (LONGLONG i = 0; i < size; ++i)
                samples[r * size + i] = codes(r, i);
        b->put_Start(0);
        b->put_Finish(static_cast<double>(size) * 1e-6);
        b->put_Min(-1);
        b->put_Max(1);
        b->put_Resolution(-1000); // inverted codes: natural polarity
        b->BufferChanged();
        return b;
    }
};

} // namespace stdzarn::conformance
