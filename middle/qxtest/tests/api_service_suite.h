#pragma once
// The engine's end-to-end suites over the acquisition API: one service over the default
// emulated systems and one load of the API serve every case of a suite, since the libraries
// keep their connection and names for the life of the process.

#include "middle/qxtest/engine/engine.h"
#include "middle/qxtest/tests/service_fixture.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <chrono>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zarn::qxtest::test {

// The acquisition API and the dispatcher under it, loaded once the case's environment is
// in place: loaded with the program, they would settle on the registry and object names of
// no test before the first case begins.
class ApiLibrary {
public:
    ApiLibrary() {
        const std::string path = (zarn::test::libDir() / "libQxSsm.so").string();
        handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
        EXPECT_NE(handle_, nullptr) << ::dlerror();
    }
    ~ApiLibrary() {
        if (handle_ != nullptr)
            ::dlclose(handle_);
    }
    ApiLibrary(const ApiLibrary&) = delete;
    ApiLibrary& operator=(const ApiLibrary&) = delete;

    template <typename Fn> Fn* symbol(const char* name) const {
        return handle_ == nullptr ? nullptr : reinterpret_cast<Fn*>(::dlsym(handle_, name));
    }
    ApiEntries entries() const {
        return bindApiEntries(symbol<QxSsmEntryByOrdinalFn>("QxSsmEntryByOrdinal"));
    }

private:
    void* handle_ = nullptr;
};

// Cases are skipped when the service did not start (the failure has been recorded).
class ApiServiceSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zarn::test::freshCaseState();
        usePrivatePort();
        registerSystems(defaultSystems());
        service_ = launchService();
        library_ = std::make_unique<ApiLibrary>();
    }
    static void TearDownTestSuite() {
        stopService(service_);
        library_.reset();
    }
    void SetUp() override {
        if (!service_)
            GTEST_SKIP() << "no service";
    }

    static inline std::unique_ptr<zarn::test::ChildProcess> service_;
    static inline std::unique_ptr<ApiLibrary> library_;
};

// Locks the next free system whose board name is `name`, freeing the others it passed.
inline void lockSystemByName(QxTestEngine& e, const std::string& name) {
    std::vector<uint32_t> passed;
    for (;;) {
        uint32_t h = 0;
        ASSERT_GE(e.access().lockNextFree(&h), 0) << name << " not found";
        QXSYSTEMINFO info{};
        info.Size = sizeof info;
        e.access().systemInfoOf(h, &info);
        if (name == info.BoardName) {
            e.access().apiHandle = h;
            break;
        }
        passed.push_back(h);
    }
    for (uint32_t h : passed)
        e.access().freeApi(h);
}

// Runs one capture through the poll as the message loop would; false if it never ended.
inline bool pollCaptureToEnd(QxTestEngine& e) {
    e.QxTestStartCapture();
    for (int i = 0; i < 500 && e.capturing; ++i) {
        e.QxTestPollStatus();
        if (e.capturing)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !e.capturing;
}

} // namespace zarn::qxtest::test
