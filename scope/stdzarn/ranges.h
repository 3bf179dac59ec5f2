/*
 * Declares a range over a buffer's time axis and the collection that holds such ranges. A range
 * stores little more than its two ends and a cookie; statistics, flat levels, cross points and
 * cycles are computed on first request and kept with the span, data ID and record they came from.
 * A later read compares these with the present state and recomputes on a difference, so setters
 * need not clear anything. Cross points and flat levels build on this too, with the reference
 * method choosing between flat levels and plain extremes.
 */
#pragma once
// A buffer's ranges: spans of its time axis tagged by a client's cookie.

#include "scope/stdzarn/object_base.h"
#include "scope/stdzarn/points.h"

namespace stdzarn {

struct CodeCounts;

class CCycles;
class CZarnParameters;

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

    // Takes the ends as given, without the clamping and swapping of put_Start and put_Finish, so
    // the caller must pass them in order.
    void setSpan(double start, double finish) {
        start_ = start;
        finish_ = finish;
    }
    // Also cuts the links of the cycles, parameters and cross points, which a client may still
    // hold.
    void clearLinks() override;

    // What the measurements read, brought up to date first.
    struct Statistics {
        // The extremes start inverted so that the first sample replaces both; a span without
        // samples leaves them so, with mean and rms at 0.
        double min = 1.7976931348623157e308, max = -1.7976931348623157e308, mean = 0, rms = 0;
    };
    // Brings the statistics up to date; a pass that does so over a narrow integer record also
    // counts its codes into `codes` when given.
    const Statistics& statistics(CodeCounts* codes = nullptr);
    // Sets both outputs even on failure. A failed search stores two equal levels, which lets a
    // repeat under the same key fail again without another pass.
    HRESULT flatLevels(double& low, double& high);
    CalculateRefMethod method();
    // The n-th (n >= 1) cross point of (type, ref) strictly after `after`; false when none.
    bool crossPoint(int64_t n, int32_t type, int32_t ref, double after, PointData& point);
    LONG cycleCount();
    double start() const { return start_; }

protected:
    HRESULT finalConstruct() override;

    ~CRange() override;

private:
    // The pointer handed back is borrowed from cross_ and lasts until the next rebuild. It can be
    // set even when the result is a failure, so callers test the pointer.
    HRESULT crossPoints(CZarnPoints*& impl);

    double start_ = 0, finish_ = 0;
    LONG cookie_ = 0;
    // Made once in finalConstruct and resized by flatLevels for each new histogram.
    ComPtr<IZarnBuffer> histogram_;

    struct StatKey {
        // These defaults match no ordinary span, so the first read computes.
        double start = -1.7976931348623157e308, finish = 1.7976931348623157e308;
        LONG dataId = 0, record = -2;
        bool operator==(const StatKey&) const = default;
    };
    // Two keys, because statistics can be current while the flat levels of the same span are still
    // due.
    StatKey statKey_, flatKey_;
    Statistics stats_;
    double minFlat_ = 0, maxFlat_ = 0;

    // Data ID and record are kept on the point set itself, where InvalidateCrossPoints makes the
    // set stale by storing a different ID.
    struct CrossKey {
        double start = -1.7976931348623157e308, finish = 1.7976931348623157e308;
        double low = 0, middle = 0, high = 0;
        LONG method = 1;
        bool operator==(const CrossKey&) const = default;
    };
    CrossKey crossKey_;
    ComPtr<IZarnPoints> cross_;
    // The same object as cross_, without a reference of its own; both must change together.
    CZarnPoints* crossImpl_ = nullptr;

    double cyclesStart_ = -1.7976931348623157e308, cyclesFinish_ = 1.7976931348623157e308;
    LONG cyclesRecord_ = -2;
    ComPtr<ICycles> cycles_;
    CCycles* cyclesImpl_ = nullptr;

    // Created on first request and kept for the range's lifetime, unlike the cycles, which are
    // replaced when their span or data changes.
    ComPtr<IZarnParameters> parameters_;
    CZarnParameters* parametersImpl_ = nullptr;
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
