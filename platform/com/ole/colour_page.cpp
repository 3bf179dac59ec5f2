// The stock colour page: it lists the colour properties (the properties named "...Color") of
// the first object it is given, lets the user pick a colour through the colour prompt and
// puts the colour on every object when the frame applies the page.
#include "platform/com/ole/stock_page.h"
#include "platform/ui/prompts/prompts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace zarn::com;

namespace zarn::ole {
namespace {

class ColourPage final : public StockPage {
public:
    ColourPage() : StockPage("Color", "colourPage", SIZE{250, 62}) {}

protected:
    std::map<std::string, DISPID> discover(IDispatch* object) override {
        return propertiesOf(object, [](const std::string& name, DISPID, VARTYPE) {
            return name.size() >= 5 && name.ends_with("Color");
        });
    }
    void build(QWidget* page, QVBoxLayout* layout) override {
        auto* row = new QHBoxLayout;
        swatch_ = new QLabel(page);
        swatch_->setObjectName("swatch");
        swatch_->setFixedSize(40, 20);
        swatch_->setAutoFillBackground(true);
        row->addWidget(swatch_);
        auto* choose = new QPushButton("&Choose...", page);
        choose->setObjectName("choose");
        row->addWidget(choose);
        row->addStretch(1);
        layout->addLayout(row);
        QObject::connect(choose, &QPushButton::clicked, page, [this] { chooseColour(); });
    }
    void showProperty() override {
        DISPID id = 0;
        OLE_COLOR colour = 0;
        COLORREF rgb = 0;
        QPalette palette = swatch_->palette();
        if (currentColour(id, colour) && SUCCEEDED(OleTranslateColor(colour, nullptr, &rgb)))
            palette.setColor(QPalette::Window,
                             QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)));
        swatch_->setPalette(palette);
    }
    bool hasChanges() const override { return !pending_.empty(); }
    void dropChanges() override { pending_.clear(); }
    HRESULT applyTo(IDispatch* object, DISPID id) override {
        auto p = pending_.find(id);
        if (p == pending_.end())
            return S_OK;
        Variant value;
        value.vt = VT_UI4; // colours travel unsigned
        value.ulVal = p->second;
        return putProperty(object, id, value);
    }

private:
    // The colour the selected property has now, or the one picked and not yet applied.
    bool currentColour(DISPID& id, OLE_COLOR& colour) {
        if (!selected(id))
            return false;
        if (auto p = pending_.find(id); p != pending_.end()) {
            colour = p->second;
            return true;
        }
        Variant v, u;
        if (FAILED(getProperty(firstObject(), id, v)) || FAILED(v.changeType(VT_UI4, u)))
            return false;
        colour = u.ulVal;
        return true;
    }
    void chooseColour() {
        DISPID id = 0;
        OLE_COLOR colour = 0;
        COLORREF rgb = 0;
        if (!currentColour(id, colour) || FAILED(OleTranslateColor(colour, nullptr, &rgb)))
            rgb = 0;
        std::optional<COLORREF> picked = zarn::ui::chooseColour(widget(), rgb);
        if (!picked || !selected(id))
            return;
        pending_[id] = *picked;
        showProperty();
        changed();
    }

    std::map<DISPID, OLE_COLOR> pending_;
    QLabel* swatch_ = nullptr;
};

} // namespace

HRESULT createStockColorPage(IUnknown* outer, REFIID iid, void** out) {
    return ColourPage::create<ColourPage>(outer, iid, out);
}

} // namespace zarn::ole
