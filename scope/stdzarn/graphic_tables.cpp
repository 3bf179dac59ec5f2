// Member tables of the graphic and graphics-collection interfaces.
#include "scope/stdzarn/stdzarn.h"

using namespace zarn::com;

namespace {

// Takes the member by value, fills in the help text and returns it, so it can wrap an entry
// directly in the table's list. The text comes from the member's name: Start gives "property
// Start". The name must therefore already be set, which the get and put helpers do from their
// string argument.
Member prop(Member m) {
    m.help = "property " + m.name;
    return m;
}
// The counterpart of prop for callable members. The two differ in the help text alone; whether an
// entry is a getter, a setter or a method is decided by the helper inside the call.
Member meth(Member m) {
    m.help = "method " + m.name;
    return m;
}

} // namespace

// Describes the graphic to callers that reach it by name or id. A property that can be read and
// written has two entries with the same id and name, such as 0x1 for Start, and the kind of call
// picks between them. NumPoints has a setter alone, and the four positions of the buffer's edges
// have getters alone. A new member needs an id that is free here and in the collection item table
// this one builds on, and existing ids must stay, because compiled clients may hold them.
template <> const InterfaceTable& zarn::com::dispatchTable<IZarnGraphic>() {
    using I = IZarnGraphic;
    // A local static is built on the first call, even if several threads arrive at once. The last
    // argument fetches the collection item's table during that construction, so the base is ready
    // before this table refers to it, whatever order the source files are initialised in.
    // Parameter names follow the order of the C++ parameters and include the one that receives the
    // result.
    static const InterfaceTable table(
        IID_IZarnGraphic, "IZarnGraphic",
        {
            prop(get<&I::get_Buffer>(0x64, "Buffer")),
            prop(put<&I::put_Buffer>(0x64, "Buffer")),
            prop(get<&I::get_Ratio>(0x63, "Ratio")),
            prop(put<&I::put_Ratio>(0x63, "Ratio")),
            prop(get<&I::get_Start>(0x1, "Start")),
            prop(put<&I::put_Start>(0x1, "Start")),
            prop(get<&I::get_Finish>(0x2, "Finish")),
            prop(put<&I::put_Finish>(0x2, "Finish")),
            prop(get<&I::get_Min>(0x3, "Min")),
            prop(put<&I::put_Min>(0x3, "Min")),
            prop(get<&I::get_Max>(0x4, "Max")),
            prop(put<&I::put_Max>(0x4, "Max")),
            prop(get<&I::get_RenderType>(0x5, "RenderType")),
            prop(put<&I::put_RenderType>(0x5, "RenderType")),
            prop(get<&I::get_Data>(0x6, "Data")),
            prop(put<&I::put_Data>(0x6, "Data")),
            prop(put<&I::put_NumPoints>(0x7, "NumPoints")),
            prop(get<&I::get_BufferStartPos>(0x9, "BufferStartPos")),
            prop(get<&I::get_BufferFinishPos>(0xa, "BufferFinishPos")),
            prop(get<&I::get_BufferMinPos>(0xb, "BufferMinPos")),
            prop(get<&I::get_BufferMaxPos>(0xc, "BufferMaxPos")),
            prop(get<&I::get_Visible>(0xd, "Visible")),
            prop(put<&I::put_Visible>(0xd, "Visible")),
            meth(method<&I::Offset>(0xe, "Offset", {"cx", "cy"})),
            meth(method<&I::OffsetPos>(0xf, "OffsetPos", {"cxPos", "cyPos"})),
            meth(method<&I::HorPosToValue>(0x10, "HorPosToValue", {"HorPos", "Value"})),
            meth(method<&I::VertPosToValue>(0x11, "VertPosToValue", {"VertPos", "Value"})),
            meth(method<&I::VertValueToPos>(0x12, "VertValueToPos", {"VertValue", "Pos"})),
            meth(method<&I::HorValueToPos>(0x13, "HorValueToPos", {"HorValue", "Pos"})),
            prop(get<&I::get_StartPos>(0x14, "StartPos")),
            prop(put<&I::put_StartPos>(0x14, "StartPos")),
            prop(get<&I::get_FinishPos>(0x15, "FinishPos")),
            prop(put<&I::put_FinishPos>(0x15, "FinishPos")),
            prop(get<&I::get_MinPos>(0x16, "MinPos")),
            prop(put<&I::put_MinPos>(0x16, "MinPos")),
            prop(get<&I::get_MaxPos>(0x17, "MaxPos")),
            prop(put<&I::put_MaxPos>(0x17, "MaxPos")),
            meth(method<&I::SetHorScalePos>(0x18, "SetHorScalePos", {"StartPos", "FinishPos"})),
            meth(method<&I::SetVertScalePos>(0x19, "SetVertScalePos", {"MinPos", "MaxPos"})),
            meth(method<&I::Delete>(0x1a, "Delete")),
            prop(get<&I::get_Name>(0x1b, "Name")),
            prop(put<&I::put_Name>(0x1b, "Name")),
            prop(get<&I::get_Color>(0x1c, "Color")),
            prop(put<&I::put_Color>(0x1c, "Color")),
            prop(get<&I::get_HorValueType>(0x1d, "HorValueType")),
            prop(put<&I::put_HorValueType>(0x1d, "HorValueType")),
            prop(get<&I::get_VertValueType>(0x1e, "VertValueType")),
            prop(put<&I::put_VertValueType>(0x1e, "VertValueType")),
            meth(method<&I::TestPoint>(0x1f, "TestPoint", {"HorPos", "VertPos", "ThisIs"})),
            prop(get<&I::get_Selected>(0x20, "Selected")),
            prop(put<&I::put_Selected>(0x20, "Selected")),
            meth(method<&I::HorzValueToCoords>(0x21, "HorzValueToCoords",
                                               {"dblValue", "pnX", "pnY"}, false)),
        },
        InterfaceKind::Dual, &dispatchTable<IZarnComCollectionItem>());
    // The reference stays valid until the program ends its static objects, so callers can keep it
    // and need not copy the table.
    return table;
}

// Describes the collection of graphics. Id 0 is automation's default member, so a script can write
// graphics(1) for graphics.Item(1). The four edge positions can be set but not read under the same
// name: reading goes through the separate Graphics and Buffers variants, such as GraphicsStartPos
// and BuffersStartPos. Start, Finish, Min and Max work in both directions under one id each.
template <> const InterfaceTable& zarn::com::dispatchTable<IZarnGraphics>() {
    using I = IZarnGraphics;
    // Follows the same pattern as the graphic's table, with the general collection's table as its
    // base. Ids 0x1 and 0x2 are not used in this list, so check the base table before giving them
    // to a new member. Item names its index as well as its result, because unlike the other
    // getters here it takes an argument.
    static const InterfaceTable table(
        IID_IZarnGraphics, "IZarnGraphics",
        {
            prop(get<&I::get_Item>(0x0, "Item", {"Index", "pVal"})),
            prop(get<&I::get_BuffersStartPos>(0x3, "BuffersStartPos")),
            prop(get<&I::get_BuffersFinishPos>(0x4, "BuffersFinishPos")),
            prop(get<&I::get_BuffersMinPos>(0x5, "BuffersMinPos")),
            prop(get<&I::get_BuffersMaxPos>(0x6, "BuffersMaxPos")),
            meth(method<&I::HorizontalAlign>(0x7, "HorizontalAlign", {"Value", "Position"})),
            meth(method<&I::VerticalAlign>(0x8, "VerticalAlign", {"Value", "Position"})),
            prop(put<&I::put_StartPos>(0x9, "StartPos")),
            prop(put<&I::put_FinishPos>(0xa, "FinishPos")),
            prop(put<&I::put_MinPos>(0xb, "MinPos")),
            prop(put<&I::put_MaxPos>(0xc, "MaxPos")),
            prop(get<&I::get_Start>(0xd, "Start")),
            prop(put<&I::put_Start>(0xd, "Start")),
            prop(get<&I::get_Finish>(0xe, "Finish")),
            prop(put<&I::put_Finish>(0xe, "Finish")),
            prop(get<&I::get_Min>(0xf, "Min")),
            prop(put<&I::put_Min>(0xf, "Min")),
            prop(get<&I::get_Max>(0x10, "Max")),
            prop(put<&I::put_Max>(0x10, "Max")),
            meth(method<&I::SetHorScalePos>(0x11, "SetHorScalePos", {"StartPos", "FinishPos"})),
            meth(method<&I::SetVertScalePos>(0x12, "SetVertScalePos", {"MinPos", "MaxPos"})),
            meth(method<&I::Add>(0x13, "Add", {"pZarnBuffer", "ppGraphic"})),
            meth(method<&I::ClearAll>(0x14, "ClearAll")),
            meth(method<&I::AddFromFile>(0x15, "AddFromFile", {"FileName", "ppGraphic"})),
            prop(get<&I::get_GraphicsStartPos>(0x16, "GraphicsStartPos")),
            prop(get<&I::get_GraphicsFinishPos>(0x17, "GraphicsFinishPos")),
            prop(get<&I::get_GraphicsMinPos>(0x18, "GraphicsMinPos")),
            prop(get<&I::get_GraphicsMaxPos>(0x19, "GraphicsMaxPos")),
            meth(method<&I::GetGraphicByPosition>(0x1a, "GetGraphicByPosition",
                                                  {"HorPos", "VertPos", "Index"})),
            meth(method<&I::SelectAll>(0x1b, "SelectAll")),
            meth(method<&I::DeselectAll>(0x1c, "DeselectAll")),
            meth(method<&I::Remove>(0x1d, "Remove", {"pBuffer", "pGraphic"})),
            meth(method<&I::Revise>(0x1e, "Revise")),
            prop(get<&I::get_OnlyVisibleGraphics>(0x1f, "OnlyVisibleGraphics")),
            prop(put<&I::put_OnlyVisibleGraphics>(0x1f, "OnlyVisibleGraphics")),
        },
        InterfaceKind::Dual, &dispatchTable<IZarnComCollection>());
    // The same object comes back on each call, so its address can serve as a lasting reference to
    // the interface's description.
    return table;
}
