/*
 * Splits a range into cycles by stepping through its cross points. CCycles::build takes the first
 * crossing found from the range's start, then keeps searching for the next one of the same
 * direction, and each two neighbouring positions become the span of one CCycle. Each cycle gets
 * the collection as its parent, and CCycle::FindPoint climbs that link, from cycle to ICycles to
 * IRange, to query the range's cross points again. Without a parent it fails.
 */
#include "scope/stdzarn/cycles.h"

namespace stdzarn {

HRESULT CCycle::get_Start(double* value) {
    if (!value)
        return E_POINTER;
    *value = start_;
    return S_OK;
}
HRESULT CCycle::get_Finish(double* value) {
    if (!value)
        return E_POINTER;
    *value = finish_;
    return S_OK;
}

// The search runs over the range's cross points from the cycle's Start (or the start point)
// and is not bounded by the cycle's Finish.
HRESULT CCycle::FindPoint(PointType type, enumRefType refType, IZarnPoint* startPoint,
                          IZarnPoint** point) {
    if (!point)
        return E_POINTER;
    *point = nullptr;
    double position = start_;
    if (startPoint)
        startPoint->get_Position(&position);
    IDispatch* collection = parent();
    if (!collection)
        return E_FAIL;
    ComPtr<ICycles> cycles;
    ComPtr<IDispatch> up;
    ComPtr<IRange> range;
    if (FAILED(collection->QueryInterface(__uuidof(ICycles), cycles.outVoid())) ||
        FAILED(cycles->get_Parent(up.out())) || !up ||
        FAILED(up->QueryInterface(__uuidof(IRange), range.outVoid())))
        return E_FAIL;
    ComPtr<IZarnPoints> points;
    HRESULT hr = range->GetReferenceCrossPoints(points.out());
    // A call that succeeds without delivering an object must still count as a failure, hence the
    // switch to E_FAIL.
    if (!points)
        return FAILED(hr) ? hr : E_FAIL;
    return points->FindPointByPosition(position, type, refType, point);
}

HRESULT CCycles::get_DataID(LONG* value) {
    if (!value)
        return E_POINTER;
    *value = dataId_;
    return S_OK;
}

HRESULT CCycles::build(IRange* range) {
    setParent(range);
    double s = 0;
    range->get_Start(&s);
    ComPtr<IZarnPoints> points;
    range->GetReferenceCrossPoints(points.out());
    if (IZarnBuffer* b = buffer())
        b->get_DataID(&dataId_);
    if (!points)
        return E_FAIL;
    ComPtr<IZarnPoint> first;
    if (FAILED(points->FindPointByPosition(s, ptCross, rtMiddleReference, first.out())))
        return E_FAIL;
    PointType direction = ptUp;
    double t0 = 0;
    // The first crossing's own type replaces ptUp and fixes the direction for the whole chain.
    // With crossings of that type at 2, 5 and 9, the loop makes the cycles 2-5 and 5-9.
    first->get_Type(&direction);
    first->get_Position(&t0);
    bool any = false;
    for (;;) {
        ComPtr<IZarnPoint> next;
        if (FAILED(points->FindPointByPosition(t0, direction, rtMiddleReference, next.out())))
            break;
        double t1 = 0;
        next->get_Position(&t1);
        ComPtr<ICycle> cycle;
        HRESULT hr = CCycle::create<CCycle>(cycle);
        if (FAILED(hr))
            return hr;
        auto* impl = static_cast<CCycle*>(cycle.get());
        impl->setBuffer(buffer());
        impl->setParent(static_cast<ICycles*>(this));
        impl->setSpan(t0, t1);
        impl->setList(this);
        insert(cycle.get(), impl);
        any = true;
        t0 = t1;
    }
    // A lone crossing closes no span, so it also ends in E_FAIL.
    return any ? S_OK : E_FAIL;
}

} // namespace stdzarn
