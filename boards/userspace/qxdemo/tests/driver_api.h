#pragma once
// The driver interface as a caller binds it: from libQxDemo.so directly or from the
// dispatcher, with the default configuration of the repository in this test's registry.

#include "middle/qxdrv/qxdrv.h"
#include "platform/system/module.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::qxdemo::test {

// Imports config/qxdemo.reg into this process's registry and points $ZarnDir at config/.
void UseDefaultConfiguration();

struct DriverApi {
    sys::Module module;
#define QXDEMO_API_MEMBER(name) name##Fn* name = nullptr;
    QXDRV_FOR_EACH_ENTRY(QXDEMO_API_MEMBER)
#undef QXDEMO_API_MEMBER
    int32_t (*QxDrvRegisterStreamingBuffers)() = nullptr;
    QxDrvUpdateLookupTableFn* QxDrvUpdateLookupTable = nullptr;

    // "QxDemo.dll" or "QxDisp.dll"; runs the library's attach check.
    explicit DriverApi(const std::string& moduleName);
    bool loaded() const {
        return module.valid();
    }

    // Counts and lists the systems; through the dispatcher each is bound to a lookup handle.
    // The handles to call with, in the order listed.
    std::vector<uint32_t> CountAndBind();
};

} // namespace zarn::qxdemo::test
