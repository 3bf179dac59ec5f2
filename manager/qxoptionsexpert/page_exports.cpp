// The page-library entries of the "oMniva" page.
#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsexpert/expert_page.h"
#include "platform/ui/core/resources.h"

namespace {

// Runs while the library is being loaded, so the template exists before GetClassPointer can ask
// for it; the bool merely gives the call a place.
const bool resources = [] {
    registerExpertResources(ZARN_THIS_MODULE());
    return true;
}();

} // namespace

QXOPTIONS_PAGE_EXPORT CDialog* GetClassPointer(HWND tabControl) {
    return CreateOptionsPage<CExpertPage>(tabControl, IDD_EXPERT_PAGE, ZARN_THIS_MODULE());
}

// A null page is accepted, since deleting null does nothing.
QXOPTIONS_PAGE_EXPORT void FreeClassPointer(CDialog* page) {
    delete page;
}

QXOPTIONS_PAGE_EXPORT QString* GetPageName(QString* title) {
    *title = QStringLiteral("oMniva");
    return title;
}
