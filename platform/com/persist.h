#pragma once
// The stream form of an object's property map: a 32-bit version word, then each entry in
// map order, either a raw 32-bit extent or a tagged value read from and written to the
// object through its dispatch interface by dispid. Loading bounds every length by the bytes
// left in the stream, so a damaged stream fails instead of allocating or reading wildly.

#include "platform/com/com_ptr.h"

#include <string>
#include <vector>

namespace zarn::com {

struct PersistEntry {
    enum Form { ExtentX, ExtentY, Tagged };
    std::string name;
    DISPID dispid = 0;
    Form form = Tagged;
};

// A tagged value: the 16-bit VARTYPE, then 1, 2, 4 or 8 bytes for a number; for a string a
// 32-bit byte count including the terminating zero (0 for a null string) and the UTF-16
// characters with the zero; for an object its class id and its own stream (a null class id
// for none). VT_EMPTY carries nothing more.
HRESULT writeTaggedValue(IStream* stream, const VARIANT& value);
HRESULT readTaggedValue(IStream* stream, VARIANT& value);
// Bytes writeTaggedValue would write (objects count through their GetSizeMax).
HRESULT taggedValueSize(const VARIANT& value, uint64_t& size);

class PropertyMap {
public:
    PropertyMap(uint32_t version, std::vector<PersistEntry> entries)
        : version_(version), entries_(std::move(entries)) {}

    HRESULT save(IDispatch* object, uint32_t cx, uint32_t cy, IStream* stream) const;
    // A version above the map's fails with E_FAIL before anything is set.
    HRESULT load(IDispatch* object, IStream* stream, uint32_t& cx, uint32_t& cy) const;
    HRESULT sizeMax(IDispatch* object, uint64_t& size) const;

    uint32_t version() const { return version_; }
    const std::vector<PersistEntry>& entries() const { return entries_; }

private:
    uint32_t version_;
    std::vector<PersistEntry> entries_;
};

// Reads or writes the property `dispid` through IDispatch.
HRESULT getProperty(IDispatch* object, DISPID dispid, Variant& value);
HRESULT putProperty(IDispatch* object, DISPID dispid, const VARIANT& value);

} // namespace zarn::com
