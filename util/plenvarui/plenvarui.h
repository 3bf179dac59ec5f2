/*
 * Defines the COM contract between the scope control, its channel sources and the host. A host
 * configures a source through one of the initialiser interfaces, hands it to the control with an
 * AddChannelSource call and gets back a source id; sample data is then read from the source by
 * frame index. Channels have ids of their own, and the control offers calls to translate between
 * the two kinds. The declaration order of the virtual methods fixes their vtable slots, so
 * inserting, removing or reordering one breaks clients already built against the interface.
 */
#pragma once
// The public interfaces of the scope-display component: the control's automation interface
// and its events, the channel-source contract a host implements or uses, the initialisers of
// the two built-in sources, the arbiter and label provider a host may give, the enumerations
// of the type library and the identities of the library and its classes.

#include "platform/com/interfaces.h"
#include "platform/com/ole/ole.h"

// Enumerations of the type library.
enum PlenvarScrollBar : int32_t { ScrollbarAuto = 0, ScrollbarYes = 1, ScrollbarNo = 2 };
// The numbers coincide with the GDI pen styles PS_SOLID to PS_NULL, 0 to 5. Zero is a solid line,
// so a zeroed style still draws; no line at all takes LineNone.
enum PlenvarGridLineStyle : int32_t {
    LineSolid = 0,
    LineDashed = 1,
    LineDotted = 2,
    LineDashDot = 3,
    LineDashDotDot = 4,
    LineNone = 5,
};
// Works as a bit set: image is 1, line is 2 and all is 1 | 2 = 3, so one bit can be tested for
// each part.
enum PlenvarScopeTrigMark : int32_t {
    TrigMarkNone = 0,
    TrigMarkImage = 1,
    TrigMarkLine = 2,
    TrigMarkAll = 3,
};

namespace plenvarui {

// These identities are what registrations and clients refer to, so a changed value makes the
// component unknown to them. Being inline, they have one definition however many sources include
// this header.
inline constexpr GUID LIBID_PlenvarUI = zarn::com::guid("0CAECB7A-F2F8-4C03-81D9-7A470CBAF6C7");
inline constexpr GUID APPID_PlenvarUI = LIBID_PlenvarUI;
inline constexpr GUID CLSID_ScopeCtrl = zarn::com::guid("4FCC5D88-285F-4E84-98EA-D823BC3CCAE9");
inline constexpr GUID CLSID_ChanSrcSimpleFile =
    zarn::com::guid("EA9C3554-D49F-4B11-8F79-820DC54C8E75");
inline constexpr GUID CLSID_ChanSrcSimple = zarn::com::guid("095E4BE7-7BA1-4D56-9B50-2058D056842D");

// Channel and source ids are handed out counting up; this one stands for "none" or "all".
inline constexpr uint32_t kNoId = 0xFFFFFFFFu;

} // namespace plenvarui

// A source of channel data: frames of one sample per channel, addressed by frame index.
ZARN_INTERFACE(IScopePlenvarChannelSource, IUnknown, "19D08593-69D4-487F-8606-049BABD9D9CB")
struct IScopePlenvarChannelSource : IUnknown {
    // By the COM rule for out strings, the caller frees the name with SysFreeString.
    virtual HRESULT GetChannelSourceName(BSTR* pbstrName) = 0;
    virtual HRESULT GetChannelCount(uint32_t* valp) = 0;
    // The bare element type, such as VT_I2; VT_ARRAY is added to it for the array passed to
    // GetChannelData.
    virtual HRESULT GetChannelSampleType(uint32_t chan, VARTYPE* pvt) = 0;
    virtual HRESULT GetTotalSampleCount(uint32_t chan, uint64_t* valp) = 0;
    virtual HRESULT IsSampleInterleavedData(VARIANT_BOOL* pVal) = 0;
    // Takes 32 bits although GetTotalSampleCount reports 64, so a total above 4294967295 cannot be
    // passed here.
    virtual HRESULT RefreshTotalSampleCount(uint32_t newTotalSampCount) = 0;
    // Fills the array in `psav` (VT_ARRAY | sample type, room for samples x channel count
    // elements) with whole frames from frame `offset` on.
    virtual HRESULT GetChannelData(uint32_t chan, uint64_t offset, uint32_t samples, VARIANT* psav,
                                   uint32_t* pSampsCopied) = 0;
    // The offset is a frame index, not an element index: in 2-channel data, frame 10 begins at
    // element 20.
    virtual HRESULT GetSampleValue(uint32_t chan, uint64_t offset, VARIANT* argp) = 0;
    virtual HRESULT ResizeSourceSampleCount(uint32_t newCount) = 0;
};

// Implemented by a host that shares a source's data with a producer.
ZARN_INTERFACE(IScopePlenvarChannelArbiter, IUnknown, "695F582F-AE56-4B56-9A5C-8705D0975A6C")
struct IScopePlenvarChannelArbiter : IUnknown {
    // There is no out parameter, so the answer can travel only in the HRESULT. S_FALSE passes
    // SUCCEEDED just as S_OK does.
    virtual HRESULT SafeToObtainChannelData(uint32_t srcId) = 0;
    virtual HRESULT OnScopeNeedsDataWhenAvailable(uint32_t srcId) = 0;
};

// Configures the buffer source with a one-dimensional array of samples.
ZARN_INTERFACE(IChanSrcSimpleInit, IUnknown, "054ECB56-F565-4CD3-A769-5F01841702BF")
struct IChanSrcSimpleInit : IUnknown {
    // With bFreeWhenDone true, a successful call hands the array over to the source; after a
    // failure it still belongs to the caller, and the fuzz target destroys it then. That caller
    // also passes a null name and a totalSamples of 0. The total comes before the channel count
    // here, the reverse of AddBufferChannelSource.
    virtual HRESULT SetChannelSourceBuffer(BSTR bstrName, VARIANT var, uint32_t totalSamples,
                                           uint32_t nChannels, VARIANT_BOOL bFreeWhenDone) = 0;
};

// Configures the file source with a raw streaming file: a skipped header, then frames back to
// back, plain or as 12-bit packed samples.
ZARN_INTERFACE(IChanSrcSimpleFileInit, IUnknown, "C895194B-C755-4F06-BAD9-10EF960CF4CB")
struct IChanSrcSimpleFileInit : IUnknown {
    // Packed samples change the size arithmetic: a 3044-byte file with a 44-byte header and one
    // packed 12-bit channel leaves 3000 bytes, at 3 bytes for two samples, so 2000 samples. The
    // two flags are plain 32-bit integers, not VARIANT_BOOL.
    virtual HRESULT SetChannelSourceFile(BSTR bstrName, BSTR bstrPath, VARTYPE vt,
                                         uint32_t nChannels, uint16_t nSampleBits,
                                         int32_t bDataPacked, int32_t bLittleEndian,
                                         uint32_t skip_hdr_bytes) = 0;
};

// Supplies the texts of the plot's labels in place of the control's own; every text is a new
// string the control frees.
ZARN_INTERFACE(IScopePlenvarCustomLabelProvider, IUnknown, "0F2283F1-E1F4-46E2-B73C-42D2947741DA")
struct IScopePlenvarCustomLabelProvider : IUnknown {
    // Positions are 64-bit, like StartSample, so an implementation that narrows x to 32 bits
    // mislabels frames from 4294967296 on.
    virtual HRESULT GetXAxisLabel(uint64_t x, BSTR* pbstrLabel) = 0;
    virtual HRESULT GetYAxisLabel(double y, BSTR* pbstrLabel) = 0;
    virtual HRESULT GetXSelLabel(uint64_t x, BSTR* pbstrLabel) = 0;
    virtual HRESULT GetXSelSpanLabel(uint64_t x1, uint64_t x2, BSTR* pbstrLabel) = 0;
    // dwSample is 64 bits wide despite its prefix. var is passed by value but remains the
    // caller's, so an implementation must not clear it.
    virtual HRESULT GetSampleTipLabel(uint32_t chanId, uint64_t dwSample, VARIANT var,
                                      BSTR* pbstrLabel) = 0;
};

// The events of the scope control, called through the sink's own slots.
ZARN_INTERFACE(_IScopePlenvarEvents, IUnknown, "35397C9B-B801-4B97-83EA-F791FF82577C")
struct _IScopePlenvarEvents : IUnknown {
    // The interface derives from IUnknown and not IDispatch, so a sink that offers only Invoke has
    // no slots to receive these calls. The numbers reuse 100 to 102 of IScopePlenvar without a
    // clash, since dispids count per interface.
    virtual HRESULT OnSelectionChange(uint64_t StartSample, uint64_t endSample) = 0; // 100
    virtual HRESULT OnSourceAdded(uint32_t srcId) = 0;                               // 101
    virtual HRESULT OnSourceRemoved(uint32_t srcId) = 0;                             // 102
};

// The scope control's automation interface (dual); dispids in the comments.
ZARN_INTERFACE(IScopePlenvar, IDispatch, "FE0FC936-0D3B-4182-A4D7-B8EC74809CC7")
struct IScopePlenvar : IDispatch {
    // Stock properties.
    virtual HRESULT put_BackColor(OLE_COLOR v) = 0; // -501
    // An OLE_COLOR need not be a plain RGB value: with the high byte 0x80 it names a system colour
    // and must be translated before GDI can use it. In plain values red is the low byte, so
    // 0x0000FF is red.
    virtual HRESULT get_BackColor(OLE_COLOR* v) = 0;
    virtual HRESULT put_BorderColor(OLE_COLOR v) = 0; // -503
    virtual HRESULT get_BorderColor(OLE_COLOR* v) = 0;
    virtual HRESULT put_BorderStyle(LONG v) = 0; // -504
    virtual HRESULT get_BorderStyle(LONG* v) = 0;
    // Shares dispid -512 with put_Font and get_Font; a late-bound call is told apart by its Invoke
    // flags, property-put-by-reference here and property-put below.
    virtual HRESULT putref_Font(IFontDisp* v) = 0; // -512
    virtual HRESULT put_Font(IFontDisp* v) = 0;
    // By the COM rule the returned object carries a reference that the caller must release; the
    // same goes for the other getters that return an interface.
    virtual HRESULT get_Font(IFontDisp** v) = 0;
    virtual HRESULT put_ForeColor(OLE_COLOR v) = 0; // -513
    virtual HRESULT get_ForeColor(OLE_COLOR* v) = 0;
    virtual HRESULT put_Enabled(VARIANT_BOOL v) = 0; // -514
    // VARIANT_TRUE is -1, not 1, so compare with VARIANT_FALSE instead of testing for equality
    // with 1 or TRUE.
    virtual HRESULT get_Enabled(VARIANT_BOOL* v) = 0;
    virtual HRESULT put_Caption(BSTR v) = 0; // -518
    virtual HRESULT get_Caption(BSTR* v) = 0;
    virtual HRESULT put_BorderVisible(VARIANT_BOOL v) = 0; // -519
    virtual HRESULT get_BorderVisible(VARIANT_BOOL* v) = 0;
    // Labels.
    virtual HRESULT get_LabelXL(BSTR* v) = 0; // 1
    // Here the getter comes before the setter, while the stock block above has the setter first.
    // Some later pairs switch back, so check each pair before writing a vtable or a proxy by hand.
    virtual HRESULT put_LabelXL(BSTR v) = 0;
    virtual HRESULT get_LabelXR(BSTR* v) = 0; // 2
    virtual HRESULT put_LabelXR(BSTR v) = 0;
    virtual HRESULT get_LabelXM(BSTR* v) = 0; // 3
    virtual HRESULT put_LabelXM(BSTR v) = 0;
    virtual HRESULT get_LabelYT(BSTR* v) = 0; // 4
    virtual HRESULT put_LabelYT(BSTR v) = 0;
    virtual HRESULT get_LabelYM(BSTR* v) = 0; // 5
    virtual HRESULT put_LabelYM(BSTR v) = 0;
    virtual HRESULT get_LabelYB(BSTR* v) = 0; // 6
    virtual HRESULT put_LabelYB(BSTR v) = 0;
    virtual HRESULT get_LabelYT2(BSTR* v) = 0; // 7
    virtual HRESULT put_LabelYT2(BSTR v) = 0;
    virtual HRESULT get_LabelYM2(BSTR* v) = 0; // 8
    virtual HRESULT put_LabelYM2(BSTR v) = 0;
    virtual HRESULT get_LabelYB2(BSTR* v) = 0; // 9
    virtual HRESULT put_LabelYB2(BSTR v) = 0;
    virtual HRESULT get_AutoXLabels(VARIANT_BOOL* v) = 0; // 10
    virtual HRESULT put_AutoXLabels(VARIANT_BOOL v) = 0;
    virtual HRESULT get_AutoYLabels(VARIANT_BOOL* v) = 0; // 11
    virtual HRESULT put_AutoYLabels(VARIANT_BOOL v) = 0;
    virtual HRESULT get_AutoXLabelRadix(LONG* v) = 0; // 12
    virtual HRESULT put_AutoXLabelRadix(LONG v) = 0;
    virtual HRESULT get_AutoYLabelRadix(LONG* v) = 0; // 13
    virtual HRESULT put_AutoYLabelRadix(LONG v) = 0;
    // Layout and horizontal window.
    virtual HRESULT get_AllowDataSelection(VARIANT_BOOL* v) = 0; // 14
    virtual HRESULT put_AllowDataSelection(VARIANT_BOOL v) = 0;
    virtual HRESULT get_MarginLeft(LONG* v) = 0; // 15
    virtual HRESULT put_MarginLeft(LONG v) = 0;
    virtual HRESULT get_MarginRight(LONG* v) = 0; // 16
    virtual HRESULT put_MarginRight(LONG v) = 0;
    virtual HRESULT get_MarginTop(LONG* v) = 0; // 17
    virtual HRESULT put_MarginTop(LONG v) = 0;
    virtual HRESULT get_MarginBottom(LONG* v) = 0; // 18
    virtual HRESULT put_MarginBottom(LONG v) = 0;
    virtual HRESULT get_StartSample(uint64_t* v) = 0; // 19
    // A frame index, so the page runs from StartSample for PageWidth frames: 1000 and 500 cover
    // frames 1000 to 1499. Sums of the two need 64-bit arithmetic.
    virtual HRESULT put_StartSample(uint64_t v) = 0;
    virtual HRESULT get_PageWidth(uint32_t* v) = 0; // 20
    virtual HRESULT put_PageWidth(uint32_t v) = 0;
    virtual HRESULT get_MaxPageWidth(uint32_t* v) = 0; // 46
    // Dispid 46 stands among lower numbers because dispids and slots are independent: late-bound
    // callers use the first, early-bound ones the second. Moving the method to sort the numbers
    // would change its slot.
    virtual HRESULT put_MaxPageWidth(uint32_t v) = 0;
    // Vertical window.
    virtual HRESULT get_MaxSampleValue(LONG* v) = 0; // 23
    // The bounds are whole numbers, so a float source that swings between -0.5 and 0.5 cannot be
    // framed tighter than -1 to 1.
    virtual HRESULT put_MaxSampleValue(LONG v) = 0;
    virtual HRESULT get_MinSampleValue(LONG* v) = 0; // 22
    virtual HRESULT put_MinSampleValue(LONG v) = 0;
    // Has no setter, so automation clients see it as read-only.
    virtual HRESULT get_MaxSampleCount(uint64_t* v) = 0;     // 21
    virtual HRESULT get_HScrollBar(PlenvarScrollBar* v) = 0; // 24
    virtual HRESULT put_HScrollBar(PlenvarScrollBar v) = 0;
    virtual HRESULT get_PointRadius(LONG* v) = 0; // 25
    // A full marker of radius r covers 2r + 1 pixels each way, so 3 gives 7.
    virtual HRESULT put_PointRadius(LONG v) = 0;
    // Grid.
    virtual HRESULT get_GridRows(LONG* v) = 0; // 26
    virtual HRESULT put_GridRows(LONG v) = 0;
    virtual HRESULT get_GridColumns(LONG* v) = 0; // 27
    virtual HRESULT put_GridColumns(LONG v) = 0;
    virtual HRESULT get_GridLineStyle(PlenvarGridLineStyle* v) = 0; // 28
    virtual HRESULT put_GridLineStyle(PlenvarGridLineStyle v) = 0;
    virtual HRESULT get_AxisFont(IFontDisp** v) = 0; // 29
    virtual HRESULT put_AxisFont(IFontDisp* v) = 0;
    virtual HRESULT get_Redraw(VARIANT_BOOL* v) = 0; // 30
    virtual HRESULT put_Redraw(VARIANT_BOOL v) = 0;
    // Trigger marks.
    virtual HRESULT get_TriggerMarkStyle1(PlenvarScopeTrigMark* v) = 0; // 31
    virtual HRESULT put_TriggerMarkStyle1(PlenvarScopeTrigMark v) = 0;
    virtual HRESULT get_TrigMarkLevel1(float* v) = 0; // 32
    // A float holds whole numbers exactly only up to 16777216, so a level for 32-bit samples may
    // round: 16777217 becomes 16777216.
    virtual HRESULT put_TrigMarkLevel1(float v) = 0;
    virtual HRESULT get_TrigMarkImage1(IPictureDisp** v) = 0; // 33
    virtual HRESULT put_TrigMarkImage1(IPictureDisp* v) = 0;
    virtual HRESULT get_TrigMarkImageAlpha1(double* v) = 0; // 34
    virtual HRESULT put_TrigMarkImageAlpha1(double v) = 0;
    virtual HRESULT get_TrigMarkLineColor1(OLE_COLOR* v) = 0; // 35
    virtual HRESULT put_TrigMarkLineColor1(OLE_COLOR v) = 0;
    // The second mark repeats the first with each dispid 5 higher, 31 to 36 through 35 to 40. A
    // change to one set normally needs its twin.
    virtual HRESULT get_TriggerMarkStyle2(PlenvarScopeTrigMark* v) = 0; // 36
    virtual HRESULT put_TriggerMarkStyle2(PlenvarScopeTrigMark v) = 0;
    virtual HRESULT get_TrigMarkLevel2(float* v) = 0; // 37
    virtual HRESULT put_TrigMarkLevel2(float v) = 0;
    virtual HRESULT get_TrigMarkImage2(IPictureDisp** v) = 0; // 38
    virtual HRESULT put_TrigMarkImage2(IPictureDisp* v) = 0;
    virtual HRESULT get_TrigMarkImageAlpha2(double* v) = 0; // 39
    virtual HRESULT put_TrigMarkImageAlpha2(double v) = 0;
    virtual HRESULT get_TrigMarkLineColor2(OLE_COLOR* v) = 0; // 40
    virtual HRESULT put_TrigMarkLineColor2(OLE_COLOR v) = 0;
    // Colours.
    virtual HRESULT get_ScopeForeColor(OLE_COLOR* v) = 0; // 41
    virtual HRESULT put_ScopeForeColor(OLE_COLOR v) = 0;
    virtual HRESULT get_ScopeBackColor(OLE_COLOR* v) = 0; // 42
    virtual HRESULT put_ScopeBackColor(OLE_COLOR v) = 0;
    virtual HRESULT get_TraceColor(OLE_COLOR* v) = 0; // 43
    virtual HRESULT put_TraceColor(OLE_COLOR v) = 0;
    virtual HRESULT get_ChannelColor(uint32_t chanId, OLE_COLOR* v) = 0; // 44
    // A property with an argument: Invoke receives arguments in reverse, so the new colour is
    // rgvarg[0] and chanId is rgvarg[1].
    virtual HRESULT put_ChannelColor(uint32_t chanId, OLE_COLOR v) = 0;
    virtual HRESULT put_ChannelVisibility(uint32_t chanId, VARIANT_BOOL v) = 0; // 45
    virtual HRESULT get_ChannelVisibility(uint32_t chanId, VARIANT_BOOL* v) = 0;
    virtual HRESULT get_SegmentSize(uint32_t* v) = 0; // 47
    virtual HRESULT put_SegmentSize(uint32_t v) = 0;
    virtual HRESULT get_SegmentLineStyle(PlenvarGridLineStyle* v) = 0; // 48
    virtual HRESULT put_SegmentLineStyle(PlenvarGridLineStyle v) = 0;
    virtual HRESULT get_SegmentLineColor(OLE_COLOR* v) = 0; // 49
    virtual HRESULT put_SegmentLineColor(OLE_COLOR v) = 0;
    // Interaction options.
    virtual HRESULT put_ContextMenuEnabled(VARIANT_BOOL v) = 0; // 50
    virtual HRESULT get_ContextMenuEnabled(VARIANT_BOOL* v) = 0;
    virtual HRESULT put_SampleValueTipsEnabled(VARIANT_BOOL v) = 0; // 51
    virtual HRESULT get_SampleValueTipsEnabled(VARIANT_BOOL* v) = 0;
    virtual HRESULT get_SampleValueTipsChannelId(uint32_t* v) = 0; // 52
    virtual HRESULT put_SampleValueTipsChannelId(uint32_t v) = 0;
    // Declared INT where the label radices are LONG. Both are 32 bits on Windows but distinct
    // types, so an override must match exactly.
    virtual HRESULT get_SampleValueTipsRadix(INT* v) = 0; // 53
    virtual HRESULT put_SampleValueTipsRadix(INT v) = 0;
    // Sources, refresh and selection.
    virtual HRESULT ResetScopeData() = 0; // 100
    virtual HRESULT UseExampleData() = 0; // 101
    virtual HRESULT RefreshScope() = 0;   // 102
    // The fuzz target configures its source first and passes null for pSrcId, so an implementation
    // must accept a caller that does not want the id.
    virtual HRESULT AddChannelSource(IScopePlenvarChannelSource* pChanSrc,
                                     uint32_t* pSrcId) = 0; // 103
    // Its dispid, 113, is far from its neighbour's 103; the slot still directly follows
    // AddChannelSource.
    virtual HRESULT AddChannelSource2(IScopePlenvarChannelSource* pChanSrc,
                                      IScopePlenvarChannelArbiter* pArbiter,
                                      uint32_t max_chan_count, uint32_t* pSrcId) = 0;         // 113
    virtual HRESULT RemoveChannelSource(uint32_t srcId) = 0;                                  // 104
    virtual HRESULT RefreshChannelSource(uint32_t srcId) = 0;                                 // 105
    virtual HRESULT GetChannelSource(uint32_t srcId, IScopePlenvarChannelSource** srcpp) = 0; // 109
    // Source and channel ids are both uint32_t, so the compiler does not notice one used as the
    // other. Translate with this call and the next.
    virtual HRESULT GetFirstChannelIdForSource(uint32_t srcId, uint32_t* pChanId) = 0;        // 110
    virtual HRESULT GetSourceIdFromChanId(uint32_t chanId, uint32_t* srcId) = 0;              // 111
    virtual HRESULT GetChannelSourceCount(uint32_t* pVal) = 0;                                // 114
    // Ids need not be consecutive: if 4, 5 and 6 lose 5, the count is 2 but the ids are 4 and 6.
    // List them here instead of counting up to GetChannelSourceCount.
    virtual HRESULT EnumChannelSourceIds(uint32_t* bufSize, uint32_t* ids) = 0;               // 115
    // The end can be below the start: the fuzz target derives the two separately, so an
    // implementation must cope with either order.
    virtual HRESULT SetSelection(uint64_t start, uint64_t end) = 0;                           // 106
    virtual HRESULT GetSelection(uint64_t* pStart, uint64_t* pEnd) = 0;                       // 107
    virtual HRESULT ZoomToSelection() = 0;                                                    // 108
    virtual HRESULT AutoSetScaling() = 0;                                                     // 112
    // An implementation that keeps the pointer must hold a reference. If the provider in turn
    // holds the control, the two keep each other alive until one lets go.
    virtual HRESULT SetCustomLabelProvider(IScopePlenvarCustomLabelProvider* p) = 0;          // 116
    // The path comes before the name, the reverse of SetChannelSourceFile; both are BSTR, so a
    // swap compiles. nChannels is signed here and unsigned there, so an unchecked -1 would turn
    // into 4294967295.
    virtual HRESULT AddFileChannelSource(BSTR bstrPath, BSTR bstrName, VARTYPE vt, LONG nChannels,
                                         uint16_t nSampleBits, LONG bDataPacked, LONG bLittleEndian,
                                         uint32_t skip_hdr_bytes,
                                         uint32_t* pSrcId) = 0; // 200
    // The channel count comes before the total, the reverse of SetChannelSourceBuffer. Both are
    // uint32_t, so arguments forwarded in the wrong order compile without complaint.
    virtual HRESULT AddBufferChannelSource(BSTR bstrName, VARIANT varBuf, uint32_t nChannels,
                                           uint32_t totalSamples, VARIANT_BOOL bFreeWhenDone,
                                           uint32_t* pSrcId) = 0; // 201
};
