// The property frame: a modal dialog with a tab for each page. Every page is created, sited
// through the frame's page site and given the objects before the dialog shows; the Apply
// button is enabled while some page reports changes.
#include "platform/com/ole/property_page.h"
#include "platform/ui/core/wnd.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>

using namespace zarn::com;

namespace zarn::ole {
namespace {

// Runs the dialog and passes page notifications back to it. PropertyFrame::open creates the site,
// then the pages, then the widgets, and blocks in exec until the dialog closes. A page reports a
// change to FrameSite, which forwards it to statusChanged, and that asks the pages whether they
// are dirty and sets the Apply button. The site is reference counted and may outlive the frame, so
// it holds a plain pointer that the frame clears in its destructor. The destructor also cleans up
// after each early return from open.
class FrameSite final : public ObjectBase<IPropertyPageSite> {
public:
    void setFrame(class PropertyFrame* frame) { frame_ = frame; }
    HRESULT OnStatusChange(DWORD flags) override;
    HRESULT GetLocaleID(LCID* locale) override {
        if (!locale)
            return E_POINTER;
        *locale = locale_;
        return S_OK;
    }
    HRESULT GetPageContainer(IUnknown** container) override {
        if (container)
            *container = nullptr;
        return E_NOTIMPL;
    }
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
    LCID locale_ = LOCALE_USER_DEFAULT;

private:
    class PropertyFrame* frame_ = nullptr;
};

// The window wraps a tab widget that belongs to the dialog, so it must be destroyed before the
// dialog is. `active` records a successful Activate, which the destructor has to balance with
// Deactivate.
struct Page {
    ComPtr<IPropertyPage> page;
    std::unique_ptr<CWnd> window; // the tab the page is activated in
    bool active = false;
};

class PropertyFrame {
public:
    // Also runs on a partly built frame: pages that were never activated skip Deactivate, and
    // dialog_ may still be null. Active pages are deactivated while their site, objects and tab
    // window still exist.
    ~PropertyFrame() {
        for (Page& p : pages_) {
            if (p.active)
                p.page->Deactivate();
            p.page->SetPageSite(nullptr);
            p.page->SetObjects(0, nullptr);
        }
        // A page may keep its reference to the site, so a notification arriving after this point
        // must find no frame.
        if (site_)
            site_->setFrame(nullptr);
        pages_.clear(); // the tabs' windows before the dialog that holds them
        delete dialog_;
    }

    HRESULT open(HWND owner, UINT x, UINT y, const std::string& caption, ULONG objectCount,
                 IUnknown** objects, ULONG pageCount, const CLSID* clsids, LCID locale) {
        if (FAILED(
                FrameSite::create<FrameSite>(nullptr, IID_IPropertyPageSite, siteRef_.outVoid())))
            return E_OUTOFMEMORY;
        site_ = static_cast<FrameSite*>(siteRef_.get());
        site_->setFrame(this);
        site_->locale_ = locale;
        for (ULONG i = 0; i < pageCount; ++i) {
            Page p;
            HRESULT hr = CoCreateInstance(clsids[i], nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IPropertyPage, p.page.outVoid());
            if (FAILED(hr))
                return hr;
            p.page->SetPageSite(siteRef_.get());
            // The page is stored before it gets its objects, so that if SetObjects fails the
            // destructor still takes the site and the objects away from it.
            pages_.push_back(std::move(p));
            if (FAILED(hr = pages_.back().page->SetObjects(objectCount, objects)))
                return hr;
        }

        CWnd* ownerWnd = owner ? CWnd::FromHandle(owner) : nullptr;
        dialog_ = new QDialog(ownerWnd ? ownerWnd->widget() : nullptr);
        dialog_->setObjectName("propertyFrame");
        dialog_->setWindowTitle(QString::fromStdString(caption + " Properties"));
        auto* layout = new QVBoxLayout(dialog_);
        auto* tabs = new QTabWidget(dialog_);
        tabs->setObjectName("pages");
        layout->addWidget(tabs);
        int width = 0, height = 0;
        // All pages are measured before the first is activated, because they share one rectangle
        // with the largest width and the largest height: pages of 250 by 150 and 300 by 100 both
        // get 300 by 150. A page that gives no information keeps the title "Page" and adds nothing
        // to the size.
        for (Page& p : pages_) {
            PROPPAGEINFO info;
            std::string title = "Page";
            if (SUCCEEDED(p.page->GetPageInfo(&info))) {
                if (info.pszTitle)
                    title = toUtf8(std::u16string_view(info.pszTitle));
                width = std::max<int>(width, info.size.cx);
                height = std::max<int>(height, info.size.cy);
                // The strings were allocated by the page for its caller, so they are freed here;
                // CoTaskMemFree accepts null.
                CoTaskMemFree(info.pszTitle);
                CoTaskMemFree(info.pszDocString);
                CoTaskMemFree(info.pszHelpFile);
            }
            auto* tab = new QWidget;
            tabs->addTab(tab, QString::fromStdString(title));
            p.window = std::make_unique<CWnd>();
            p.window->attachWidget(tab, nullptr, "PropertyPage", WS_CHILD | WS_VISIBLE, 0);
        }
        for (Page& p : pages_) {
            RECT r{0, 0, width, height};
            HRESULT hr = p.page->Activate(p.window->m_hWnd, &r, TRUE);
            if (FAILED(hr))
                return hr;
            // Set only after Activate succeeded. If a later page fails, the destructor deactivates
            // just the pages marked here.
            p.active = true;
            p.page->Show(SW_SHOW);
            p.window->widget()->setMinimumSize(width, height);
        }
        auto* buttons = new QDialogButtonBox(
            QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, dialog_);
        buttons->setObjectName("buttons");
        apply_ = buttons->button(QDialogButtonBox::Apply);
        apply_->setEnabled(false);
        layout->addWidget(buttons);
        QObject::connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, dialog_,
                         [this] {
                             // The dialog closes only when every changed page accepted its
                             // changes; otherwise it stays open on the page that refused.
                             if (SUCCEEDED(applyAll()))
                                 dialog_->accept();
                         });
        QObject::connect(buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, dialog_,
                         [this] { dialog_->reject(); });
        QObject::connect(apply_, &QPushButton::clicked, dialog_, [this] { applyAll(); });
        dialog_->move(static_cast<int>(x), static_cast<int>(y));
        dialog_->exec();
        // The result says that the dialog was shown, not how it was closed: OK and Cancel both
        // give S_OK.
        return S_OK;
    }

    void statusChanged() {
        // Pages may report changes while they are being given objects or activated, before the
        // button exists; such calls are ignored.
        if (!apply_)
            return;
        bool dirty = false;
        for (Page& p : pages_)
            dirty = dirty || p.page->IsPageDirty() == S_OK;
        apply_->setEnabled(dirty);
    }

private:
    // Applies every changed page; a page that refuses keeps the frame open on its tab.
    HRESULT applyAll() {
        // Stops at the first refusal without undoing anything: if the second of three changed
        // pages fails, the first stays applied and the third is not tried. The button is refreshed
        // on both ways out, since some pages may have become clean.
        for (Page& p : pages_) {
            if (p.page->IsPageDirty() != S_OK)
                continue;
            HRESULT hr = p.page->Apply();
            if (FAILED(hr)) {
                if (auto* tabs = dialog_->findChild<QTabWidget*>("pages"))
                    tabs->setCurrentWidget(p.window->widget());
                statusChanged();
                return hr;
            }
        }
        statusChanged();
        return S_OK;
    }

    ComPtr<IPropertyPageSite> siteRef_;
    FrameSite* site_ = nullptr; // the object siteRef_ holds
    std::vector<Page> pages_;
    QDialog* dialog_ = nullptr;
    // Belongs to the dialog and is null until open has built the buttons.
    QPushButton* apply_ = nullptr;
};

HRESULT FrameSite::OnStatusChange(DWORD) {
    if (frame_)
        frame_->statusChanged();
    return S_OK;
}

} // namespace
} // namespace zarn::ole

extern "C" HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption,
                                          ULONG objectCount, IUnknown** objects, ULONG pageCount,
                                          const CLSID* pages, LCID locale, DWORD, void*) {
    if ((objectCount && !objects) || (pageCount && !pages))
        return E_POINTER;
    // Pointers are checked before counts, so a missing array with a nonzero count gives E_POINTER,
    // while a count of zero gives E_INVALIDARG.
    if (objectCount == 0 || pageCount == 0)
        return E_INVALIDARG;
    // Must come before open, because the pages and the dialog are Qt widgets and need an
    // application object.
    zarn::ole::ensureGuiApplication();
    zarn::ole::PropertyFrame frame;
    return frame.open(owner, x, y, caption ? toUtf8(std::u16string_view(caption)) : "", objectCount,
                      objects, pageCount, pages, locale);
}
