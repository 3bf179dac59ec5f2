#pragma once
// The cycles of a range: intervals between successive middle-level crossings of one direction.

#include "scope/stdzarn/object_base.h"

namespace stdzarn {

class CCycle final : public zarn::com::ObjectBase<CollectionItemImpl<ICycle>, ISupportErrorInfo> {
public:
    HRESULT get_Buffer(IZarnBuffer** buffer) override { return bufferOut(buffer); }
    HRESULT get_Index(LONG* value) override { return itemIndex(value); }
    HRESULT get_Start(double* value) override;
    HRESULT get_Finish(double* value) override;
    // Next is the earlier cycle (toward the front), Previous the later one.
    HRESULT get_Next(ICycle** cycle) override { return itemNeighbour(-1, cycle); }
    HRESULT get_Previous(ICycle** cycle) override { return itemNeighbour(+1, cycle); }
    HRESULT FindPoint(PointType type, enumRefType refType, IZarnPoint* startPoint,
                      IZarnPoint** point) override;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return CollectionItemImpl<ICycle>::InterfaceSupportsErrorInfo(iid);
    }

    void setSpan(double start, double finish) {
        start_ = start;
        finish_ = finish;
    }

private:
    double start_ = 0, finish_ = 0;
};

class CCycles final
    : public zarn::com::ObjectBase<CollectionImpl<ICycles, ICycle>, ISupportErrorInfo> {
public:
    HRESULT get_Buffer(IZarnBuffer** buffer) override { return bufferOut(buffer); }
    HRESULT get_Item(LONG index, ICycle** item) override { return itemAt(index, item); }
    HRESULT get_DataID(LONG* value) override;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return CollectionImpl<ICycles, ICycle>::InterfaceSupportsErrorInfo(iid);
    }

    // Fills the fresh collection from the range's middle crossings; E_FAIL without cycles.
    HRESULT build(IRange* range);
    LONG dataId() const { return dataId_; }

private:
    LONG dataId_ = 0;
};

} // namespace stdzarn
