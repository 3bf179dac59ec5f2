// The stock font page: it lists the font properties (the properties whose value is a font
// object) of the first object it is given and edits the face, size, weight and effects of the
// selected one. Applying gives every object a copy of its own font with the page's choices, so
// the control hears of the change through its property put.
#include "platform/com/ole/stock_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace zarn::com;

namespace zarn::ole {
namespace {

// What the page sets on a font.
struct FontChoice {
    std::string name;
    // In points, with fractions; fonts hold ten-thousandths, so 82500 is 8.25 here.
    double points = 8;
    bool bold = false, italic = false, underline = false, strike = false;
};

// Gives an empty pointer if the property can't be read, holds no object, or holds one that is not
// a font. IDispatch derives from IUnknown, so punkVal serves both variant types. The result has
// its own reference and outlives the variant.
ComPtr<IFont> fontOf(IDispatch* object, DISPID id) {
    Variant v;
    ComPtr<IFont> font;
    if (SUCCEEDED(getProperty(object, id, v)) && (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) &&
        v.punkVal)
        v.punkVal->QueryInterface(IID_IFont, font.outVoid());
    return font;
}

// Fills choice only once all the reads have succeeded, so after false the caller still has the
// defaults.
bool readChoice(IFont* font, FontChoice& choice) {
    Bstr name;
    CY size{};
    BOOL bold = 0, italic = 0, underline = 0, strike = 0;
    if (FAILED(font->get_Name(name.out())) || FAILED(font->get_Size(&size)) ||
        FAILED(font->get_Bold(&bold)) || FAILED(font->get_Italic(&italic)) ||
        FAILED(font->get_Underline(&underline)) || FAILED(font->get_Strikethrough(&strike)))
        return false;
    choice.name = name.utf8();
    choice.points = static_cast<double>(size.int64) / 10000.0;
    choice.bold = bold;
    choice.italic = italic;
    choice.underline = underline;
    choice.strike = strike;
    return true;
}

class FontPage final : public StockPage {
public:
    FontPage() : StockPage("Font", "fontPage", SIZE{250, 150}) {}

protected:
    // The declared type alone only says that the property is an object, so its current value is
    // checked as well. A font property that is empty at the moment is therefore not listed.
    std::map<std::string, DISPID> discover(IDispatch* object) override {
        return propertiesOf(object, [object](const std::string&, DISPID id, VARTYPE type) {
            return type == VT_DISPATCH && fontOf(object, id);
        });
    }
    void build(QWidget* page, QVBoxLayout* layout) override {
        auto* grid = new QGridLayout;
        auto* faceLabel = new QLabel("&Font:", page);
        grid->addWidget(faceLabel, 0, 0);
        face_ = new QComboBox(page);
        faceLabel->setBuddy(face_);
        face_->setObjectName("face");
        face_->setEditable(true);
        face_->addItems(QFontDatabase::families());
        grid->addWidget(face_, 0, 1);
        auto* sizeLabel = new QLabel("&Size:", page);
        grid->addWidget(sizeLabel, 1, 0);
        size_ = new QDoubleSpinBox(page);
        sizeLabel->setBuddy(size_);
        size_->setObjectName("size");
        // The spin box clamps to this range, so a larger or smaller font is shown at the nearest
        // limit.
        size_->setRange(1, 999);
        size_->setDecimals(2);
        grid->addWidget(size_, 1, 1);
        layout->addLayout(grid);
        auto* effects = new QGridLayout;
        const std::pair<QCheckBox**, const char*> boxes[] = {{&bold_, "&Bold"},
                                                             {&italic_, "&Italic"},
                                                             {&underline_, "&Underline"},
                                                             {&strike_, "Stri&keout"}};
        int i = 0;
        for (auto [box, label] : boxes) {
            *box = new QCheckBox(label, page);
            (*box)->setObjectName(QString(label).remove('&').toLower());
            // Fills a grid of two columns: the third box, index 2, lands in row 1, column 0.
            effects->addWidget(*box, i / 2, i % 2);
            ++i;
            QObject::connect(*box, &QCheckBox::toggled, page, [this] { edited(); });
        }
        layout->addLayout(effects);
        // Connected only after the face list is filled and the other widgets exist. Adding the
        // families changes the current text, and edited() reads all the widgets.
        QObject::connect(face_, &QComboBox::currentTextChanged, page, [this] { edited(); });
        QObject::connect(size_, &QDoubleSpinBox::valueChanged, page, [this] { edited(); });
    }
    // A pending edit wins over the object's own font, so edits survive a switch to another
    // property and back. Otherwise the first object's font is shown; if it can't be read, the
    // widgets show defaults and are disabled.
    void showProperty() override {
        DISPID id = 0;
        FontChoice choice;
        bool known = false;
        if (selected(id)) {
            if (auto p = pending_.find(id); p != pending_.end()) {
                choice = p->second;
                known = true;
            } else if (ComPtr<IFont> font = fontOf(firstObject(), id)) {
                known = readChoice(font.get(), choice);
            }
        }
        showing_ = true; // filling the widgets is not an edit
        face_->setCurrentText(QString::fromStdString(choice.name));
        size_->setValue(choice.points);
        bold_->setChecked(choice.bold);
        italic_->setChecked(choice.italic);
        underline_->setChecked(choice.underline);
        strike_->setChecked(choice.strike);
        for (QWidget* w : {static_cast<QWidget*>(face_), static_cast<QWidget*>(size_),
                           static_cast<QWidget*>(bold_), static_cast<QWidget*>(italic_),
                           static_cast<QWidget*>(underline_), static_cast<QWidget*>(strike_)})
            w->setEnabled(known);
        showing_ = false;
    }
    bool hasChanges() const override { return !pending_.empty(); }
    void dropChanges() override { pending_.clear(); }
    // Works on a clone, so a failure partway leaves the object's font as it was. The pending
    // choice is kept, because other objects may still need it; dropChanges() clears it.
    HRESULT applyTo(IDispatch* object, DISPID id) override {
        auto p = pending_.find(id);
        if (p == pending_.end())
            return S_OK;
        const FontChoice& c = p->second;
        ComPtr<IFont> font = fontOf(object, id);
        if (!font)
            return DISP_E_TYPEMISMATCH;
        ComPtr<IFont> copy;
        HRESULT hr = font->Clone(copy.out());
        if (FAILED(hr))
            return hr;
        // put_Bold() resets the weight to 700 or 400, so it is called only if the tick differs
        // from the font. A font of weight 900 that stays ticked keeps its 900.
        BOOL bold = 0;
        copy->get_Bold(&bold);
        CY size{};
        // Adding 0.5 rounds to the nearest unit: 8.25 becomes 82500 even if the product falls
        // slightly short.
        size.int64 = static_cast<int64_t>(c.points * 10000.0 + 0.5);
        for (HRESULT step :
             {copy->put_Name(Bstr(c.name).get()), copy->put_Size(size),
              bool(bold) != c.bold ? copy->put_Bold(c.bold) : S_OK, copy->put_Italic(c.italic),
              copy->put_Underline(c.underline), copy->put_Strikethrough(c.strike)})
            if (FAILED(step))
                return step;
        Variant value;
        if (FAILED(hr = copy->QueryInterface(IID_IDispatch,
                                             reinterpret_cast<void**>(&value.pdispVal))))
            return hr;
        // Set only after the query has succeeded; until then the variant counts as empty, and an
        // early return has nothing to release.
        value.vt = VT_DISPATCH;
        return putProperty(object, id, value);
    }

private:
    void edited() {
        DISPID id = 0;
        // Returns early while showProperty() is filling the widgets, since their signals would
        // otherwise record the displayed font as an edit.
        if (showing_ || !selected(id))
            return;
        FontChoice c;
        c.name = face_->currentText().trimmed().toStdString();
        c.points = size_->value();
        c.bold = bold_->isChecked();
        c.italic = italic_->isChecked();
        c.underline = underline_->isChecked();
        c.strike = strike_->isChecked();
        if (c.name.empty())
            return; // a font needs a face; the edit is kept once one is typed
        // The whole choice is stored, replacing an earlier one for this property, and before
        // changed() is called, so that hasChanges() is already true by then.
        pending_[id] = c;
        changed();
    }

    // Edits not yet applied, by property; one that was not edited has no entry, and applyTo()
    // leaves it alone.
    std::map<DISPID, FontChoice> pending_;
    bool showing_ = false;
    QComboBox* face_ = nullptr;
    QDoubleSpinBox* size_ = nullptr;
    QCheckBox *bold_ = nullptr, *italic_ = nullptr, *underline_ = nullptr, *strike_ = nullptr;
};

} // namespace

HRESULT createStockFontPage(IUnknown* outer, REFIID iid, void** out) {
    return FontPage::create<FontPage>(outer, iid, out);
}

} // namespace zarn::ole
