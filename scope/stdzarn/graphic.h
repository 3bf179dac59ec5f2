/*
 * Keeps a value window, a reference to a buffer and a point list that the graphic owns. Plain
 * properties are stored and returned inline, while members that convert, draw or depend on the
 * buffer are defined in the source file. A new window or render type takes effect at the next
 * draw, which rebuilds the list if needed and lets the buffer fill it. Positions are relative to
 * the current window, so changing the window changes what a position means.
 */
#pragma once
// The graphic: a drawable view of one buffer with its own value window, steered in a
// normalised position space (-0.5..+0.5 across the visible area), embeddable as a windowless
// control that draws the points its buffer renders for it.

#include "scope/stdzarn/object_base.h"
#include "scope/stdzarn/std_control.h"

#include <string>

namespace stdzarn {

// The constructor keeps this object's address, so it must outlive the graphics.
const zarn::com::TypeLibrary& serverTypeLibrary();

// Joins three roles in one object: an item of a collection, a drawable control, and the target a
// buffer writes its points to.
class CZarnGraphic final
    : public zarn::com::ObjectBase<CollectionItemImpl<IZarnGraphic>, StdControl, IZarnGraphicPoints,
                                   ISupportErrorInfo> {
public:
    CZarnGraphic();
    ~CZarnGraphic() override;

    // Window values and parent, as a collection or the application object sets them up.
    HRESULT init(IDispatch* parent, double start, double finish, double min, double max);

    // IZarnGraphic
    HRESULT get_Buffer(IZarnBuffer** buffer) override;
    HRESULT put_Buffer(IZarnBuffer* buffer) override;
    HRESULT get_Ratio(double* value) override { return out(value, ratio_); }
    // Stored for clients and collections. The graphic's own lookups go by pairs_, the layout
    // actually rendered.
    HRESULT put_Ratio(double value) override { return store(ratio_, value); }
    HRESULT get_Start(double* value) override { return out(value, start_); }
    // Stores without comparing with Finish; the position conversions need the two to differ.
    HRESULT put_Start(double value) override { return store(start_, value); }
    HRESULT get_Finish(double* value) override { return out(value, finish_); }
    HRESULT put_Finish(double value) override { return store(finish_, value); }
    HRESULT get_Min(double* value) override { return out(value, min_); }
    HRESULT put_Min(double value) override { return store(min_, value); }
    HRESULT get_Max(double* value) override { return out(value, max_); }
    HRESULT put_Max(double value) override { return store(max_, value); }
    HRESULT get_RenderType(renderOpCode* value) override { return out(value, renderType_); }
    // The point list keeps its old layout until the next draw sees that the type differs from
    // allocatedType_.
    HRESULT put_RenderType(renderOpCode value) override { return store(renderType_, value); }
    HRESULT get_Data(LONG_PTR* address) override;
    HRESULT put_Data(LONG_PTR address) override;
    // Has no getter. The value is taken as it comes, and pointsInUse limits it when the list is
    // read.
    HRESULT put_NumPoints(LONG value) override { return store(numPoints_, value); }
    HRESULT get_BufferStartPos(double* value) override;
    HRESULT get_BufferFinishPos(double* value) override;
    HRESULT get_BufferMinPos(double* value) override;
    HRESULT get_BufferMaxPos(double* value) override;
    HRESULT get_Visible(LONG* value) override { return out(value, visible_); }
    HRESULT put_Visible(LONG value) override { return store(visible_, value); }
    HRESULT Offset(double cx, double cy) override;
    HRESULT OffsetPos(double cxPos, double cyPos) override;
    HRESULT HorPosToValue(double horPos, double* value) override;
    HRESULT VertPosToValue(double vertPos, double* value) override;
    HRESULT VertValueToPos(double vertValue, double* pos) override;
    HRESULT HorValueToPos(double horValue, double* pos) override;
    // The window's own edges are fixed in position space, so the four edge getters return
    // constants, even right after a setter has moved an edge.
    HRESULT get_StartPos(double* value) override { return out(value, -0.5); }
    HRESULT put_StartPos(double value) override;
    HRESULT get_FinishPos(double* value) override { return out(value, 0.5); }
    HRESULT put_FinishPos(double value) override;
    HRESULT get_MinPos(double* value) override { return out(value, -0.5); }
    HRESULT put_MinPos(double value) override;
    HRESULT get_MaxPos(double* value) override { return out(value, 0.5); }
    HRESULT put_MaxPos(double value) override;
    HRESULT SetHorScalePos(double startPos, double finishPos) override;
    HRESULT SetVertScalePos(double minPos, double maxPos) override;
    HRESULT Delete() override { return itemDelete(); }
    HRESULT get_Name(BSTR* value) override;
    HRESULT put_Name(BSTR value) override;
    HRESULT get_Color(OLE_COLOR* value) override;
    HRESULT put_Color(OLE_COLOR value) override;
    HRESULT get_HorValueType(ValueType* value) override { return out(value, horType_); }
    HRESULT put_HorValueType(ValueType value) override { return store(horType_, value); }
    HRESULT get_VertValueType(ValueType* value) override { return out(value, vertType_); }
    HRESULT put_VertValueType(ValueType value) override { return store(vertType_, value); }
    HRESULT TestPoint(double horPos, double vertPos, LONG* thisIs) override;
    HRESULT get_Selected(LONG* value) override { return out(value, selected_); }
    HRESULT put_Selected(LONG value) override { return store(selected_, value); }
    HRESULT HorzValueToCoords(double value, int* x, int* y) override;

    // The position rectangle, whatever the aspect: the buffer's rendering reads it.
    HRESULT GetRect(DWORD, RECTL* rect) override {
        return StdControl::GetRect(DVASPECT_CONTENT, rect);
    }

    // A graphic has no connection points.
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // Answers for the ISupportErrorInfo base with the collection item's implementation.
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return CollectionItemImpl<IZarnGraphic>::InterfaceSupportsErrorInfo(iid);
    }

    // IZarnGraphicPoints
    POINT* pointList(int64_t* capacity) override;
    void pointsRendered(int64_t points, bool pairs) override;

    // The list names this graphic as its owner's; a collection sets it when it adds it.
    using CollectionItemImpl<IZarnGraphic>::setList;

protected:
    // Interfaces outside the collection item's own set are looked up by the control base.
    HRESULT queryOther(REFIID iid, void** out) override { return queryStd(iid, out); }
    // The cast names the IDispatch reached through IZarnGraphic, so the control side exposes the
    // graphic's own members.
    IDispatch* controlDispatch() override { return static_cast<IZarnGraphic*>(this); }
    void draw(CDC& dc, const RECT& bounds) override;

private:
    // Shared by the getters for the null check and the conversion to the client's type.
    template <typename T, typename V> static HRESULT out(T* to, V value) {
        if (!to)
            return E_POINTER;
        *to = static_cast<T>(value);
        return S_OK;
    }
    // Cannot fail. Field and value must have the same type, or the template does not compile, so
    // nothing is narrowed silently.
    template <typename T> static HRESULT store(T& field, T value) {
        field = value;
        return S_OK;
    }
    // Needs buffer_ to be set; draw checks that before calling.
    void drawGraphic(CDC& dc, const RECT& r);
    void freeList();
    // Entries of the point list the last rendering filled, as the point count reads them.
    int64_t pointsInUse() const;

    ComPtr<IZarnBuffer> buffer_;
    // A pair of zeros means unset and is filled from the next buffer put in.
    double start_ = 0, finish_ = 0, min_ = 0, max_ = 0;
    double ratio_ = 1.0;
    renderOpCode renderType_ = rgMinMax;
    // Owned, and null until a draw with a positive width allocates it.
    POINT* list_ = nullptr;
    int64_t listPoints_ = 0; // entries of list_
    LONG capacity_ = 0;      // pixel columns the list was made for
    // Compared with renderType_ at each draw to decide whether the list still fits.
    renderOpCode allocatedType_ = rgMinMax;
    // One entry per pixel column, each 2. Exists for rgMinMax alone and is freed together with
    // list_.
    DWORD* segmentCounts_ = nullptr;
    // Points, or pairs of points when pairs_ is set; it can differ from what was rendered.
    LONG numPoints_ = 0;
    // Stays between 0 and listPoints_, which the clamp in pointsInUse depends on.
    int64_t filledPoints_ = 0;
    bool pairs_ = false;
    LONG visible_ = 1;
    // Any value but zero adds an inverted line, one pixel right and down, behind the curve.
    LONG selected_ = 0;
    // Empty means that the buffer's name is shown.
    std::u16string name_;
    ValueType horType_ = vtDouble, vertType_ = vtDouble;
    // Holds an empty list, so enumeration succeeds and yields nothing.
    zarn::com::ConnectionPointList noPoints_;
};

} // namespace stdzarn
