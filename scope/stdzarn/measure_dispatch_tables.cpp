// Member tables of the measuring interfaces: points, cycles and measurements.
#include "platform/com/ole/ole.h"
#include "scope/stdzarn/stdzarn.h"

using namespace zarn::com;

namespace {

// Takes the finished member by value and returns it with a help text built from its name, so the
// name must already be set. The getter and setter of one property end up with the same text.
Member prop(Member m) {
    m.help = "property " + m.name;
    return m;
}
// Counterpart of prop for callable members; the wrapper affects only the help text, not how the
// member is invoked.
Member meth(Member m) {
    m.help = "method " + m.name;
    return m;
}

} // namespace

// An explicit specialization, so code that asks for this table must see its declaration before the
// first use.
template <> const InterfaceTable& zarn::com::dispatchTable<IZarnPoint>() {
    using I = IZarnPoint;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; C++ makes this initialization thread-safe. A getter and a setter share one ID, as
    // with 0x1 for Position, because IDispatch tells them apart by the invoke flags. Members
    // listed with only a getter, such as Index and Next, cannot be assigned by a script.
    static const InterfaceTable table(IID_IZarnPoint, "IZarnPoint",
                                      {
                                          prop(get<&I::get_Buffer>(0x64, "Buffer")),
                                          prop(get<&I::get_Position>(0x1, "Position")),
                                          prop(put<&I::put_Position>(0x1, "Position")),
                                          prop(get<&I::get_Type>(0x2, "Type")),
                                          prop(put<&I::put_Type>(0x2, "Type")),
                                          prop(get<&I::get_Index>(0x3, "Index")),
                                          prop(get<&I::get_Value>(0x4, "Value")),
                                          prop(put<&I::put_Value>(0x4, "Value")),
                                          prop(get<&I::get_Next>(0x5, "Next")),
                                          prop(get<&I::get_Previous>(0x6, "Previous")),
                                          prop(get<&I::get_ReferenceType>(0x7, "ReferenceType")),
                                          prop(put<&I::put_ReferenceType>(0x7, "ReferenceType")),
                                      },
                                      InterfaceKind::Dual,
                                      &dispatchTable<IZarnComCollectionItem>());
    return table;
}

// Chains to the collection table, whose address is fetched while this one is being built. The
// parent must therefore not ask for this table during its own construction.
template <> const InterfaceTable& zarn::com::dispatchTable<IZarnPoints>() {
    using I = IZarnPoints;
    // ID 0 is the default member in COM automation, so a script can index the object directly
    // instead of naming Item. The IDs need not follow the order of the list, as the methods here
    // counting down from 0x64 show, but they must stay fixed because compiled clients may hold the
    // numbers.
    static const InterfaceTable table(
        IID_IZarnPoints, "IZarnPoints",
        {
            prop(get<&I::get_Item>(0x0, "Item", {"Index", "pVal"})),
            prop(get<&I::get_DefaultSorting>(0x1, "DefaultSorting")),
            prop(put<&I::put_DefaultSorting>(0x1, "DefaultSorting")),
            prop(get<&I::get_Record>(0x2, "Record")),
            prop(put<&I::put_Record>(0x2, "Record")),
            prop(get<&I::get_DataID>(0x3, "DataID")),
            prop(put<&I::put_DataID>(0x3, "DataID")),
            prop(get<&I::get_Buffer>(0x4, "Buffer")),
            meth(method<&I::Add>(0x64, "Add", {"Position", "Value", "Type", "RefType"})),
            meth(method<&I::FindPoint>(0x63, "FindPoint", {"Start", "Index", "Type", "Point"})),
            meth(method<&I::GetCrossPoints>(
                0x62, "GetCrossPoints",
                {"pRange", "Level1", "Level2", "Level3", "Start", "Finish"})),
            meth(method<&I::FindPointByPosition>(0x61, "FindPointByPosition",
                                                 {"Position", "Type", "RefType", "ppZarnPoint"})),
            meth(method<&I::RFindPointByPosition>(0x60, "RFindPointByPosition",
                                                  {"Position", "Type", "RefType", "ppIZarnPoint"})),
        },
        InterfaceKind::Dual, &dispatchTable<IZarnComCollection>());
    return table;
}

// A cycle is an item of a collection, so its table chains to the item interface and not to the
// collection one.
template <> const InterfaceTable& zarn::com::dispatchTable<ICycle>() {
    using I = ICycle;
    // Here the default member at ID 0 is Index. The properties have getters only, so a script can
    // read a cycle's limits but not move them. ID 0x3 is skipped in this list; renumbering the
    // later entries to close the gap would break callers that stored them.
    static const InterfaceTable table(
        IID_ICycle, "ICycle",
        {
            prop(get<&I::get_Buffer>(0x64, "Buffer")),
            prop(get<&I::get_Index>(0x0, "Index")),
            prop(get<&I::get_Start>(0x1, "Start")),
            prop(get<&I::get_Finish>(0x2, "Finish")),
            prop(get<&I::get_Next>(0x4, "Next")),
            prop(get<&I::get_Previous>(0x5, "Previous")),
            meth(method<&I::FindPoint>(0x6, "FindPoint",
                                       {"Type", "RefType", "pStartPoint", "ppZarnPoint"})),
        },
        InterfaceKind::Dual, &dispatchTable<IZarnComCollectionItem>());
    return table;
}

template <> const InterfaceTable& zarn::com::dispatchTable<ICycles>() {
    using I = ICycles;
    // IDs are local to an interface: DataID is 0x1 and read-only here, but 0x3 and writable on the
    // points collection. Code must not carry an ID over from one table to another.
    static const InterfaceTable table(IID_ICycles, "ICycles",
                                      {
                                          prop(get<&I::get_Buffer>(0x64, "Buffer")),
                                          prop(get<&I::get_Item>(0x0, "Item", {"Index", "pVal"})),
                                          prop(get<&I::get_DataID>(0x1, "DataID")),
                                      },
                                      InterfaceKind::Dual, &dispatchTable<IZarnComCollection>());
    return table;
}

// This table mixes access kinds: Checked can be read and written, Precision has only a setter, and
// the remaining properties have only getters.
template <> const InterfaceTable& zarn::com::dispatchTable<IZarnParameter>() {
    using I = IZarnParameter;
    // The default member is Name, so a script that uses the object as a plain value gets its name.
    // Arguments wrapped in optional may be left out by the caller, as with the index of Value or
    // the cycle of String. The get_ prefix of get_ValueWithUnitName is part of the name scripts
    // must use, since that member is registered as a method.
    static const InterfaceTable table(
        IID_IZarnParameter, "IZarnParameter",
        {
            prop(get<&I::get_Buffer>(0x64, "Buffer")),
            prop(get<&I::get_Name>(0x0, "Name")),
            prop(get<&I::get_Value>(0x1, "Value", {"Type", optional("varIndex"), "pVal"})),
            prop(get<&I::get_Checked>(0x2, "Checked")),
            prop(put<&I::put_Checked>(0x2, "Checked")),
            prop(get<&I::get_Index>(0x5, "Index")),
            prop(get<&I::get_Commentary>(0x6, "Commentary")),
            prop(get<&I::get_String>(0x7, "String", {"Type", optional("Cycle"), "pVal"})),
            prop(get<&I::get_IsAverage>(0x8, "IsAverage")),
            prop(get<&I::get_Icon>(0x9, "Icon")),
            prop(get<&I::get_Picture>(0xa, "Picture", {"bSel", "pVal"})),
            prop(get<&I::get_UnitName>(0xb, "UnitName")),
            // Two outs: a script receives both after the result.
            meth(method<&I::get_ValueWithUnitName>(
                0xc, "get_ValueWithUnitName", {optional("varIndex"), "pvarValue", "pbstrUnitName"},
                false)),
            prop(put<&I::put_Precision>(0xd, "Precision")),
        },
        InterfaceKind::Dual, &dispatchTable<IZarnComCollectionItem>());
    return table;
}

template <> const InterfaceTable& zarn::com::dispatchTable<IZarnParameters>() {
    using I = IZarnParameters;
    // Value can be read here straight from the collection by giving an Index, without fetching the
    // item first; its Cycle argument may be omitted. Item keeps ID 0 so that direct indexing works
    // as it does on the other collections.
    static const InterfaceTable table(
        IID_IZarnParameters, "IZarnParameters",
        {
            prop(get<&I::get_Buffer>(0x64, "Buffer")),
            prop(get<&I::get_Item>(0x0, "Item", {"Index", "pVal"})),
            meth(method<&I::CheckAll>(0x4, "CheckAll", {"Check"})),
            prop(get<&I::get_Value>(0x6, "Value", {"Index", optional("Cycle"), "pVal"})),
        },
        InterfaceKind::Dual, &dispatchTable<IZarnComCollection>());
    return table;
}
