// The page-library entries of the "Diagnostics" page.
#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsdiag/diag_page.h"
#include "platform/ui/core/resources.h"

namespace {

// Runs while the library loads, before a page can be requested; the icons need the application's
// style, so load it after the QApplication exists.
const bool resources = [] {
    registerDiagnosticResources(ZARN_THIS_MODULE());
    return true;
}();

} // namespace

QXOPTIONS_PAGE_EXPORT CDialog* GetClassPointer(HWND tabControl) {
    return CreateOptionsPage<CDiagnosticPage>(tabControl, IDD_DIAGNOSTIC_PAGE, ZARN_THIS_MODULE());
}

// Ends a page obtained from GetClassPointer; its pointer is invalid afterwards.
QXOPTIONS_PAGE_EXPORT void FreeClassPointer(CDialog* page) {
    delete page;
}

QXOPTIONS_PAGE_EXPORT QString* GetPageName(QString* title) {
    *title = QStringLiteral("Diagnostics");
    return title;
}
