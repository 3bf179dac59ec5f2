#pragma once
// What the stock colour, font and picture pages share: the page's life in a frame (site,
// widget, showing and moving), the objects it edits through IDispatch, the properties of the
// first object that it offers by name, and the changes it keeps until the frame applies them.

#include "platform/com/ole/property_page.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QComboBox;
class QVBoxLayout;

namespace zarn::ole {

// A copy of `utf8` the caller frees with CoTaskMemFree.
LPOLESTR taskString(const std::string& utf8);

// The gettable properties without arguments of `object`, by name, that `accept` takes; it is
// given the property's name, its dispid and its type.
std::map<std::string, DISPID>
propertiesOf(IDispatch* object,
             const std::function<bool(const std::string&, DISPID, VARTYPE)>& accept);

class StockPage : public zarn::com::ObjectBase<IPropertyPage> {
public:
    ~StockPage() override;

    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT Show(UINT command) override;
    HRESULT Move(const RECT* rect) override;
    HRESULT IsPageDirty() override { return hasChanges() ? S_OK : S_FALSE; }
    // Puts every kept change on every object; the first failure stops and is answered.
    HRESULT Apply() override;
    HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

protected:
    // `widgetName` names the page's widget, for tests and accessibility.
    StockPage(const char* title, const char* widgetName, SIZE size)
        : title_(title), widgetName_(widgetName), size_(size) {}

    // The properties this page edits on `object`.
    virtual std::map<std::string, DISPID> discover(IDispatch* object) = 0;
    // Adds the page's own widgets below the property list.
    virtual void build(QWidget* page, QVBoxLayout* layout) = 0;
    // The selected property changed, or the objects did: show its value.
    virtual void showProperty() = 0;
    virtual bool hasChanges() const = 0;
    virtual void dropChanges() = 0;
    // Puts the kept change of `id`, if any, on `object`.
    virtual HRESULT applyTo(IDispatch* object, DISPID id) = 0;

    // The selected property; false when there is none.
    bool selected(DISPID& id) const;
    IDispatch* firstObject() const { return objects_.empty() ? nullptr : objects_[0].get(); }
    QWidget* widget() const { return widget_.data(); }
    // Tells the frame the page has changes to apply.
    void changed();

private:
    void fill();

    const char* title_;
    const char* widgetName_;
    SIZE size_;
    zarn::com::ComPtr<IPropertyPageSite> site_;
    std::vector<zarn::com::ComPtr<IDispatch>> objects_;
    std::map<std::string, DISPID> properties_;
    QPointer<QWidget> widget_;
    QComboBox* names_ = nullptr;
};

} // namespace zarn::ole
