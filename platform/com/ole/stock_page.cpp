// The shared part of the stock pages.
#include "platform/com/ole/stock_page.h"

#include "platform/ui/core/messages.h"
#include "platform/ui/core/wnd.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cstring>

using namespace zarn::com;

namespace zarn::ole {

// Carries the part of a property page that doesn't depend on the kind of property edited.
// SetObjects keeps the objects' IDispatch pointers and asks the derived page's discover() what the
// first one offers; Activate builds the widget, fill() lists those names in the combo box, and a
// new selection runs showProperty(). The two calls can come in either order, since both end by
// refilling the list from what is held. Apply passes each property and object pair to applyTo()
// and drops the kept changes once all have succeeded.
LPOLESTR taskString(const std::string& utf8) {
    std::u16string wide = toUtf16(utf8);
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (out)
        std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    return out;
}

std::map<std::string, DISPID>
propertiesOf(IDispatch* object,
             const std::function<bool(const std::string&, DISPID, VARTYPE)>& accept) {
    // Being a map, it sorts by name: BackColor is listed before ForeColor, whatever order the type
    // info has.
    std::map<std::string, DISPID> found;
    ComPtr<ITypeInfo> info;
    TYPEATTR* attr = nullptr;
    if (FAILED(object->GetTypeInfo(0, 0, info.out())) || FAILED(info->GetTypeAttr(&attr)))
        return found;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        if (FAILED(info->GetFuncDesc(i, &f)))
            continue;
        // A getter with parameters is an indexed property, which can't be read by its dispid
        // alone.
        if (f->invkind == INVOKE_PROPERTYGET && f->cParams == 0) {
            BSTR name = nullptr;
            UINT n = 0;
            if (SUCCEEDED(info->GetNames(f->memid, &name, 1, &n)) && n == 1) {
                std::string text = toUtf8(name);
                if (accept(text, f->memid, f->elemdescFunc.tdesc.vt))
                    found[text] = f->memid;
            }
            SysFreeString(name);
        }
        info->ReleaseFuncDesc(f);
    }
    info->ReleaseTypeAttr(attr);
    return found;
}

StockPage::~StockPage() {
    // The QPointer turns null if a parent widget has already deleted the page, so the widget isn't
    // deleted twice.
    delete widget_.data();
}

HRESULT StockPage::SetPageSite(IPropertyPageSite* site) {
    site_ = ComPtr<IPropertyPageSite>(site);
    return S_OK;
}

HRESULT StockPage::Activate(HWND parent, const RECT* rect, BOOL) {
    if (widget_)
        return E_UNEXPECTED;
    QWidget* parentWidget = nullptr;
    if (parent) {
        CWnd* wnd = CWnd::FromHandle(parent);
        if (!wnd || !wnd->widget())
            return E_INVALIDARG;
        parentWidget = wnd->widget();
    }
    widget_ = new QWidget(parentWidget);
    widget_->setObjectName(widgetName_);
    auto* layout = new QVBoxLayout(widget_);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel("Property &Name:", widget_);
    row->addWidget(label);
    names_ = new QComboBox(widget_);
    names_->setObjectName("properties");
    label->setBuddy(names_);
    row->addWidget(names_, 1);
    layout->addLayout(row);
    // The derived page's widgets must exist before fill(), which calls showProperty() at once.
    build(widget_, layout);
    // With widget_ as the context, the connection ends with the widget and can't outlive it.
    QObject::connect(names_, &QComboBox::currentIndexChanged, widget_,
                     [this](int) { showProperty(); });
    fill();
    if (rect)
        Move(rect);
    return S_OK;
}

HRESULT StockPage::Deactivate() {
    delete widget_.data();
    names_ = nullptr;
    return S_OK;
}

HRESULT StockPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info)
        return E_POINTER;
    info->pszTitle = taskString(title_);
    info->size = size_;
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return info->pszTitle ? S_OK : E_OUTOFMEMORY;
}

HRESULT StockPage::SetObjects(ULONG count, IUnknown** objects) {
    if (count && !objects)
        return E_POINTER;
    objects_.clear();
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IDispatch> d;
        // One object without IDispatch refuses the whole set, so the page never edits just some of
        // the objects.
        if (!objects[i] || FAILED(objects[i]->QueryInterface(IID_IDispatch, d.outVoid()))) {
            objects_.clear();
            return E_NOINTERFACE;
        }
        objects_.push_back(d);
    }
    properties_ = objects_.empty() ? std::map<std::string, DISPID>{} : discover(firstObject());
    dropChanges();
    if (widget_)
        fill();
    return S_OK;
}

HRESULT StockPage::Show(UINT command) {
    if (!widget_)
        return E_UNEXPECTED;
    widget_->setVisible(command != SW_HIDE);
    return S_OK;
}

HRESULT StockPage::Move(const RECT* rect) {
    if (!rect)
        return E_POINTER;
    if (!widget_)
        return E_UNEXPECTED;
    // A RECT holds edges, setGeometry takes a size: {10, 20, 110, 70} becomes 100 by 50 at (10,
    // 20).
    widget_->setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    return S_OK;
}

HRESULT StockPage::Apply() {
    for (auto& [name, id] : properties_)
        for (auto& object : objects_) {
            HRESULT hr = applyTo(object.get(), id);
            // Objects done before the failure keep their new values; the changes stay kept, so the
            // page stays dirty.
            if (FAILED(hr))
                return hr;
        }
    dropChanges();
    if (widget_)
        showProperty();
    return S_OK;
}

bool StockPage::selected(DISPID& id) const {
    if (!names_ || names_->currentIndex() < 0 || objects_.empty())
        return false;
    id = names_->currentData().toInt();
    return true;
}

void StockPage::changed() {
    if (site_)
        site_->OnStatusChange(PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE);
}

void StockPage::fill() {
    // Without the block, clearing the list and adding the first name would each run showProperty()
    // on a half-filled list.
    names_->blockSignals(true);
    names_->clear();
    for (auto& [name, id] : properties_)
        names_->addItem(QString::fromStdString(name), id);
    names_->blockSignals(false);
    showProperty();
}

} // namespace zarn::ole
