#pragma once
// The server's type library and its property page class.

#include "platform/com/type_library.h"

namespace zarnview {

const zarn::com::TypeLibrary& viewTypeLibrary();
HRESULT createPropertyPage(IUnknown* outer, REFIID iid, void** out);

} // namespace zarnview
