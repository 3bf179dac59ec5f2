// The control's tables: the member table of its automation interface in slot order, its
// events, the type library with its enumerations and the persisted property map.
#include "util/plenvarui/type_library.h"

#include "platform/com/ole/property_page.h"
#include "util/plenvarui/scope_ctrl.h"

using namespace zarn::com;
using plenvarui::CScopeCtrl;

// Ties each dispatch id and name to a member of the interface through a member pointer given as
// template argument, so a renamed or removed member breaks the build. The rows that read and write
// one property share an id and are told apart by the kind of call. The negative ids are the
// standard ones for stock properties, for example -501 for BackColor and -512 for Font, which lets
// containers find them without knowing this control. Ids are what compiled clients and the
// property map below hold on to, so an existing one must not be renumbered.
template <> const InterfaceTable& zarn::com::dispatchTable<IScopePlenvar>() {
    using I = IScopePlenvar;
    // Row order is the slot order and not the id order: MaxPageWidth (46) stands between PageWidth
    // (20) and MaxSampleValue (23). Font has a third row for assignment by reference, and
    // MaxSampleCount has only a get row, so it is read-only. ChannelColor and ChannelVisibility
    // take a chanId as an index. In AddChannelSource2 the arbiter may be left out, and so may
    // max_chan_count, which then is 0. The last row publishes
    // CScopeCtrl::AddBufferChannelSourceCopy as AddBufferChannelSource, so that call needs a
    // CScopeCtrl behind the interface and not just any IScopePlenvar.
    static const InterfaceTable table(
        IID_IScopePlenvar, "IScopePlenvar",
        {
            put<&I::put_BackColor>(-501, "BackColor"),
            get<&I::get_BackColor>(-501, "BackColor"),
            put<&I::put_BorderColor>(-503, "BorderColor"),
            get<&I::get_BorderColor>(-503, "BorderColor"),
            put<&I::put_BorderStyle>(-504, "BorderStyle"),
            get<&I::get_BorderStyle>(-504, "BorderStyle"),
            putRef<&I::putref_Font>(-512, "Font"),
            put<&I::put_Font>(-512, "Font"),
            get<&I::get_Font>(-512, "Font"),
            put<&I::put_ForeColor>(-513, "ForeColor"),
            get<&I::get_ForeColor>(-513, "ForeColor"),
            put<&I::put_Enabled>(-514, "Enabled"),
            get<&I::get_Enabled>(-514, "Enabled"),
            put<&I::put_Caption>(-518, "Caption"),
            get<&I::get_Caption>(-518, "Caption"),
            put<&I::put_BorderVisible>(-519, "BorderVisible"),
            get<&I::get_BorderVisible>(-519, "BorderVisible"),
            get<&I::get_LabelXL>(1, "LabelXL"),
            put<&I::put_LabelXL>(1, "LabelXL"),
            get<&I::get_LabelXR>(2, "LabelXR"),
            put<&I::put_LabelXR>(2, "LabelXR"),
            get<&I::get_LabelXM>(3, "LabelXM"),
            put<&I::put_LabelXM>(3, "LabelXM"),
            get<&I::get_LabelYT>(4, "LabelYT"),
            put<&I::put_LabelYT>(4, "LabelYT"),
            get<&I::get_LabelYM>(5, "LabelYM"),
            put<&I::put_LabelYM>(5, "LabelYM"),
            get<&I::get_LabelYB>(6, "LabelYB"),
            put<&I::put_LabelYB>(6, "LabelYB"),
            get<&I::get_LabelYT2>(7, "LabelYT2"),
            put<&I::put_LabelYT2>(7, "LabelYT2"),
            get<&I::get_LabelYM2>(8, "LabelYM2"),
            put<&I::put_LabelYM2>(8, "LabelYM2"),
            get<&I::get_LabelYB2>(9, "LabelYB2"),
            put<&I::put_LabelYB2>(9, "LabelYB2"),
            get<&I::get_AutoXLabels>(10, "AutoXLabels"),
            put<&I::put_AutoXLabels>(10, "AutoXLabels"),
            get<&I::get_AutoYLabels>(11, "AutoYLabels"),
            put<&I::put_AutoYLabels>(11, "AutoYLabels"),
            get<&I::get_AutoXLabelRadix>(12, "AutoXLabelRadix"),
            put<&I::put_AutoXLabelRadix>(12, "AutoXLabelRadix"),
            get<&I::get_AutoYLabelRadix>(13, "AutoYLabelRadix"),
            put<&I::put_AutoYLabelRadix>(13, "AutoYLabelRadix"),
            get<&I::get_AllowDataSelection>(14, "AllowDataSelection"),
            put<&I::put_AllowDataSelection>(14, "AllowDataSelection"),
            get<&I::get_MarginLeft>(15, "MarginLeft"),
            put<&I::put_MarginLeft>(15, "MarginLeft"),
            get<&I::get_MarginRight>(16, "MarginRight"),
            put<&I::put_MarginRight>(16, "MarginRight"),
            get<&I::get_MarginTop>(17, "MarginTop"),
            put<&I::put_MarginTop>(17, "MarginTop"),
            get<&I::get_MarginBottom>(18, "MarginBottom"),
            put<&I::put_MarginBottom>(18, "MarginBottom"),
            get<&I::get_StartSample>(19, "StartSample"),
            put<&I::put_StartSample>(19, "StartSample"),
            get<&I::get_PageWidth>(20, "PageWidth"),
            put<&I::put_PageWidth>(20, "PageWidth"),
            get<&I::get_MaxPageWidth>(46, "MaxPageWidth"),
            put<&I::put_MaxPageWidth>(46, "MaxPageWidth"),
            get<&I::get_MaxSampleValue>(23, "MaxSampleValue"),
            put<&I::put_MaxSampleValue>(23, "MaxSampleValue"),
            get<&I::get_MinSampleValue>(22, "MinSampleValue"),
            put<&I::put_MinSampleValue>(22, "MinSampleValue"),
            get<&I::get_MaxSampleCount>(21, "MaxSampleCount"),
            get<&I::get_HScrollBar>(24, "HScrollBar"),
            put<&I::put_HScrollBar>(24, "HScrollBar"),
            get<&I::get_PointRadius>(25, "PointRadius"),
            put<&I::put_PointRadius>(25, "PointRadius"),
            get<&I::get_GridRows>(26, "GridRows"),
            put<&I::put_GridRows>(26, "GridRows"),
            get<&I::get_GridColumns>(27, "GridColumns"),
            put<&I::put_GridColumns>(27, "GridColumns"),
            get<&I::get_GridLineStyle>(28, "GridLineStyle"),
            put<&I::put_GridLineStyle>(28, "GridLineStyle"),
            get<&I::get_AxisFont>(29, "AxisFont"),
            put<&I::put_AxisFont>(29, "AxisFont"),
            get<&I::get_Redraw>(30, "Redraw"),
            put<&I::put_Redraw>(30, "Redraw"),
            get<&I::get_TriggerMarkStyle1>(31, "TriggerMarkStyle1"),
            put<&I::put_TriggerMarkStyle1>(31, "TriggerMarkStyle1"),
            get<&I::get_TrigMarkLevel1>(32, "TrigMarkLevel1"),
            put<&I::put_TrigMarkLevel1>(32, "TrigMarkLevel1"),
            get<&I::get_TrigMarkImage1>(33, "TrigMarkImage1"),
            put<&I::put_TrigMarkImage1>(33, "TrigMarkImage1"),
            get<&I::get_TrigMarkImageAlpha1>(34, "TrigMarkImageAlpha1"),
            put<&I::put_TrigMarkImageAlpha1>(34, "TrigMarkImageAlpha1"),
            get<&I::get_TrigMarkLineColor1>(35, "TrigMarkLineColor1"),
            put<&I::put_TrigMarkLineColor1>(35, "TrigMarkLineColor1"),
            get<&I::get_TriggerMarkStyle2>(36, "TriggerMarkStyle2"),
            put<&I::put_TriggerMarkStyle2>(36, "TriggerMarkStyle2"),
            get<&I::get_TrigMarkLevel2>(37, "TrigMarkLevel2"),
            put<&I::put_TrigMarkLevel2>(37, "TrigMarkLevel2"),
            get<&I::get_TrigMarkImage2>(38, "TrigMarkImage2"),
            put<&I::put_TrigMarkImage2>(38, "TrigMarkImage2"),
            get<&I::get_TrigMarkImageAlpha2>(39, "TrigMarkImageAlpha2"),
            put<&I::put_TrigMarkImageAlpha2>(39, "TrigMarkImageAlpha2"),
            get<&I::get_TrigMarkLineColor2>(40, "TrigMarkLineColor2"),
            put<&I::put_TrigMarkLineColor2>(40, "TrigMarkLineColor2"),
            get<&I::get_ScopeForeColor>(41, "ScopeForeColor"),
            put<&I::put_ScopeForeColor>(41, "ScopeForeColor"),
            get<&I::get_ScopeBackColor>(42, "ScopeBackColor"),
            put<&I::put_ScopeBackColor>(42, "ScopeBackColor"),
            get<&I::get_TraceColor>(43, "TraceColor"),
            put<&I::put_TraceColor>(43, "TraceColor"),
            get<&I::get_ChannelColor>(44, "ChannelColor", {"chanId"}),
            put<&I::put_ChannelColor>(44, "ChannelColor", {"chanId"}),
            put<&I::put_ChannelVisibility>(45, "ChannelVisibility", {"chanId"}),
            get<&I::get_ChannelVisibility>(45, "ChannelVisibility", {"chanId"}),
            get<&I::get_SegmentSize>(47, "SegmentSize"),
            put<&I::put_SegmentSize>(47, "SegmentSize"),
            get<&I::get_SegmentLineStyle>(48, "SegmentLineStyle"),
            put<&I::put_SegmentLineStyle>(48, "SegmentLineStyle"),
            get<&I::get_SegmentLineColor>(49, "SegmentLineColor"),
            put<&I::put_SegmentLineColor>(49, "SegmentLineColor"),
            put<&I::put_ContextMenuEnabled>(50, "ContextMenuEnabled"),
            get<&I::get_ContextMenuEnabled>(50, "ContextMenuEnabled"),
            put<&I::put_SampleValueTipsEnabled>(51, "SampleValueTipsEnabled"),
            get<&I::get_SampleValueTipsEnabled>(51, "SampleValueTipsEnabled"),
            get<&I::get_SampleValueTipsChannelId>(52, "SampleValueTipsChannelId"),
            put<&I::put_SampleValueTipsChannelId>(52, "SampleValueTipsChannelId"),
            get<&I::get_SampleValueTipsRadix>(53, "SampleValueTipsRadix"),
            put<&I::put_SampleValueTipsRadix>(53, "SampleValueTipsRadix"),
            method<&I::ResetScopeData>(100, "ResetScopeData"),
            method<&I::UseExampleData>(101, "UseExampleData"),
            method<&I::RefreshScope>(102, "RefreshScope"),
            method<&I::AddChannelSource>(103, "AddChannelSource", {"pChanSrc", "pSrcId"}),
            method<&I::AddChannelSource2>(113, "AddChannelSource2",
                                          {"pChanSrc", optional("pArbiter"),
                                           optional("max_chan_count", Variant::i4(0)), "pSrcId"}),
            method<&I::RemoveChannelSource>(104, "RemoveChannelSource", {"srcId"}),
            method<&I::RefreshChannelSource>(105, "RefreshChannelSource", {"srcId"}),
            method<&I::GetChannelSource>(109, "GetChannelSource", {"srcId", "srcpp"}),
            method<&I::GetFirstChannelIdForSource>(110, "GetFirstChannelIdForSource",
                                                   {"srcId", "pChanId"}),
            method<&I::GetSourceIdFromChanId>(111, "GetSourceIdFromChanId", {"chanId", "srcId"}),
            method<&I::GetChannelSourceCount>(114, "GetChannelSourceCount", {"pVal"}),
            method<&I::EnumChannelSourceIds>(115, "EnumChannelSourceIds", {"bufSize", "ids"}),
            method<&I::SetSelection>(106, "SetSelection", {"start", "end"}),
            method<&I::GetSelection>(107, "GetSelection", {"pStart", "pEnd"}),
            method<&I::ZoomToSelection>(108, "ZoomToSelection"),
            method<&I::AutoSetScaling>(112, "AutoSetScaling"),
            method<&I::SetCustomLabelProvider>(116, "SetCustomLabelProvider", {"p"}),
            method<&I::AddFileChannelSource>(200, "AddFileChannelSource",
                                             {"bstrPath", "bstrName", "vt", "nChannels",
                                              "nSampleBits", "bDataPacked", "bLittleEndian",
                                              "skip_hdr_bytes", "pSrcId"}),
            method<&CScopeCtrl::AddBufferChannelSourceCopy>(
                201, "AddBufferChannelSource",
                {"bstrName", "varBuf", "nChannels", "totalSamples", "bFreeWhenDone", "pSrcId"}),
        },
        InterfaceKind::Dual, nullptr, "IScopePlenvar Interface");
    // The table is built at the first call and is the same object at every later one. The type
    // library and the class description below keep its address, so it must stay a static.
    return table;
}

// Describes the events a client's sink receives. The client implements these methods, so the rows
// carry no member pointer and their parameter types are written out by hand. They have to be kept
// in step with the interface: the selection bounds are 64-bit (VT_UI8) and the source ids 32-bit
// (VT_UI4). Ids 100 to 102 also occur among the control's methods, which does no harm because an
// id counts only within its own interface.
template <> const InterfaceTable& zarn::com::dispatchTable<_IScopePlenvarEvents>() {
    static const InterfaceTable table(
        IID__IScopePlenvarEvents, "_IScopePlenvarEvents",
        {
            event(100, "OnSelectionChange", {{"StartSample", VT_UI8}, {"endSample", VT_UI8}}),
            event(101, "OnSourceAdded", {{"srcId", VT_UI4}}),
            event(102, "OnSourceRemoved", {{"srcId", VT_UI4}}),
        },
        InterfaceKind::Custom, nullptr, "_IScopePlenvarEvents Interface");
    return table;
}

namespace {

using namespace plenvarui;

// The single list of described interfaces, used for both the registration and the type library, so
// the two cannot disagree. An interface added here still needs its own entry in coClasses() if a
// class is to show it. Going through dispatchTable() builds each table on demand, so no
// initialization order has to be arranged.
std::vector<const InterfaceTable*> interfaces() {
    return {&dispatchTable<IScopePlenvar>(), &dispatchTable<_IScopePlenvarEvents>()};
}

TypeLibRegistration typeLibRegistration() {
    TypeLibRegistration r{LIBID_PlenvarUI, 1, 0, 1033, "PlenvarUI 1.0 Type Library", "", {}};
    // The interface list starts empty and gets one entry per table. Id and name come from the
    // table itself, so the name under the Interface key always matches the one in the type
    // library.
    for (const InterfaceTable* t : interfaces())
        r.interfaces.push_back({t->iid(), t->name(), false});
    return r;
}

// Lists the classes a client finds in the library. Only the control names its interfaces, the same
// two tables that interfaces() returns; the two sources have empty lists. The class names are not
// the ProgIDs: CChanSrcSimple is created as "PlenvarUI.SimpleChannelSrc". The second flag is set
// only for the event interface, the one that clients implement and the control calls.
std::vector<CoClassInfo> coClasses() {
    return {{CLSID_ScopeCtrl,
             "CScopeCtrl",
             "Plenvar Scope Control",
             {{&dispatchTable<IScopePlenvar>(), true, false},
              {&dispatchTable<_IScopePlenvarEvents>(), true, true}},
             true},
            {CLSID_ChanSrcSimpleFile,
             "CChanSrcSimpleFile",
             "Simple single-channel file based channel source",
             {}},
            {CLSID_ChanSrcSimple, "CChanSrcSimple", "Simple buffer based channel source", {}}};
}

// Publishes the enumerations so that clients of the type library can use names instead of numbers.
// The values are taken from the enumerators themselves and follow any change there, but a new
// enumerator stays unseen by clients until it gets a row here. None of the three has a GUID of its
// own.
std::vector<EnumInfo> enums() {
    return {{GUID{},
             "PlenvarScrollBar",
             "",
             {{"ScrollbarAuto", ScrollbarAuto},
              {"ScrollbarYes", ScrollbarYes},
              {"ScrollbarNo", ScrollbarNo}}},
            {GUID{},
             "PlenvarGridLineStyle",
             "",
             {{"LineSolid", LineSolid},
              {"LineDashed", LineDashed},
              {"LineDotted", LineDotted},
              {"LineDashDot", LineDashDot},
              {"LineDashDotDot", LineDashDotDot},
              {"LineNone", LineNone}}},
            {GUID{},
             "PlenvarScopeTrigMark",
             "",
             {{"TrigMarkNone", TrigMarkNone},
              {"TrigMarkImage", TrigMarkImage},
              {"TrigMarkLine", TrigMarkLine},
              {"TrigMarkAll", TrigMarkAll}}}};
}

// Built while the module loads. Its arguments run the functions above, so the interface tables are
// complete before this object is, and at exit they are destroyed after it; the pointers it keeps
// therefore stay good. Static objects in other source files must not use it in their own
// initialization, since the order between files is not fixed.
const TypeLibrary typeLibrary(typeLibRegistration(), "PlenvarUI", interfaces(), coClasses(),
                              enums());

// Links each saved name to a property by dispatch id. The id does the linking, because some names
// differ from the automation ones: "AllowSelection" is AllowDataSelection (14) and
// "SampleTipsChanId" is SampleValueTipsChannelId (52). Names and order belong to the saved form,
// so correcting a name to match would cut off controls already saved. _cx and _cy have no property
// behind them and stand for the control's extent. Left out are the read-only MaxSampleCount (21),
// ChannelColor (44) and ChannelVisibility (45), which need a channel id, and SampleValueTipsRadix
// (53).
const PropertyMap propertyMap(0x0E00, {
                                          {"_cx", 0, PersistEntry::ExtentX},
                                          {"_cy", 0, PersistEntry::ExtentY},
                                          {"BackColor", -501},
                                          {"BorderColor", -503},
                                          {"BorderStyle", -504},
                                          {"BorderVisible", -519},
                                          {"Caption", -518},
                                          {"Enabled", -514},
                                          {"Font", -512},
                                          {"ForeColor", -513},
                                          {"LabelXL", 1},
                                          {"LabelXR", 2},
                                          {"LabelXM", 3},
                                          {"LabelYT", 4},
                                          {"LabelYM", 5},
                                          {"LabelYB", 6},
                                          {"LabelYT2", 7},
                                          {"LabelYM2", 8},
                                          {"LabelYB2", 9},
                                          {"MarginLeft", 15},
                                          {"MarginRight", 16},
                                          {"MarginTop", 17},
                                          {"MarginBottom", 18},
                                          {"PageWidth", 20},
                                          {"MaxPageWidth", 46},
                                          {"MaxSampleValue", 23},
                                          {"MinSampleValue", 22},
                                          {"ScopeForeColor", 41},
                                          {"ScopeBackColor", 42},
                                          {"GridRows", 26},
                                          {"GridColumns", 27},
                                          {"AxisFont", 29},
                                          {"Redraw", 30},
                                          {"PointRadius", 25},
                                          {"TriggerMarkStyle1", 31},
                                          {"TrigMarkLineColor1", 35},
                                          {"TrigMarkLevel1", 32},
                                          {"TrigMarkImage1", 33},
                                          {"TrigMarkImageAlpha1", 34},
                                          {"TriggerMarkStyle2", 36},
                                          {"TrigMarkLineColor2", 40},
                                          {"TrigMarkLevel2", 37},
                                          {"TrigMarkImage2", 38},
                                          {"TrigMarkImageAlpha2", 39},
                                          {"HScrollBar", 24},
                                          {"GridLineStyle", 28},
                                          {"StartSample", 19},
                                          {"AutoXLabels", 10},
                                          {"AutoYLabels", 11},
                                          {"AutoXLabelRadix", 12},
                                          {"AutoYLabelRadix", 13},
                                          {"TraceColor", 43},
                                          {"AllowSelection", 14},
                                          {"SegmentSize", 47},
                                          {"SegmentLineStyle", 48},
                                          {"SegmentLineColor", 49},
                                          {"ContextMenuEnable", 50},
                                          {"SampleTipsEnable", 51},
                                          {"SampleTipsChanId", 52},
                                      });

} // namespace

// The object itself is local to this file, and this is the way in for the rest of the library.
// Callers get a reference to the one constant instance and must not free it.
const TypeLibrary& plenvarui::scopeTypeLibrary() {
    return typeLibrary;
}

// Shares the one map among all controls. It holds only names and ids and no values, so nothing in
// it belongs to a single control.
const PropertyMap& plenvarui::scopePropertyMap() {
    return propertyMap;
}

// Offers only the stock pages, for colours such as BackColor, for Font and AxisFont, and for
// pictures such as TrigMarkImage1. Properties of other kinds, GridRows for example, have no page
// in this list. The caller receives its own copy of it.
std::vector<CLSID> plenvarui::scopePropertyPages() {
    return {CLSID_StockColorPage, CLSID_StockFontPage, CLSID_StockPicturePage};
}
