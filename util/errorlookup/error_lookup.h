#pragma once
// Turning a status code of the acquisition API into its text: reading the code the user
// typed, and finding the code's line in the SDK error header when the API library is not
// installed.

#include <cstdint>
#include <optional>
#include <string>

namespace zarn::errorlookup {

// Results hold at most this many characters (a buffer of 260 with its NUL).
inline constexpr size_t kResultLimit = 259;

// The code a text holds as a signed decimal integer (blanks around it allowed), or none.
std::optional<int32_t> parseCode(const std::string& text);

// The code looked up: a positive code is negated when "Add minus" is checked.
int32_t codeToLookUp(int32_t code, bool addMinus);

// Searches the header at `headerPath` (Windows or POSIX form) for the first line that holds
// the code as a whole number and the marker "//!<"; the result is the text after the marker.
// 1 on a match, else 0 with "Can't open <path>" or "Unrecognized error code".
int LookUpErrorInHeader(const std::string& headerPath, std::string& result, int32_t code);

// Finds the header through $GardelWDF ("Include\\Public\\QxErrors.h") or else $ZarnDir
// ("include\\QxErrors.h") and looks the code up there; a match gets " (from QxErrors.h) ".
// 1 when the header gave a text, else 0.
int FindErrorHeader(int32_t code, std::string& result);

} // namespace zarn::errorlookup
