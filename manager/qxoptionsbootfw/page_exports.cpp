// The page-library entries of the "Boot Firmware" page.
#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsbootfw/bootfw_page.h"
#include "platform/ui/core/resources.h"

namespace {

// Runs while this library is being loaded, so the dialog template and strings are registered
// before an exported entry can ask for them.
const bool resources = [] {
    registerBootFwResources(ZARN_THIS_MODULE());
    return true;
}();

} // namespace

QXOPTIONS_PAGE_EXPORT CDialog* GetClassPointer(HWND tabControl) {
    return CreateOptionsPage<CBootFwPage>(tabControl, IDD_BOOTFW_PAGE, ZARN_THIS_MODULE());
}

QXOPTIONS_PAGE_EXPORT void FreeClassPointer(CDialog* page) {
    delete page;
}

// Writes through the caller's string and hands back the same pointer, so `title` must not be null.
QXOPTIONS_PAGE_EXPORT QString* GetPageName(QString* title) {
    *title = QStringLiteral("Boot Firmware");
    return title;
}
