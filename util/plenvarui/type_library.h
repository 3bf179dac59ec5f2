#pragma once
// The scope control's type library, its persisted property map and its property pages.

#include "platform/com/persist.h"
#include "platform/com/type_library.h"

#include <vector>

namespace plenvarui {

const zarn::com::TypeLibrary& scopeTypeLibrary();
const zarn::com::PropertyMap& scopePropertyMap();
std::vector<CLSID> scopePropertyPages();

} // namespace plenvarui
