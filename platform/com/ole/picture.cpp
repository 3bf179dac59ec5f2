// The picture object: an image with its size in HIMETRIC, a bitmap handle made on demand,
// drawing into a device context, and its stream form ("lt" marker, byte count, image file).
#include "platform/com/ole/ole.h"
#include "platform/ui/gdi/dc.h"
#include "platform/ui/gdi/gdi_objects.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

using namespace zarn::com;

namespace zarn::ole {
namespace {

// Keeps one QImage from which type, size, drawing and saved bytes are all computed; the bitmap
// handle is either adopted from a caller or made from that image on request. The creation
// functions pass an image to the constructor, or make an empty object and fill it through
// adoptHandle or loadBytes. Load and OleLoadPicture meet in loadBytes, the first after reading a
// marker and a byte count, the second with bare image bytes. In the other direction Save,
// SaveAsFile and GetSizeMax share fileBytes.
constexpr DWORD kStreamMarker = 0x0000746C;
constexpr LONG kHimetricPerInch = 2540;
constexpr LONG kDpi = 96;

// Adding half the divisor rounds to the nearest unit, and the 64-bit product cannot overflow. For
// example 10 pixels give (25400 + 48) / 96 = 265, and toPixels(265) gives (25440 + 1270) / 2540 =
// 10 again.
LONG toHimetric(int pixels) {
    return static_cast<LONG>((int64_t(pixels) * kHimetricPerInch + kDpi / 2) / kDpi);
}
int toPixels(LONG himetric) {
    return static_cast<int>((int64_t(himetric) * kDpi + kHimetricPerInch / 2) / kHimetricPerInch);
}

class PictureObject final
    : public ObjectBase<IPicture, DispatchOnlyImpl<PictureObject, IPictureDisp>, IPersistStream> {
public:
    PictureObject() = default;
    explicit PictureObject(const QImage& image) : image_(image) {}
    ~PictureObject() override {
        if (handle_ && ownsHandle_)
            ::DeleteObject(handle_);
    }
    // Meant for a freshly made object, since a handle already held is not released here. The image
    // is taken from the bitmap now, so later drawing into the bitmap is not a way to change the
    // picture. Without `own` the caller must delete the bitmap itself.
    void adoptHandle(HBITMAP bitmap, bool own) {
        if (const QImage* source = zarn::gdi::bitmapImage(bitmap))
            image_ = *source;
        handle_ = bitmap;
        ownsHandle_ = own;
    }
    const QImage& image() const { return image_; }

    HRESULT get_Handle(OLE_PICTURE_HANDLE* v) override {
        if (!v)
            return E_POINTER;
        // The handle is made on the first request and kept, so later calls return the same one. It
        // stays the picture's property: the destructor or the next successful load deletes it. An
        // empty picture without a handle yields 0.
        if (!handle_ && !image_.isNull()) {
            handle_ = zarn::gdi::createBitmapFromImage(image_);
            ownsHandle_ = true;
        }
        *v = reinterpret_cast<OLE_PICTURE_HANDLE>(handle_);
        return S_OK;
    }
    HRESULT get_hPal(OLE_PICTURE_HANDLE* v) override {
        if (!v)
            return E_POINTER;
        *v = 0;
        return S_OK;
    }
    HRESULT get_Type(SHORT* v) override {
        if (!v)
            return E_POINTER;
        *v = image_.isNull() ? PICTYPE_NONE : PICTYPE_BITMAP;
        return S_OK;
    }
    HRESULT get_Width(OLE_XSIZE_HIMETRIC* v) override {
        if (!v)
            return E_POINTER;
        *v = toHimetric(image_.width());
        return S_OK;
    }
    HRESULT get_Height(OLE_YSIZE_HIMETRIC* v) override {
        if (!v)
            return E_POINTER;
        *v = toHimetric(image_.height());
        return S_OK;
    }
    HRESULT Render(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc,
                   OLE_YPOS_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc,
                   const RECT*) override {
        CDC* target = CDC::FromHandle(dc);
        if (!target || !target->image())
            return E_INVALIDARG;
        if (image_.isNull())
            return S_OK;
        // The source is given bottom-up in HIMETRIC: its top is ySrc + cySrc when cySrc < 0.
        LONG top = cySrc < 0 ? ySrc + cySrc : ySrc;
        // For an image 96 pixels high, ySrc = 2540 and cySrc = -1270 ask for the upper half: `top`
        // is 1270, or 48 pixels, and the source starts at row 96 - 48 - 48 = 0 with a height of
        // 48.
        QRect source(toPixels(xSrc), image_.height() - toPixels(top) - toPixels(std::abs(cySrc)),
                     toPixels(cxSrc), toPixels(std::abs(cySrc)));
        // A positive height means the source is counted from the top row down, so ySrc is used
        // directly and the flipped position is replaced.
        if (cySrc >= 0)
            source.moveTop(toPixels(ySrc));
        QPainter painter(target->image());
        painter.drawImage(QRect(x, y, cx, cy), image_, source);
        return S_OK;
    }
    HRESULT set_hPal(OLE_PICTURE_HANDLE) override { return S_OK; }
    HRESULT get_CurDC(HDC* dc) override {
        if (!dc)
            return E_POINTER;
        *dc = nullptr;
        return S_OK;
    }
    HRESULT SelectPicture(HDC, HDC*, OLE_PICTURE_HANDLE*) override { return E_NOTIMPL; }
    HRESULT get_KeepOriginalFormat(BOOL* keep) override {
        if (!keep)
            return E_POINTER;
        *keep = FALSE;
        return S_OK;
    }
    HRESULT put_KeepOriginalFormat(BOOL) override { return S_OK; }
    HRESULT PictureChanged() override { return S_OK; }
    // Writes the bare image bytes, without the marker and count that Save puts in front. `size`
    // receives the full byte count even when the write fails, so the result code has to be checked
    // first.
    HRESULT SaveAsFile(IStream* stream, BOOL, LONG* size) override {
        QByteArray bytes = fileBytes();
        HRESULT hr = writeAll(stream, bytes.constData(), static_cast<ULONG>(bytes.size()));
        if (size)
            *size = static_cast<LONG>(bytes.size());
        return hr;
    }
    HRESULT get_Attributes(DWORD* attributes) override {
        if (!attributes)
            return E_POINTER;
        *attributes = 0;
        return S_OK;
    }
    HRESULT dispRender(LONG dc, LONG x, LONG y, LONG cx, LONG cy, LONG xSrc, LONG ySrc, LONG cxSrc,
                       LONG cySrc) {
        (void)dc;
        (void)x;
        (void)y;
        (void)cx;
        (void)cy;
        (void)xSrc;
        (void)ySrc;
        (void)cxSrc;
        (void)cySrc;
        return E_NOTIMPL; // a device context cannot travel as a 32-bit number here
    }

    // pictureImage relies on this class id to recognise the objects it may cast to PictureObject.
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_StdPicture;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override {
        DWORD marker = 0, size = 0;
        HRESULT hr = readValue(stream, marker);
        if (SUCCEEDED(hr))
            hr = readValue(stream, size);
        if (FAILED(hr))
            return hr;
        if (marker != kStreamMarker)
            return E_FAIL;
        // The count comes from the stream, so it is compared with what is really left before
        // loadBytes allocates a buffer of that size.
        uint64_t left = 0;
        if (FAILED(hr = bytesLeft(stream, left)) || size > left)
            return FAILED(hr) ? hr : E_FAIL;
        return loadBytes(stream, size);
    }
    // Reads exactly `size` bytes from the current position and replaces the picture. A size of 0
    // is valid and leaves the picture empty, which is how Load restores an empty picture written
    // by Save.
    HRESULT loadBytes(IStream* stream, DWORD size) {
        QByteArray bytes(static_cast<qsizetype>(size), '\0');
        HRESULT hr = size ? readExact(stream, bytes.data(), size) : S_OK;
        if (FAILED(hr))
            return hr;
        QImage image;
        if (size && !image.loadFromData(bytes))
            return E_FAIL;
        // Nothing is changed until decoding has succeeded, so a failed load keeps the old image
        // and handle. The old handle must go now because it shows the previous image; get_Handle
        // makes a new one when asked.
        image_ = image;
        if (handle_ && ownsHandle_)
            ::DeleteObject(handle_);
        handle_ = nullptr;
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        QByteArray bytes = fileBytes();
        HRESULT hr = writeValue(stream, kStreamMarker);
        if (SUCCEEDED(hr))
            hr = writeValue(stream, static_cast<DWORD>(bytes.size()));
        if (SUCCEEDED(hr))
            hr = writeAll(stream, bytes.constData(), static_cast<ULONG>(bytes.size()));
        return hr;
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size)
            return E_POINTER;
        // The 8 bytes are the two DWORDs Save writes before the image, the marker and the count.
        // The image is encoded in full just to learn its length.
        size->QuadPart = 8 + static_cast<uint64_t>(fileBytes().size());
        return S_OK;
    }

private:
    // Encodes as BMP whatever format the picture was loaded from, in line with
    // get_KeepOriginalFormat answering FALSE. An empty picture gives no bytes.
    QByteArray fileBytes() const {
        QByteArray bytes;
        if (image_.isNull())
            return bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image_.save(&buffer, "BMP");
        return bytes;
    }

    QImage image_;
    HBITMAP handle_ = nullptr;
    // Has meaning only while handle_ is set; loadBytes clears the handle and leaves this flag as
    // it was.
    bool ownsHandle_ = false;
};

} // namespace

HRESULT createStdPicture(IUnknown* outer, REFIID iid, void** out) {
    return PictureObject::create<PictureObject>(outer, iid, out);
}

HRESULT createPicture(const QImage& image, REFIID iid, void** out) {
    return PictureObject::create<PictureObject>(nullptr, iid, out, image);
}

// The pointer returned refers to the image inside the object, and the references taken here are
// released on return. The caller must hold its own reference for as long as it uses the image, as
// the picture page does.
const QImage* pictureImage(IUnknown* picture) {
    if (!picture)
        return nullptr;
    ComPtr<IPicture> p;
    if (FAILED(picture->QueryInterface(IID_IPicture, p.outVoid())))
        return nullptr;
    // Any class may implement IPicture, so the class id is compared before the downcast below; a
    // foreign object would otherwise be read as a PictureObject.
    ComPtr<IPersist> persist = p.query<IPersist>();
    CLSID clsid{};
    if (!persist || FAILED(persist->GetClassID(&clsid)) || clsid != CLSID_StdPicture)
        return nullptr;
    return &static_cast<PictureObject*>(p.get())->image();
}

} // namespace zarn::ole

// Late-bound callers reach the object through this table, built once on first use. Render is
// mapped to dispRender rather than to the interface method, so calling it by dispatch returns
// E_NOTIMPL.
template <> const zarn::com::InterfaceTable& zarn::com::dispatchTable<IPictureDisp>() {
    using P = zarn::ole::PictureObject;
    static const InterfaceTable table(
        IID_IPictureDisp, "IPictureDisp",
        {
            get<&P::get_Handle>(0, "Handle"),
            get<&P::get_hPal>(2, "hPal"),
            get<&P::get_Type>(3, "Type"),
            get<&P::get_Width>(4, "Width"),
            get<&P::get_Height>(5, "Height"),
            method<&P::dispRender>(6, "Render",
                                   {"hdc", "x", "y", "cx", "cy", "xSrc", "ySrc", "cxSrc", "cySrc"}),
        },
        InterfaceKind::DispatchOnly);
    return table;
}

extern "C" HRESULT OleCreatePictureIndirect(const PICTDESC* desc, REFIID iid, BOOL own,
                                            void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    using P = zarn::ole::PictureObject;
    ComPtr<IPicture> picture;
    HRESULT hr = P::create<P>(nullptr, IID_IPicture, picture.outVoid());
    if (FAILED(hr))
        return hr;
    // A null description or another picture type is no error and gives an empty picture. Once the
    // bitmap is adopted with `own`, it belongs to the picture even if the query below fails:
    // releasing the object then deletes it.
    if (desc && desc->picType == PICTYPE_BITMAP)
        static_cast<P*>(picture.get())->adoptHandle(desc->bmp.hbitmap, own);
    return picture->QueryInterface(iid, out);
}

extern "C" HRESULT OleLoadPicture(IStream* stream, LONG size, BOOL, REFIID iid, void** out) {
    if (!stream || !out)
        return E_POINTER;
    *out = nullptr;
    uint64_t left = 0;
    HRESULT hr = bytesLeft(stream, left);
    if (FAILED(hr))
        return hr;
    // A size that is zero, negative or too large means the rest of the stream: with 500 bytes
    // left, both 0 and 1000 become 500. The cap keeps the result within a positive LONG.
    if (size <= 0 || static_cast<uint64_t>(size) > left)
        size = static_cast<LONG>(std::min<uint64_t>(left, 0x7FFFFFFF));
    using P = zarn::ole::PictureObject;
    ComPtr<IPicture> picture;
    hr = P::create<P>(nullptr, IID_IPicture, picture.outVoid());
    if (SUCCEEDED(hr))
        hr = static_cast<P*>(picture.get())->loadBytes(stream, static_cast<DWORD>(size));
    return SUCCEEDED(hr) ? picture->QueryInterface(iid, out) : hr;
}
