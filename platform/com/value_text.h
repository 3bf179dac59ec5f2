#pragma once
// Values as the shell tools read and print them.

#include "platform/com/variant.h"

#include <string>

namespace zarn::com {

// An integer (VT_I4, or VT_I8 when it does not fit), a number with a point or exponent
// (VT_R8), else a text.
Variant valueFromArgument(const std::string& text);
// The value as text: numbers, texts, True/False, "(null)", objects as "(object)", arrays as
// "[a, b, ...]".
std::string valueText(const VARIANT& value);
// "I4", "BSTR", "VARIANT*", ...
std::string typeName(VARTYPE vt);

} // namespace zarn::com
