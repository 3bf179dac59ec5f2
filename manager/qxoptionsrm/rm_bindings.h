#pragma once
// The resource-manager client and the acquisition API as the page binds them by name.

#include "middle/qxrmproto/system_state.h"
#include "platform/system/module.h"

#include <cstdint>
#include <string>

class CWnd;
class QWidget;
struct QXOPTIONTEXT;
struct QXFWLQXIINFOSIZE;

namespace zarn::rmpage {

struct RmClient {
    int32_t (*getNumberOfSystems)() = nullptr;
    int32_t (*getStateByIndex)(int16_t, QXSYSTEMSTATE*) = nullptr;
    int32_t (*getStateByHandle)(uint32_t, QXSYSTEMSTATE*) = nullptr;
    int32_t (*refreshAll)() = nullptr;
    bool complete() const {
        return getNumberOfSystems && getStateByIndex && getStateByHandle && refreshAll;
    }
    void bind(const zarn::sys::Module& module);
};

struct AcquisitionApi {
    int32_t (*getSystem)(uint32_t*, uint32_t, uint32_t, uint32_t, int16_t) = nullptr;
    int32_t (*freeSystem)(uint32_t) = nullptr;
    int32_t (*get)(uint32_t, int32_t, int32_t, void*) = nullptr;
    int32_t (*set)(uint32_t, int32_t, void*) = nullptr;
    int32_t (*getSystemCaps)(uint32_t, uint32_t, void*, uint32_t*) = nullptr;
    int32_t (*reInitialize)(int32_t) = nullptr;
    int32_t (*getErrorString)(int32_t, char*, int32_t) = nullptr;
    int32_t (*getOptionText)(uint32_t, int32_t, QXOPTIONTEXT*) = nullptr;
    int32_t (*getFwlQxiInfo)(void*, QXFWLQXIINFOSIZE*) = nullptr;
    void bind(const zarn::sys::Module& module);
};

// The module names the page loads; tests point them at stand-ins.
struct ModuleNames {
    std::string client = "QxRmDLL.dll";
    std::string api = "QxSsm.dll"; // libQxSsm.so; the missing-components text says "QxSSM.dll"
};

// Loads a module by name, searching beside this library first.
zarn::sys::Module loadModule(const std::string& name);

// The text of an API status, or the unexpected-error text without the text function.
std::string errorText(const AcquisitionApi& api, int32_t status);

inline constexpr const char* kUnexpectedError =
    "Unexpected error in Quadralynx Manager.\nPlease restart your system to correct the error.";

// Outcome of re-initialising the API after the set of systems changed.
enum class ReInitOutcome { Reset, NothingToDo, Failed };
// Loads the API, runs mode 1 then mode -1 and reports failures in a message box over `owner`;
// on success `host` gets UWM_ZARN_SYSTEM_RESET.
ReInitOutcome reInitializeSystems(const std::string& apiName, QWidget* owner, CWnd* host);

} // namespace zarn::rmpage
