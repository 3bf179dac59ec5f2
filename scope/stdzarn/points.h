#pragma once
// Characteristic points of a waveform (tops, bottoms, level crossings) and their collection,
// kept in position order: the match rule, insertion by the collection's sorting, the finders
// and the cross-point search.

#include "scope/stdzarn/object_base.h"

#include <map>
#include <utility>
#include <vector>

namespace stdzarn {

struct PointData {
    double position = 0;
    double value = 0;
    int32_t type = 0;
    int32_t ref = rtNone;
};

// The type shares a bit with the wanted mask and the reference fits: equal, or one of low and
// high for rtLowHighReference, or one of the three levels for rtLowMiddleHighReference.
bool pointMatches(int32_t type, int32_t ref, int32_t wantedType, int32_t wantedRef);

class CZarnPoints;

class CZarnPoint final
    : public zarn::com::ObjectBase<CollectionItemImpl<IZarnPoint>, ISupportErrorInfo> {
public:
    HRESULT get_Buffer(IZarnBuffer** buffer) override { return bufferOut(buffer); }
    HRESULT get_Position(double* value) override;
    HRESULT put_Position(double value) override;
    HRESULT get_Type(PointType* value) override;
    HRESULT put_Type(PointType value) override;
    HRESULT get_Index(LONG* value) override { return itemIndex(value); }
    HRESULT get_Value(double* value) override;
    HRESULT put_Value(double value) override;
    // Next is the point toward the front of the list, Previous the one toward its back.
    HRESULT get_Next(IZarnPoint** point) override { return itemNeighbour(-1, point); }
    HRESULT get_Previous(IZarnPoint** point) override { return itemNeighbour(+1, point); }
    HRESULT get_ReferenceType(enumRefType* value) override;
    HRESULT put_ReferenceType(enumRefType value) override;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return CollectionItemImpl<IZarnPoint>::InterfaceSupportsErrorInfo(iid);
    }

    const PointData& data() const { return data_; }
    void setData(const PointData& d) { data_ = d; }
    void setOwner(CZarnPoints* owner) { owner_ = owner; }
    void clearLinks() override {
        CollectionItemImpl<IZarnPoint>::clearLinks();
        owner_ = nullptr;
    }

private:
    void changed();
    PointData data_;
    CZarnPoints* owner_ = nullptr; // the collection holding the point, uncounted
};

class PointsBase : public ComBasicImpl<IZarnPoints>, public ItemList {};

class CZarnPoints final : public zarn::com::ObjectBase<PointsBase, ISupportErrorInfo> {
public:
    ~CZarnPoints() override;

    HRESULT get_Count(LONG* count) override;
    HRESULT get__NewEnum(IUnknown** enumerator) override;
    HRESULT get_Item(LONG index, IZarnPoint** item) override;
    HRESULT get_DefaultSorting(PointSortBy* value) override;
    HRESULT put_DefaultSorting(PointSortBy value) override;
    HRESULT get_Record(LONG* value) override;
    HRESULT put_Record(LONG value) override;
    HRESULT get_DataID(LONG* value) override;
    HRESULT put_DataID(LONG value) override;
    HRESULT get_Buffer(IZarnBuffer** buffer) override { return bufferOut(buffer); }
    HRESULT Add(double position, double value, PointType type, enumRefType refType) override;
    HRESULT FindPoint(LONG start, LONG index, PointType type, IZarnPoint** point) override;
    HRESULT GetCrossPoints(IRange* range, double level1, double level2, double level3, double start,
                           double finish) override;
    HRESULT FindPointByPosition(double position, PointType type, enumRefType refType,
                                IZarnPoint** point) override;
    HRESULT RFindPointByPosition(double position, PointType type, enumRefType refType,
                                 IZarnPoint** point) override;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return ComBasicImpl<IZarnPoints>::InterfaceSupportsErrorInfo(iid);
    }

    // ItemList
    IDispatch* neighbour(const void* item, int step) override;
    LONG indexOf(const void* item) override;
    void remove(const void* item) override;
    void clearLinks() override;

    // The n-th (n >= 1) point matching (type, ref) strictly after `after`, counted as repeated
    // FindPointByPosition calls count them; false when there are fewer.
    bool nthAfter(int64_t n, int32_t type, int32_t ref, double after, PointData& out);
    void setCapacity(size_t capacity) { capacity_ = capacity; }
    // A point's data changed: cached look-ups are stale.
    void pointChanged() { ++version_; }

private:
    struct Entry {
        ComPtr<IZarnPoint> point;
        CZarnPoint* impl = nullptr;
    };
    using Slice = std::vector<Entry>;

    HRESULT makePoint(const PointData& d, Entry& out);
    // Inserts by the sorting rule within entries [from, to) of `list`; false when the
    // sorting value allows no place.
    bool insertSorted(Slice& list, size_t from, size_t to, Entry e) const;
    void adopt(Entry& e);
    size_t firstAfter(double position) const; // first entry with position > `position`
    void clear();

    Slice items_;
    PointSortBy sorting_ = SortByPosition;
    LONG record_ = -2;
    LONG dataId_ = 0;
    size_t capacity_ = 0; // 0: no limit
    uint64_t version_ = 0;
    // Per (type, ref): the matches as the repeated finder walks them, for `version`.
    struct Walk {
        uint64_t version = ~uint64_t{0};
        std::vector<size_t> entries;
    };
    std::map<std::pair<int32_t, int32_t>, Walk> walks_;
};

} // namespace stdzarn
