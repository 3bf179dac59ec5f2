// A second process for the driver tests: loads the dispatcher, sets up the 16-bit system and
// prints the driver's attach count and the system's sample rate.
#include "boards/userspace/qxdemo/shared_layout.h"
#include "middle/qxdrv/qxdrv.h"
#include "middle/qxshared/shared_section.h"
#include "platform/system/module.h"

#include <cstdio>

// Exit codes tell the parent how far the run got: 1 without a dispatcher, 2 without systems, 3
// when the initialisation fails, and 0 once the line of results is printed.
int main() {
    auto dispatcher = zarn::sys::Module::load("QxDisp.dll");
    if (!dispatcher.valid() || !dispatcher.runAttachCheck()) {
        std::printf("no dispatcher: %s\n", dispatcher.error().c_str());
        return 1;
    }
    auto count =
        dispatcher.entry<QxDrvGetAcquisitionSystemCountFn*>("QxDrvGetAcquisitionSystemCount");
    auto list =
        dispatcher.entry<QxDrvGetAcquisitionSystemHandlesFn*>("QxDrvGetAcquisitionSystemHandles");
    auto bind = dispatcher.entry<int32_t (*)(int32_t, int32_t)>("QxDrvUpdateLookupTable");
    auto init = dispatcher.entry<QxDrvAcquisitionSystemInitFn*>("QxDrvAcquisitionSystemInit");
    auto info = dispatcher.entry<QxDrvGetAcquisitionSystemInfoFn*>("QxDrvGetAcquisitionSystemInfo");
    auto get = dispatcher.entry<QxDrvGetParamsFn*>("QxDrvGetParams");
    uint16_t systems = 0;
    if (count(0, &systems) != 1 || systems == 0)
        return 2;
    int32_t handles[8]{};
    // The capacity is passed in bytes (32 for eight handles), while the result is used as a number
    // of handles.
    const int32_t listed = list(handles, sizeof handles);
    // Stays -1 when no 16-bit system is listed; with several, the last one's rate is printed.
    int64_t rate = -1;
    for (int32_t i = 0; i < listed; ++i) {
        // The first handle gets (0 + 11) | 0x60000 = 0x6000B. The calls after bind address the
        // system by this value, not by its handle, so bind has to come first.
        const int32_t lookup = (i + 11) | 0x20000 | 0x40000;
        bind(handles[i], lookup);
        QXSYSTEMINFO system{};
        system.Size = sizeof system;
        if (info(static_cast<uint32_t>(lookup), &system) != 1 || system.SampleBits != 16)
            continue;
        if (init(static_cast<uint32_t>(lookup), 1) != 1)
            return 3;
        QXACQUISITIONCONFIG acq{};
        acq.Size = sizeof acq;
        get(static_cast<uint32_t>(lookup), 6, &acq);
        rate = acq.SampleRate;
    }
    auto section = qxshared::SharedSection::openOrCreate(
        zarn::qxdemo::kSharedSectionName, sizeof(zarn::qxdemo::QxDemoShared),
        qxshared::SectionOptions{.forceLocal = true});
    // An invalid section prints as attach=0 and does not change the exit code.
    const uint32_t attached =
        section.valid() ? section.as<zarn::qxdemo::QxDemoShared>()->attachCount : 0;
    std::printf("attach=%u rate=%lld\n", attached, static_cast<long long>(rate));
    return 0;
}
