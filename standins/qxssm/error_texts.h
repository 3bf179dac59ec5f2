#pragma once
// The texts of the status codes, in plain words, and their copying into callers' buffers
// (narrow and UTF-16). Shared by the library and its recording fake.

#include <cstdint>
#include <string_view>

namespace qxssm {

// The text of a status code; empty for a code that has none of its own.
std::string_view errorText(int32_t status);

// What QxGetErrorString and QxGetErrorStringW answer: the text (or a general one naming
// the code) cut to fit the buffer and always terminated.
int32_t copyErrorText(int32_t status, char* text, int32_t bytes);
int32_t copyErrorTextW(int32_t status, char16_t* text, int32_t units);

} // namespace qxssm
