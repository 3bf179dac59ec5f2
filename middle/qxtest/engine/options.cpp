/*
 * Turns a command line into the program's option record. The text is split at blanks, and each
 * token is compared without case against a fixed chain of switches, where the first match wins.
 * Most switches accept trailing characters, and unknown tokens are skipped without an error.
 * Several switches also turn off API use, because they select direct driver access.
 */
#include "middle/qxtest/engine/options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace zarn::qxtest {
namespace {

// Only the space character separates tokens, and runs of spaces yield no empty ones. Quotes have
// no special meaning.
std::vector<std::string> tokensOf(std::string_view text) {
    std::vector<std::string> tokens;
    size_t at = 0;
    while (at < text.size()) {
        const size_t blank = text.find(' ', at);
        const size_t end = blank == std::string_view::npos ? text.size() : blank;
        if (end > at)
            tokens.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return tokens;
}

// Compares the first `count` characters without case, the terminator included: a count
// beyond the option's length makes the token equal the option, otherwise a prefix matches.
bool matches(const std::string& token, std::string_view option, size_t count) {
    // With count 6, "/Sneaky" matches "/sneak". With count 8, "/stricter" fails against "/strict",
    // because its eighth character is compared with the option's terminator.
    for (size_t i = 0; i < count; ++i) {
        const int a = i < token.size() ? std::tolower(static_cast<unsigned char>(token[i])) : 0;
        const int b = i < option.size() ? std::tolower(static_cast<unsigned char>(option[i])) : 0;
        if (a != b)
            return false;
        if (a == 0)
            return true;
    }
    return true;
}

// Leading sign and digits as a decimal number; none give 0.
long long leadingNumber(const std::string& text) {
    // strtoll sets errno only on failure, so an old ERANGE would otherwise be mistaken for a new
    // one.
    errno = 0;
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE)
        return n < 0 ? LLONG_MIN : LLONG_MAX;
    return n;
}

} // namespace

ParsedCommandLine parseCommandLine(std::string_view text) {
    ParsedCommandLine parsed;
    QxTestOptions& o = parsed.options;
    const std::vector<std::string> tokens = tokensOf(text);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        // Ends parsing at once. Options found before this token stay in the result, and those
        // after it are not looked at.
        if (matches(t, "/options?", 9)) {
            parsed.showOptionsList = true;
            return parsed;
        }
        if (matches(t, "/sneak", 6)) {
            o.sneak = true;
            o.useApi = false;
        } else if (matches(t, "/disp", 5)) {
            o.useApi = false;
        } else if (matches(t, "/event", 6)) {
            o.driverEvents = true;
            o.useApi = false;
        } else if (matches(t, "/xmode", 6)) {
            o.expertMenu = true;
        } else if (matches(t, "/debug", 6)) {
            o.debugMenu = true;
        } else if (matches(t, "/expert", 7)) {
            o.expertMenu = true;
        } else if (matches(t, "/stream", 7)) {
            o.streaming = true;
        } else if (matches(t, "/ind", 4)) {
            o.independentCount = true;
            o.useApi = false;
        } else if (matches(t, "/strict", 8)) {
            o.coerceOnCommit = false;
        } else if (matches(t, "/align", 6)) {
            // The next token is the number, whatever it is. A negative remainder is outside
            // the alignment's range and gives no alignment.
            const long long n = i + 1 < tokens.size() ? leadingNumber(tokens[++i]) : 0;
            // The remainder keeps the offset below 4096, the spare room that the buffer allocation
            // adds: 5000 becomes 904, and -5 ends up as 0.
            const long long r = n % 4096;
            o.alignment = r < 0 ? 0 : static_cast<uint16_t>(r);
        } else if (matches(t, "/Single2", 8)) {
            o.single2 = true;
        } else if (matches(t, "/1Res", 5)) {
            o.oneSampleResolution = true;
        } else if (matches(t, "/ts_fclk", 8)) {
            o.timeStampFixedClock = true;
        }
    }
    return parsed;
}

} // namespace zarn::qxtest
