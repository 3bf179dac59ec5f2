#pragma once
// A buffer's ranges: spans of its time axis tagged by a client's cookie.

#include "scope/stdzarn/object_base.h"

namespace stdzarn {

class CRange final : public zarn::com::ObjectBase<CollectionItemImpl<IRange>, ISupportErrorInfo> {
public:
    HRESULT get_Buffer(IZarnBuffer** buffer) override { return bufferOut(buffer); }
    HRESULT get_Start(double* value) override;
    HRESULT put_Start(double value) override;
    HRESULT get_Finish(double* value) override;
    HRESULT put_Finish(double value) override;
    HRESULT get_Cycles(ICycles** cycles) override;
    HRESULT get_Parameters(IZarnParameters** parameters) override;
    HRESULT get_MaxFlatValue(double* value) override;
    HRESULT get_MinFlatValue(double* value) override;
    HRESULT get_MinValue(double* value) override;
    HRESULT get_MaxValue(double* value) override;
    HRESULT GetReferenceCrossPoints(IZarnPoints** points) override;
    HRESULT get_ReferenceValue(enumRefType type, double* value) override;
    HRESULT get_CalculateReferencesMethod(CalculateRefMethod* value) override;
    HRESULT put_CalculateReferencesMethod(CalculateRefMethod value) override;
    HRESULT get_ParameterValue(VARIANT index, VARIANT cycle, VARIANT* value) override;
    HRESULT get_RMS(double* value) override;
    HRESULT get_Mean(double* value) override;
    HRESULT FindPoint(int index, PointType type, enumRefType refType, IZarnPoint* startPoint,
                      IZarnPoint** point) override;
    HRESULT get_Cookie(LONG* value) override;
    HRESULT put_Cookie(LONG value) override;
    HRESULT get_Reference(enumRefType type, double* value) override;
    HRESULT put_Reference(enumRefType type, double value) override;
    HRESULT InvalidateCrossPoints() override;

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return CollectionItemImpl<IRange>::InterfaceSupportsErrorInfo(iid);
    }

    void setSpan(double start, double finish) {
        start_ = start;
        finish_ = finish;
    }

private:
    double start_ = 0, finish_ = 0;
    LONG cookie_ = 0;
};

class RangesCollection final
    : public zarn::com::ObjectBase<CollectionImpl<IRanges, IRange>, ISupportErrorInfo> {
public:
    HRESULT get_Buffer(IZarnBuffer** buffer) override { return bufferOut(buffer); }
    HRESULT get_Item(LONG index, IRange** item) override { return itemAt(index, item); }
    HRESULT get_ActiveItem(IRange** item) override { return activeItem(item); }
    HRESULT Add(LONG cookie, double start, double finish, IRange** range) override;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return CollectionImpl<IRanges, IRange>::InterfaceSupportsErrorInfo(iid);
    }
};

} // namespace stdzarn
