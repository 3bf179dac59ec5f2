#pragma once
// The 22 waveform measurements of a range: values per occurrence, averages and deviations
// with their caches, display texts, icons and the selection flag.

#include "scope/stdzarn/object_base.h"

#include <map>
#include <string>
#include <utility>

class QImage;

namespace stdzarn {

class CRange;
class CZarnParameters;

// What a calculator may ask: the range and the other measurements of the same range.
struct MeasureContext {
    CRange& range;
    CZarnParameters& all;
    // PV(name, n): another measurement's value for occurrence n, as a double.
    bool pv(const char* name, int64_t n, double& value);
};
using Calculator = HRESULT (*)(MeasureContext& context, int64_t n, VARIANT& value);

struct MeasurementDefinition {
    const char* name;
    ValueType valueType;
    LONG icon;
    LONG isAverage;
    Calculator calculate;
};
// The measurements in collection order.
const MeasurementDefinition* measurementTable(size_t& count);

// The 16 x 16 icon of a measurement's bitmap id, drawn for the normal or the selected state;
// a null image for an id that names none.
QImage measurementIcon(LONG icon, bool selected);

class CZarnParameter final
    : public zarn::com::ObjectBase<CollectionItemImpl<IZarnParameter>, ISupportErrorInfo> {
public:
    HRESULT get_Buffer(IZarnBuffer** buffer) override { return bufferOut(buffer); }
    HRESULT get_Name(BSTR* value) override;
    HRESULT get_Value(ParameterValue type, VARIANT index, VARIANT* value) override;
    HRESULT get_Checked(LONG* value) override;
    HRESULT put_Checked(LONG value) override;
    HRESULT get_Index(LONG* value) override { return itemIndex(value); }
    HRESULT get_Commentary(BSTR* value) override;
    HRESULT get_String(ParameterValue type, VARIANT cycle, BSTR* value) override;
    HRESULT get_IsAverage(LONG* value) override;
    HRESULT get_Icon(LONG* value) override;
    HRESULT get_Picture(LONG selected, IPictureDisp** picture) override;
    HRESULT get_UnitName(BSTR* value) override;
    HRESULT get_ValueWithUnitName(VARIANT index, VARIANT* value, BSTR* unitName) override;
    HRESULT put_Precision(LONG value) override;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return CollectionItemImpl<IZarnParameter>::InterfaceSupportsErrorInfo(iid);
    }

    void define(const MeasurementDefinition& d, CZarnParameters* owner);
    const std::string& name() const { return name_; }
    void clearLinks() override {
        CollectionItemImpl<IZarnParameter>::clearLinks();
        owner_ = nullptr;
    }
    // The value for occurrence n (kind 0), average (1) or deviation (2).
    HRESULT value(LONG kind, int64_t n, zarn::com::Variant& out);

private:
    HRESULT text(ParameterValue type, const VARIANT& cycle, std::string& out);

    struct Key {
        LONG dataId = 0;
        double high = 0, middle = 0, low = 0, start = 0, finish = 0;
        LONG record = 0;
        bool operator==(const Key&) const = default;
    };
    Key key_;
    LONG precision_ = 3;
    LONG icon_ = 0;
    LONG isAverage_ = 0;
    LONG checked_ = 0;
    std::string name_;
    ValueType valueType_ = vtDouble;
    Calculator calculate_ = nullptr;
    std::map<std::pair<int64_t, LONG>, zarn::com::Variant> cache_;
    CZarnParameters* owner_ = nullptr; // uncounted, as the parent
};

class CZarnParameters final
    : public zarn::com::ObjectBase<CollectionImpl<IZarnParameters, IZarnParameter>,
                                   ISupportErrorInfo> {
public:
    HRESULT get_Buffer(IZarnBuffer** buffer) override { return bufferOut(buffer); }
    HRESULT get_Item(VARIANT index, IZarnParameter** item) override;
    HRESULT CheckAll(LONG check) override;
    HRESULT get_Value(VARIANT index, VARIANT cycle, VARIANT* value) override;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return CollectionImpl<IZarnParameters, IZarnParameter>::InterfaceSupportsErrorInfo(iid);
    }

    // Takes the range as parent and, unless its buffer holds dtFloat samples, the 22
    // measurements.
    HRESULT initialize(CRange* range);
    CRange* range() const { return range_; }
    CZarnParameter* byName(const char* name) const;
    void clearLinks() override {
        CollectionImpl<IZarnParameters, IZarnParameter>::clearLinks();
        range_ = nullptr;
    }

private:
    std::vector<CZarnParameter*> measurements_; // the list's items, in order
    CRange* range_ = nullptr;
};

} // namespace stdzarn
