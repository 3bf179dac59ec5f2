// The stock colour page: it lists the colour properties (the properties named "...Color") of
// the first object it is given, lets the user pick a colour through the colour prompt and
// puts the colour on every object when the frame applies the page.
#include "platform/com/ole/property_page.h"
#include "platform/ui/core/messages.h"
#include "platform/ui/core/wnd.h"
#include "platform/ui/prompts/prompts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>
#include <map>

using namespace zarn::com;

namespace zarn::ole {
namespace {

LPOLESTR taskString(const std::string& utf8) {
    std::u16string wide = toUtf16(utf8);
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (out)
        std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    return out;
}

// The gettable properties whose name ends in "Color", by name, from the type information.
std::map<std::string, DISPID> colourProperties(IDispatch* object) {
    std::map<std::string, DISPID> found;
    ComPtr<ITypeInfo> info;
    TYPEATTR* attr = nullptr;
    if (FAILED(object->GetTypeInfo(0, 0, info.out())) || FAILED(info->GetTypeAttr(&attr)))
        return found;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        if (FAILED(info->GetFuncDesc(i, &f)))
            continue;
        if (f->invkind == INVOKE_PROPERTYGET) {
            BSTR name = nullptr;
            UINT n = 0;
            if (SUCCEEDED(info->GetNames(f->memid, &name, 1, &n)) && n == 1) {
                std::string text = toUtf8(name);
                if (text.size() >= 5 && text.ends_with("Color"))
                    found[text] = f->memid;
            }
            SysFreeString(name);
        }
        info->ReleaseFuncDesc(f);
    }
    info->ReleaseTypeAttr(attr);
    return found;
}

class ColourPage final : public ObjectBase<IPropertyPage> {
public:
    ~ColourPage() override { delete widget_.data(); }

    HRESULT SetPageSite(IPropertyPageSite* site) override {
        site_ = ComPtr<IPropertyPageSite>(site);
        return S_OK;
    }
    HRESULT Activate(HWND parent, const RECT* rect, BOOL) override {
        if (widget_)
            return E_UNEXPECTED;
        QWidget* parentWidget = nullptr;
        if (parent) {
            CWnd* wnd = CWnd::FromHandle(parent);
            if (!wnd || !wnd->widget())
                return E_INVALIDARG;
            parentWidget = wnd->widget();
        }
        build(parentWidget);
        if (rect)
            Move(rect);
        return S_OK;
    }
    HRESULT Deactivate() override {
        delete widget_.data();
        return S_OK;
    }
    HRESULT GetPageInfo(PROPPAGEINFO* info) override {
        if (!info)
            return E_POINTER;
        info->pszTitle = taskString("Color");
        info->size = SIZE{250, 62};
        info->pszDocString = nullptr;
        info->pszHelpFile = nullptr;
        info->dwHelpContext = 0;
        return info->pszTitle ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT SetObjects(ULONG count, IUnknown** objects) override {
        if (count && !objects)
            return E_POINTER;
        objects_.clear();
        for (ULONG i = 0; i < count; ++i) {
            ComPtr<IDispatch> d;
            if (!objects[i] || FAILED(objects[i]->QueryInterface(IID_IDispatch, d.outVoid()))) {
                objects_.clear();
                return E_NOINTERFACE;
            }
            objects_.push_back(d);
        }
        properties_ = objects_.empty() ? std::map<std::string, DISPID>{}
                                       : colourProperties(objects_[0].get());
        pending_.clear();
        if (widget_)
            fill();
        return S_OK;
    }
    HRESULT Show(UINT command) override {
        if (!widget_)
            return E_UNEXPECTED;
        widget_->setVisible(command != SW_HIDE);
        return S_OK;
    }
    HRESULT Move(const RECT* rect) override {
        if (!rect)
            return E_POINTER;
        if (!widget_)
            return E_UNEXPECTED;
        widget_->setGeometry(rect->left, rect->top, rect->right - rect->left,
                             rect->bottom - rect->top);
        return S_OK;
    }
    HRESULT IsPageDirty() override { return pending_.empty() ? S_FALSE : S_OK; }
    HRESULT Apply() override {
        for (auto& [id, colour] : pending_)
            for (auto& object : objects_) {
                Variant value;
                value.vt = VT_UI4; // colours travel unsigned
                value.ulVal = colour;
                HRESULT hr = putProperty(object.get(), id, value);
                if (FAILED(hr))
                    return hr;
            }
        pending_.clear();
        return S_OK;
    }
    HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

private:
    void build(QWidget* parent) {
        widget_ = new QWidget(parent);
        widget_->setObjectName("colourPage");
        auto* layout = new QVBoxLayout(widget_);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel("Property &Name:", widget_));
        names_ = new QComboBox(widget_);
        names_->setObjectName("properties");
        row->addWidget(names_, 1);
        layout->addLayout(row);
        auto* row2 = new QHBoxLayout;
        swatch_ = new QLabel(widget_);
        swatch_->setObjectName("swatch");
        swatch_->setFixedSize(40, 20);
        swatch_->setAutoFillBackground(true);
        row2->addWidget(swatch_);
        auto* choose = new QPushButton("&Choose...", widget_);
        choose->setObjectName("choose");
        row2->addWidget(choose);
        row2->addStretch(1);
        layout->addLayout(row2);
        QObject::connect(names_, &QComboBox::currentIndexChanged, widget_,
                         [this](int) { showSwatch(); });
        QObject::connect(choose, &QPushButton::clicked, widget_, [this] { chooseColour(); });
        fill();
    }
    void fill() {
        names_->clear();
        for (auto& [name, id] : properties_)
            names_->addItem(QString::fromStdString(name), id);
        showSwatch();
    }
    // The colour the selected property has now, or the one picked and not yet applied.
    bool currentColour(DISPID& id, OLE_COLOR& colour) {
        if (names_->currentIndex() < 0 || objects_.empty())
            return false;
        id = names_->currentData().toInt();
        if (auto p = pending_.find(id); p != pending_.end()) {
            colour = p->second;
            return true;
        }
        Variant v, u;
        if (FAILED(getProperty(objects_[0].get(), id, v)) || FAILED(v.changeType(VT_UI4, u)))
            return false;
        colour = u.ulVal;
        return true;
    }
    void showSwatch() {
        DISPID id = 0;
        OLE_COLOR colour = 0;
        COLORREF rgb = 0;
        QPalette palette = swatch_->palette();
        if (currentColour(id, colour) && SUCCEEDED(OleTranslateColor(colour, nullptr, &rgb)))
            palette.setColor(QPalette::Window,
                             QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)));
        swatch_->setPalette(palette);
    }
    void chooseColour() {
        DISPID id = 0;
        OLE_COLOR colour = 0;
        COLORREF rgb = 0;
        if (!currentColour(id, colour) || FAILED(OleTranslateColor(colour, nullptr, &rgb)))
            rgb = 0;
        std::optional<COLORREF> picked = zarn::ui::chooseColour(widget_, rgb);
        if (!picked || names_->currentIndex() < 0)
            return;
        pending_[id] = *picked;
        showSwatch();
        if (site_)
            site_->OnStatusChange(PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE);
    }

    ComPtr<IPropertyPageSite> site_;
    std::vector<ComPtr<IDispatch>> objects_;
    std::map<std::string, DISPID> properties_;
    std::map<DISPID, OLE_COLOR> pending_;
    QPointer<QWidget> widget_;
    QComboBox* names_ = nullptr;
    QLabel* swatch_ = nullptr;
};

} // namespace

HRESULT createStockColorPage(IUnknown* outer, REFIID iid, void** out) {
    return ColourPage::create<ColourPage>(outer, iid, out);
}

} // namespace zarn::ole
