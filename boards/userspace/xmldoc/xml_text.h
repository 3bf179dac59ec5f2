#pragma once
// Small text helpers shared by the model, the reader and the lookups.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zarn::xml {

// Copies `text` into the buffer, cut to its size and zero-terminated; returns the full length.
inline size_t copyCut(std::string_view text, char* buffer, size_t bufferSize) {
    if (buffer != nullptr && bufferSize > 0) {
        const size_t n = text.size() < bufferSize ? text.size() : bufferSize - 1;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return text.size();
}

// Leading blanks, an optional sign, then digits up to the first other character; 0 when there
// are none. Saturates at the i32 limits.
inline int32_t parseDecimalInt(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    int64_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        if (value > int64_t{INT32_MAX} + 1)
            value = int64_t{INT32_MAX} + 1;
    }
    if (negative)
        return static_cast<int32_t>(-value);
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

inline bool isTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace zarn::xml
