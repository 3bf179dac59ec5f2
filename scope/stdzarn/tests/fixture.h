#pragma once
// Registers the server into the case's own registry and creates its objects through the
// registry, as the scope application does. The registration is the one the build made with
// the zarncom tool, imported: running the tool again in every case would only repeat it
// (the registration's own cases run the tool themselves).

#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "scope/stdzarn/stdzarn.h"

#include <gtest/gtest.h>

namespace stdzarn::test {

using zarn::com::Bstr;
using zarn::com::ComPtr;
using zarn::com::Variant;

inline std::filesystem::path serverPath() {
    return zarn::test::libDir() / "libStdZarn.so";
}

// The server's classes as the build registered them with zarncom (a registry file).
inline std::filesystem::path buildRegistration() {
    return zarn::test::binDir().parent_path() / "scope/stdzarn/tests/stdzarn_classes.reg";
}

class StdZarnTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        std::string why;
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(buildRegistration(), why),
                  zarn::reg::Result::Success)
            << buildRegistration() << ": " << why;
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
};

// Cases of the registration itself: the server is registered with the zarncom tool in the
// case, as an installation does.
class RegisteredByToolTest : public StdZarnTest {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        auto r = zarn::test::runProgram(zarn::test::binDir() / "zarncom",
                                        {"register", serverPath().string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
};

// Invoke with arguments in their natural order.
inline HRESULT invoke(IDispatch* d, DISPID id, WORD flags, std::vector<Variant> args,
                      VARIANT* result) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &named : nullptr,
                 static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    return d->Invoke(id, GUID_NULL, 0, flags, &p, result, nullptr, nullptr);
}

} // namespace stdzarn::test
