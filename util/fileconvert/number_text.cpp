/*
 * Converts between numbers and text without depending on the locale. The parsers skip leading
 * blanks, read as far as the text makes sense and give 0 when no number is found, so a caller
 * can't tell bad text from a real 0. The append functions add to a string the caller owns, which
 * lets a line be built up without a temporary string for each number.
 */
#include "util/fileconvert/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace zarn::fileconvert {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Reads a sign and decimal digits, stops at the first other character and clamps to the type's
// limits: "12abc" gives 12, and "99999999999" as int32_t gives 2147483647.
template <typename T> T parseSigned(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The magnitude, held at a bound just past the type's range once it gets there.
    constexpr uint64_t bound = uint64_t(std::numeric_limits<T>::max()) + 1;
    uint64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Once past a tenth of the bound, another digit would reach or pass it, so the value
        // sticks at bound + 1 however many digits follow, and the 64-bit magnitude can't wrap.
        if (magnitude > bound / 10)
            magnitude = bound + 1;
        else
            magnitude = magnitude * 10 + uint64_t(text[i] - '0');
    }
    // The bound itself is the magnitude of the smallest value, so "-2147483648" comes out exact
    // while larger magnitudes are clamped to it.
    if (negative)
        return magnitude >= bound ? std::numeric_limits<T>::min()
                                  : static_cast<T>(-int64_t(magnitude));
    return magnitude >= bound ? std::numeric_limits<T>::max() : static_cast<T>(magnitude);
}

} // namespace

int32_t parseInt32(std::string_view text) {
    return parseSigned<int32_t>(text);
}

int64_t parseInt64(std::string_view text) {
    return parseSigned<int64_t>(text);
}

double parseDouble(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
    if (i < text.size() && text[i] == '+')
        ++i;
    double value = 0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    // from_chars leaves `value` unchanged in this case, but `end` still marks the end of the
    // number, so the result is worked out from its text: "1e400" gives infinity, "1e-400" gives 0.
    if (error == std::errc::result_out_of_range) {
        // Beyond a double: a negative exponent underflows to 0, anything else overflows.
        std::string_view number(text.data() + i, size_t(end - (text.data() + i)));
        size_t exponent = number.find_first_of("eE");
        bool underflow = exponent != std::string_view::npos && exponent + 1 < number.size() &&
                         number[exponent + 1] == '-';
        bool negative = !number.empty() && number.front() == '-';
        double magnitude = underflow ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -magnitude : magnitude;
    }
    if (error != std::errc() || std::isnan(value))
        return 0;
    return value;
}

// Takes an optional sign and "0x". Each digit shifts the value by 4 bits, so only the last eight
// count: "123456789" gives 0x23456789. A minus sign wraps, and "-1" gives 0xFFFFFFFF.
uint32_t parseHex32(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        i += 2;
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            break;
        value = value << 4 | digit;
    }
    return negative ? 0u - value : value;
}

void appendInt(std::string& out, int64_t value) {
    // The longest value, the smallest int64_t, needs 20 characters. to_chars writes no terminating
    // zero, so the length comes from result.ptr.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendFixed(std::string& out, double value, int decimals) {
    // The largest double has 309 digits before the point, which with sign and point leaves room
    // for 89 decimals. A text that doesn't fit is replaced by "0".
    char buffer[400];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        out += "0";
        return;
    }
    out.append(buffer, result.ptr);
}

void appendHex8(std::string& out, uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    char buffer[10] = {'0', 'x'};
    for (int i = 0; i < 8; ++i)
        buffer[2 + i] = digits[(value >> (28 - 4 * i)) & 0xF];
    out.append(buffer, 10);
}

std::string intText(int64_t value) {
    std::string out;
    appendInt(out, value);
    return out;
}

// Returns a view into the caller's text, which must outlive it; a text of blanks alone gives an
// empty view.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    // Changes only A to Z, so the bytes of UTF-8 characters stay as they are.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string withThousands(int64_t value) {
    // Negated as unsigned, because the smallest int64_t has no positive counterpart.
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    std::string digits = std::to_string(magnitude);
    std::string out = value < 0 ? "-" : "";
    // The first group takes the digits left over from groups of three, or three if none are:
    // 1234567 gives "1,234,567" and 123456 gives "123,456".
    size_t first = digits.size() % 3;
    if (first == 0)
        first = 3;
    out += digits.substr(0, first);
    for (size_t i = first; i < digits.size(); i += 3) {
        out += ',';
        out += digits.substr(i, 3);
    }
    return out;
}

// Counts divisions by ten: 9 gives 1, 10 gives 2 and 16000 gives 5. Zero and negative values give
// 1.
int decimalDigits(int64_t value) {
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

} // namespace zarn::fileconvert
