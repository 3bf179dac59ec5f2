// Member tables of the server's interfaces: dispids, names, parameters and help strings, from
// which Invoke and the type library are served.
#include "scope/stdzarn/stdzarn.h"

using namespace zarn::com;

namespace {

Member help(Member m, std::string text) {
    m.help = std::move(text);
    return m;
}
// Builds the help text from the member's own name, so both accessors of Start get "property
// Start". Entries that need other wording call help directly, as Type does.
Member prop(Member m) {
    // The name is copied out before m is moved: function arguments have no fixed evaluation order,
    // so reading m.name inside the call could find it already moved from.
    std::string name = m.name;
    return help(std::move(m), "property " + name);
}
// Save becomes "method Save". Choosing prop or meth changes only the help text, not how the member
// is invoked.
Member meth(Member m) {
    std::string name = m.name;
    return help(std::move(m), "method " + name);
}

// A script reads a header without a record: an address it names is never written to.
HRESULT headerReadFromScript(void* object, VARIANT* args) {
    // The union fields are read without checking vt, so the arguments must arrive in declared
    // order and already converted to the VT_BSTR and VT_I8 that scriptHeaderRead lists. A second
    // argument of 4096, say, returns E_INVALIDARG before the file name is used.
    if (args[1].llVal != 0)
        return E_INVALIDARG;
    // A cast from void* does not adjust the pointer, so object must have been stored as an
    // IZarnBuffer*, not as a pointer to the implementing class or to another of its interfaces.
    return static_cast<IZarnBuffer*>(object)->GetBufferDescFromHeader(args[0].bstrVal, 0);
}
// Written by hand instead of with method<> so that a script's call goes through
// headerReadFromScript and its check. The second parameter stays in the signature as a 64-bit
// integer, for which a script passes 0.
Member scriptHeaderRead() {
    // Names and types run in parallel, and headerReadFromScript picks its arguments by the same
    // positions; change all three together.
    return detail::makeMember(0x29, "GetBufferDescFromHeader", MemberKind::Method,
                              {"bstrFileName", "lpParam1"}, {VT_BSTR, VT_I8}, &headerReadFromScript,
                              false);
}

} // namespace

// Root of the base chain and the one table here without a base. The others reach Parent and
// Creator through it, so a derived table must not reuse 0x65 or 0x66 for something else.
template <> const InterfaceTable& zarn::com::dispatchTable<IZarnComBasic>() {
    using I = IZarnComBasic;
    // A function-local static is built once, on the first call, even if several threads arrive
    // together. It lives until the program exits, so the returned reference and the addresses
    // taken as base pointers stay valid.
    static const InterfaceTable table(
        IID_IZarnComBasic, "IZarnComBasic",
        {prop(get<&I::get_Parent>(0x65, "Parent")), prop(get<&I::get_Creator>(0x66, "Creator"))});
    return table;
}
// Adds no members, but is the link through which buffers, ranges, records and renders reach
// IZarnComBasic.
template <> const InterfaceTable& zarn::com::dispatchTable<IZarnComCollectionItem>() {
    // Taking the base's address calls its function, so the base table is complete before this one
    // is constructed, whichever is asked for first. A first request for IRecord finishes
    // IZarnComBasic, then this table, then its own.
    static const InterfaceTable table(IID_IZarnComCollectionItem, "IZarnComCollectionItem", {},
                                      InterfaceKind::Dual, &dispatchTable<IZarnComBasic>());
    return table;
}
// DISPID_NEWENUM is the reserved id that script languages ask for when they run a For Each loop;
// under another number the collection could not be enumerated that way.
template <> const InterfaceTable& zarn::com::dispatchTable<IZarnComCollection>() {
    using I = IZarnComCollection;
    static const InterfaceTable table(IID_IZarnComCollection, "IZarnComCollection",
                                      {prop(get<&I::get_Count>(0x67, "Count")),
                                       prop(get<&I::get__NewEnum>(DISPID_NEWENUM, "_NewEnum"))},
                                      InterfaceKind::Dual, &dispatchTable<IZarnComBasic>());
    return table;
}

// The getter and setter of a property share one dispid, and the invoke flags decide which runs:
// 0x1 serves both get_Start and put_Start. Properties with a getter alone, such as Step, DataID
// and Ranges, are read-only to scripts. Id 0x0 is DISPID_VALUE, which makes Name the default
// property, readable without naming a member.
template <> const InterfaceTable& zarn::com::dispatchTable<IZarnBuffer>() {
    using I = IZarnBuffer;
    // The names in braces include the out parameter, so Range lists pVal after Cookie; an indexed
    // setter ends with the new value, as Reference does with newVal. TimeStamp goes through
    // method<> because its two outs do not fit a getter's single result, and takes its property
    // wording from help. GetBufferDescFromHeader comes from scriptHeaderRead, so the plain
    // interface method is not bound to 0x29.
    static const InterfaceTable table(
        IID_IZarnBuffer, "IZarnBuffer",
        {
            prop(get<&I::get_Name>(0x0, "Name")),
            prop(put<&I::put_Name>(0x0, "Name")),
            prop(get<&I::get_Start>(0x1, "Start")),
            prop(put<&I::put_Start>(0x1, "Start")),
            prop(get<&I::get_Finish>(0x2, "Finish")),
            prop(put<&I::put_Finish>(0x2, "Finish")),
            prop(get<&I::get_Min>(0x3, "Min")),
            prop(put<&I::put_Min>(0x3, "Min")),
            prop(get<&I::get_Max>(0x4, "Max")),
            prop(put<&I::put_Max>(0x4, "Max")),
            help(get<&I::get_Type>(0x6, "Type"), "dataType Type"),
            help(put<&I::put_Type>(0x6, "Type"), "dataType Type"),
            prop(get<&I::get_Comment>(0x7, "Comment")),
            prop(put<&I::put_Comment>(0x7, "Comment")),
            prop(get<&I::get_Records>(0x8, "Records")),
            prop(put<&I::put_Records>(0x8, "Records")),
            prop(get<&I::get_Size>(0x9, "Size")),
            prop(put<&I::put_Size>(0x9, "Size")),
            prop(get<&I::get_Resolution>(0xa, "Resolution")),
            prop(put<&I::put_Resolution>(0xa, "Resolution")),
            help(get<&I::get_Step>(0xb, "Step"), "Step = ( Finish - Start ) / Size"),
            help(method<&I::RenderGraphic>(0xc, "RenderGraphic", {"pZarnGraphic"}),
                 "Render ZarnGraphic object"),
            meth(method<&I::SaveAs>(0xd, "SaveAs", {"FileName"})),
            meth(method<&I::Save>(0xe, "Save")),
            help(method<&I::GetPicture>(0xf, "GetPicture",
                                        {"Width", "Height", "Left", "Right", "Top", "Bottom",
                                         "OpCode", "Color", "ppPicture"}),
                 "Get Picture Object"),
            meth(method<&I::Render>(0x10, "Render", {"StartSrc", "FinishSrc", "OpCode", "ppDest"},
                                    false)),
            help(method<&I::GetIndex>(0x11, "GetIndex", {"Value", "pResult"}), "GetIndex"),
            help(method<&I::Load>(0x12, "Load",
                                  {"FileName", "lStartRecord", "lRecords", "lPre", "lPost"}),
                 "method Load Buffer From File"),
            meth(method<&I::BufferChanged>(0x14, "BufferChanged")),
            prop(get<&I::get_DataID>(0x17, "DataID")),
            prop(get<&I::get_Ranges>(0x18, "Ranges")),
            prop(get<&I::get_Data>(0x1e, "Data")),
            meth(method<&I::CreateEmpty>(0x1f, "CreateEmpty", {"Type", "Size"})),
            prop(get<&I::get_Color>(0x20, "Color")),
            prop(put<&I::put_Color>(0x20, "Color")),
            meth(method<&I::Draw>(0x21, "Draw", {"hdc", "x", "y", "Width", "Height"})),
            prop(get<&I::get_CurrentRecord>(0x22, "CurrentRecord")),
            prop(put<&I::put_CurrentRecord>(0x22, "CurrentRecord")),
            prop(get<&I::get_BaseData>(0x23, "BaseData")),
            prop(get<&I::get_SampleBits>(0x24, "SampleBits")),
            prop(put<&I::put_SampleBits>(0x24, "SampleBits")),
            prop(get<&I::get_Scale>(0x25, "Scale")),
            prop(put<&I::put_Scale>(0x25, "Scale")),
            prop(get<&I::get_ImpedCoupling>(0x26, "ImpedCoupling")),
            prop(put<&I::put_ImpedCoupling>(0x26, "ImpedCoupling")),
            prop(get<&I::get_DateTime>(0x27, "DateTime")),
            prop(put<&I::put_DateTime>(0x27, "DateTime")),
            prop(get<&I::get_TrigConfig>(0x28, "TrigConfig")),
            prop(put<&I::put_TrigConfig>(0x28, "TrigConfig")),
            meth(scriptHeaderRead()),
            prop(get<&I::get_MultiSampleCount>(0x2b, "MultiSampleCount")),
            prop(put<&I::put_MultiSampleCount>(0x2b, "MultiSampleCount")),
            meth(method<&I::OutUnits>(0x32, "OutUnits", {"Units", "pVal"})),
            meth(method<&I::InUnits>(0x33, "InUnits", {"Units", "newVal"})),
            prop(get<&I::get_Reserved>(0x39, "Reserved")),
            prop(put<&I::put_Reserved>(0x39, "Reserved")),
            prop(get<&I::get_Range>(0x3a, "Range", {"Cookie", "pVal"})),
            prop(get<&I::get_Polarity>(0x3b, "Polarity")),
            prop(put<&I::put_Polarity>(0x3b, "Polarity")),
            prop(get<&I::get_TMB>(0x3c, "TMB")),
            prop(put<&I::put_TMB>(0x3c, "TMB")),
            prop(get<&I::get_TMBData>(0x3d, "TMBData")),
            prop(get<&I::get_TMBDataByteSize>(0x3e, "TMBDataByteSize")),
            // Two outs: a script passes both by reference.
            help(method<&I::get_TimeStamp>(0x3f, "TimeStamp", {"lIndex", "plLW", "plHW"}, false),
                 "property TimeStamp"),
            prop(get<&I::get_SaveWFPFile>(0x40, "SaveWFPFile")),
            prop(put<&I::put_SaveWFPFile>(0x40, "SaveWFPFile")),
            prop(get<&I::get_TMBEventCount>(0x41, "TMBEventCount")),
            prop(put<&I::put_TMBEventCount>(0x41, "TMBEventCount")),
            prop(get<&I::get_SaveOnlyWFPFile>(0x42, "SaveOnlyWFPFile")),
            prop(put<&I::put_SaveOnlyWFPFile>(0x42, "SaveOnlyWFPFile")),
            prop(get<&I::get_TimeStampInc>(0x43, "TimeStampInc")),
            prop(put<&I::put_TimeStampInc>(0x43, "TimeStampInc")),
            prop(get<&I::get_TmbCounterBits>(0x44, "TmbCounterBits")),
            prop(put<&I::put_TmbCounterBits>(0x44, "TmbCounterBits")),
            prop(get<&I::get_Reference>(0x45, "Reference", {"Type", "pVal"})),
            prop(put<&I::put_Reference>(0x45, "Reference", {"Type", "newVal"})),
            prop(get<&I::get_RefMethod>(0x46, "RefMethod")),
            prop(put<&I::put_RefMethod>(0x46, "RefMethod")),
            prop(get<&I::get_SampleRate>(0x47, "SampleRate")),
            prop(put<&I::put_SampleRate>(0x47, "SampleRate")),
            prop(get<&I::get_SampleOffset>(0x48, "SampleOffset")),
            prop(put<&I::put_SampleOffset>(0x48, "SampleOffset")),
            prop(get<&I::get_SkipCount>(0x49, "SkipCount")),
            prop(put<&I::put_SkipCount>(0x49, "SkipCount")),
            prop(get<&I::get_ExtClock>(0x4a, "ExtClock")),
            prop(put<&I::put_ExtClock>(0x4a, "ExtClock")),
        },
        InterfaceKind::Dual, &dispatchTable<IZarnComCollectionItem>());
    return table;
}

// Dispids are private to an interface: 0x3 is Cycles here but Min in IZarnBuffer. Nothing uses
// 0x0, so a range has no default member.
template <> const InterfaceTable& zarn::com::dispatchTable<IRange>() {
    using I = IRange;
    // The ids have gaps, such as 0xa here. Compiled clients can store a dispid instead of looking
    // up the name, so existing numbers must stay as they are and a new member needs an unused one.
    static const InterfaceTable table(
        IID_IRange, "IRange",
        {
            prop(get<&I::get_Buffer>(0x64, "Buffer")),
            prop(get<&I::get_Start>(0x1, "Start")),
            prop(put<&I::put_Start>(0x1, "Start")),
            prop(get<&I::get_Finish>(0x2, "Finish")),
            prop(put<&I::put_Finish>(0x2, "Finish")),
            prop(get<&I::get_Cycles>(0x3, "Cycles")),
            prop(get<&I::get_Parameters>(0x4, "Parameters")),
            prop(get<&I::get_MaxFlatValue>(0x5, "MaxFlatValue")),
            prop(get<&I::get_MinFlatValue>(0x6, "MinFlatValue")),
            prop(get<&I::get_MinValue>(0x7, "MinValue")),
            prop(get<&I::get_MaxValue>(0x8, "MaxValue")),
            meth(method<&I::GetReferenceCrossPoints>(0x9, "GetReferenceCrossPoints", {"ppPoints"})),
            prop(get<&I::get_ReferenceValue>(0xb, "ReferenceValue", {"Type", "pVal"})),
            prop(get<&I::get_CalculateReferencesMethod>(0xc, "CalculateReferencesMethod")),
            prop(put<&I::put_CalculateReferencesMethod>(0xc, "CalculateReferencesMethod")),
            prop(get<&I::get_ParameterValue>(0xd, "ParameterValue", {"Index", "Cycle", "pVal"})),
            prop(get<&I::get_RMS>(0xe, "RMS")),
            prop(get<&I::get_Mean>(0xf, "Mean")),
            meth(method<&I::FindPoint>(
                0x10, "FindPoint", {"nIndex", "Type", "RefType", "pStartPoint", "ppZarnPoint"})),
            prop(get<&I::get_Cookie>(0x11, "Cookie")),
            prop(put<&I::put_Cookie>(0x11, "Cookie")),
            prop(get<&I::get_Reference>(0x12, "Reference", {"Type", "pVal"})),
            prop(put<&I::put_Reference>(0x12, "Reference", {"Type", "newVal"})),
            meth(method<&I::InvalidateCrossPoints>(0x13, "InvalidateCrossPoints")),
        },
        InterfaceKind::Dual, &dispatchTable<IZarnComCollectionItem>());
    return table;
}

// Item at 0x0 is the default member, so ranges(1) in a script means ranges.Item(1). Count and
// _NewEnum come from the IZarnComCollection base and need no entry here.
template <> const InterfaceTable& zarn::com::dispatchTable<IRanges>() {
    using I = IRanges;
    static const InterfaceTable table(
        IID_IRanges, "IRanges",
        {
            prop(get<&I::get_Buffer>(0x64, "Buffer")),
            prop(get<&I::get_Item>(0x0, "Item", {"Index", "pVal"})),
            prop(get<&I::get_ActiveItem>(0x1, "ActiveItem")),
            meth(method<&I::Add>(0x2, "Add", {"lCookie", "Start", "Finish", "ppRange"})),
        },
        InterfaceKind::Dual, &dispatchTable<IZarnComCollection>());
    return table;
}

// Entries are not sorted by id: Data (0x13) stands before Size (0x12). Check the whole list, not
// just its last line, before picking a number for a new member.
template <> const InterfaceTable& zarn::com::dispatchTable<IRecord>() {
    using I = IRecord;
    static const InterfaceTable table(IID_IRecord, "IRecord",
                                      {
                                          prop(get<&I::get_Buffer>(0x64, "Buffer")),
                                          prop(get<&I::get_Index>(0x9, "Index")),
                                          prop(get<&I::get_IsFirst>(0xa, "IsFirst")),
                                          prop(get<&I::get_IsLast>(0xb, "IsLast")),
                                          prop(get<&I::get_Next>(0xc, "Next")),
                                          prop(get<&I::get_Previous>(0xd, "Previous")),
                                          meth(method<&I::Delete>(0xe, "Delete")),
                                          meth(method<&I::Activate>(0xf, "Activate")),
                                          prop(get<&I::get_Start>(0x10, "Start")),
                                          prop(get<&I::get_Finish>(0x11, "Finish")),
                                          prop(get<&I::get_Data>(0x13, "Data")),
                                          prop(get<&I::get_Size>(0x12, "Size")),
                                      },
                                      InterfaceKind::Dual,
                                      &dispatchTable<IZarnComCollectionItem>());
    return table;
}

// ClearAll is the only method; the rest are getters, so a script cannot replace a record through
// Item or switch the active one by assigning ActiveItem.
template <> const InterfaceTable& zarn::com::dispatchTable<IRecords>() {
    using I = IRecords;
    static const InterfaceTable table(IID_IRecords, "IRecords",
                                      {
                                          prop(get<&I::get_Buffer>(0x64, "Buffer")),
                                          prop(get<&I::get_Item>(0x0, "Item", {"Index", "pVal"})),
                                          prop(get<&I::get_First>(0x1, "First")),
                                          prop(get<&I::get_Last>(0x2, "Last")),
                                          prop(get<&I::get_ActiveItem>(0x3, "ActiveItem")),
                                          meth(method<&I::ClearAll>(0x4, "ClearAll")),
                                      },
                                      InterfaceKind::Dual, &dispatchTable<IZarnComCollection>());
    return table;
}

// Unlike the range and record collections, this one has no Buffer entry at 0x64, as its items are
// the buffers themselves. Add names six inputs and then ppBuffer, the out parameter.
template <> const InterfaceTable& zarn::com::dispatchTable<IZarnBuffers>() {
    using I = IZarnBuffers;
    static const InterfaceTable table(
        IID_IZarnBuffers, "IZarnBuffers",
        {
            prop(get<&I::get_Item>(0x0, "Item", {"Index", "pVal"})),
            meth(method<&I::Clear>(0x2, "Clear")),
            meth(method<&I::Remove>(0x3, "Remove", {"Index"})),
            help(method<&I::Add>(0x6, "Add",
                                 {"Type", "Start", "Finish", "Min", "Max", "Size", "ppBuffer"}),
                 "Add New Buffer"),
        },
        InterfaceKind::Dual, &dispatchTable<IZarnComCollection>());
    return table;
}

// Name is the default property, as for a buffer, but has no setter here.
template <> const InterfaceTable& zarn::com::dispatchTable<IZarnRender>() {
    using I = IZarnRender;
    static const InterfaceTable table(IID_IZarnRender, "IZarnRender",
                                      {prop(get<&I::get_Name>(0x0, "Name"))}, InterfaceKind::Dual,
                                      &dispatchTable<IZarnComCollectionItem>());
    return table;
}
// Item is the sole addition to the collection base: a script can count, index and enumerate
// renders, but finds no member here to add or remove one.
template <> const InterfaceTable& zarn::com::dispatchTable<IZarnRenders>() {
    using I = IZarnRenders;
    static const InterfaceTable table(IID_IZarnRenders, "IZarnRenders",
                                      {prop(get<&I::get_Item>(0x0, "Item", {"Index", "pVal"}))},
                                      InterfaceKind::Dual, &dispatchTable<IZarnComCollection>());
    return table;
}
