// A page library for the manager's tests, built once per name. The title, the dialog id and
// the faults come from the build: PAGE_TITLE, PAGE_DIALOG, PAGE_FAILS_CREATE (the dialog
// cannot be made), PAGE_LACKS_NAME_ENTRY (GetPageName is not exported).
#include "manager/host/qxoptions_page_contract.h"
#include "manager/host/tests/page_test_log.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"

#include <string>

namespace {

constexpr UINT kResetButton = 100;

// Puts the page's title before each entry, since all test pages write to one log: a page titled
// "A" logs its apply message as "A: apply".
std::string tagged(const char* what) {
    return std::string(PAGE_TITLE) + ": " + what;
}

// The initializer runs when the library is loaded, so the dialog template is registered before
// GetClassPointer can ask for it.
const bool resources = [] {
#ifndef PAGE_FAILS_CREATE
    auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
    r.addDialog(PAGE_DIALOG,
                DialogTemplate{"",
                               WS_CHILD,
                               {ControlTemplate::label(0xFFFF, "Test page " PAGE_TITLE),
                                ControlTemplate::pushButton(kResetButton, "Reset systems")},
                               0,
                               0});
#endif
    return true;
}();

// Records in the shared log what the host does to it, in the order it happens, so a test can check
// both the messages and their sequence.
class TestPage : public CDialog {
public:
    TestPage() : CDialog(PAGE_DIALOG) {
        onControl(BN_CLICKED, kResetButton, &TestPage::OnResetSystems);
        onMessage(UWM_ZARN_APPLY, &TestPage::OnApply);
        onMessage(UWM_ZARN_SYSTEM_RESET, &TestPage::OnReset);
        onMessage(UWM_ZARN_SYSTEM_STATUS_CHANGE, &TestPage::OnStatus);
        onMessage(UWM_ZARN_UPDATE_FPGA_LIST, &TestPage::OnFpgaList);
        // The template was registered under this library's module, so the dialog has to look for
        // it there.
        setResourceModule(ZARN_THIS_MODULE());
    }
    ~TestPage() override { pageTestLogAppend(tagged("freed").c_str()); }

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        // A zero l marks a command that did not come from a control, as control notifications
        // carry their window handle there.
        if (msg == WM_COMMAND && (w == IDOK || w == IDCANCEL) && l == 0) {
            pageTestLogAppend(tagged(w == IDOK ? "told OK" : "told Cancel").c_str());
            return 0; // the page keeps its window until it is freed
        }
        // Only noted here; the message still goes on to the base class.
        if (msg == WM_CHILDACTIVATE)
            pageTestLogAppend(tagged("placed").c_str());
        return CDialog::WindowProc(msg, w, l);
    }

private:
    void OnResetSystems() {
        // The host, reached as the main window, relays this to every page.
        ::SendMessage(AfxGetMainWnd()->m_hWnd, UWM_ZARN_SYSTEM_RESET, 0, 0);
    }
    LRESULT OnApply(WPARAM, LPARAM) {
        pageTestLogAppend(tagged("apply").c_str());
        return pageTestApplyAnswer(PAGE_TITLE);
    }
    LRESULT OnReset(WPARAM, LPARAM) {
        pageTestLogAppend(tagged("system reset").c_str());
        return 0;
    }
    LRESULT OnStatus(WPARAM, LPARAM) {
        pageTestLogAppend(tagged("status change").c_str());
        return 0;
    }
    LRESULT OnFpgaList(WPARAM, LPARAM) {
        pageTestLogAppend(tagged("fpga list").c_str());
        return 0;
    }
};

} // namespace

QXOPTIONS_PAGE_EXPORT CDialog* GetClassPointer(HWND tabControl) {
    auto page = std::make_unique<TestPage>();
    // On failure the unique_ptr destroys the page on return, so the log shows "create failed" and
    // then "freed".
    if (!page->Create(PAGE_DIALOG, CWnd::FromHandle(tabControl))) {
        pageTestLogAppend(tagged("create failed").c_str());
        return nullptr;
    }
    pageTestLogAppend(tagged("created").c_str());
    return page.release();
}

// The page was allocated in this library, so it is deleted here too. The destructor adds the
// "freed" entry.
QXOPTIONS_PAGE_EXPORT void FreeClassPointer(CDialog* page) {
    delete page;
}

#ifndef PAGE_LACKS_NAME_ENTRY
// Fills the caller's string and returns the same pointer, so no ownership changes hands.
QXOPTIONS_PAGE_EXPORT QString* GetPageName(QString* title) {
    *title = QString::fromUtf8(PAGE_TITLE);
    return title;
}
#endif
