// The control's property page "General": one check box "Grid" that shows and sets the
// control's GridVisible.
#include "platform/com/ole/stock_page.h"
#include "scope/zarnview/module.h"
#include "scope/zarnview/zarnview.h"

#include <QCheckBox>
#include <QVBoxLayout>
#include <optional>

using namespace zarn::com;

namespace zarnview {
namespace {

// Keeps a click on the check box in pending_ and puts it on an object only in applyTo, so the
// control stays as it was until then. showProperty shows the pending value, or else the first
// object's current one. While pending_ is empty, hasChanges is false and applyTo writes nothing.
class CZarnViewPropPage final : public zarn::ole::StockPage {
public:
    CZarnViewPropPage() : StockPage("General", "ZarnViewPropPage", SIZE{250, 62}) {}

protected:
    std::map<std::string, DISPID> discover(IDispatch* object) override {
        return zarn::ole::propertiesOf(object, [](const std::string& name, DISPID id, VARTYPE) {
            return name == "GridVisible" && id == kGridVisible;
        });
    }
    void build(QWidget* page, QVBoxLayout* layout) override {
        grid_ = new QCheckBox("Grid", page);
        grid_->setObjectName("201");
        layout->addWidget(grid_);
        // Qt emits clicked for the user's clicks but not for setChecked, so showProperty can set
        // the box without creating a pending change.
        QObject::connect(grid_, &QCheckBox::clicked, page, [this](bool on) {
            pending_ = on;
            changed();
        });
    }
    void showProperty() override {
        if (!grid_)
            return;
        // The box stays unchecked when there is no object, or when reading or converting the
        // property fails.
        bool on = false;
        Variant v, b;
        if (pending_)
            on = *pending_;
        else if (firstObject() && SUCCEEDED(getProperty(firstObject(), kGridVisible, v)) &&
                 SUCCEEDED(v.changeType(VT_I4, b)))
            on = b.lVal != 0;
        grid_->setChecked(on);
    }
    bool hasChanges() const override { return pending_.has_value(); }
    void dropChanges() override { pending_.reset(); }
    HRESULT applyTo(IDispatch* object, DISPID id) override {
        if (id != kGridVisible || !pending_)
            return S_OK;
        // The property takes a number, so true goes as 1, not as VARIANT_TRUE, which is -1.
        return putProperty(object, id, Variant::i4(*pending_ ? 1 : 0));
    }

private:
    QCheckBox* grid_ = nullptr;
    std::optional<bool> pending_;
};

} // namespace

HRESULT createPropertyPage(IUnknown* outer, REFIID iid, void** out) {
    return CZarnViewPropPage::create<CZarnViewPropPage>(outer, iid, out);
}

} // namespace zarnview
