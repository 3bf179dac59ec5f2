// The scope control: construction and teardown, loading, and the property members of its
// automation interface with their validation and notifications.
#include "util/plenvarui/scope_ctrl.h"

#include "platform/com/runtime.h"
#include "util/plenvarui/resources.h"
#include "util/plenvarui/scope_window.h"
#include "util/plenvarui/type_library.h"

#include <cfloat>

using namespace zarn::com;

namespace plenvarui {

namespace {

// 400 x 200 pixels at 96 dots per inch, in HIMETRIC.
constexpr SIZEL kInitialExtent{400 * 2540 / 96, 200 * 2540 / 96};

HRESULT makeFont(const char16_t* name, int64_t points, ComPtr<IFontDisp>& out) {
    FONTDESC d;
    std::u16string n(name);
    d.lpstrName = n.data();
    // CY is a fixed-point type scaled by 10000, so 8 points are stored as 80000. The name's buffer
    // `n` has to outlive the call below, because the descriptor only points to it.
    d.cySize.int64 = points * 10000;
    d.sWeight = 400;
    return OleCreateFontIndirect(&d, IID_IFontDisp, out.outVoid());
}

// Tries the dialog font first and turns to the second face, one point larger, when that call fails
// or yields no object.
HRESULT makeDefaultFont(ComPtr<IFontDisp>& out) {
    if (SUCCEEDED(makeFont(u"MS Shell Dlg", 8, out)) && out)
        return S_OK;
    return makeFont(u"Microsoft Sans Serif", 9, out);
}

// A null result means either that the caller asked for one or that the allocation failed;
// get_Caption tells the two apart by its own null flag.
BSTR copyOf(const std::u16string& s, bool null = false) {
    return null ? nullptr : SysAllocStringLen(s.data(), UINT(s.size()));
}

// Takes the length from the BSTR itself, so embedded zero characters survive. A null BSTR becomes
// an empty string.
std::u16string textOf(BSTR b) {
    return b ? std::u16string(b, SysStringLen(b)) : std::u16string();
}

} // namespace

CScopeCtrl::CScopeCtrl() {
    Description d;
    d.clsid = CLSID_ScopeCtrl;
    d.typeLibrary = &scopeTypeLibrary();
    d.properties = &scopePropertyMap();
    d.windowed = true;
    d.extent = kInitialExtent;
    d.propertyPages = scopePropertyPages();
    setDescription(d);
}

CScopeCtrl::~CScopeCtrl() {
    // Deactivation comes first, while the window object still exists; only then is the window
    // released.
    InPlaceDeactivate();
    window_.reset();
}

// Failures to make a font or the built-in picture are not passed on: creation still succeeds, and
// the pointers concerned stay null. The getters for the fonts and images answer S_OK with a null
// result in that case.
HRESULT CScopeCtrl::finalConstruct() {
    makeDefaultFont(font_);
    makeDefaultFont(axisFont_);
    makeDefaultFont(boldFont_);
    // This is a font object of its own, so making it bold does not change the two regular fonts
    // created above.
    if (boldFont_) {
        ComPtr<IFont> f;
        if (SUCCEEDED(boldFont_->QueryInterface(IID_IFont, f.outVoid())))
            f->put_Bold(TRUE);
    }
    for (int k = 0; k < 2; ++k) {
        trig_[k].lineColor = 0x00FFBF00;
        loadBuiltInImage(k);
    }
    UpdateScrollBar(true);
    return S_OK;
}

HRESULT CScopeCtrl::queryOther(REFIID iid, void** out) {
    // Refused here rather than handed on to queryControl, so a caller asking for rich error
    // information gets a plain no.
    if (iid == IID_ISupportErrorInfo) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return queryControl(iid, out);
}

CWnd* CScopeCtrl::ownWindow() {
    // The window object is made at the first request and kept in window_; later calls return the
    // same one, and the caller does not own it.
    if (!window_)
        window_ = std::make_unique<ScopeWindow>(this);
    return window_.get();
}

HRESULT CScopeCtrl::loadBuiltInImage(int k) {
    // The old picture is released first, so the out pointer receives into an empty holder and a
    // failure leaves the mark without an image.
    trig_[k].image = {};
    return zarn::ole::createPicture(triggerMarkImage(), IID_IPictureDisp, trig_[k].image.outVoid());
}

// Loading sets every saved entry by its dispid; pairs and values that need sources are taken
// as they were saved, since the checks would see them half set or without sources.
HRESULT CScopeCtrl::Load(IStream* stream) {
    // While this is set, setters skip the checks that depend on other properties. With the default
    // range of 0 to 255, a saved minimum of 300 arriving before its maximum of 400 would otherwise
    // be cut to 254.
    loading_ = true;
    HRESULT hr = ControlBase::Load(stream);
    loading_ = false;
    RecomputeScales();
    return hr;
}

HRESULT CScopeCtrl::Load(IStorage* storage) {
    loading_ = true;
    HRESULT hr = ControlBase::Load(storage);
    loading_ = false;
    // The scales depend on several loaded values, so they are worked out once more after the last
    // of them is in, and also when loading stopped halfway.
    RecomputeScales();
    return hr;
}

// Helpers -------------------------------------------------------------------------------

HRESULT CScopeCtrl::getFlag(uint32_t bit, VARIANT_BOOL* out) const {
    if (!out)
        return E_POINTER;
    *out = hasFlag(bit) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Writing the value already held does nothing: no notification and no repaint. The new value is
// stored before the notification, so a sink that reads the property back sees it.
template <typename T> HRESULT CScopeCtrl::putPlain(T& stored, T value, DISPID id) {
    if (stored == value)
        return S_OK;
    stored = value;
    FireOnChanged(id);
    InvalidateLayout();
    return S_OK;
}

template <typename T> HRESULT CScopeCtrl::putStock(T& stored, T value, DISPID id) {
    // The container may veto the change. Nothing has been touched at this point, and callers take
    // S_FALSE to mean that the old value stands. Unlike putPlain, there is no shortcut for an
    // equal value.
    if (requestEdit(id) == S_FALSE)
        return S_FALSE;
    stored = value;
    markDirty();
    FireOnChanged(id);
    // The picture shows the stock properties too: without a new layout the repaint would
    // show the last one again.
    setFlag(flag::LayoutDirty, true);
    FireViewChange();
    return S_OK;
}

void CScopeCtrl::InvalidateLayout() {
    // The flag must be set before the view change, since the view change by itself does not ask
    // for a new layout.
    setFlag(flag::LayoutDirty, true);
    FireViewChange();
}

void CScopeCtrl::RepaintNow() {
    // Without a created window there is nothing to paint, and the call does nothing. UpdateWindow
    // makes the paint happen now instead of waiting in the message queue.
    if (window_ && window_->m_hWnd) {
        window_->Invalidate(FALSE);
        window_->UpdateWindow();
    }
}

// These three flags are derived from labels_, so this has to run after each change of a label. One
// non-empty text of a group's three is enough to set its flag.
void CScopeCtrl::updateLabelFlags() {
    auto any = [&](int a, int b, int c) {
        return !labels_[a].empty() || !labels_[b].empty() || !labels_[c].empty();
    };
    setFlag(flag::XLabelsSet, any(kLabelXL, kLabelXR, kLabelXM));
    setFlag(flag::YLabelsSet, any(kLabelYT, kLabelYM, kLabelYB));
    setFlag(flag::Y2LabelsSet, any(kLabelYT2, kLabelYM2, kLabelYB2));
}

// Stock properties -----------------------------------------------------------------------

HRESULT CScopeCtrl::put_BackColor(OLE_COLOR v) {
    HRESULT hr = putStock(backColor_, v, DISPID_BACKCOLOR);
    // The cached brush is dropped only when the colour was accepted; after S_FALSE the old colour
    // stands and the brush still matches it.
    if (hr == S_OK)
        backBrush_.reset();
    return hr;
}
HRESULT CScopeCtrl::get_BackColor(OLE_COLOR* v) {
    return getValue(backColor_, v);
}
HRESULT CScopeCtrl::put_BorderColor(OLE_COLOR v) {
    return putStock(borderColor_, v, -503);
}
HRESULT CScopeCtrl::get_BorderColor(OLE_COLOR* v) {
    return getValue(borderColor_, v);
}
HRESULT CScopeCtrl::put_BorderStyle(LONG v) {
    return putStock(borderStyle_, v, -504);
}
HRESULT CScopeCtrl::get_BorderStyle(LONG* v) {
    return getValue(borderStyle_, v);
}
HRESULT CScopeCtrl::putref_Font(IFontDisp* v) {
    // The caller's own font object is kept by reference, so later changes made to that object are
    // shared. put_Font takes a copy instead.
    ComPtr<IFontDisp> keep(v);
    return putStock(font_, keep, DISPID_FONT);
}
HRESULT CScopeCtrl::put_Font(IFontDisp* v) {
    ComPtr<IFontDisp> copy;
    // Cloning cuts the tie to the caller's object. If the font cannot be cloned, the object itself
    // is shared; a null argument clears the font.
    if (v) {
        ComPtr<IFont> f, cloned;
        if (SUCCEEDED(v->QueryInterface(IID_IFont, f.outVoid())) &&
            SUCCEEDED(f->Clone(cloned.out())) && cloned)
            cloned->QueryInterface(IID_IFontDisp, copy.outVoid());
        if (!copy)
            copy = ComPtr<IFontDisp>(v);
    }
    return putStock(font_, copy, DISPID_FONT);
}
HRESULT CScopeCtrl::get_Font(IFontDisp** v) {
    if (!v)
        return E_POINTER;
    *v = font_.get();
    // The caller receives a reference of its own and has to release it; an unset font comes back
    // as null with S_OK.
    if (*v)
        (*v)->AddRef();
    return S_OK;
}
HRESULT CScopeCtrl::put_ForeColor(OLE_COLOR v) {
    return putStock(foreColor_, v, DISPID_FORECOLOR);
}
HRESULT CScopeCtrl::get_ForeColor(OLE_COLOR* v) {
    return getValue(foreColor_, v);
}
HRESULT CScopeCtrl::put_Enabled(VARIANT_BOOL v) {
    return putStock(enabled_, v, DISPID_ENABLED);
}
HRESULT CScopeCtrl::get_Enabled(VARIANT_BOOL* v) {
    return getValue(enabled_, v);
}
HRESULT CScopeCtrl::put_Caption(BSTR v) {
    // Follows the steps of putStock by hand because two fields change together: the text, and
    // whether the caller passed null.
    if (requestEdit(-518) == S_FALSE)
        return S_FALSE;
    caption_ = textOf(v);
    captionNull_ = v == nullptr;
    markDirty();
    FireOnChanged(-518);
    setFlag(flag::LayoutDirty, true);
    FireViewChange();
    return S_OK;
}
HRESULT CScopeCtrl::get_Caption(BSTR* v) {
    if (!v)
        return E_POINTER;
    *v = copyOf(caption_, captionNull_);
    // Null is a correct answer only for a null caption; otherwise it means that the string could
    // not be allocated.
    return (*v || captionNull_) ? S_OK : E_OUTOFMEMORY;
}
HRESULT CScopeCtrl::put_BorderVisible(VARIANT_BOOL v) {
    return putStock(borderVisible_, v, -519);
}
HRESULT CScopeCtrl::get_BorderVisible(VARIANT_BOOL* v) {
    return getValue(borderVisible_, v);
}

// Labels ---------------------------------------------------------------------------------

HRESULT CScopeCtrl::getLabel(int index, BSTR* out) const {
    // An empty label is returned as a null BSTR. putLabel reads null as empty text, so the value
    // survives a round trip.
    if (!out)
        return E_POINTER;
    *out = labels_[index].empty() ? nullptr : copyOf(labels_[index]);
    return S_OK;
}

HRESULT CScopeCtrl::putLabel(int index, BSTR value) {
    std::u16string text = textOf(value);
    if (text == labels_[index])
        return S_OK;
    labels_[index] = std::move(text);
    updateLabelFlags();
    // The dispids of the labels are their indexes plus one: kLabelXL is 0 and has id 1, kLabelYB2
    // is 8 and has id 9.
    FireOnChanged(index + 1);
    // A stored X or Y text affects the picture only while automatic labels are off for its axis.
    // Labels of the second Y group have no such switch, so a change to them always needs a new
    // layout.
    const bool x = index <= kLabelXM, y = index >= kLabelYT && index <= kLabelYB;
    if ((x && !hasFlag(flag::AutoXLabels)) || (y && !hasFlag(flag::AutoYLabels)) || (!x && !y))
        InvalidateLayout();
    return S_OK;
}

HRESULT CScopeCtrl::put_AutoXLabels(VARIANT_BOOL v) {
    if ((v != 0) == hasFlag(flag::AutoXLabels))
        return S_OK;
    // Flipping the bit is right only because the test above has already returned when the flag had
    // the wanted state. Any non-zero argument counts as true there.
    flags_ ^= flag::AutoXLabels;
    FireOnChanged(10);
    InvalidateLayout();
    return S_OK;
}

HRESULT CScopeCtrl::put_AutoYLabels(VARIANT_BOOL v) {
    if ((v != 0) == hasFlag(flag::AutoYLabels))
        return S_OK;
    flags_ ^= flag::AutoYLabels;
    FireOnChanged(11);
    InvalidateLayout();
    return S_OK;
}

HRESULT CScopeCtrl::put_AutoXLabelRadix(LONG v) {
    if (v < 2 || v > 36)
        return E_INVALIDARG;
    if (v == autoXRadix_)
        return S_OK;
    autoXRadix_ = v;
    FireOnChanged(12);
    // The radix matters only to generated labels, so with them switched off the value is stored
    // without a new layout.
    if (hasFlag(flag::AutoXLabels))
        InvalidateLayout();
    return S_OK;
}

HRESULT CScopeCtrl::put_AutoYLabelRadix(LONG v) {
    if (v < 2 || v > 36)
        return E_INVALIDARG;
    if (v == autoYRadix_)
        return S_OK;
    autoYRadix_ = v;
    FireOnChanged(13);
    if (hasFlag(flag::AutoYLabels))
        InvalidateLayout();
    return S_OK;
}

HRESULT CScopeCtrl::SetCustomLabelProvider(IScopePlenvarCustomLabelProvider* p) {
    labelProvider_ = ComPtr<IScopePlenvarCustomLabelProvider>(p);
    return S_OK;
}

// Layout and horizontal window -------------------------------------------------------------

HRESULT CScopeCtrl::put_AllowDataSelection(VARIANT_BOOL v) {
    if ((v != 0) == hasFlag(flag::AllowDataSelection))
        return S_OK;
    flags_ ^= flag::AllowDataSelection;
    InvalidateLayout();
    return S_OK;
}

HRESULT CScopeCtrl::putMargin(int index, DISPID id, LONG value) {
    if (value < 0)
        return E_INVALIDARG;
    return putPlain(margins_[index], value, id);
}

HRESULT CScopeCtrl::put_StartSample(uint64_t v) {
    if (v == startSample_)
        return S_OK;
    // Zero is accepted even without samples; any other start must lie below the sample count, so
    // with 1000 samples the last valid start is 999. A loading control may have no sources yet,
    // hence the exception.
    if (!loading_ && v != 0 && v >= book_.maxSampleCount())
        return E_FAIL;
    startSample_ = v;
    UpdateScrollBar(false);
    InvalidateLayout();
    FireOnChanged(19);
    return S_OK;
}

HRESULT CScopeCtrl::put_PageWidth(uint32_t v) {
    if (loading_) {
        // Taken as saved: the maximum saved with it follows.
        v = std::max<uint32_t>(v, 8);
    } else {
        // Out-of-range widths are adjusted without telling the caller: with the default maximum of
        // 1048576, a width of 3 becomes 8 and 2000000 becomes 1048576, both with S_OK.
        v = v < 8 ? 8 : std::min(v, maxPageWidth_);
    }
    if (v == pageWidth_)
        return S_OK;
    pageWidth_ = v;
    // The horizontal scale is derived from the page width and would otherwise still describe the
    // old one.
    RecomputeScales();
    UpdateScrollBar(true);
    FireOnChanged(20);
    InvalidateLayout();
    return S_OK;
}

HRESULT CScopeCtrl::put_MaxPageWidth(uint32_t v) {
    // The floor equals the smallest page width, so the permitted range never turns empty. S_FALSE
    // reports that the value was raised, even if the raised value was already in place.
    const bool clamped = v < 8;
    if (clamped)
        v = 8;
    if (v == maxPageWidth_)
        return clamped ? S_FALSE : S_OK;
    maxPageWidth_ = v;
    FireOnChanged(46);
    // The new maximum is already stored, because put_PageWidth clamps against it. During loading
    // the saved width is left alone.
    if (!loading_ && pageWidth_ > maxPageWidth_)
        put_PageWidth(maxPageWidth_);
    return clamped ? S_FALSE : S_OK;
}

HRESULT CScopeCtrl::get_MaxSampleCount(uint64_t* v) {
    return getValue(book_.maxSampleCount(), v);
}

// Vertical window and points ---------------------------------------------------------------

HRESULT CScopeCtrl::put_MaxSampleValue(LONG v) {
    if (v == maxSampleValue_)
        return S_OK;
    bool adjusted = false;
    // The maximum must stay above the minimum: with a minimum of 0, asking for -5 stores 1 and
    // returns S_FALSE.
    if (!loading_ && v <= minSampleValue_) {
        // One above the minimum; at the top of the range the minimum gives way instead.
        if (minSampleValue_ == INT32_MAX) {
            v = INT32_MAX;
            minSampleValue_ = INT32_MAX - 1;
        } else {
            v = minSampleValue_ + 1;
        }
        adjusted = true;
    }
    maxSampleValue_ = v;
    RecomputeScales();
    FireOnChanged(23);
    InvalidateLayout();
    return adjusted ? S_FALSE : S_OK;
}

HRESULT CScopeCtrl::put_MinSampleValue(LONG v) {
    if (v == minSampleValue_)
        return S_OK;
    bool adjusted = false;
    // The mirror case: with a maximum of 255, asking for 300 stores 254. When the maximum is
    // already the lowest LONG, it moves up by one to make room.
    if (!loading_ && v >= maxSampleValue_) {
        if (maxSampleValue_ == INT32_MIN) {
            v = INT32_MIN;
            maxSampleValue_ = INT32_MIN + 1;
        } else {
            v = maxSampleValue_ - 1;
        }
        adjusted = true;
    }
    minSampleValue_ = v;
    RecomputeScales();
    FireOnChanged(22);
    InvalidateLayout();
    return adjusted ? S_FALSE : S_OK;
}

HRESULT CScopeCtrl::put_PointRadius(LONG v) {
    if (v > 16 || v < 0)
        return E_INVALIDARG;
    if (v == pointRadius_)
        return S_OK;
    // Visibility is tested with the old and the new radius, since a change may show or hide the
    // markers. If they are hidden both times, the picture stays as it is.
    const bool before = ShouldDrawMarkers(false);
    pointRadius_ = v;
    FireOnChanged(25);
    if (before || ShouldDrawMarkers(false))
        InvalidateLayout();
    return S_OK;
}

bool CScopeCtrl::ShouldDrawMarkers(bool allowSmallRadius) const {
    const LONG r = pointRadius_;
    // Markers need room between samples: radius 2 asks for more than 2 * 2 * 1.25 = 5 pixels each.
    // Radii 0 and 1 count as drawn only when the caller allows it, and then also need more than 5
    // pixels.
    if (r > 1)
        return xScale_ > 2.0 * r * 1.25;
    return allowSmallRadius && xScale_ > 5.0;
}

// The value span is taken in 64 bits: at the extremes of the range it does not fit in 32.
void CScopeCtrl::RecomputeScales(bool, bool) {
    const double w = double(plotRect_.right - plotRect_.left);
    const double h = double(plotRect_.bottom - plotRect_.top);
    // A page of n samples has n - 1 gaps, so 8192 samples divide the width by 8191. Pages of two
    // samples or fewer use 1, which also avoids a zero divisor.
    const uint32_t d = pageWidth_ <= 2 ? 1u : pageWidth_ - 1;
    // The lower limit keeps the scale above zero while the plot rectangle is still empty.
    xScale_ = std::max(w / double(d), DBL_MIN);
    int64_t e = int64_t(maxSampleValue_) - int64_t(minSampleValue_) - 1;
    // A loaded pair may be equal or reversed, because loading skips the order check. The sign is
    // dropped and the divisor held at 1 or more; for 0 and 255 it is 254.
    if (e < 0)
        e = -e;
    if (e < 1)
        e = 1;
    yScale_ = std::max(h / double(e), DBL_MIN);
}

// Grid -----------------------------------------------------------------------------------

HRESULT CScopeCtrl::put_GridRows(LONG v) {
    if (v < 0)
        return E_FAIL;
    return putPlain(gridRows_, v, 26);
}

HRESULT CScopeCtrl::put_GridColumns(LONG v) {
    if (v < 0)
        return E_FAIL;
    return putPlain(gridColumns_, v, 27);
}

HRESULT CScopeCtrl::put_GridLineStyle(PlenvarGridLineStyle v) {
    if (v == gridStyle_)
        return S_OK;
    gridStyle_ = v;
    FireOnChanged(28);
    // The cached pen was made for the old style, so it is discarded and has to be made again.
    gridPen_.reset();
    InvalidateLayout();
    return S_OK;
}

HRESULT CScopeCtrl::get_AxisFont(IFontDisp** v) {
    if (!v)
        return E_POINTER;
    *v = nullptr;
    return axisFont_ ? axisFont_->QueryInterface(IID_IFontDisp, reinterpret_cast<void**>(v)) : S_OK;
}

HRESULT CScopeCtrl::put_AxisFont(IFontDisp* v) {
    if (!v)
        return E_POINTER;
    // Keeps a reference to the caller's object, where put_Font would clone it, and null was
    // refused above, so this setter cannot clear the font.
    axisFont_ = ComPtr<IFontDisp>(v);
    FireOnChanged(29);
    InvalidateLayout();
    return S_OK;
}

HRESULT CScopeCtrl::get_Redraw(VARIANT_BOOL* v) {
    return getValue(VARIANT_BOOL(VARIANT_TRUE), v);
}

HRESULT CScopeCtrl::put_Redraw(VARIANT_BOOL v) {
    if (!v) {
        // Suspensions nest: two calls with false need two with true before the control repaints.
        ++redrawSuspend_;
        return S_OK;
    }
    if (--redrawSuspend_ <= 0) {
        // A surplus call with true would take the count below zero and swallow the next
        // suspension, so it is reset. Such a call still repaints.
        redrawSuspend_ = 0;
        RepaintNow();
    }
    return S_OK;
}

// Trigger marks ----------------------------------------------------------------------------

HRESULT CScopeCtrl::putTrigStyle(int k, PlenvarScopeTrigMark v) {
    // The five properties of each mark have consecutive dispids, 31 to 35 for the first and 36 to
    // 40 for the second.
    return putPlain(trig_[k].style, v, k == 0 ? 31 : 36);
}

HRESULT CScopeCtrl::putTrigLevel(int k, float v) {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(v >= 0.0f && v <= 1.0f))
        return E_INVALIDARG;
    return putPlain(trig_[k].level, v, k == 0 ? 32 : 37);
}

HRESULT CScopeCtrl::getTrigImage(int k, IPictureDisp** v) {
    if (!v)
        return E_POINTER;
    *v = nullptr;
    return trig_[k].image
               ? trig_[k].image->QueryInterface(IID_IPictureDisp, reinterpret_cast<void**>(v))
               : S_OK;
}

HRESULT CScopeCtrl::putTrigImage(int k, IPictureDisp* v) {
    // Null brings back the built-in picture instead of leaving the mark without one.
    if (!v)
        loadBuiltInImage(k);
    else
        trig_[k].image = ComPtr<IPictureDisp>(v);
    FireOnChanged(k == 0 ? 33 : 38);
    // The other styles do not show the image, so replacing it then needs no new layout.
    if (trig_[k].style == TrigMarkImage || trig_[k].style == TrigMarkAll)
        InvalidateLayout();
    return S_OK;
}

HRESULT CScopeCtrl::putTrigAlpha(int k, double v) {
    if (!(v >= 0.0 && v <= 1.0))
        return E_INVALIDARG;
    trig_[k].alpha = v;
    FireOnChanged(k == 0 ? 34 : 39);
    InvalidateLayout();
    return S_OK;
}

HRESULT CScopeCtrl::putTrigColor(int k, OLE_COLOR v) {
    if (v == trig_[k].lineColor)
        return S_OK;
    // Dropped before putPlain, which notifies and asks for a repaint, so the old pen cannot be
    // used with the new colour. The test above keeps the pen when nothing changes.
    trig_[k].pen.reset();
    return putPlain(trig_[k].lineColor, v, k == 0 ? 35 : 40);
}

// Colours ----------------------------------------------------------------------------------

HRESULT CScopeCtrl::put_ScopeForeColor(OLE_COLOR v) {
    if (v == scopeForeColor_)
        return S_OK;
    scopeForePen_.reset();
    // The grid pen is discarded together with the foreground pen, so both are made anew after the
    // colour changes.
    gridPen_.reset();
    return putPlain(scopeForeColor_, v, 41);
}

HRESULT CScopeCtrl::put_ScopeBackColor(OLE_COLOR v) {
    if (v == scopeBackColor_)
        return S_OK;
    scopeBackBrush_.reset();
    return putPlain(scopeBackColor_, v, 42);
}

HRESULT CScopeCtrl::put_TraceColor(OLE_COLOR v) {
    if (v == traceColor_)
        return S_OK;
    traceColor_ = v;
    selectionPen_.reset();
    FireOnChanged(43);
    // Without sources there is no trace on screen, so the colour is stored and announced but no
    // layout follows.
    if (hasFlag(flag::HasSources))
        InvalidateLayout();
    return S_OK;
}

// The id "all" stands for the default colour, read and written alike.
HRESULT CScopeCtrl::get_ChannelColor(uint32_t chanId, OLE_COLOR* v) {
    if (!v)
        return E_POINTER;
    *v = chanId == kNoId ? book_.defaultColor() : book_.channelColor(chanId);
    return S_OK;
}

HRESULT CScopeCtrl::put_ChannelColor(uint32_t chanId, OLE_COLOR v) {
    if (chanId == kNoId) {
        if (v == book_.defaultColor())
            return S_OK;
        FireOnChanged(44);
        book_.setDefaultColor(v);
        if (hasFlag(flag::HasSources))
            InvalidateLayout();
        return S_OK;
    }
    if (v == book_.channelColor(chanId))
        return S_OK;
    FireOnChanged(44);
    bool layout = false;
    // The book reports through `layout` whether the change affects the picture; without sources
    // even that leads to no repaint.
    book_.setChannelColor(chanId, v, &layout);
    if (layout && hasFlag(flag::HasSources))
        InvalidateLayout();
    return S_OK;
}

HRESULT CScopeCtrl::put_ChannelVisibility(uint32_t chanId, VARIANT_BOOL v) {
    bool layout = false;
    // The property speaks of visible, the book of hidden, so the value is inverted. A layout is
    // requested whenever the book asks for one, whatever result it returns.
    HRESULT hr = book_.setChannelHidden(chanId, v == 0, startSample_, &layout);
    if (layout)
        InvalidateLayout();
    return hr;
}

HRESULT CScopeCtrl::get_ChannelVisibility(uint32_t chanId, VARIANT_BOOL* v) {
    if (!v)
        return E_POINTER;
    // An unknown channel gives E_NOINTERFACE and leaves the caller's value untouched.
    auto it = book_.channels().find(chanId);
    if (it == book_.channels().end())
        return E_NOINTERFACE;
    *v = it->second.hidden() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

HRESULT CScopeCtrl::put_SegmentSize(uint32_t v) {
    return putPlain(segmentSize_, v, 47);
}

HRESULT CScopeCtrl::put_SegmentLineStyle(PlenvarGridLineStyle v) {
    if (v == segmentStyle_)
        return S_OK;
    segmentPen_.reset();
    return putPlain(segmentStyle_, v, 48);
}

HRESULT CScopeCtrl::put_SegmentLineColor(OLE_COLOR v) {
    if (v == segmentColor_)
        return S_OK;
    segmentPen_.reset();
    return putPlain(segmentColor_, v, 49);
}

// Interaction options ----------------------------------------------------------------------

HRESULT CScopeCtrl::put_ContextMenuEnabled(VARIANT_BOOL v) {
    if ((v != 0) == hasFlag(flag::ContextMenuEnabled))
        return S_OK;
    flags_ ^= flag::ContextMenuEnabled;
    FireOnChanged(50);
    return S_OK;
}

HRESULT CScopeCtrl::put_SampleValueTipsEnabled(VARIANT_BOOL v) {
    if ((v != 0) == hasFlag(flag::SampleValueTipsEnabled))
        return S_OK;
    flags_ ^= flag::SampleValueTipsEnabled;
    FireOnChanged(51);
    // A repaint is needed only where tips could appear: there must be sources, and the samples
    // must lie far enough apart, with small radii allowed.
    if (hasFlag(flag::HasSources) && ShouldDrawMarkers(true))
        FireViewChange();
    return S_OK;
}

HRESULT CScopeCtrl::put_SampleValueTipsChannelId(uint32_t v) {
    if (v == tipsChannel_)
        return S_OK;
    // The channel must exist, except for the "none" id and during loading, when the sources of a
    // saved channel may not have been added yet.
    if (!loading_ && v != kNoId && book_.channels().count(v) == 0)
        return E_NOINTERFACE;
    tipsChannel_ = v;
    FireOnChanged(52);
    if (hasFlag(flag::HasSources) && ShouldDrawMarkers(true))
        FireViewChange();
    return S_OK;
}

HRESULT CScopeCtrl::put_SampleValueTipsRadix(INT v) {
    if (v == tipsRadix_)
        return S_OK;
    tipsRadix_ = v;
    FireViewChange();
    return S_OK;
}

// Refresh and selection ------------------------------------------------------------------

HRESULT CScopeCtrl::RefreshScope() {
    InvalidateLayout();
    return S_OK;
}

HRESULT CScopeCtrl::SetSelection(uint64_t start, uint64_t end) {
    if (start == selStart_ && end == selEnd_)
        return S_OK;
    selStart_ = start;
    selEnd_ = end;
    // The event carries the ends as given, not sorted, and is fired after both are stored, so a
    // sink calling GetSelection gets the new pair.
    Fire_OnSelectionChange(start, end);
    InvalidateLayout();
    return S_OK;
}

HRESULT CScopeCtrl::GetSelection(uint64_t* pStart, uint64_t* pEnd) {
    // Either pointer may be null when the caller wants only one end.
    if (pStart)
        *pStart = selStart_;
    if (pEnd)
        *pEnd = selEnd_;
    return S_OK;
}

bool CScopeCtrl::selectionOrdered(uint64_t& lo, uint64_t& hi) const {
    // With either end unset there is no selection, and lo and hi are left untouched. Otherwise a
    // reversed pair such as 900 and 100 comes out as 100 and 900.
    if (selStart_ == kNoSample || selEnd_ == kNoSample)
        return false;
    lo = std::min(selStart_, selEnd_);
    hi = std::max(selStart_, selEnd_);
    return true;
}

// Events ---------------------------------------------------------------------------------

void CScopeCtrl::Fire_OnSelectionChange(uint64_t start, uint64_t end) {
    connectionPoints().fire<_IScopePlenvarEvents>(
        [&](_IScopePlenvarEvents* s) { s->OnSelectionChange(start, end); });
}

void CScopeCtrl::Fire_OnSourceAdded(uint32_t srcId) {
    connectionPoints().fire<_IScopePlenvarEvents>(
        [&](_IScopePlenvarEvents* s) { s->OnSourceAdded(srcId); });
}

void CScopeCtrl::Fire_OnSourceRemoved(uint32_t srcId) {
    connectionPoints().fire<_IScopePlenvarEvents>(
        [&](_IScopePlenvarEvents* s) { s->OnSourceRemoved(srcId); });
}

} // namespace plenvarui
