// The stock picture page: it lists the picture properties (the properties whose value is a
// picture object) of the first object it is given, shows the selected one and loads a new
// picture from an image file the user chooses; applying puts the loaded picture on every
// object. A file that is no image is refused with a message and changes nothing.
#include "platform/com/ole/stock_page.h"
#include "platform/ui/prompts/prompts.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

using namespace zarn::com;

namespace zarn::ole {
namespace {

// Reads picture properties through IDispatch and keeps the user's replacements in pending_, keyed
// by DISPID, until they are applied. A chosen file goes through loadPictureFile into pending_;
// showProperty then prefers that entry to the object's current value, and applyTo writes it back.
// The base class supplies the selection and the first object, while the overrides here tell it
// which properties to list and whether anything has changed. A null result from pictureOf means
// that the value could not be read or is no picture.
ComPtr<IPicture> pictureOf(IDispatch* object, DISPID id) {
    Variant v;
    ComPtr<IPicture> picture;
    if (SUCCEEDED(getProperty(object, id, v)) && (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) &&
        v.punkVal)
        v.punkVal->QueryInterface(IID_IPicture, picture.outVoid());
    return picture;
}

// Every failure to open the file is reported as not found. The bytes are copied into a memory
// stream so that OleLoadPicture can decode them, and `picture` is set only on success.
HRESULT loadPictureFile(const QString& path, ComPtr<IPicture>& picture) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return STG_E_FILENOTFOUND;
    QByteArray bytes = file.readAll();
    ComPtr<IStream> stream;
    HRESULT hr = createMemoryStream(stream.out(), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    if (FAILED(hr))
        return hr;
    return OleLoadPicture(stream.get(), static_cast<LONG>(bytes.size()), FALSE, IID_IPicture,
                          picture.outVoid());
}

class PicturePage final : public StockPage {
public:
    PicturePage() : StockPage("Picture", "picturePage", SIZE{250, 150}) {}

protected:
    std::map<std::string, DISPID> discover(IDispatch* object) override {
        return propertiesOf(object, [object](const std::string&, DISPID id, VARTYPE type) {
            // The type is tested first, so only object-valued properties are actually read. A
            // property that holds no picture object at the moment is therefore not listed.
            return type == VT_DISPATCH && pictureOf(object, id);
        });
    }
    void build(QWidget* page, QVBoxLayout* layout) override {
        preview_ = new QLabel(page);
        preview_->setObjectName("preview");
        preview_->setMinimumSize(96, 64);
        preview_->setAlignment(Qt::AlignCenter);
        preview_->setFrameShape(QFrame::Box);
        layout->addWidget(preview_, 1);
        auto* browse = new QPushButton("&Browse...", page);
        browse->setObjectName("browse");
        layout->addWidget(browse, 0, Qt::AlignLeft);
        // With the page as context object, Qt drops the connection when the page widget is
        // destroyed.
        QObject::connect(browse, &QPushButton::clicked, page, [this] { browseForPicture(); });
    }
    void showProperty() override {
        DISPID id = 0;
        // Holds a reference until the end of the method, because `image` below points into this
        // object. A picture of a foreign class gives no image and leaves the preview blank.
        ComPtr<IPicture> shown;
        if (selected(id)) {
            auto p = pending_.find(id);
            shown = p != pending_.end() ? p->second : pictureOf(firstObject(), id);
        }
        const QImage* image = pictureImage(shown.get());
        if (image && !image->isNull())
            preview_->setPixmap(QPixmap::fromImage(
                image->scaled(preview_->size(), Qt::KeepAspectRatio, Qt::FastTransformation)));
        else
            preview_->setPixmap(QPixmap());
    }
    bool hasChanges() const override { return !pending_.empty(); }
    void dropChanges() override { pending_.clear(); }
    // A property without a pending picture counts as success and is left untouched. The same
    // picture object is passed on each call, not a copy for each target.
    HRESULT applyTo(IDispatch* object, DISPID id) override {
        auto p = pending_.find(id);
        if (p == pending_.end())
            return S_OK;
        Variant value;
        HRESULT hr =
            p->second->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&value.pdispVal));
        if (FAILED(hr))
            return hr;
        // The type is set only after the query has filled pdispVal, so on failure the variant does
        // not claim to hold an object.
        value.vt = VT_DISPATCH;
        return putProperty(object, id, value);
    }

private:
    void browseForPicture() {
        // The property is fixed before the dialog opens, and the chosen picture is stored under
        // this id. Without a selection there is nothing to load into, so no dialog appears.
        DISPID id = 0;
        if (!selected(id))
            return;
        zarn::ui::FileDialogOptions options;
        options.title = "Browse";
        options.filter = "All Picture Types|*.bmp;*.png;*.jpg;*.jpeg;*.gif|All Files (*.*)|*.*||";
        std::optional<QString> path = zarn::ui::chooseOpenFile(widget(), options);
        if (!path)
            return;
        ComPtr<IPicture> picture;
        if (FAILED(loadPictureFile(*path, picture))) {
            zarn::ui::messageBox(widget(),
                                 "The file is not a picture that can be loaded:\n" + *path,
                                 "Picture", MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        // A second choice for the same property replaces the first. The entry must be stored
        // before the two calls below, since showProperty looks it up and hasChanges reports it
        // once changed() has announced the edit.
        pending_[id] = picture;
        showProperty();
        changed();
    }

    std::map<DISPID, ComPtr<IPicture>> pending_;
    QLabel* preview_ = nullptr;
};

} // namespace

HRESULT createStockPicturePage(IUnknown* outer, REFIID iid, void** out) {
    return PicturePage::create<PicturePage>(outer, iid, out);
}

} // namespace zarn::ole
