/*
 * Keeps points in the order their sorting rule gives on insertion and answers searches over them.
 * Each entry pairs a counted interface pointer with a plain pointer to the same object, through
 * which its data and links are reached. Changes to membership, position, type or reference raise
 * version_, and nthAfter rebuilds its cached matches when that number differs. Points refer back
 * to the collection without counting it, so an entry that leaves the list must have its links
 * cleared.
 */
#include "scope/stdzarn/points.h"

#include <algorithm>

namespace stdzarn {

// A zero wantedType matches nothing, since a shared bit is required: type 4 fits mask 6, type 1
// does not. The range test for three levels relies on the low, middle and high enumerators
// standing in that order.
bool pointMatches(int32_t type, int32_t ref, int32_t wantedType, int32_t wantedRef) {
    if ((type & wantedType) == 0)
        return false;
    if (ref == wantedRef)
        return true;
    if (wantedRef == rtLowHighReference)
        return ref == rtLowReference || ref == rtHighReference;
    if (wantedRef == rtLowMiddleHighReference)
        return ref >= rtLowReference && ref <= rtHighReference;
    return false;
}

namespace {
template <typename T> HRESULT out(T* to, T value) {
    if (!to)
        return E_POINTER;
    *to = value;
    return S_OK;
}
} // namespace

// A point dropped from its collection has no owner, so editing it touches no cache.
void CZarnPoint::changed() {
    if (owner_)
        owner_->pointChanged();
}
HRESULT CZarnPoint::get_Position(double* value) {
    return out(value, data_.position);
}
HRESULT CZarnPoint::put_Position(double value) {
    data_.position = value;
    changed();
    return S_OK;
}
HRESULT CZarnPoint::get_Type(PointType* value) {
    return out(value, static_cast<PointType>(data_.type));
}
HRESULT CZarnPoint::put_Type(PointType value) {
    data_.type = value;
    changed();
    return S_OK;
}
HRESULT CZarnPoint::get_Value(double* value) {
    return out(value, data_.value);
}
// No call to changed() is needed: the cached matches depend on position, type and reference, while
// nthAfter reads the value from the point itself.
HRESULT CZarnPoint::put_Value(double value) {
    data_.value = value;
    return S_OK;
}
HRESULT CZarnPoint::get_ReferenceType(enumRefType* value) {
    return out(value, static_cast<enumRefType>(data_.ref));
}
HRESULT CZarnPoint::put_ReferenceType(enumRefType value) {
    data_.ref = value;
    changed();
    return S_OK;
}

// Clients may still hold points after the collection is gone; clearing cuts their uncounted links
// to it.
CZarnPoints::~CZarnPoints() {
    clear();
}

void CZarnPoints::clear() {
    Slice copy;
    // The list is emptied first, so a point released when copy goes away is no longer found in it.
    copy.swap(items_);
    for (Entry& e : copy)
        e.impl->clearLinks();
    ++version_;
}

// Only the buffer link goes: the points stay in this list, so their parent, list and owner remain
// valid.
void CZarnPoints::clearLinks() {
    ComBasicImpl<IZarnPoints>::clearLinks();
    for (Entry& e : items_)
        e.impl->setBuffer(nullptr);
}

HRESULT CZarnPoints::get_Count(LONG* count) {
    return out(count, static_cast<LONG>(items_.size()));
}

HRESULT CZarnPoints::get__NewEnum(IUnknown** enumerator) {
    if (!enumerator)
        return E_POINTER;
    *enumerator = nullptr;
    std::vector<VARIANT> snapshot(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
        VariantInit(&snapshot[i]);
        snapshot[i].vt = VT_DISPATCH;
        // The pointer is borrowed without AddRef, so the snapshot must not go through
        // VariantClear, which would release a reference the list owns.
        snapshot[i].pdispVal = items_[i].point.get();
    }
    IEnumVARIANT* made = nullptr;
    HRESULT hr = zarn::com::createVariantEnumerator(snapshot.data(), snapshot.size(), &made);
    if (SUCCEEDED(hr))
        *enumerator = made;
    return hr;
}

HRESULT CZarnPoints::get_Item(LONG index, IZarnPoint** item) {
    if (!item)
        return E_POINTER;
    *item = nullptr;
    if (index < 1 || static_cast<size_t>(index) > items_.size())
        return E_FAIL;
    return items_[index - 1].point.copyTo(item);
}

HRESULT CZarnPoints::get_DefaultSorting(PointSortBy* value) {
    return out(value, sorting_);
}
HRESULT CZarnPoints::put_DefaultSorting(PointSortBy value) {
    sorting_ = value;
    return S_OK;
}
HRESULT CZarnPoints::get_Record(LONG* value) {
    return out(value, record_);
}
HRESULT CZarnPoints::put_Record(LONG value) {
    record_ = value;
    return S_OK;
}
HRESULT CZarnPoints::get_DataID(LONG* value) {
    return out(value, dataId_);
}
HRESULT CZarnPoints::put_DataID(LONG value) {
    dataId_ = value;
    return S_OK;
}

IDispatch* CZarnPoints::neighbour(const void* item, int step) {
    LONG at = indexOf(item);
    if (at == 0)
        return nullptr;
    const int64_t i = int64_t{at} - 1 + step;
    if (i < 0 || i >= static_cast<int64_t>(items_.size()))
        return nullptr;
    return items_[static_cast<size_t>(i)].point.get();
}

// Compares addresses, so item must be the IZarnPoint pointer that self() passes; another base of
// the same object can lie at a different address.
LONG CZarnPoints::indexOf(const void* item) {
    for (size_t i = 0; i < items_.size(); ++i)
        if (static_cast<const void*>(items_[i].point.get()) == item)
            return static_cast<LONG>(i + 1);
    return 0;
}

void CZarnPoints::remove(const void* item) {
    LONG at = indexOf(item);
    if (at == 0)
        return;
    // Holds the reference until the function ends, so impl stays valid for clearLinks and the
    // point is released only after the list is updated.
    Entry keep = std::move(items_[at - 1]);
    items_.erase(items_.begin() + (at - 1));
    keep.impl->clearLinks();
    ++version_;
}

HRESULT CZarnPoints::makePoint(const PointData& d, Entry& e) {
    ComPtr<IZarnPoint> made;
    HRESULT hr = CZarnPoint::create<CZarnPoint>(made);
    if (FAILED(hr))
        return hr;
    e.impl = static_cast<CZarnPoint*>(made.get());
    e.impl->setData(d);
    e.point = std::move(made);
    return S_OK;
}

void CZarnPoints::adopt(Entry& e) {
    // The buffer first: the point then has no need to look for it up the parent chain.
    if (!e.impl->buffer())
        e.impl->setBuffer(buffer());
    e.impl->setParent(static_cast<IZarnPoints*>(this));
    e.impl->setList(this);
    e.impl->setOwner(this);
}

// The place is searched from the back: after the last point that sorts strictly before the
// new one (by value descending: the last one not after it); first when there is none.
bool CZarnPoints::insertSorted(Slice& list, size_t from, size_t to, Entry e) const {
    // Ties depend on the sorting: by position, a new 2 joining 1, 2, 2 goes in front of the old
    // ones; by value descending, a new 3 joining 5, 3, 3, 1 goes behind them.
    const PointData& d = e.impl->data();
    auto before = [&](const PointData& other) {
        switch (sorting_) {
        case SortByPosition:
            return other.position < d.position;
        case SortByValueUp:
            return other.value < d.value;
        case SortByValueDown:
            return other.value >= d.value;
        }
        return false;
    };
    if (sorting_ != SortByPosition && sorting_ != SortByValueUp && sorting_ != SortByValueDown)
        return false;
    size_t at = from;
    for (size_t i = to; i > from; --i)
        if (before(list[i - 1].impl->data())) {
            at = i;
            break;
        }
    list.insert(list.begin() + static_cast<ptrdiff_t>(at), std::move(e));
    return true;
}

HRESULT CZarnPoints::Add(double position, double value, PointType type, enumRefType refType) {
    // A sorting value that names no order places no point.
    if (sorting_ != SortByPosition && sorting_ != SortByValueUp && sorting_ != SortByValueDown)
        return S_OK;
    Entry e;
    HRESULT hr = makePoint({position, value, type, refType}, e);
    if (FAILED(hr))
        return hr;
    adopt(e);
    insertSorted(items_, 0, items_.size(), std::move(e));
    ++version_;
    // The front entry leaves and S_FALSE reports it. Sorted by position with capacity 3, adding 4
    // to 1, 2, 3 leaves 2, 3, 4, while adding 0 drops the new point itself. The version raised
    // above covers this removal too, as nothing looks up matches in between.
    if (capacity_ && items_.size() > capacity_) {
        Entry first = std::move(items_.front());
        items_.erase(items_.begin());
        first.impl->clearLinks();
        return S_FALSE;
    }
    return S_OK;
}

HRESULT CZarnPoints::FindPoint(LONG start, LONG index, PointType type, IZarnPoint** point) {
    if (!point)
        return E_POINTER;
    *point = nullptr;
    LONG matches = 0;
    // start is 1-based, and values below 1 begin at the first point. matches is raised before the
    // comparison, so an index of 0 or less finds nothing.
    for (size_t i = static_cast<size_t>(std::max<LONG>(start, 1)) - 1; i < items_.size(); ++i) {
        const PointData& d = items_[i].impl->data();
        if (pointMatches(d.type, d.ref, type, rtNone) && ++matches == index)
            return items_[i].point.copyTo(point);
    }
    return E_FAIL;
}

// The list is kept in position order, so the finders search it by halves.
size_t CZarnPoints::firstAfter(double position) const {
    auto at =
        std::upper_bound(items_.begin(), items_.end(), position,
                         [](double p, const Entry& e) { return p < e.impl->data().position; });
    return static_cast<size_t>(at - items_.begin());
}

// The search is strictly after position, so passing the found position back in walks on and skips
// further points at the same place: from 1, matches at 2, 2, 5 yield 2 and then 5.
HRESULT CZarnPoints::FindPointByPosition(double position, PointType type, enumRefType refType,
                                         IZarnPoint** point) {
    if (!point)
        return E_POINTER;
    *point = nullptr;
    for (size_t i = firstAfter(position); i < items_.size(); ++i) {
        const PointData& d = items_[i].impl->data();
        if (d.position > position && pointMatches(d.type, d.ref, type, refType))
            return items_[i].point.copyTo(point);
    }
    return E_FAIL;
}

HRESULT CZarnPoints::RFindPointByPosition(double position, PointType type, enumRefType refType,
                                          IZarnPoint** point) {
    if (!point)
        return E_POINTER;
    *point = nullptr;
    auto at =
        std::lower_bound(items_.begin(), items_.end(), position,
                         [](const Entry& e, double p) { return e.impl->data().position < p; });
    for (size_t i = static_cast<size_t>(at - items_.begin()); i > 0; --i) {
        const PointData& d = items_[i - 1].impl->data();
        if (d.position < position && pointMatches(d.type, d.ref, type, refType))
            return items_[i - 1].point.copyTo(point);
    }
    return E_FAIL;
}

bool CZarnPoints::nthAfter(int64_t n, int32_t type, int32_t ref, double after, PointData& result) {
    if (n < 1)
        return false;
    Walk& walk = walks_[{type, ref}];
    if (walk.version != version_) {
        // What repeated finder calls visit: each step the first match strictly after the last.
        walk.entries.clear();
        bool any = false;
        double last = 0;
        for (size_t i = 0; i < items_.size(); ++i) {
            const PointData& d = items_[i].impl->data();
            // Demanding a larger position than the last one kept makes the cached positions
            // strictly ascending, which the binary search below needs.
            if (!pointMatches(d.type, d.ref, type, ref) || (any && !(d.position > last)))
                continue;
            walk.entries.push_back(i);
            last = d.position;
            any = true;
        }
        walk.version = version_;
    }
    auto first = std::upper_bound(
        walk.entries.begin(), walk.entries.end(), after,
        [this](double p, size_t i) { return p < items_[i].impl->data().position; });
    // For matches at 1, 2, 2, 5 the cache holds indexes 0, 1, 3. With after = 1 and n = 2, first
    // stands at 1 and the offset is 1 + 2 - 1 = 2, the point at 5.
    const auto offset = static_cast<int64_t>(first - walk.entries.begin()) + n - 1;
    if (offset >= static_cast<int64_t>(walk.entries.size()))
        return false;
    result = items_[walk.entries[static_cast<size_t>(offset)]].impl->data();
    return true;
}

} // namespace stdzarn
