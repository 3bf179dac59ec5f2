#include "boards/userspace/xmldoc/xml_document.h"

#include <gtest/gtest.h>

namespace {

TEST(XmlEscape, DecodesEntitiesAndReferences) {
    const struct {
        std::string_view stored;
        std::string_view decoded;
    } cases[] = {
        {"a&b", "a&b"},                          // an ampersand that starts no entity is kept
        {"&#65;&#x41;&#X41;", "AAA"},            // decimal and hexadecimal references
        {"&#233;", "\xC3\xA9"},                  // two UTF-8 bytes
        {"&#x20AC;", "\xE2\x82\xAC"},            // three UTF-8 bytes
        {"&#65B", "A"},                          // without ';' the next character is lost
        {"&#65601;", "A"},                       // only the low 16 bits count: 0x10041
        {"&#0;x", "x"},                          // value 0 gives nothing
        {"&#65", "A"},                           // a reference at the very end
        {"&#;&#x;", "&#;&#x;"},                  // no digits: ordinary characters
        {"&amp;&quot;&apos;&lt;&gt;", "&\"'<>"}, // the five predefined entities
        {"&amp;amp;", "&amp;"},                  // decoded once only
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XmlUnescape(c.stored), c.decoded) << "stored: " << c.stored;
        EXPECT_LE(XmlUnescape(c.stored).size(), c.stored.size()) << c.stored;
    }
}

TEST(XmlEscape, EscapesMarkupCharacters) {
    const struct {
        std::string_view text;
        std::string_view escaped;
    } cases[] = {
        {"a&b", "a&amp;b"},
        {"&#65;", "&#65;"}, // an ampersand before '#' stays
        {"<\"'>", "&lt;&quot;&apos;&gt;"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XmlEscape(c.text), c.escaped) << c.text;
        if (c.text.find("&#") == std::string_view::npos) { // a reference is decoded, by design
            EXPECT_EQ(XmlUnescape(XmlEscape(c.text)), c.text) << c.text;
        }
    }
}

TEST(XmlEscape, BufferFormsStayWithinTheDestination) {
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(XmlEscape("a&b", small, sizeof small), 7u);
    EXPECT_STREQ(small, "a&a");
    EXPECT_EQ(XmlUnescape("&lt;abc&gt;", nullptr, 0), 11u); // the bound without a destination
    EXPECT_EQ(XmlUnescape("&lt;abc&gt;", small, sizeof small), 5u);
    EXPECT_STREQ(small, "<ab");
}

} // namespace
