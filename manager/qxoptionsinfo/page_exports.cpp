// The page-library entries of the "Information" page.
#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsinfo/info_page.h"
#include "platform/ui/core/resources.h"

namespace {

// Initialising this constant registers the dialog templates as the library loads, before
// GetClassPointer can ask for IDD_INFO_PAGE.
const bool resources = [] {
    registerInfoResources(ZARN_THIS_MODULE());
    return true;
}();

} // namespace

QXOPTIONS_PAGE_EXPORT CDialog* GetClassPointer(HWND tabControl) {
    return CreateOptionsPage<CInfoPage>(tabControl, IDD_INFO_PAGE, ZARN_THIS_MODULE());
}

QXOPTIONS_PAGE_EXPORT void FreeClassPointer(CDialog* page) {
    delete page;
}

// Fills the caller's string and hands the same pointer back, so title must not be null and stays
// the caller's.
QXOPTIONS_PAGE_EXPORT QString* GetPageName(QString* title) {
    *title = QStringLiteral("Information");
    return title;
}
