// The page-library entries of the "Resource Manager" page.
#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsrm/rm_resources.h"
#include "manager/qxoptionsrm/rm_settings_page.h"
#include "platform/ui/core/resources.h"

namespace {

// The constant exists for its initialiser, which registers the dialog resources while the library
// loads, before GetClassPointer needs the page template.
const bool resources = [] {
    registerRmResources(ZARN_THIS_MODULE());
    return true;
}();

} // namespace

QXOPTIONS_PAGE_EXPORT CDialog* GetClassPointer(HWND tabControl) {
    return CreateOptionsPage<CRmSettingsPage>(tabControl, IDD_RM_SETTINGS_PAGE, ZARN_THIS_MODULE());
}

QXOPTIONS_PAGE_EXPORT void FreeClassPointer(CDialog* page) {
    delete page;
}

// Fills the caller's string and returns the same pointer, so `title` must not be null.
QXOPTIONS_PAGE_EXPORT QString* GetPageName(QString* title) {
    *title = QStringLiteral("Resource Manager");
    return title;
}
