/*
 * Calculates, caches and formats the measurements of one range. CZarnParameters creates one
 * CZarnParameter per table row, and requests for values, texts and units all pass through
 * CZarnParameter::value, which runs the row's calculator only when the cache has no answer.
 * Calculators may ask for other measurements through MeasureContext::pv, which leads back into
 * value() on a sibling. A measurement must be given its definition and owner before use, and once
 * the owner or its range is unlinked its values fail.
 */
#include "scope/stdzarn/measurements.h"

#include "platform/com/ole/ole.h"
#include "scope/stdzarn/ranges.h"
#include "scope/stdzarn/sample_math.h"

#include <QImage>
#include <charconv>
#include <cmath>

namespace stdzarn {

using zarn::com::Bstr;
using zarn::com::Variant;

namespace {

// The occurrence a VARIANT names: 1 when it is empty, missing or not a number.
int64_t occurrenceOf(const VARIANT& v) {
    // Automation passes an omitted optional argument as VT_ERROR, so both cases mean that the
    // caller chose no occurrence.
    if (v.vt == VT_EMPTY || v.vt == VT_ERROR)
        return 1;
    Variant converted;
    // The conversion works on a copy, so the caller's VARIANT stays as it was. A string "3" gives
    // 3; zero and negative numbers pass through unchanged.
    if (FAILED(Variant(v).changeType(VT_I4, converted)))
        return 1;
    return converted.lVal;
}

// Takes the two types the calculators produce directly and converts anything else. When it returns
// false, out has not been written.
bool asDouble(const VARIANT& v, double& out) {
    if (v.vt == VT_R8) {
        out = v.dblVal;
        return true;
    }
    if (v.vt == VT_I4) {
        out = v.lVal;
        return true;
    }
    Variant converted;
    if (FAILED(Variant(v).changeType(VT_R8, converted)))
        return false;
    out = converted.dblVal;
    return true;
}

HRESULT textOut(const std::string& text, BSTR* out) {
    *out = Bstr(text).detach();
    return S_OK;
}

// The text after the first blank, or nothing.
std::string unitPart(const std::string& text) {
    // "12.5 mV" gives "mV"; "--" has no blank and gives an empty unit.
    const size_t blank = text.find(' ');
    return blank == std::string::npos ? std::string() : text.substr(blank + 1);
}

} // namespace

// Asks the sibling for its plain value, so its cache is used and filled. An unknown name, a failed
// calculation and a non-numeric result all give false. Measurements must not depend on each other
// in a circle, or this would recurse without end.
bool MeasureContext::pv(const char* name, int64_t n, double& v) {
    CZarnParameter* p = all.byName(name);
    Variant out;
    return p && SUCCEEDED(p->value(0, n, out)) && asDouble(out, v);
}

// The owner is stored without a reference, since a counted one would tie item and collection
// together in a cycle; clearLinks() resets it.
void CZarnParameter::define(const MeasurementDefinition& d, CZarnParameters* owner) {
    name_ = d.name;
    valueType_ = d.valueType;
    icon_ = d.icon;
    isAverage_ = d.isAverage;
    calculate_ = d.calculate;
    owner_ = owner;
}

HRESULT CZarnParameter::get_Name(BSTR* value) {
    if (!value)
        return E_POINTER;
    return textOut(name_, value);
}

HRESULT CZarnParameter::get_Commentary(BSTR* value) {
    if (!value)
        return E_POINTER;
    return textOut("", value);
}

HRESULT CZarnParameter::get_IsAverage(LONG* value) {
    if (!value)
        return E_POINTER;
    *value = isAverage_;
    return S_OK;
}

HRESULT CZarnParameter::get_Icon(LONG* value) {
    if (!value)
        return E_POINTER;
    *value = icon_;
    return S_OK;
}

HRESULT CZarnParameter::get_Checked(LONG* value) {
    if (!value)
        return E_POINTER;
    *value = checked_;
    return S_OK;
}

// A checked measurement keeps itself alive: one reference while the flag is set.
HRESULT CZarnParameter::put_Checked(LONG value) {
    const bool was = checked_ != 0;
    checked_ = value;
    // Only a change between zero and nonzero touches the count, so going from 1 to 5 adds no
    // second reference. Release() may destroy this object, so no member may be used after it.
    if (!was && value != 0)
        AddRef();
    else if (was && value == 0)
        Release();
    return S_OK;
}

HRESULT CZarnParameter::put_Precision(LONG value) {
    // 9 becomes 6 and -1 becomes 0. The cache can stay, because the precision affects only the
    // texts.
    precision_ = std::clamp<LONG>(value, 0, 6);
    return S_OK;
}

HRESULT CZarnParameter::get_Value(ParameterValue type, VARIANT index, VARIANT* value) {
    if (!value)
        return E_POINTER;
    // Initializes without clearing, because an out argument may hold garbage on entry. The caller
    // therefore gets an empty VARIANT on failure and must free any earlier content itself.
    VariantInit(value);
    Variant out;
    HRESULT hr = this->value(type, occurrenceOf(index), out);
    if (SUCCEEDED(hr))
        *value = out.detach();
    return hr;
}

// Finds the value in three steps: drop the cache if the range or buffer has changed, look for a
// stored result, then calculate and store it. Averages and deviations call this method again for
// the single occurrences, so those are cached as well.
HRESULT CZarnParameter::value(LONG kind, int64_t n, Variant& out) {
    CRange* range = owner_ ? owner_->range() : nullptr;
    if (!range)
        return E_FAIL;
    // Every cached value belongs to one state of the range and its buffer.
    Key key;
    range->get_ReferenceValue(rtHighReference, &key.high);
    range->get_ReferenceValue(rtMiddleReference, &key.middle);
    range->get_ReferenceValue(rtLowReference, &key.low);
    range->get_Start(&key.start);
    range->get_Finish(&key.finish);
    ComPtr<IZarnBuffer> b;
    range->get_Buffer(b.out());
    if (b) {
        b->get_DataID(&key.dataId);
        b->get_CurrentRecord(&key.record);
    }
    // The limits are compared exactly, so even a tiny shift of a cursor or reference level
    // discards all cached results of this measurement.
    if (!(key == key_)) {
        cache_.clear();
        key_ = key;
    }
    // An unknown kind is treated as a request for the plain value instead of an error.
    if (kind < 0 || kind > 2)
        kind = 0;
    // The average and the deviation are the same for every occurrence.
    const int64_t slot = kind == 0 ? n : 1;
    // Only successes are stored, so an occurrence that failed is tried again on each call.
    if (auto hit = cache_.find({slot, kind}); hit != cache_.end()) {
        out = hit->second;
        return S_OK;
    }
    if (kind == 0) {
        Variant v;
        MeasureContext context{*range, *owner_};
        HRESULT hr = calculate_(context, n, v);
        if (FAILED(hr))
            return hr;
        cache_[{n, 0}] = v;
        out = v;
        return S_OK;
    }
    if (!isAverage_)
        return E_FAIL;
    Variant first;
    // Without a first value there is nothing to average. Calculators give VT_R8 or VT_I4, which
    // asDouble accepts, so the list below holds at least one entry and the divisions by its size
    // are valid.
    if (FAILED(value(0, 1, first)))
        return E_FAIL;
    // One walk over the occurrences until the first that has no value.
    std::vector<double> values;
    // Values 2, 4 and 6 followed by a failure at occurrence 4 give the average 4 and the deviation
    // 1.633, the root of 8 / 3.
    for (int64_t k = 1;; ++k) {
        Variant v;
        double x = 0;
        if (k > 1 ? FAILED(value(0, k, v)) || !asDouble(v, x) : !asDouble(first, x))
            break;
        values.push_back(x);
    }
    const bool integer = first.vt == VT_I4;
    const auto count = static_cast<double>(values.size());
    Variant result;
    if (kind == 1) {
        if (integer) {
            int64_t sum = 0;
            for (double x : values)
                sum += static_cast<int64_t>(x);
            result = Variant::i4(static_cast<LONG>(sum / static_cast<int64_t>(values.size())));
        } else {
            double sum = 0;
            for (double x : values)
                sum += x;
            result = Variant::r8(sum / count);
        }
    } else {
        Variant average;
        // Takes the average through the cache, calculating it first if nobody has asked for it
        // yet.
        HRESULT hr = value(1, 1, average);
        double a = 0;
        if (FAILED(hr) || !asDouble(average, a))
            return E_FAIL;
        // The standard deviation of all occurrences.
        double squares = 0;
        for (double x : values) {
            const double d =
                integer ? static_cast<double>(static_cast<int64_t>(x) - static_cast<int64_t>(a))
                        : x - a;
            squares += d * d;
        }
        // Divides by the full count, not by one less, so a single occurrence has the deviation 0.
        const double deviation = std::sqrt(squares / count);
        result = integer ? Variant::i4(static_cast<LONG>(deviation)) : Variant::r8(deviation);
    }
    // Stored under occurrence 1 whatever n was, to match the slot used in the lookup above.
    cache_[{1, kind}] = result;
    out = result;
    return S_OK;
}

// Builds the display text that get_String, get_UnitName and get_ValueWithUnitName share. It fails
// only for a value type the switch does not know; a missing value is shown as "--" with S_OK.
HRESULT CZarnParameter::text(ParameterValue type, const VARIANT& cycle, std::string& out) {
    std::string unit = "V";
    double factor = 1.0;
    ULONG coupling = 1;
    CRange* range = owner_ ? owner_->range() : nullptr;
    ComPtr<IZarnBuffer> b;
    if (range)
        range->get_Buffer(b.out());
    if (b) {
        BSTR units = nullptr;
        if (SUCCEEDED(b->OutUnits(&units, &factor)))
            unit = zarn::com::toUtf8(units);
        // The unit string belongs to this method and is freed whether or not the call succeeded;
        // SysFreeString accepts a null pointer.
        SysFreeString(units);
        b->get_ImpedCoupling(&coupling);
        // A buffer that never had a coupling word scales by 1.
        coupling &= 0xFFFF;
        if (coupling == 0)
            coupling = 1;
    }
    Variant v;
    double x = 0;
    if (FAILED(value(type, occurrenceOf(cycle), v)) || !asDouble(v, x)) {
        out = "--";
        return S_OK;
    }
    switch (valueType_) {
    case vtDouble:
        out = formatShort(x);
        return S_OK;
    case vtLong:
        out = std::to_string(static_cast<LONG>(x));
        return S_OK;
    case vtSec:
        out = formatUnit("s", x, precision_);
        return S_OK;
    case vtVolt:
        // The coupling and unit factors are applied only here, so a cached 0.5 with coupling 10
        // and factor 1 is shown as 5 while get_Value still returns 0.5.
        out = formatUnit(unit, x * static_cast<double>(coupling) * factor, precision_);
        return S_OK;
    case vtHz:
        out = formatUnit("Hz", x, precision_);
        return S_OK;
    case vtdB:
        out = formatUnit("dB", x, precision_);
        return S_OK;
    case vtLongLong: {
        char digits[32];
        // Written in hexadecimal through an unsigned type, so a negative number appears as its
        // two's complement. to_chars adds no terminator, which is why the end pointer is passed
        // on.
        auto end = std::to_chars(digits, digits + sizeof digits,
                                 static_cast<uint64_t>(static_cast<int64_t>(x)), 16);
        out.assign(digits, end.ptr);
        return S_OK;
    }
    }
    return E_FAIL;
}

HRESULT CZarnParameter::get_String(ParameterValue type, VARIANT cycle, BSTR* value) {
    if (!value)
        return E_POINTER;
    *value = nullptr;
    std::string t;
    HRESULT hr = text(type, cycle, t);
    if (FAILED(hr))
        return hr;
    return textOut(t, value);
}

HRESULT CZarnParameter::get_UnitName(BSTR* value) {
    if (!value)
        return E_POINTER;
    *value = nullptr;
    std::string t;
    // The unit comes from the text of the first occurrence, so its prefix fits that value and may
    // not fit others. When there is no value, the unit is empty and the call succeeds.
    HRESULT hr = text(pvStandard, Variant::i4(1), t);
    if (FAILED(hr)) {
        textOut("N/A", value);
        return hr;
    }
    return textOut(unitPart(t), value);
}

// The number and unit of the display text: the number is in the text's prefixed unit.
HRESULT CZarnParameter::get_ValueWithUnitName(VARIANT index, VARIANT* value, BSTR* unitName) {
    if (!value || !unitName)
        return E_POINTER;
    VariantInit(value);
    *unitName = nullptr;
    std::string t;
    HRESULT hr = text(pvStandard, index, t);
    if (FAILED(hr))
        return hr;
    // from_chars stops at the blank before the unit, so "12.5 mV" gives 12.5. For "--" it finds no
    // number and the result is 0 with an empty unit.
    const char* begin = t.data();
    const char* end = t.data() + t.size();
    switch (valueType_) {
    case vtDouble:
    case vtSec:
    case vtVolt:
    case vtHz:
    case vtdB: {
        double x = 0;
        if (std::from_chars(begin, end, x).ec != std::errc())
            x = 0;
        value->vt = VT_R8;
        value->dblVal = x;
        break;
    }
    case vtLong: {
        LONG x = 0;
        if (std::from_chars(begin, end, x).ec != std::errc())
            x = 0;
        value->vt = VT_I4;
        value->lVal = x;
        break;
    }
    default:
        return E_FAIL;
    }
    return textOut(unitPart(t), unitName);
}

HRESULT CZarnParameter::get_Picture(LONG selected, IPictureDisp** picture) {
    if (!picture)
        return E_POINTER;
    *picture = nullptr;
    QImage image = measurementIcon(icon_, selected != 0);
    // An icon id that draw() does not know ends here, with the out pointer already null.
    if (image.isNull())
        return E_FAIL;
    return zarn::ole::createPicture(image, IID_IPictureDisp, reinterpret_cast<void**>(picture));
}

HRESULT CZarnParameters::initialize(CRange* range) {
    range_ = range;
    setParent(static_cast<IRange*>(range));
    dataType type = dataType(0);
    if (IZarnBuffer* b = buffer())
        b->get_Type(&type);
    // A buffer of floating-point samples gets an empty collection and still S_OK, so callers must
    // expect lookups by name or position to fail.
    if (type == dtFloat)
        return S_OK;
    size_t count = 0;
    const MeasurementDefinition* table = measurementTable(count);
    for (size_t i = 0; i < count; ++i) {
        ComPtr<IZarnParameter> made;
        HRESULT hr = CZarnParameter::create<CZarnParameter>(made);
        if (FAILED(hr))
            return hr;
        auto* impl = static_cast<CZarnParameter*>(made.get());
        // The links and the definition are set before the item is added to the list. measurements_
        // keeps a plain pointer and made gives up its reference at the end of each pass, so
        // neither of them keeps the item alive.
        impl->setBuffer(buffer());
        impl->setParent(static_cast<IZarnParameters*>(this));
        impl->define(table[i], this);
        impl->setList(this);
        insert(made.get(), impl);
        measurements_.push_back(impl);
    }
    return S_OK;
}

// Compares the text, not the pointers, and returns an uncounted pointer, or null when no name
// matches.
CZarnParameter* CZarnParameters::byName(const char* name) const {
    for (CZarnParameter* p : measurements_)
        if (p->name() == name)
            return p;
    return nullptr;
}

HRESULT CZarnParameters::get_Item(VARIANT index, IZarnParameter** item) {
    if (!item)
        return E_POINTER;
    *item = nullptr;
    // No conversion is attempted: a VT_R8 or an empty VARIANT fails here, whereas an occurrence
    // argument would be converted or default to 1.
    switch (index.vt) {
    case VT_I2:
        return itemAt(index.iVal, item);
    case VT_I4:
        return itemAt(index.lVal, item);
    case VT_BSTR: {
        // Names compare exactly, case included.
        const std::string wanted = zarn::com::toUtf8(index.bstrVal);
        CZarnParameter* p = byName(wanted.c_str());
        if (!p)
            return E_FAIL;
        *item = static_cast<IZarnParameter*>(p);
        (*item)->AddRef();
        return S_OK;
    }
    default:
        return E_FAIL;
    }
}

HRESULT CZarnParameters::CheckAll(LONG check) {
    // A copy: unchecking may release the last reference a measurement had on itself.
    std::vector<ComPtr<IZarnParameter>> items;
    for (CZarnParameter* p : measurements_)
        items.emplace_back(static_cast<IZarnParameter*>(p));
    // put_Checked acts only on a change, so items already in the wanted state keep their reference
    // count.
    for (auto& p : items)
        p->put_Checked(check);
    return S_OK;
}

HRESULT CZarnParameters::get_Value(VARIANT index, VARIANT cycle, VARIANT* value) {
    if (!value)
        return E_POINTER;
    VariantInit(value);
    ComPtr<IZarnParameter> item;
    // Any lookup failure is reported as E_FAIL, with value already set to empty. The reference
    // from get_Item is held by item until the value has been fetched.
    if (FAILED(get_Item(index, item.out())))
        return E_FAIL;
    return item->get_Value(pvStandard, cycle, value);
}

} // namespace stdzarn
