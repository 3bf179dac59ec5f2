/*
 * Prepares the registry and environment, loads a driver library by name and looks up its entries
 * as function pointers. CountAndBind then calls through those pointers, so it needs a successful
 * load first.
 */
#include "boards/userspace/qxdemo/tests/driver_api.h"

#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace zarn::qxdemo::test {

void UseDefaultConfiguration() {
    const auto config = zarn::test::sourceDir() / "boards/userspace/qxdemo/config";
    ASSERT_EQ(reg::Registry::instance().importFile(config / "qxdemo.reg"), reg::Result::Success);
    ::setenv("ZarnDir", config.c_str(), 1);
}

// If the load or the attach check fails, the entry pointers keep their null defaults.
DriverApi::DriverApi(const std::string& moduleName) {
    module = sys::Module::load(moduleName);
    if (!module.valid() || !module.runAttachCheck())
        return;
#define QXDEMO_API_BIND(name) name = module.entry<name##Fn*>(#name);
    QXDRV_FOR_EACH_ENTRY(QXDEMO_API_BIND)
#undef QXDEMO_API_BIND
    QxDrvRegisterStreamingBuffers = module.entry<int32_t (*)()>("QxDrvRegisterStreamingBuffers");
    // Stays null when the library has no such entry, which CountAndBind uses to tell the two cases
    // apart.
    QxDrvUpdateLookupTable = module.entry<int32_t (*)(int32_t, int32_t)>("QxDrvUpdateLookupTable");
}

std::vector<uint32_t> DriverApi::CountAndBind() {
    uint16_t count = 0;
    EXPECT_EQ(QxDrvGetAcquisitionSystemCount(0, &count), 1);
    // One spare element keeps the buffer non-empty even when no system is found.
    std::vector<int32_t> handles(count + 1u, 0);
    EXPECT_EQ(
        QxDrvGetAcquisitionSystemHandles(handles.data(), static_cast<uint32_t>(handles.size() * 4)),
        count);
    std::vector<uint32_t> callable;
    for (uint16_t i = 0; i < count; ++i) {
        if (QxDrvUpdateLookupTable == nullptr) {
            callable.push_back(static_cast<uint32_t>(handles[i]));
            continue;
        }
        // Distinct for each system: the first gets 11 | 0x60000 = 0x6000B, the second 0x6000C.
        const int32_t lookup = (i + 11) | 0x20000 | 0x40000;
        EXPECT_EQ(QxDrvUpdateLookupTable(handles[i], lookup), 1);
        callable.push_back(static_cast<uint32_t>(lookup));
    }
    return callable;
}

} // namespace zarn::qxdemo::test
