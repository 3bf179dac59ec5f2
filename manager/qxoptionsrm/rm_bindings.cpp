/*
 * Connects the page to two libraries whose entries are looked up by name at run time, and runs the
 * API's re-initialisation on top of that. A module from loadModule goes to a bind method, which
 * fills the function pointers, so bind has to come before any call through them. errorText and
 * reInitializeSystems test a pointer for null before using it.
 */
#include "manager/qxoptionsrm/rm_bindings.h"

#include "manager/host/qxoptions_page_contract.h"
#include "platform/ui/core/winapp.h"
#include "platform/ui/prompts/prompts.h"

#include <QApplication>
#include <QCursor>

namespace zarn::rmpage {

namespace {
// Only its address is used, handed to Module::load as a location inside this library; the value is
// never read.
char module_marker = 0;
} // namespace

void RmClient::bind(const zarn::sys::Module& m) {
    getNumberOfSystems = m.entry<decltype(getNumberOfSystems)>("QxRmGetNumberOfSystems");
    getStateByIndex = m.entry<decltype(getStateByIndex)>("QxRmGetSystemStateByIndex");
    getStateByHandle = m.entry<decltype(getStateByHandle)>("QxRmGetSystemStateByHandle");
    refreshAll = m.entry<decltype(refreshAll)>("QxRmRefreshAllSystemHandles");
}

void AcquisitionApi::bind(const zarn::sys::Module& m) {
    getSystem = m.entry<decltype(getSystem)>("QxGetSystem");
    freeSystem = m.entry<decltype(freeSystem)>("QxFreeSystem");
    get = m.entry<decltype(get)>("QxGet");
    set = m.entry<decltype(set)>("QxSet");
    getSystemCaps = m.entry<decltype(getSystemCaps)>("QxGetSystemCaps");
    reInitialize = m.entry<decltype(reInitialize)>("QxReInitialize");
    getErrorString = m.entry<decltype(getErrorString)>("QxGetErrorString");
    getOptionText = m.entry<decltype(getOptionText)>("QxGetOptionText");
    getFwlQxiInfo = m.entry<decltype(getFwlQxiInfo)>("QxGetFwlQxiInfo");
}

zarn::sys::Module loadModule(const std::string& name) {
    return zarn::sys::Module::load(name, &module_marker);
}

std::string errorText(const AcquisitionApi& api, int32_t status) {
    // Without the API's own text function the general error text stands in for the status.
    if (api.getErrorString == nullptr)
        return kUnexpectedError;
    char text[260] = {};
    api.getErrorString(status, text, int32_t(sizeof text));
    // Ends the text within the buffer even if the call filled all 260 bytes.
    text[sizeof text - 1] = '\0';
    return text;
}

ReInitOutcome reInitializeSystems(const std::string& apiName, QWidget* owner, CWnd* host) {
    zarn::sys::Module module = loadModule(apiName);
    AcquisitionApi api;
    if (module.valid())
        api.bind(module);
    if (!module.valid() || api.reInitialize == nullptr) {
        zarn::ui::messageBox(owner, kUnexpectedError, "Error", MB_OK | MB_ICONERROR);
        return ReInitOutcome::Failed;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int32_t first = api.reInitialize(1);
    // The second call is made only if the first succeeded; otherwise `second` takes over the first
    // status, so one test below covers both calls.
    const int32_t second = first >= 0 ? api.reInitialize(-1) : first;
    // The wait cursor is taken back before a message box can open.
    QApplication::restoreOverrideCursor();
    // Must come before the general failure test: -8 is also in `second` by now and would be shown
    // as an error, whereas this outcome ends without a prompt.
    if (first == -8)
        return ReInitOutcome::NothingToDo;
    if (second < 0) {
        zarn::ui::messageBox(owner, QString::fromStdString(errorText(api, second)), "Error",
                             MB_OK | MB_ICONERROR);
        return ReInitOutcome::Failed;
    }
    // The host is told only after both calls succeeded; a null host just skips the message.
    if (host != nullptr)
        host->SendMessage(UWM_ZARN_SYSTEM_RESET, 0, 0);
    return ReInitOutcome::Reset;
}

} // namespace zarn::rmpage
