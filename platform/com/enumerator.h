#pragma once
// A snapshot enumerator of automation values: it copies the items it is given, so later
// changes of the collection do not reach an enumerator already handed out.

#include "platform/com/com_ptr.h"

#include <vector>

namespace zarn::com {

// `items` are copied (each copy takes its own reference).
HRESULT createVariantEnumerator(const VARIANT* items, size_t count, IEnumVARIANT** out);
HRESULT createVariantEnumerator(const std::vector<Variant>& items, IEnumVARIANT** out);

} // namespace zarn::com
