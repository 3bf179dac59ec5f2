/*
 * Holds the format table and the functions, free of window state, that turn a chosen format, typed
 * text, a jump target or a spin step into values for the windows. A format passes first through
 * sampleTypeOf and then, with its kind, through loadSettingsOf.
 */
#include "util/zarnviewer/sample_format.h"

#include <cctype>

namespace zarn::zarnviewer {

const std::array<SampleFormat, 4> kSampleFormats = {{
    {"8-bit unsigned: Mirrow, MirrowMax", 0, 1, 0},
    {"16-bit signed: (FendraMax, ULMO Express ...)", 1, 0, 0},
    {"12-bit signed: Special 12-bit packed: (Ulmo Express)", 4, 0, 1},
    // Named "packed" in the list, but read as plain 8-bit samples: files written for it
    // are laid out that way.
    {"8-bit signed: Special 8-bit packed (Ulmo Express)", 0, 0, 0},
}};

VARTYPE sampleTypeOf(bool isUnsigned, int16_t kind) {
    if (isUnsigned)
        return kind != 0 ? VT_UI2 : VT_UI1;
    return kind != 0 ? VT_I2 : VT_I1;
}

// The type alone cannot tell 12-bit data from 16-bit: the 12-bit row of the table (kind 4, signed)
// also comes as VT_I2, so kind decides. packedFlag ends up in littleEndian, while packed follows
// from kind.
LoadSettings loadSettingsOf(VARTYPE type, int16_t kind, bool packedFlag) {
    LoadSettings s;
    switch (type) {
    case VT_I1:
        s = {8, false, false, -128, 127};
        break;
    case VT_UI1:
        s = {8, false, false, 0, 255};
        break;
    case VT_UI2:
        s = kind == 4 ? LoadSettings{12, true, packedFlag, 0, 65535}
                      : LoadSettings{16, false, false, 0, 65535};
        break;
    default: // VT_I2
        s = kind == 4 ? LoadSettings{12, true, packedFlag, -32768, 32767}
                      : LoadSettings{16, false, false, -32768, 32767};
        break;
    }
    return s;
}

std::optional<uint64_t> parseNumberText(const std::string& text) {
    std::string digits;
    for (char c : text.substr(0, text.find(':')))
        if (c != ',')
            digits += c;
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!digits.empty() && blank(digits.back()))
        digits.pop_back();
    size_t first = 0;
    while (first < digits.size() && blank(digits[first]))
        ++first;
    digits.erase(0, first);
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const uint64_t digit = uint64_t(c - '0');
        // Tested before multiplying, since uint64_t would wrap: after 1844674407370955161 a digit
        // 5 still fits, a 6 gives no number.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

uint64_t startAfterJump(uint64_t target, uint64_t start, uint32_t width) {
    // With start 1000 and width 400, target 1200 leaves the page alone, while target 1000 is not
    // strictly inside and moves it to 800.
    if (target > start && target - start < width)
        return start;
    const uint64_t half = width / 2;
    // Centres the target; the test keeps the unsigned subtraction from wrapping near 0.
    return target < half ? 0 : target - half;
}

int channelCountAfterStep(int current, int delta) {
    // From 1, 2, 4 or 8 a step stays within these four counts.
    if (delta < 0)
        return current == 1 ? current : current / 2;
    if (delta > 0)
        return current == 8 ? current : current * 2;
    return current;
}

} // namespace zarn::zarnviewer
