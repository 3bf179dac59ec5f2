// The page-library entries of the "Remote Devices" page.
#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsremote/remote_page.h"
#include "platform/ui/core/resources.h"

#include <memory>
#include <new>

namespace {

const bool resources = [] {
    registerRemoteResources(ZARN_THIS_MODULE());
    return true;
}();

} // namespace

QXOPTIONS_PAGE_EXPORT CDialog* GetClassPointer(HWND tabControl) {
    std::unique_ptr<QxRemotePage> page(new (std::nothrow) QxRemotePage);
    if (page == nullptr)
        return nullptr;
    page->setResourceModule(ZARN_THIS_MODULE());
    if (!page->Create(IDD_REMOTE_PAGE, CWnd::FromHandle(tabControl)))
        return nullptr;
    return page.release();
}

QXOPTIONS_PAGE_EXPORT void FreeClassPointer(CDialog* page) {
    delete page;
}

QXOPTIONS_PAGE_EXPORT QString* GetPageName(QString* title) {
    *title = QStringLiteral("Remote Devices");
    return title;
}
