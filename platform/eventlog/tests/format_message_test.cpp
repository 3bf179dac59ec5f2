/*
 * Runs formatMessage over a table of texts, inserts and expected results: insert numbers with and
 * without a matching insert, escapes, and format suffixes. Each case stands alone and the text
 * goes into the failure message, so a new rule needs just one more row.
 */
#include "platform/eventlog/eventlog.h"

#include <gtest/gtest.h>

namespace zarn::evlog {
namespace {

TEST(FormatMessage, EscapesAndInserts) {
    // Twelve inserts, i1 to i12, make two-digit numbers reachable: %12 gives i12, where reading
    // one digit would give i1 followed by 2.
    std::vector<std::string> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.push_back("i" + std::to_string(i));
    struct Case {
        std::string text;
        std::vector<std::string> inserts;
        std::string expected;
    };
    const Case cases[] = {
        {"plain text", {}, "plain text"},
        {"%1 and %2", {"a", "b"}, "a and b"},
        {"%2%1", {"a", "b"}, "ba"},
        {"missing [%3]", {"a"}, "missing []"},
        {"none [%1]", {}, "none []"},
        {"%99 and %9", {"a"}, " and "},
        {"%10|%12|%1", twelve, "i10|i12|i1"},
        {"%123", twelve, "i123"}, // two digits at most: %12 then "3"
        {"a%nb%tc%%d", {}, "a\nb\tc%d"},
        {"100%", {}, "100%"},
        {"%", {}, "%"},
        {"%0 %x %. %!", {}, "%0 %x %. %!"},
        {"%%1", {"a"}, "%1"},
        {"%1!s!", {"text"}, "text"},
        {"%1!d! items", {"5"}, "%1!d! items"},
        {"%1!08x!", {"5"}, "%1!08x!"},
        {"%1!unterminated", {"a"}, "a!unterminated"},
        {"%1", {"%2 stays"}, "%2 stays"}, // inserts are not expanded again
        {"%1", {std::string("a\0b", 3)}, std::string("a\0b", 3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatMessage(c.text, c.inserts), c.expected) << "text \"" << c.text << "\"";
}

} // namespace
} // namespace zarn::evlog
