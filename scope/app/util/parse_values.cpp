/*
 * Reads a number with an optional unit into seconds or hertz, and names the FFT windows. Both
 * parsers let leadingNumber split off the number, then compare what follows with the units they
 * know and multiply. An unknown or absent unit leaves the number unscaled, and text without a
 * number yields 0.
 */
#include "scope/app/util/parse_values.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

// The leading floating-point number of the text and where it ends.
double leadingNumber(std::string_view text, size_t& end) {
    // strtod needs a terminated string, which a string_view does not promise. When it finds no
    // number, end is 0.
    const std::string copy(text);
    char* stop = nullptr;
    const double value = std::strtod(copy.c_str(), &stop);
    end = static_cast<size_t>(stop - copy.c_str());
    return value;
}

} // namespace

double ParseTimeText(std::string_view text) {
    size_t end = 0;
    const double number = leadingNumber(text, end);
    std::string_view rest = text.substr(end);
    if (!rest.empty() && rest.front() == ' ')
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
    // A one-letter unit is padded to two characters before the comparison, so it never
    // matches a two-letter unit.
    const std::string unit(rest);
    if (unit == "nS" || unit == "ns")
        return number * 1e-9;
    // Micro is accepted as the single byte B5, as its UTF-8 pair, as the "<" that the formatters
    // print and as "u", so "5 <s" gives 5e-6.
    if (unit == "\xB5S" || unit == "\xB5s" || unit == "\xC2\xB5S" || unit == "\xC2\xB5s" ||
        unit == "<S" || unit == "<s" || unit == "uS" || unit == "us")
        return number * 1e-6;
    if (unit == "mS" || unit == "ms")
        return number * 1e-3;
    return number;
}

double ParseFrequencyText(std::string_view text) {
    size_t end = 0;
    const double number = leadingNumber(text, end);
    std::string unit(text.substr(end));
    while (!unit.empty() && unit.front() == ' ')
        unit.erase(unit.begin());
    while (!unit.empty() && unit.back() == ' ')
        unit.pop_back();
    // After this "MHz" and "mHz" are the same and both mean mega: "2.5 MHz" gives 2500000.
    for (char& c : unit)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (unit == "ghz")
        return number * 1e9;
    if (unit == "mhz")
        return number * 1e6;
    if (unit == "khz")
        return number * 1e3;
    return number;
}

const char* GetFftWindowName(int type) {
    static const char* const names[] = {"Rectangle",       "Barlett", "Hann",
                                        "Welch",           "Hamming", "Exact Blackman",
                                        "Blackman-Harris", "Flattop"};
    // The type is the index into the table, so the order of the names matters: 2 gives "Hann".
    return type >= 0 && type < 8 ? names[type] : "";
}
