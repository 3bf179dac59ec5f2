/*
 * Finds or creates the ranges of a buffer and gives access to each range's ends, cookie and
 * reference settings. Add searches the collection first and otherwise links a new range to it,
 * sets its span and inserts it. The span setters change just the two ends: statistics, cross
 * points and cycles notice the move on their next read, when they compare the ends they were
 * computed for. Reference levels and their method are kept by the buffer, so a change made through
 * one range applies to its other ranges too.
 */
#include "scope/stdzarn/ranges.h"

#include <algorithm>

namespace stdzarn {

HRESULT RangesCollection::Add(LONG cookie, double start, double finish, IRange** range) {
    if (!range)
        return E_POINTER;
    *range = nullptr;
    // The match is exact on both current ends and the cookie, so a range moved since it was added
    // is found by its present span, and the same span under another cookie gets a range of its
    // own.
    for (LONG i = 1; i <= static_cast<LONG>(size()); ++i) {
        ComPtr<IRange> r;
        itemAt(i, r.out());
        double s = 0, f = 0;
        LONG c = 0;
        r->get_Start(&s);
        r->get_Finish(&f);
        r->get_Cookie(&c);
        if (s == start && f == finish && c == cookie) {
            *range = r.detach();
            return S_OK;
        }
    }
    ComPtr<IRange> made;
    if (FAILED(CRange::create<CRange>(made)))
        return E_FAIL;
    auto* impl = static_cast<CRange*>(made.get());
    impl->setParent(static_cast<IRanges*>(this));
    // Two zero ends ask for the buffer's whole span; without a buffer they stay zero.
    if (start == 0 && finish == 0 && buffer()) {
        buffer()->get_Start(&start);
        buffer()->get_Finish(&finish);
    }
    impl->setSpan(start, finish);
    impl->setList(this);
    insert(made.get(), impl);
    made->put_Cookie(cookie);
    return made->QueryInterface(__uuidof(IRange), reinterpret_cast<void**>(range));
}

HRESULT CRange::get_Start(double* value) {
    if (!value)
        return E_POINTER;
    *value = start_;
    return S_OK;
}
HRESULT CRange::get_Finish(double* value) {
    if (!value)
        return E_POINTER;
    *value = finish_;
    return S_OK;
}

// The new end is held inside the buffer's span; ends that cross are swapped.
HRESULT CRange::put_Start(double value) {
    IZarnBuffer* b = buffer();
    if (!b)
        return E_FAIL;
    double bs = 0, bf = 0;
    b->get_Start(&bs);
    b->get_Finish(&bf);
    // With a buffer of 0 to 10 and a range of 2 to 5, a start of 8 passes the old finish, so the
    // range becomes 5 to 8.
    start_ = std::min(std::max(value, bs), bf);
    if (start_ > finish_)
        std::swap(start_, finish_);
    return S_OK;
}
HRESULT CRange::put_Finish(double value) {
    IZarnBuffer* b = buffer();
    if (!b)
        return E_FAIL;
    double bs = 0, bf = 0;
    b->get_Start(&bs);
    b->get_Finish(&bf);
    finish_ = std::max(std::min(value, bf), bs);
    if (finish_ < start_)
        std::swap(start_, finish_);
    return S_OK;
}

HRESULT CRange::get_Cookie(LONG* value) {
    if (!value)
        return E_POINTER;
    *value = cookie_;
    return S_OK;
}
HRESULT CRange::put_Cookie(LONG value) {
    cookie_ = value;
    return S_OK;
}

HRESULT CRange::get_Reference(enumRefType type, double* value) {
    if (!value)
        return E_POINTER;
    IZarnBuffer* b = buffer();
    return b ? b->get_Reference(type, value) : E_FAIL;
}
// The levels are part of the key of the cached cross points, so the next request after a change
// computes them anew.
HRESULT CRange::put_Reference(enumRefType type, double value) {
    IZarnBuffer* b = buffer();
    return b ? b->put_Reference(type, value) : E_FAIL;
}
HRESULT CRange::get_CalculateReferencesMethod(CalculateRefMethod* value) {
    if (!value)
        return E_POINTER;
    IZarnBuffer* b = buffer();
    return b ? b->get_RefMethod(value) : E_FAIL;
}
HRESULT CRange::put_CalculateReferencesMethod(CalculateRefMethod value) {
    IZarnBuffer* b = buffer();
    return b ? b->put_RefMethod(value) : E_FAIL;
}

} // namespace stdzarn
