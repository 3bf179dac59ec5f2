/*
 * Combines a collection of graphics and a control in a single COM object, so that the list, the
 * common scales and the painting share one identity. Most scale members are thin fronts for three
 * private helpers that take a pointer to a graphic's getter or setter: extent finds a range,
 * common reads an agreed value and forEach writes one. Revise fills the stored window from the
 * buffers and pushes it out through the public setters.
 */
#pragma once
// The graphics collection: the control a display shows its traces in, one graphic per
// buffer, with common scales, alignment, selection, hit tests and drawing.

#include "scope/stdzarn/graphic.h"

#include <vector>

namespace stdzarn {

class CZarnGraphics final
    : public zarn::com::ObjectBase<CollectionImpl<IZarnGraphics, IZarnGraphic>, StdControl,
                                   ISupportErrorInfo> {
public:
    CZarnGraphics();

    // IZarnGraphics
    HRESULT get_Item(LONG index, IZarnGraphic** item) override { return itemAt(index, item); }
    // With no graphics to look at, the range getters still return S_OK and give the largest double
    // for a lowest value and its negative for a highest one.
    HRESULT get_BuffersStartPos(double* value) override;
    HRESULT get_BuffersFinishPos(double* value) override;
    HRESULT get_BuffersMinPos(double* value) override;
    HRESULT get_BuffersMaxPos(double* value) override;
    HRESULT HorizontalAlign(double value, double position) override;
    HRESULT VerticalAlign(double value, double position) override;
    HRESULT put_StartPos(double value) override;
    HRESULT put_FinishPos(double value) override;
    HRESULT put_MinPos(double value) override;
    HRESULT put_MaxPos(double value) override;
    HRESULT get_Start(double* value) override;
    HRESULT put_Start(double value) override;
    HRESULT get_Finish(double* value) override;
    HRESULT put_Finish(double value) override;
    HRESULT get_Min(double* value) override;
    HRESULT put_Min(double value) override;
    HRESULT get_Max(double* value) override;
    HRESULT put_Max(double value) override;
    HRESULT SetHorScalePos(double startPos, double finishPos) override;
    HRESULT SetVertScalePos(double minPos, double maxPos) override;
    HRESULT Add(IZarnBuffer* buffer, IZarnGraphic** graphic) override;
    HRESULT ClearAll() override;
    HRESULT AddFromFile(BSTR fileName, IZarnGraphic** graphic) override;
    HRESULT get_GraphicsStartPos(double* value) override;
    HRESULT get_GraphicsFinishPos(double* value) override;
    HRESULT get_GraphicsMinPos(double* value) override;
    HRESULT get_GraphicsMaxPos(double* value) override;
    HRESULT GetGraphicByPosition(double horPos, double vertPos, LONG* index) override;
    HRESULT SelectAll() override;
    HRESULT DeselectAll() override;
    HRESULT Remove(IZarnBuffer* buffer, IZarnGraphic* graphic) override;
    HRESULT Revise() override;
    HRESULT get_OnlyVisibleGraphics(LONG* value) override;
    HRESULT put_OnlyVisibleGraphics(LONG value) override;

    // Hands the collection's rectangle to every graphic as well.
    HRESULT SetObjectRects(const RECT* position, const RECT* clip) override;
    HRESULT GetMiscStatus(DWORD aspect, DWORD* status) override;

    // The base must be named in full here, because an unqualified call would call this override
    // again without end.
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return CollectionImpl<IZarnGraphics, IZarnGraphic>::InterfaceSupportsErrorInfo(iid);
    }

protected:
    HRESULT queryOther(REFIID iid, void** out) override { return queryStd(iid, out); }
    // The cast selects the IZarnGraphics base as the route to IDispatch.
    IDispatch* controlDispatch() override { return static_cast<IZarnGraphics*>(this); }
    void draw(CDC& dc, const RECT& bounds) override;

private:
    // Pass true for work that obeys onlyVisible_, and false where hidden graphics must be reached
    // as well.
    std::vector<ComPtr<IZarnGraphic>> graphics(bool filtered);
    bool passes(IZarnGraphic* g);
    void drawAll(CDC& dc, const RECT& r);
    HRESULT redraw();
    // One of the graphics' getters over the filtered graphics: their common value.
    HRESULT common(HRESULT (IZarnGraphic::*get)(double*), double* value);
    HRESULT forEach(HRESULT (IZarnGraphic::*put)(double), double value);
    double extent(HRESULT (IZarnGraphic::*get)(double*), bool lowest, double clampTo);

    // Any non-zero value switches the filter on, and the getter returns the value exactly as it
    // was set.
    LONG onlyVisible_ = 0;
    // The common window last found by Revise. It starts inverted, with start above finish and min
    // above max, and stays so until a graphic with a buffer is found.
    double start_ = 1.0, finish_ = -1.0, min_ = 1.0, max_ = -1.0;
};

} // namespace stdzarn
