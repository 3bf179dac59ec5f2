// The page-library entries of the "Remote Devices" page.
#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsremote/remote_page.h"
#include "platform/ui/core/resources.h"

namespace {

// Runs while the library is being loaded, so the dialog templates, menu and strings are registered
// before the host can call GetClassPointer.
const bool resources = [] {
    registerRemoteResources(ZARN_THIS_MODULE());
    return true;
}();

} // namespace

QXOPTIONS_PAGE_EXPORT CDialog* GetClassPointer(HWND tabControl) {
    return CreateOptionsPage<QxRemotePage>(tabControl, IDD_REMOTE_PAGE, ZARN_THIS_MODULE());
}

QXOPTIONS_PAGE_EXPORT void FreeClassPointer(CDialog* page) {
    delete page;
}

QXOPTIONS_PAGE_EXPORT QString* GetPageName(QString* title) {
    *title = QStringLiteral("Remote Devices");
    // The caller's own string is filled and returned, so no ownership changes hands.
    return title;
}
