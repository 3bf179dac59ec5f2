// The font object: a description (name, size, weight, style, charset) with a GDI font made
// from it on demand, change notification, and its stream form.
#include "platform/com/ole/ole.h"
#include "platform/ui/gdi/gdi_objects.h"

#include <QFont>
#include <cstring>

using namespace zarn::com;

namespace zarn::ole {
namespace {

// Keeps a font description in plain fields and builds the GDI font only when get_hFont() asks for
// one. The property puts go through changed(), which marks the object dirty, drops the cached font
// and then tells the connected sinks, so the next get_hFont() builds from the new values. Load()
// replaces the fields and drops the cached font as well, but tells no sink. Script callers reach
// the same getters and puts through the dispatch table near the end, and qfontOf() turns an IFont
// into a Qt font through its interface alone.
constexpr BYTE kStreamVersion = 1;
// Bits of the style byte in the stream. Bold has none here, because the weight is stored as a
// number of its own.
constexpr BYTE kItalic = 0x02, kUnderline = 0x04, kStrike = 0x08;

// IFontDisp is served by dispatch only, from the dispatchTable<IFontDisp>() specialisation below,
// so a new property needs an entry there as well as a method here.
class FontObject final : public ObjectBase<IFont, DispatchOnlyImpl<FontObject, IFontDisp>,
                                           IPersistStream, IConnectionPointContainer> {
public:
    FontObject() : points_(this, {IID_IPropertyNotifySink}) {}
    // Copies the description, so the caller's name buffer need not outlive the call; a null name
    // becomes an empty one. The object starts clean, not dirty.
    explicit FontObject(const FONTDESC& d) : FontObject() {
        name_ = d.lpstrName ? std::u16string(d.lpstrName) : u"";
        size_ = d.cySize;
        weight_ = d.sWeight;
        charset_ = d.sCharset;
        italic_ = d.fItalic;
        underline_ = d.fUnderline;
        strike_ = d.fStrikethrough;
    }
    ~FontObject() override { dropHandle(); }

    HRESULT get_Name(BSTR* v) override {
        if (!v)
            return E_POINTER;
        *v = Bstr(std::u16string_view(name_)).detach();
        return S_OK;
    }
    HRESULT put_Name(BSTR v) override {
        if (!v)
            return E_INVALIDARG;
        // The BSTR's own length is used, so embedded null characters are kept. An empty string is
        // accepted, a null one is not.
        name_.assign(v, SysStringLen(v));
        return changed(DISPID_FONT_NAME);
    }
    HRESULT get_Size(CY* v) override {
        if (!v)
            return E_POINTER;
        *v = size_;
        return S_OK;
    }
    HRESULT put_Size(CY v) override {
        // The size is in ten-thousandths of a point, so 8 points is 80000. Zero passes.
        if (v.int64 < 0)
            return E_INVALIDARG;
        size_ = v;
        return changed(DISPID_FONT_SIZE);
    }
    HRESULT get_Bold(BOOL* v) override { return answer(v, weight_ >= 700); }
    HRESULT put_Bold(BOOL v) override {
        // Replaces the exact weight: a font of weight 900 that is set to bold drops to 700. To
        // keep other weights, use put_Weight().
        weight_ = v ? 700 : 400;
        return changed(DISPID_FONT_BOLD);
    }
    HRESULT get_Italic(BOOL* v) override { return answer(v, italic_); }
    HRESULT put_Italic(BOOL v) override {
        italic_ = v != 0;
        return changed(DISPID_FONT_ITALIC);
    }
    HRESULT get_Underline(BOOL* v) override { return answer(v, underline_); }
    HRESULT put_Underline(BOOL v) override {
        underline_ = v != 0;
        return changed(DISPID_FONT_UNDER);
    }
    HRESULT get_Strikethrough(BOOL* v) override { return answer(v, strike_); }
    HRESULT put_Strikethrough(BOOL v) override {
        strike_ = v != 0;
        return changed(DISPID_FONT_STRIKE);
    }
    HRESULT get_Weight(SHORT* v) override {
        if (!v)
            return E_POINTER;
        *v = weight_;
        return S_OK;
    }
    HRESULT put_Weight(SHORT v) override {
        if (v < 0 || v > 1000)
            return E_INVALIDARG;
        weight_ = v;
        return changed(DISPID_FONT_WEIGHT);
    }
    HRESULT get_Charset(SHORT* v) override {
        if (!v)
            return E_POINTER;
        *v = charset_;
        return S_OK;
    }
    HRESULT put_Charset(SHORT v) override {
        charset_ = v;
        return changed(DISPID_FONT_CHARSET);
    }
    // The handle belongs to this object and is deleted at the next property change, at Load() or
    // on destruction, so callers must not delete it or hold it past those points.
    HRESULT get_hFont(HFONT* v) override {
        if (!v)
            return E_POINTER;
        if (!handle_) {
            LOGFONT lf;
            // Points to pixels at 96 per inch, rounded; negative: the character height.
            lf.lfHeight = -static_cast<LONG>((size_.int64 * 96 + 36 * 10000) / (72 * 10000));
            // For the height above, size 80000 gives (7680000 + 360000) / 720000 = 11 after
            // truncation, so lfHeight is -11 for 8 points (10.67 pixels).
            lf.lfWeight = weight_;
            lf.lfItalic = italic_;
            lf.lfUnderline = underline_;
            lf.lfStrikeOut = strike_;
            lf.lfCharSet = static_cast<BYTE>(charset_);
            std::string face = toCp1252(name_);
            // The face is cut to what the fixed array holds, less one byte for the terminator.
            std::strncpy(lf.lfFaceName, face.c_str(), sizeof lf.lfFaceName - 1);
            ensureGuiApplication();
            handle_ = ::CreateFontIndirect(&lf);
        }
        *v = handle_;
        // After a failure handle_ is still null, so the next call tries again.
        return handle_ ? S_OK : E_FAIL;
    }
    HRESULT Clone(IFont** copy) override {
        if (!copy)
            return E_POINTER;
        // The description borrows name_'s buffer, which is fine here because the new font copies
        // it at once. The copy has no sinks and no GDI font yet.
        FONTDESC d = describe();
        return create<FontObject>(nullptr, IID_IFont, reinterpret_cast<void**>(copy), d);
    }
    // Reads the other font through its interface, so it need not be a FontObject. S_FALSE is a
    // success code too: callers must compare with S_OK, as SUCCEEDED() can't tell the two answers
    // apart.
    HRESULT IsEqual(IFont* other) override {
        if (!other)
            return E_POINTER;
        Bstr name;
        CY size{};
        SHORT weight = 0, charset = 0;
        BOOL italic = 0, underline = 0, strike = 0;
        other->get_Name(name.out());
        other->get_Size(&size);
        other->get_Weight(&weight);
        other->get_Charset(&charset);
        other->get_Italic(&italic);
        other->get_Underline(&underline);
        other->get_Strikethrough(&strike);
        bool same = std::u16string_view(name.get() ? name.get() : u"", name.length()) == name_ &&
                    size.int64 == size_.int64 && weight == weight_ && charset == charset_ &&
                    bool(italic) == italic_ && bool(underline) == underline_ &&
                    bool(strike) == strike_;
        return same ? S_OK : S_FALSE;
    }
    HRESULT SetRatio(LONG logical, LONG himetric) override {
        return logical && himetric ? S_OK : E_INVALIDARG;
    }
    HRESULT QueryTextMetrics(TEXTMETRICW*) override { return E_NOTIMPL; }
    HRESULT AddRefHfont(HFONT) override { return S_OK; }
    HRESULT ReleaseHfont(HFONT) override { return S_OK; }
    HRESULT SetHdc(HDC) override { return S_OK; }

    // The dispatch view: truth values as VARIANT_BOOL.
    HRESULT dispBold(VARIANT_BOOL* v) { return flag(v, weight_ >= 700); }
    // Script passes -1 for true; comparing with zero makes it 1 before it reaches the BOOL put.
    HRESULT dispPutBold(VARIANT_BOOL v) { return put_Bold(v != 0); }
    HRESULT dispItalic(VARIANT_BOOL* v) { return flag(v, italic_); }
    HRESULT dispPutItalic(VARIANT_BOOL v) { return put_Italic(v != 0); }
    HRESULT dispUnderline(VARIANT_BOOL* v) { return flag(v, underline_); }
    HRESULT dispPutUnderline(VARIANT_BOOL v) { return put_Underline(v != 0); }
    HRESULT dispStrike(VARIANT_BOOL* v) { return flag(v, strike_); }
    HRESULT dispPutStrike(VARIANT_BOOL v) { return put_Strikethrough(v != 0); }

    // IPersistStream
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_StdFont;
        return S_OK;
    }
    HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
    // Reads version, charset, style, weight, size, name length and name, in the order Save()
    // writes them. Everything goes into locals first, so a short or failing stream leaves the font
    // as it was.
    HRESULT Load(IStream* stream) override {
        BYTE version = 0, flags = 0, length = 0;
        WORD charset = 0, weight = 0;
        DWORD size = 0;
        HRESULT hr = readValue(stream, version);
        // Versions up to the current one are read: 0 and 1 pass, 2 is refused.
        if (SUCCEEDED(hr) && version > kStreamVersion)
            return E_FAIL;
        // A braced list is evaluated from left to right, which keeps the stream order. All the
        // reads run before the first result is checked, and a failed version read is carried in as
        // the first step.
        for (HRESULT step :
             {SUCCEEDED(hr) ? readValue(stream, charset) : hr, readValue(stream, flags),
              readValue(stream, weight), readValue(stream, size), readValue(stream, length)})
            if (FAILED(step))
                return step;
        std::string face(length, '\0');
        if (length && FAILED(hr = readExact(stream, face.data(), length)))
            return hr;
        name_ = fromCp1252(face);
        charset_ = static_cast<SHORT>(charset);
        italic_ = flags & kItalic;
        underline_ = flags & kUnderline;
        strike_ = flags & kStrike;
        weight_ = static_cast<SHORT>(weight);
        size_.int64 = size;
        // The fields now match the stream, so the font is clean; the cached GDI font is dropped
        // because it was built from the old values.
        dirty_ = false;
        dropHandle();
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL clearDirty) override {
        // The length is stored in one byte, so the name is cut to 255 bytes.
        std::string face = toCp1252(name_).substr(0, 255);
        BYTE flags =
            (italic_ ? kItalic : 0) | (underline_ ? kUnderline : 0) | (strike_ ? kStrike : 0);
        // As in Load(), the list fixes the order; the writes are all attempted, and the first
        // failure is the one returned.
        for (HRESULT step :
             {writeValue(stream, kStreamVersion), writeValue(stream, WORD(charset_)),
              writeValue(stream, flags), writeValue(stream, WORD(weight_)),
              writeValue(stream, DWORD(size_.int64)), writeValue(stream, BYTE(face.size())),
              writeAll(stream, face.data(), static_cast<ULONG>(face.size()))})
            if (FAILED(step))
                return step;
        if (clearDirty)
            dirty_ = false;
        return S_OK;
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size)
            return E_POINTER;
        // The fixed part is 1 + 2 + 1 + 2 + 4 + 1 = 11 bytes, followed by the name with the same
        // 255 limit as in Save(). "MS Sans Serif" has 13 characters, so the default font needs 24
        // bytes.
        size->QuadPart = 11 + std::min<size_t>(255, toCp1252(name_).size());
        return S_OK;
    }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** p) override {
        return points_.enumerate(p);
    }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** p) override {
        return points_.find(iid, p);
    }

    // lpstrName points into name_ and is valid only until the name changes or the object goes.
    FONTDESC describe() {
        FONTDESC d;
        d.lpstrName = name_.data();
        d.cySize = size_;
        d.sWeight = weight_;
        d.sCharset = charset_;
        d.fItalic = italic_;
        d.fUnderline = underline_;
        d.fStrikethrough = strike_;
        return d;
    }

private:
    static HRESULT answer(BOOL* v, bool value) {
        if (!v)
            return E_POINTER;
        *v = value ? TRUE : FALSE;
        return S_OK;
    }
    // VARIANT_TRUE is -1 and TRUE is 1, so the dispatch getters can't share answer().
    static HRESULT flag(VARIANT_BOOL* v, bool value) {
        if (!v)
            return E_POINTER;
        *v = value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // Notification comes last, so a sink that asks for the font during the call gets one built
    // from the new value. Setting a property to the value it already has goes through here too.
    HRESULT changed(DISPID id) {
        dirty_ = true;
        dropHandle();
        points_.notifyChanged(id);
        return S_OK;
    }
    void dropHandle() {
        if (handle_)
            ::DeleteObject(handle_);
        handle_ = nullptr;
    }

    ConnectionPointList points_;
    std::u16string name_ = u"MS Sans Serif";
    // 8 points.
    CY size_{80000};
    SHORT weight_ = 400;
    SHORT charset_ = 0;
    bool italic_ = false, underline_ = false, strike_ = false;
    bool dirty_ = false;
    HFONT handle_ = nullptr;
};

} // namespace

HRESULT createStdFont(IUnknown* outer, REFIID iid, void** out) {
    return FontObject::create<FontObject>(outer, iid, out);
}

// A null font gives Qt's default font.
QFont qfontOf(IFont* font, int dpi) {
    QFont q;
    if (!font)
        return q;
    Bstr name;
    CY size{};
    SHORT weight = 400;
    BOOL italic = 0, underline = 0, strike = 0;
    font->get_Name(name.out());
    font->get_Size(&size);
    font->get_Weight(&weight);
    font->get_Italic(&italic);
    font->get_Underline(&underline);
    font->get_Strikethrough(&strike);
    q.setFamily(QString::fromStdString(name.utf8()));
    // The same rounding as in get_hFont(), but at the caller's dpi: 8 points at 120 dpi gives
    // 9960000 / 720000 = 13 pixels. At least 1 is passed, because Qt refuses a pixel size of zero.
    q.setPixelSize(
        std::max<int>(1, static_cast<int>((size.int64 * dpi + 36 * 10000) / (72 * 10000))));
    // put_Weight() allows 0, while Qt's weights start at 1.
    q.setWeight(static_cast<QFont::Weight>(std::clamp<int>(weight, 1, 1000)));
    q.setItalic(italic);
    q.setUnderline(underline);
    q.setStrikeOut(strike);
    return q;
}

} // namespace zarn::ole

// Ties each dispid to its getter and put. The four truth values use the disp methods, which speak
// VARIANT_BOOL; the other properties share the IFont methods. The table is built once, on first
// use.
template <> const zarn::com::InterfaceTable& zarn::com::dispatchTable<IFontDisp>() {
    using F = zarn::ole::FontObject;
    static const InterfaceTable table(
        IID_IFontDisp, "IFontDisp",
        {
            get<&F::get_Name>(DISPID_FONT_NAME, "Name"),
            put<&F::put_Name>(DISPID_FONT_NAME, "Name"),
            get<&F::get_Size>(DISPID_FONT_SIZE, "Size"),
            put<&F::put_Size>(DISPID_FONT_SIZE, "Size"),
            get<&F::dispBold>(DISPID_FONT_BOLD, "Bold"),
            put<&F::dispPutBold>(DISPID_FONT_BOLD, "Bold"),
            get<&F::dispItalic>(DISPID_FONT_ITALIC, "Italic"),
            put<&F::dispPutItalic>(DISPID_FONT_ITALIC, "Italic"),
            get<&F::dispUnderline>(DISPID_FONT_UNDER, "Underline"),
            put<&F::dispPutUnderline>(DISPID_FONT_UNDER, "Underline"),
            get<&F::dispStrike>(DISPID_FONT_STRIKE, "Strikethrough"),
            put<&F::dispPutStrike>(DISPID_FONT_STRIKE, "Strikethrough"),
            get<&F::get_Weight>(DISPID_FONT_WEIGHT, "Weight"),
            put<&F::put_Weight>(DISPID_FONT_WEIGHT, "Weight"),
            get<&F::get_Charset>(DISPID_FONT_CHARSET, "Charset"),
            put<&F::put_Charset>(DISPID_FONT_CHARSET, "Charset"),
        },
        InterfaceKind::DispatchOnly);
    return table;
}

extern "C" HRESULT OleCreateFontIndirect(const FONTDESC* desc, REFIID iid, void** out) {
    if (!desc || !out)
        return E_POINTER;
    using F = zarn::ole::FontObject;
    // The description is copied during creation, so the caller may free it afterwards.
    return F::create<F>(nullptr, iid, out, *desc);
}
