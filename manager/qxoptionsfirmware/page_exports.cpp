// The page-library entries of the "Firmware" page.
#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsfirmware/firmware_page.h"
#include "manager/qxoptionsfirmware/firmware_resources.h"
#include "platform/ui/core/resources.h"

namespace {

// The initialiser runs while the library is being loaded, so the dialog template is registered
// before the host can call GetClassPointer.
const bool resources = [] {
    registerFirmwarePageResources(ZARN_THIS_MODULE());
    return true;
}();

} // namespace

QXOPTIONS_PAGE_EXPORT CDialog* GetClassPointer(HWND tabControl) {
    return CreateOptionsPage<CFirmwarePage>(tabControl, IDD_FIRMWARE_PAGE, ZARN_THIS_MODULE());
}

// A null page is allowed, since delete ignores it; the virtual destructor makes deletion through
// CDialog correct.
QXOPTIONS_PAGE_EXPORT void FreeClassPointer(CDialog* page) {
    delete page;
}

QXOPTIONS_PAGE_EXPORT QString* GetPageName(QString* title) {
    *title = QStringLiteral("Firmware");
    return title;
}
