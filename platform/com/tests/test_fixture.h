#pragma once
// Registers the test server into the case's own registry with the real zarncom tool and
// creates its objects through the registry, as a client would.

#include "platform/com/com.h"
#include "platform/com/tests/server/test_server.h"
#include "platform/testsupport/test_environment.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace zarn::com::test {

inline std::filesystem::path testServerPath() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() /
           "libZarnComTestServer.so";
}

inline std::filesystem::path zarncomPath() {
    return zarn::test::binDir() / "zarncom";
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        auto r = zarn::test::runProgram(zarncomPath(), {"register", testServerPath().string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override { CoUninitialize(); }

    ComPtr<ITestValues> makeValues() {
        ComPtr<ITestValues> v;
        HRESULT hr = CoCreateInstance(CLSID_TestValues, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_ITestValues, v.outVoid());
        EXPECT_EQ(hr, S_OK);
        return v;
    }
};

// Invoke with arguments in their natural order (named ones last, with their ids).
inline HRESULT invokeWith(IDispatch* d, DISPID id, WORD flags, std::vector<Variant> args,
                          std::vector<DISPID> named, VARIANT* result, EXCEPINFO* ex = nullptr,
                          UINT* argErr = nullptr) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS p{reversed.data(), named.empty() ? nullptr : named.data(),
                 static_cast<UINT>(reversed.size()), static_cast<UINT>(named.size())};
    return d->Invoke(id, GUID_NULL, 0, flags, &p, result, ex, argErr);
}

} // namespace zarn::com::test
