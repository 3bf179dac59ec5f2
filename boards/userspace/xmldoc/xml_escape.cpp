// Escaping and decoding of names, values and texts.

#include "boards/userspace/xmldoc/xml_document.h"
#include "boards/userspace/xmldoc/xml_text.h"

using zarn::xml::copyCut;

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Appends one unit of at most 0xFFFF as UTF-8, so three bytes are enough. For 233 (0xE9) the lead
// byte is 0xC0 | 3 = 0xC3 and the second 0x80 | 0x29 = 0xA9. Zero is dropped, so a reference
// cannot put a terminating zero inside the text.
void appendUtf16Unit(std::string& out, uint32_t unit) {
    if (unit == 0)
        return;
    if (unit < 0x80) {
        out.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
        out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
}

// Decodes a numeric reference starting at the '&' at `i`; returns the index after it, or 0 when
// the text there is not one.
size_t decodeNumeric(std::string_view s, size_t i, std::string& out) {
    // The caller has already seen both characters, so this index is at most the size of the text.
    size_t p = i + 2; // after "&#"
    const bool hex = p < s.size() && (s[p] == 'x' || s[p] == 'X');
    if (hex)
        ++p;
    const size_t digitsBegin = p;
    uint32_t value = 0;
    while (p < s.size()) {
        const int d = hex ? hexDigit(s[p]) : (s[p] >= '0' && s[p] <= '9' ? s[p] - '0' : -1);
        if (d < 0)
            break;
        // Long digit runs may wrap around. Unsigned arithmetic wraps modulo 2^32, which leaves the
        // low 16 bits, the part used below, correct.
        value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(d);
        ++p;
    }
    // Nothing has been appended yet, so the caller can still copy the '&' as an ordinary
    // character. A real reference ends at i + 3 or later, so 0 cannot be mistaken for an index.
    if (p == digitsBegin)
        return 0;
    appendUtf16Unit(out, value & 0xFFFF);
    // The character after the digits is taken for the ';' and skipped, whatever it is; at the
    // end of the text there is nothing to skip.
    return p < s.size() ? p + 1 : p;
}

} // namespace

std::string XmlEscape(std::string_view source) {
    std::string out;
    out.reserve(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        switch (c) {
        case '&':
            // Numeric references pass through unchanged, but named entities do not: "&amp;"
            // becomes "&amp;amp;". Text that is already escaped must therefore not be escaped
            // again.
            if (i + 1 < source.size() && source[i + 1] == '#')
                out.push_back('&');
            else
                out += "&amp;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

size_t XmlEscape(std::string_view source, char* destination, size_t destinationSize) {
    // The cut is made after escaping, so it can fall inside an entity.
    return copyCut(XmlEscape(source), destination, destinationSize);
}

std::string XmlUnescape(std::string_view s) {
    static constexpr struct {
        std::string_view entity;
        char value;
    } kEntities[] = {
        {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '&') {
            out.push_back(s[i++]);
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == '#') {
            // The reference is tried before the named entities, and on success its text has
            // already been added to the output.
            const size_t next = decodeNumeric(s, i, out);
            if (next != 0) {
                i = next;
                continue;
            }
        }
        bool matched = false;
        for (const auto& e : kEntities) {
            // substr shortens itself at the end of the text, so an entity that is cut off there
            // does not match and its '&' is copied as it is.
            if (s.substr(i, e.entity.size()) == e.entity) {
                out.push_back(e.value);
                // Moving past the whole entity keeps the result from being decoded again:
                // "&amp;lt;" gives "&lt;".
                i += e.entity.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            out.push_back(s[i++]);
    }
    return out;
}

size_t XmlUnescape(std::string_view source, char* destination, size_t destinationSize) {
    if (destination == nullptr)
        return source.size();
    return copyCut(XmlUnescape(source), destination, destinationSize);
}
