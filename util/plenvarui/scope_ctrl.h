/*
 * Holds the complete state of a scope display and offers it as COM properties. Most property calls
 * go through a small forwarder to a private helper that checks the value, stores it, notifies the
 * container and marks the layout dirty, and a later paint picks the change up. The flag word, the
 * two scales and the cached pens and brushes are shared by these paths, so code that changes what
 * one of them was derived from has to recompute or discard it. Loading runs through the same
 * setters, with the checks between properties switched off.
 */
#pragma once
// The scope-display control: its state with the defaults, the members of IScopePlenvar, the
// bookkeeping of its sources, painting through its buffers and the mouse.

#include "platform/com/ole/control.h"
#include "platform/ui/gdi/dc.h"
#include "util/plenvarui/channel_book.h"
#include "util/plenvarui/gdi_object.h"
#include "util/plenvarui/plenvarui.h"
#include "util/plenvarui/sample_buffer_cache.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

class CWnd;

namespace plenvarui {

class ScopeWindow;
class ScopeScrollBar;
struct ChunkContext;

using zarn::com::ComPtr;

// Bits of the control's flag word.
namespace flag {
// The setters for trace and channel colours look at this bit to skip a layout that would show
// nothing new.
inline constexpr uint32_t HasSources = 0x2;
// This bit and the next two are derived from the label texts by updateLabelFlags and should not be
// set by hand.
inline constexpr uint32_t XLabelsSet = 0x4;
inline constexpr uint32_t YLabelsSet = 0x8;
inline constexpr uint32_t Y2LabelsSet = 0x10;
inline constexpr uint32_t ScrollBarPending = 0x20;
inline constexpr uint32_t ScrollBarShown = 0x40;
inline constexpr uint32_t AutoXLabels = 0x80;
inline constexpr uint32_t AutoYLabels = 0x100;
inline constexpr uint32_t ThumbTracking = 0x200;
inline constexpr uint32_t AllowDataSelection = 0x800;
inline constexpr uint32_t RightButtonDown = 0x2000;
inline constexpr uint32_t Panning = 0x4000;
inline constexpr uint32_t AutoScrollTimer = 0x8000;
inline constexpr uint32_t ContextMenuEnabled = 0x10000;
inline constexpr uint32_t SampleValueTipsEnabled = 0x20000;
// Tells the next paint that its picture must be built again. A plain view change without this bit
// may show the previous picture.
inline constexpr uint32_t LayoutDirty = 0x40000;
inline constexpr uint32_t TipToolAdded = 0x80000;
inline constexpr uint32_t TrackingMouseLeave = 0x80000000u;
// The sum of SampleValueTipsEnabled (0x20000), AllowDataSelection (0x800), AutoYLabels (0x100) and
// AutoXLabels (0x80). The context menu is therefore off until it is enabled.
inline constexpr uint32_t Defaults = 0x00020980;
} // namespace flag

// The largest 64-bit value stands for "no sample", so it cannot serve as a real position. A
// selection with this value at either end counts as none.
inline constexpr uint64_t kNoSample = ~uint64_t(0);
inline constexpr DISPID kPersistVersion = 0x0E00;

// Commands of the context menu.
namespace command {
inline constexpr UINT ZoomOutToMaximum = 32771;
inline constexpr UINT ZoomToSelection = 32772;
inline constexpr UINT Legend = 32776;
// The range up to LastChannel holds 16 commands, 32777 to 32792. The ids on both sides are taken,
// so it cannot grow without moving a neighbour.
inline constexpr UINT FirstChannel = 32777;
inline constexpr UINT LastChannel = 32792;
inline constexpr UINT RefreshContent = 32793;
} // namespace command

// One entry of the context menu as it would be shown.
struct MenuEntry {
    std::string text; // "" for a separator
    UINT command = 0;
    bool grayed = false;
    bool checked = false;
    // The entries of a nested menu. A vector may be declared here although MenuEntry is still
    // incomplete at this point, which the standard permits since C++17.
    std::vector<MenuEntry> popup;
};

// One trigger mark with everything needed to draw it. The control keeps two and addresses them by
// index 0 and 1, while the property names count from 1.
struct TrigMark {
    ComPtr<IPictureDisp> image;
    PlenvarScopeTrigMark style = TrigMarkNone;
    OLE_COLOR lineColor = 0x00FFBF00; // RGB(0,191,255)
    // Blending factor of the image, held between 0 and 1 by putTrigAlpha.
    double alpha = 0.5;
    // A fraction from 0 to 1, not a sample value; putTrigLevel refuses anything outside, NaN
    // included.
    float level = 0.5f;
    // Cached for the current lineColor, so a new colour has to reset it first, as putTrigColor
    // does.
    CAutoGdiObject pen;
};

// The sample found under the mouse. The defaults describe a miss: no channel, no sample and a
// point outside the client area.
struct TipHit {
    uint32_t channelId = kNoId;
    uint64_t sample = kNoSample;
    POINT point{-1, -1};
    zarn::com::Variant value;
};

// A memory DC with its bitmap, deleted together.
class CAutoDeviceCtx {
public:
    CAutoDeviceCtx() = default;
    virtual ~CAutoDeviceCtx() { reset(); }
    // Copying is disabled because two owners would both delete the same DC and bitmap.
    CAutoDeviceCtx(const CAutoDeviceCtx&) = delete;
    CAutoDeviceCtx& operator=(const CAutoDeviceCtx&) = delete;
    // A DC compatible with `like` holding a bitmap of w x h; false when it cannot be made.
    bool create(CDC* like, int w, int h);
    void reset();
    // The pointer is borrowed: it is null until a DC has been created and must not be kept across
    // reset().
    CDC* dc() const { return dc_.get(); }
    explicit operator bool() const { return dc_ != nullptr; }
    SIZE size() const { return size_; }

private:
    std::unique_ptr<CDC> dc_;
    CAutoGdiObject bitmap_;
    // The object the DC held before the bitmap was selected. GDI does not delete a bitmap while it
    // is selected into a DC, so this one is needed to take its place.
    HGDIOBJ oldBitmap_ = nullptr;
    SIZE size_{0, 0};
};

class CScopeCtrl final
    : public zarn::com::ObjectBase<zarn::com::DualImpl<IScopePlenvar>, zarn::ole::ControlBase> {
public:
    using ControlBase::GetExtent;
    using ControlBase::InitNew;
    using ControlBase::Load;
    using ControlBase::Save;

    CScopeCtrl();
    ~CScopeCtrl() override;

    // IPersistStreamInit / IPersistStorage: loading takes saved pairs as they were.
    HRESULT Load(IStream* stream) override;
    // Both overloads raise loading_ around the base class's work and then recompute the scales, so
    // they have to be kept alike.
    HRESULT Load(IStorage* storage) override;

    // IScopePlenvar
    HRESULT put_BackColor(OLE_COLOR v) override;
    HRESULT get_BackColor(OLE_COLOR* v) override;
    HRESULT put_BorderColor(OLE_COLOR v) override;
    HRESULT get_BorderColor(OLE_COLOR* v) override;
    HRESULT put_BorderStyle(LONG v) override;
    HRESULT get_BorderStyle(LONG* v) override;
    HRESULT putref_Font(IFontDisp* v) override;
    HRESULT put_Font(IFontDisp* v) override;
    HRESULT get_Font(IFontDisp** v) override;
    HRESULT put_ForeColor(OLE_COLOR v) override;
    HRESULT get_ForeColor(OLE_COLOR* v) override;
    HRESULT put_Enabled(VARIANT_BOOL v) override;
    HRESULT get_Enabled(VARIANT_BOOL* v) override;
    HRESULT put_Caption(BSTR v) override;
    HRESULT get_Caption(BSTR* v) override;
    HRESULT put_BorderVisible(VARIANT_BOOL v) override;
    HRESULT get_BorderVisible(VARIANT_BOOL* v) override;
    // The nine label properties share getLabel and putLabel and differ only in the index, from
    // which the helper also derives the dispid.
    HRESULT get_LabelXL(BSTR* v) override { return getLabel(kLabelXL, v); }
    HRESULT put_LabelXL(BSTR v) override { return putLabel(kLabelXL, v); }
    HRESULT get_LabelXR(BSTR* v) override { return getLabel(kLabelXR, v); }
    HRESULT put_LabelXR(BSTR v) override { return putLabel(kLabelXR, v); }
    HRESULT get_LabelXM(BSTR* v) override { return getLabel(kLabelXM, v); }
    HRESULT put_LabelXM(BSTR v) override { return putLabel(kLabelXM, v); }
    HRESULT get_LabelYT(BSTR* v) override { return getLabel(kLabelYT, v); }
    HRESULT put_LabelYT(BSTR v) override { return putLabel(kLabelYT, v); }
    HRESULT get_LabelYM(BSTR* v) override { return getLabel(kLabelYM, v); }
    HRESULT put_LabelYM(BSTR v) override { return putLabel(kLabelYM, v); }
    HRESULT get_LabelYB(BSTR* v) override { return getLabel(kLabelYB, v); }
    HRESULT put_LabelYB(BSTR v) override { return putLabel(kLabelYB, v); }
    HRESULT get_LabelYT2(BSTR* v) override { return getLabel(kLabelYT2, v); }
    HRESULT put_LabelYT2(BSTR v) override { return putLabel(kLabelYT2, v); }
    HRESULT get_LabelYM2(BSTR* v) override { return getLabel(kLabelYM2, v); }
    HRESULT put_LabelYM2(BSTR v) override { return putLabel(kLabelYM2, v); }
    HRESULT get_LabelYB2(BSTR* v) override { return getLabel(kLabelYB2, v); }
    HRESULT put_LabelYB2(BSTR v) override { return putLabel(kLabelYB2, v); }
    HRESULT get_AutoXLabels(VARIANT_BOOL* v) override { return getFlag(flag::AutoXLabels, v); }
    HRESULT put_AutoXLabels(VARIANT_BOOL v) override;
    HRESULT get_AutoYLabels(VARIANT_BOOL* v) override { return getFlag(flag::AutoYLabels, v); }
    HRESULT put_AutoYLabels(VARIANT_BOOL v) override;
    HRESULT get_AutoXLabelRadix(LONG* v) override { return getValue(autoXRadix_, v); }
    HRESULT put_AutoXLabelRadix(LONG v) override;
    HRESULT get_AutoYLabelRadix(LONG* v) override { return getValue(autoYRadix_, v); }
    HRESULT put_AutoYLabelRadix(LONG v) override;
    HRESULT get_AllowDataSelection(VARIANT_BOOL* v) override {
        return getFlag(flag::AllowDataSelection, v);
    }
    HRESULT put_AllowDataSelection(VARIANT_BOOL v) override;
    HRESULT get_MarginLeft(LONG* v) override { return getValue(margins_[0], v); }
    HRESULT put_MarginLeft(LONG v) override { return putMargin(0, 15, v); }
    HRESULT get_MarginRight(LONG* v) override { return getValue(margins_[2], v); }
    // Array order and dispid order differ: margins_ runs left, top, right, bottom, while the ids
    // 15 to 18 run left, right, top, bottom. The right margin is thus index 2 with id 16.
    HRESULT put_MarginRight(LONG v) override { return putMargin(2, 16, v); }
    HRESULT get_MarginTop(LONG* v) override { return getValue(margins_[1], v); }
    HRESULT put_MarginTop(LONG v) override { return putMargin(1, 17, v); }
    HRESULT get_MarginBottom(LONG* v) override { return getValue(margins_[3], v); }
    HRESULT put_MarginBottom(LONG v) override { return putMargin(3, 18, v); }
    HRESULT get_StartSample(uint64_t* v) override { return getValue(startSample_, v); }
    HRESULT put_StartSample(uint64_t v) override;
    HRESULT get_PageWidth(uint32_t* v) override { return getValue(pageWidth_, v); }
    HRESULT put_PageWidth(uint32_t v) override;
    HRESULT get_MaxPageWidth(uint32_t* v) override { return getValue(maxPageWidth_, v); }
    HRESULT put_MaxPageWidth(uint32_t v) override;
    HRESULT get_MaxSampleValue(LONG* v) override { return getValue(maxSampleValue_, v); }
    HRESULT put_MaxSampleValue(LONG v) override;
    HRESULT get_MinSampleValue(LONG* v) override { return getValue(minSampleValue_, v); }
    HRESULT put_MinSampleValue(LONG v) override;
    HRESULT get_MaxSampleCount(uint64_t* v) override;
    HRESULT get_HScrollBar(PlenvarScrollBar* v) override { return getValue(hScrollBar_, v); }
    HRESULT put_HScrollBar(PlenvarScrollBar v) override;
    HRESULT get_PointRadius(LONG* v) override { return getValue(pointRadius_, v); }
    HRESULT put_PointRadius(LONG v) override;
    HRESULT get_GridRows(LONG* v) override { return getValue(gridRows_, v); }
    HRESULT put_GridRows(LONG v) override;
    HRESULT get_GridColumns(LONG* v) override { return getValue(gridColumns_, v); }
    HRESULT put_GridColumns(LONG v) override;
    HRESULT get_GridLineStyle(PlenvarGridLineStyle* v) override { return getValue(gridStyle_, v); }
    HRESULT put_GridLineStyle(PlenvarGridLineStyle v) override;
    HRESULT get_AxisFont(IFontDisp** v) override;
    HRESULT put_AxisFont(IFontDisp* v) override;
    HRESULT get_Redraw(VARIANT_BOOL* v) override;
    HRESULT put_Redraw(VARIANT_BOOL v) override;
    HRESULT get_TriggerMarkStyle1(PlenvarScopeTrigMark* v) override {
        return getValue(trig_[0].style, v);
    }
    // The style is stored without a range check. As with the other mark setters, the first
    // argument is the zero-based index of the mark.
    HRESULT put_TriggerMarkStyle1(PlenvarScopeTrigMark v) override { return putTrigStyle(0, v); }
    HRESULT get_TrigMarkLevel1(float* v) override { return getValue(trig_[0].level, v); }
    HRESULT put_TrigMarkLevel1(float v) override { return putTrigLevel(0, v); }
    HRESULT get_TrigMarkImage1(IPictureDisp** v) override { return getTrigImage(0, v); }
    HRESULT put_TrigMarkImage1(IPictureDisp* v) override { return putTrigImage(0, v); }
    HRESULT get_TrigMarkImageAlpha1(double* v) override { return getValue(trig_[0].alpha, v); }
    HRESULT put_TrigMarkImageAlpha1(double v) override { return putTrigAlpha(0, v); }
    HRESULT get_TrigMarkLineColor1(OLE_COLOR* v) override {
        return getValue(trig_[0].lineColor, v);
    }
    HRESULT put_TrigMarkLineColor1(OLE_COLOR v) override { return putTrigColor(0, v); }
    HRESULT get_TriggerMarkStyle2(PlenvarScopeTrigMark* v) override {
        return getValue(trig_[1].style, v);
    }
    HRESULT put_TriggerMarkStyle2(PlenvarScopeTrigMark v) override { return putTrigStyle(1, v); }
    HRESULT get_TrigMarkLevel2(float* v) override { return getValue(trig_[1].level, v); }
    HRESULT put_TrigMarkLevel2(float v) override { return putTrigLevel(1, v); }
    HRESULT get_TrigMarkImage2(IPictureDisp** v) override { return getTrigImage(1, v); }
    HRESULT put_TrigMarkImage2(IPictureDisp* v) override { return putTrigImage(1, v); }
    HRESULT get_TrigMarkImageAlpha2(double* v) override { return getValue(trig_[1].alpha, v); }
    HRESULT put_TrigMarkImageAlpha2(double v) override { return putTrigAlpha(1, v); }
    HRESULT get_TrigMarkLineColor2(OLE_COLOR* v) override {
        return getValue(trig_[1].lineColor, v);
    }
    HRESULT put_TrigMarkLineColor2(OLE_COLOR v) override { return putTrigColor(1, v); }
    HRESULT get_ScopeForeColor(OLE_COLOR* v) override { return getValue(scopeForeColor_, v); }
    HRESULT put_ScopeForeColor(OLE_COLOR v) override;
    HRESULT get_ScopeBackColor(OLE_COLOR* v) override { return getValue(scopeBackColor_, v); }
    HRESULT put_ScopeBackColor(OLE_COLOR v) override;
    HRESULT get_TraceColor(OLE_COLOR* v) override { return getValue(traceColor_, v); }
    HRESULT put_TraceColor(OLE_COLOR v) override;
    HRESULT get_ChannelColor(uint32_t chanId, OLE_COLOR* v) override;
    // The id kNoId addresses the default colour instead of a single channel.
    HRESULT put_ChannelColor(uint32_t chanId, OLE_COLOR v) override;
    HRESULT put_ChannelVisibility(uint32_t chanId, VARIANT_BOOL v) override;
    HRESULT get_ChannelVisibility(uint32_t chanId, VARIANT_BOOL* v) override;
    HRESULT get_SegmentSize(uint32_t* v) override { return getValue(segmentSize_, v); }
    HRESULT put_SegmentSize(uint32_t v) override;
    HRESULT get_SegmentLineStyle(PlenvarGridLineStyle* v) override {
        return getValue(segmentStyle_, v);
    }
    HRESULT put_SegmentLineStyle(PlenvarGridLineStyle v) override;
    HRESULT get_SegmentLineColor(OLE_COLOR* v) override { return getValue(segmentColor_, v); }
    HRESULT put_SegmentLineColor(OLE_COLOR v) override;
    HRESULT put_ContextMenuEnabled(VARIANT_BOOL v) override;
    HRESULT get_ContextMenuEnabled(VARIANT_BOOL* v) override {
        return getFlag(flag::ContextMenuEnabled, v);
    }
    HRESULT put_SampleValueTipsEnabled(VARIANT_BOOL v) override;
    HRESULT get_SampleValueTipsEnabled(VARIANT_BOOL* v) override {
        return getFlag(flag::SampleValueTipsEnabled, v);
    }
    HRESULT get_SampleValueTipsChannelId(uint32_t* v) override { return getValue(tipsChannel_, v); }
    HRESULT put_SampleValueTipsChannelId(uint32_t v) override;
    HRESULT get_SampleValueTipsRadix(INT* v) override { return getValue(tipsRadix_, v); }
    HRESULT put_SampleValueTipsRadix(INT v) override;
    HRESULT ResetScopeData() override;
    // Answers E_NOTIMPL and changes nothing.
    HRESULT UseExampleData() override { return E_NOTIMPL; }
    HRESULT RefreshScope() override;
    HRESULT AddChannelSource(IScopePlenvarChannelSource* pChanSrc, uint32_t* pSrcId) override;
    HRESULT AddChannelSource2(IScopePlenvarChannelSource* pChanSrc,
                              IScopePlenvarChannelArbiter* pArbiter, uint32_t max_chan_count,
                              uint32_t* pSrcId) override;
    HRESULT RemoveChannelSource(uint32_t srcId) override;
    HRESULT RefreshChannelSource(uint32_t srcId) override;
    HRESULT GetChannelSource(uint32_t srcId, IScopePlenvarChannelSource** srcpp) override;
    HRESULT GetFirstChannelIdForSource(uint32_t srcId, uint32_t* pChanId) override;
    HRESULT GetSourceIdFromChanId(uint32_t chanId, uint32_t* srcId) override;
    HRESULT GetChannelSourceCount(uint32_t* pVal) override;
    HRESULT EnumChannelSourceIds(uint32_t* bufSize, uint32_t* ids) override;
    HRESULT SetSelection(uint64_t start, uint64_t end) override;
    HRESULT GetSelection(uint64_t* pStart, uint64_t* pEnd) override;
    HRESULT ZoomToSelection() override;
    HRESULT AutoSetScaling() override;
    HRESULT SetCustomLabelProvider(IScopePlenvarCustomLabelProvider* p) override;
    HRESULT AddFileChannelSource(BSTR bstrPath, BSTR bstrName, VARTYPE vt, LONG nChannels,
                                 uint16_t nSampleBits, LONG bDataPacked, LONG bLittleEndian,
                                 uint32_t skip_hdr_bytes, uint32_t* pSrcId) override;
    HRESULT AddBufferChannelSource(BSTR bstrName, VARIANT varBuf, uint32_t nChannels,
                                   uint32_t totalSamples, VARIANT_BOOL bFreeWhenDone,
                                   uint32_t* pSrcId) override;
    // The member the dispatch table calls: the argument dies with the call, so the source is
    // given a copy of the array that it owns.
    HRESULT AddBufferChannelSourceCopy(BSTR bstrName, VARIANT varBuf, uint32_t nChannels,
                                       uint32_t totalSamples, VARIANT_BOOL bFreeWhenDone,
                                       uint32_t* pSrcId);

    // Used by the drawing, the mouse and the tests.
    bool ShouldDrawMarkers(bool allowSmallRadius) const;
    // The two arguments are ignored. The result depends only on the plot rectangle, the page width
    // and the value range, so call it after changing any of these.
    void RecomputeScales(bool = false, bool = false);
    uint32_t flags() const { return flags_; }
    // Refers to the live member, so a caller that needs the old rectangle across a layout has to
    // copy it.
    const RECT& plotRect() const { return plotRect_; }
    const RECT& scopeRect() const { return scopeRect_; }
    double xScale() const { return xScale_; }
    double yScale() const { return yScale_; }
    const ChannelBook& book() const { return book_; }
    uint64_t maxSampleCount() const { return book_.maxSampleCount(); }
    double scrollScale() const { return scrollScale_; }
    const TipHit& tipHit() const { return tipHit_; }
    const std::string& tipText() const { return tipText_; }
    // Sets the geometry as a layout would, for the gesture arithmetic.
    void setGeometryForTest(const RECT& plot) {
        // The rectangle is set first because the scales are computed from it.
        plotRect_ = plot;
        RecomputeScales();
    }

    // Painting (the window's paint and IViewObject::Draw come here).
    HRESULT OnDraw(CDC& target, const RECT& bounds);
    HRESULT DrawAllSources(CDC& dc);
    HRESULT DrawTraces(CDC& dc, bool drawMarkers, uint32_t sourceId);
    HRESULT MeasureLabelMargins(CDC* dc, RECT& extents);
    // Number of source reads since creation, for the unchanged-repaint rule.
    uint64_t sourceReads() const { return sourceReads_; }

    // Window messages, from the control's window. `keys` are MK_ flags, points client.
    void onCreate();
    void onLButtonDown(UINT keys, POINT pt);
    void onRButtonDown(UINT keys, POINT pt);
    void onRButtonUp(UINT keys, POINT pt);
    void onMouseMove(UINT keys, POINT pt);
    void onMouseLeave();
    void onMouseWheel(UINT keys, short delta, POINT client);
    void onTimer(uintptr_t id);
    bool onSetCursor();
    void onHScroll(UINT code, CWnd* sender);
    // The gestures as functions of the state.
    void PanByDrag(UINT keys, POINT pt);
    void ZoomAroundX(double factor, int anchorX);
    void ZoomValueRange(double factor);
    bool HitTestSample(POINT pt, TipHit& hit);
    void ShowSampleTip();
    std::string BuildSampleTipText(const TipHit& hit);
    // The context menu as it is shown now, and running one of its commands.
    std::vector<MenuEntry> BuildContextMenu() const;
    void RunMenuCommand(UINT command);
    void ShowContextMenu(POINT client);

    // Scroll bar.
    HRESULT ShowScrollBar(bool setRange);
    void HideScrollBar();
    void UpdateScrollBar(bool setRange);
    // Null while no scroll bar object exists.
    ScopeScrollBar* scrollBar() const { return scrollBar_.get(); }

    // Timer 1 goes through this function when set (tests drive its ticks); else a window timer.
    using TimerHook = std::function<void(bool start)>;
    void setTimerHook(TimerHook hook) { timerHook_ = std::move(hook); }
    // Where the mouse is, in client coordinates, for the auto-scroll ticks; injectable.
    using CursorHook = std::function<POINT()>;
    // Takes ownership of the callable; whatever it captures must stay valid as long as the control
    // may still call it.
    void setCursorHook(CursorHook hook) { cursorHook_ = std::move(hook); }
    // Null until ownWindow() has made the window object. The control keeps ownership.
    ScopeWindow* window() const { return window_.get(); }

    // Fires the events through the sinks' own slots.
    void Fire_OnSelectionChange(uint64_t start, uint64_t end);
    void Fire_OnSourceAdded(uint32_t srcId);
    void Fire_OnSourceRemoved(uint32_t srcId);

protected:
    HRESULT finalConstruct() override;
    // The cast names the interface whose IDispatch is handed out. The pointer carries no extra
    // reference.
    IDispatch* controlDispatch() override { return static_cast<IScopePlenvar*>(this); }
    // The base class's hook returns nothing, so the result of OnDraw is dropped here.
    void draw(CDC& dc, const RECT& bounds) override { OnDraw(dc, bounds); }
    HRESULT queryOther(REFIID iid, void** out) override;
    CWnd* ownWindow() override;
    const char* ownWindowClass() const override { return "PlenvarScopeCtrl"; }

private:
    // The order is relied on in three ways: the value indexes labels_, the value plus one is the
    // dispid, and putLabel tells the X group (up to kLabelXM) and the Y group (kLabelYT to
    // kLabelYB) apart by range. A new entry in the middle would shift the dispids after it.
    enum LabelIndex {
        kLabelXL,
        kLabelXR,
        kLabelXM,
        kLabelYT,
        kLabelYM,
        kLabelYB,
        kLabelYT2,
        kLabelYM2,
        kLabelYB2
    };
    // Shared by the simple getters. The stored type may differ from the type the caller receives,
    // hence the cast; a null pointer gives E_POINTER.
    template <typename T, typename U> static HRESULT getValue(const T& stored, U* out) {
        if (!out)
            return E_POINTER;
        *out = static_cast<U>(stored);
        return S_OK;
    }
    HRESULT getFlag(uint32_t bit, VARIANT_BOOL* out) const;
    HRESULT getLabel(int index, BSTR* out) const;
    HRESULT putLabel(int index, BSTR value);
    // `index` selects the slot in margins_ and `id` is the dispid to announce. They are passed
    // separately because neither follows from the other.
    HRESULT putMargin(int index, DISPID id, LONG value);
    // In this group of helpers `k` indexes trig_ directly and is not checked, so it must be 0 or
    // 1.
    HRESULT putTrigStyle(int k, PlenvarScopeTrigMark v);
    HRESULT putTrigLevel(int k, float v);
    HRESULT getTrigImage(int k, IPictureDisp** v);
    HRESULT putTrigImage(int k, IPictureDisp* v);
    HRESULT putTrigAlpha(int k, double v);
    HRESULT putTrigColor(int k, OLE_COLOR v);
    // T is deduced from both the stored field and the value, so the two must have exactly the same
    // type. Returns S_OK whether or not anything changed, so a caller with a cached pen to drop
    // has to compare the values itself.
    template <typename T> HRESULT putPlain(T& stored, T value, DISPID id);
    // The stock sequence: ask, store, dirty, tell, repaint.
    template <typename T> HRESULT putStock(T& stored, T value, DISPID id);
    void FireOnChanged(DISPID id) { notifyChanged(id); }
    // Only asks for a repaint. Where the picture itself must change, use InvalidateLayout, which
    // also marks the layout dirty.
    void FireViewChange() { invalidate(); }
    void InvalidateLayout();
    void RepaintNow();
    // Changes only the bits in `bit`: switching AutoXLabels (0x80) off in the default 0x20980
    // leaves 0x20900.
    void setFlag(uint32_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }
    // Given several bits at once, this is true as soon as one of them is set.
    bool hasFlag(uint32_t bit) const { return (flags_ & bit) != 0; }
    void updateLabelFlags();
    // Also the way back from a user's picture, when putTrigImage is given null.
    HRESULT loadBuiltInImage(int k);
    void discardBuffers();
    bool ambientUserMode();
    bool createScrollBarWindow();
    void startAutoScroll(bool start);
    POINT cursorPos();

    // Drawing parts.
    void LayoutPlotArea(CDC& dc, const RECT& bounds, RECT& plot);
    void FillBackground(CDC& dc);
    void DrawCaption(CDC& dc);
    void DrawAxisLabels(CDC& dc);
    void DrawXLabels(CDC& dc);
    void DrawYLabels(CDC& dc);
    void DrawY2Labels(CDC& dc);
    HRESULT DrawTrigMarkImage(CDC& dc, int k);
    HRESULT RenderTrigMarkPicture(CDC& dc, int k);
    void DrawBorder(CDC& dc, RECT rect);
    void RenderScopeArea(CDC& dc);
    void DrawGrid(CDC& plot);
    HRESULT DrawTrigMarkLine(CDC& plot, int k);
    void DrawSegmentLines(CDC& plot);
    void BlitBackBuffer(CDC& target);
    HRESULT BuildSelectionBuffer(CDC& target);
    void DrawSelectionEdges(CDC& dc);
    HRESULT DrawSelectionLabels(CDC& dc);
    void DrawScrollBarPlaceholder(CDC& dc);
    int trigLevelRow(int k) const;
    int pictureWidthPixels(int k, int* height = nullptr) const;
    std::string xLabelText(uint64_t frame, const std::string& fixed) const;
    RECT labelBand() const;
    // Gives the selection with the lower end first, or false when there is none; use it instead of
    // reading selStart_ and selEnd_ where the order matters.
    bool selectionOrdered(uint64_t& lo, uint64_t& hi) const;
    template <typename T> HRESULT plotChunk(ChunkContext& c);
    template <typename T>
    bool scanChunk(const T* data, uint32_t frames, uint32_t n, uint32_t firstId, double& mn,
                   double& mx);

    // Stock properties.
    OLE_COLOR backColor_ = 0x8000000F; // COLOR_BTNFACE
    OLE_COLOR foreColor_ = 0;
    OLE_COLOR borderColor_ = 0;
    LONG borderStyle_ = 0;
    VARIANT_BOOL borderVisible_ = VARIANT_TRUE;
    VARIANT_BOOL enabled_ = VARIANT_TRUE;
    std::u16string caption_;
    // Keeps a null caption apart from an empty one. It starts true, so get_Caption returns null
    // with S_OK until a caption is put.
    bool captionNull_ = true;
    // Fonts.
    ComPtr<IFontDisp> font_;
    ComPtr<IFontDisp> axisFont_;
    // Made once in finalConstruct from the default font; put_Font and put_AxisFont do not touch
    // it.
    ComPtr<IFontDisp> boldFont_;
    // Labels.
    std::array<std::u16string, 9> labels_;
    // The order here is not that of LabelIndex: the right label has slot 2 in this array but index
    // 1 there.
    std::array<RECT, 3> labelRect_{};         // XL, XM, XR
    std::array<LONG, 4> margins_{4, 4, 4, 4}; // left, top, right, bottom
    RECT scopeRect_{0, 0, 0, 0};
    RECT plotRect_{0, 0, 0, 0};
    RECT scrollBand_{0, 0, 0, 0};
    // Pixels from one sample to the next. RecomputeScales replaces it and keeps it above zero, so
    // it can be divided by.
    double xScale_ = 1.0;
    // Pixels for one step of the sample value, kept above zero in the same way.
    double yScale_ = 1.0;
    // The first sample of the visible window. Outside loading, its setter accepts only 0 or a
    // value below the current sample count.
    uint64_t startSample_ = 0;
    // In samples, at least 8. Setters also hold it at or below maxPageWidth_, but a loaded pair is
    // taken as it was saved.
    uint32_t pageWidth_ = 8192;
    uint32_t maxPageWidth_ = 0x100000;
    double scrollScale_ = 1.0;
    LONG maxSampleValue_ = 255;
    // The setters keep this below maxSampleValue_. Loading does not check the pair, so arithmetic
    // on the span must allow for equal or reversed values.
    LONG minSampleValue_ = 0;
    uint64_t selStart_ = kNoSample;
    // The end of the selection as it was set, which may lie before the start.
    uint64_t selEnd_ = kNoSample;
    LONG gridRows_ = 4;
    LONG gridColumns_ = 4;
    PlenvarGridLineStyle gridStyle_ = LineDotted;
    uint32_t segmentSize_ = 0;
    PlenvarGridLineStyle segmentStyle_ = LineDashDotDot;
    OLE_COLOR segmentColor_ = 0x0000DD80;   // RGB(128,221,0)
    OLE_COLOR scopeForeColor_ = 0x0011DDEE; // RGB(238,221,17)
    OLE_COLOR scopeBackColor_ = 0x00808000; // RGB(0,128,128)
    OLE_COLOR traceColor_ = 0x0000FFFF;     // RGB(255,255,0)
    // From 0 to 16. With the default of 2, markers appear once samples are more than 5 pixels
    // apart.
    LONG pointRadius_ = 2;
    std::array<TrigMark, 2> trig_;
    // Both label radixes stay within 2 to 36, as their setters refuse anything else.
    LONG autoXRadix_ = 10;
    LONG autoYRadix_ = 10;
    // With kNoId the tips are not tied to a particular channel.
    uint32_t tipsChannel_ = kNoId;
    INT tipsRadix_ = 10;
    TipHit tipHit_;
    std::string tipText_;
    PlenvarScrollBar hScrollBar_ = ScrollbarAuto;
    std::unique_ptr<ScopeScrollBar> scrollBar_;
    // The number of open suspensions from put_Redraw, kept at zero or above; drawing is not
    // suspended at zero.
    int32_t redrawSuspend_ = 0;
    ComPtr<IScopePlenvarCustomLabelProvider> labelProvider_;
    uint32_t flags_ = flag::Defaults;
    ChannelBook book_;
    // Arrays lent from here belong to the cache and are destroyed with the control, so a borrower
    // must not destroy them.
    SampleBufferCache sampleBuffers_;
    POINT dragOrigin_{0, 0};
    bool cursorSaved_ = false;
    // GDI caches.
    CAutoGdiObject backBrush_, scopeBackBrush_, scopeForePen_, gridPen_, segmentPen_, selectionPen_,
        clipRegion_;
    // Off-screen pictures kept between paints, each with its own DC and bitmap.
    CAutoDeviceCtx plotBuffer_, backBuffer_, selectionBuffer_;
    // True only inside the two Load overloads. Setters consult it before checking a value against
    // other properties or against the sources.
    bool loading_ = false;
    uint64_t sourceReads_ = 0;
    TimerHook timerHook_;
    CursorHook cursorHook_;
    // Reset explicitly by the destructor after deactivation, so the window object is gone before
    // the other members are destroyed.
    std::unique_ptr<ScopeWindow> window_;
    friend class ScopeWindow;
};

} // namespace plenvarui
