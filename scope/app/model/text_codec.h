#pragma once
// The model keeps its texts as Windows-1252 bytes, as the capability tables and signal files
// give them; BSTRs of the waveform objects are UTF-16.

#include "platform/com/variant.h"

#include <string>

inline zarn::com::Bstr VTBstr(const std::string& cp1252) {
    return zarn::com::Bstr(zarn::com::fromCp1252(cp1252));
}
inline std::string VTFromBstr(BSTR text) {
    if (text == nullptr)
        return {};
    return zarn::com::toCp1252(
        std::u16string_view(reinterpret_cast<const char16_t*>(text), SysStringLen(text)));
}
