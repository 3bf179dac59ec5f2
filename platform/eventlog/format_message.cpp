#include "platform/eventlog/eventlog.h"

#include <cctype>

namespace zarn::evlog {

namespace {
bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}
} // namespace

std::string formatMessage(std::string_view text, const std::vector<std::string>& inserts) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '%' || i + 1 == text.size()) {
            out += c;
            ++i;
            continue;
        }
        const char next = text[i + 1];
        if (next == '%' || next == 'n' || next == 't') {
            out += next == '%' ? '%' : next == 'n' ? '\n' : '\t';
            i += 2;
            continue;
        }
        if (next < '1' || next > '9') {
            out += c; // not an escape: the percent sign stays, the rest follows as text
            ++i;
            continue;
        }
        // %1 .. %99: one or two digits.
        size_t end = i + 2;
        size_t index = static_cast<size_t>(next - '0');
        if (end < text.size() && isDigit(text[end]))
            index = index * 10 + static_cast<size_t>(text[end++] - '0');
        // A printf-style "!spec!" after the number: "!s!" is the insert itself; any other
        // conversion is kept as written, since the inserts are texts, not numbers.
        if (end < text.size() && text[end] == '!') {
            const size_t close = text.find('!', end + 1);
            if (close != std::string_view::npos) {
                if (text.substr(end + 1, close - end - 1) != "s") {
                    out.append(text.substr(i, close + 1 - i));
                    i = close + 1;
                    continue;
                }
                end = close + 1;
            }
        }
        // Inserts are copied as they are, never expanded again; a missing one stays empty.
        if (index <= inserts.size())
            out += inserts[index - 1];
        i = end;
    }
    return out;
}

} // namespace zarn::evlog
