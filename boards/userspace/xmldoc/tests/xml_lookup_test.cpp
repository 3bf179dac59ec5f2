/*
 * Looks up attribute values by element path in small documents written to the test folder and
 * compares them with the expected integers, texts and lengths. Integer cases run twice, once with
 * a file path that GetXmlInt reads itself and once with a loaded CXmlDocument, and both must
 * agree. The string cases check the returned length together with the buffer, because a default is
 * cut to fit while a value that is too long leaves the buffer empty.
 */
#include "boards/userspace/xmldoc/tests/xml_test_files.h"
#include "boards/userspace/xmldoc/xml_document.h"

#include <gtest/gtest.h>

namespace {

const char kSystems[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n"
                        "<Systems><Eight><QxDemo8-1 BoardName=\"Demo &amp; Co\" Channels=\"2\">"
                        "<Chan01 Type=\"sine\" Amplitude=\"\" Frequency=\"12ab\" Offset=\"-40\" "
                        "Phase=\" +7\"/></QxDemo8-1></Eight></Systems>";

TEST(XmlLookup, IntegersWithDefaults) {
    const std::string path = xmltest::writeFile("lookup.xml", kSystems);
    const std::string channel = "Eight\\QxDemo8-1\\Chan01";
    const struct {
        std::string path;
        const char* attribute;
        int32_t defaultValue;
        int32_t expected;
    } cases[] = {
        {channel, "Frequency", 1000000, 12}, // digits followed by letters
        {channel, "Amplitude", 2000, 2000},  // an empty value counts as missing
        {channel, "Noise", 6, 6},            // a missing attribute
        {channel, "Noise", -3, -3},          // a negative default round-trips
        {channel, "Offset", 0, -40},
        {channel, "Phase", 0, 7},                        // leading blanks and a sign
        {channel, "Type", 5, 0},                         // no digits at all
        {"Eight\\QxDemo8-2\\Chan01", "Frequency", 9, 9}, // a missing element
        {"Eight\\QxDemo8-1", "Channels", 0, 2},
    };
    CXmlDocument doc(path);
    for (const auto& c : cases) {
        EXPECT_EQ(GetXmlInt(c.path, c.attribute, c.defaultValue, path), c.expected)
            << c.path << " " << c.attribute;
        // The empty file path shows that a given document is used and no file is read.
        EXPECT_EQ(GetXmlInt(c.path, c.attribute, c.defaultValue, "", &doc), c.expected)
            << c.path << " " << c.attribute << " with a document";
    }
}

TEST(XmlLookup, StringsWithinTheBuffer) {
    const std::string path = xmltest::writeFile("strings.xml", kSystems);
    CXmlDocument doc(path);
    char out[32];
    // The length is that of the decoded value: 9, while the stored form with &amp; has 13
    // characters.
    EXPECT_EQ(GetXmlString("Eight\\QxDemo8-1", "BoardName", "none", out, sizeof out, path), 9u);
    EXPECT_STREQ(out, "Demo & Co");
    // The default has 13 characters; the 9-byte buffer keeps 8 of them and the terminating zero.
    EXPECT_EQ(GetXmlString("Eight\\QxDemo8-1", "Missing", "fallback text", out, 9, "", &doc), 13u);
    EXPECT_STREQ(out, "fallback");
    // A value that does not fit is not copied; the length tells the caller.
    EXPECT_EQ(GetXmlValue(doc, "Eight\\QxDemo8-1", "BoardName", out, 9), 9u);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(GetXmlValue(doc, "", "Nothing", out, sizeof out), 0u);
    EXPECT_EQ(GetXmlValue(CXmlDocument{}, "", "Nothing", out, sizeof out), 0u);
}

TEST(XmlLookup, ValueOfAHundredCharactersReadsAsZero) {
    // A hundred digits and the terminating zero need 101 bytes, one more than the buffer in
    // GetXmlInt, so the result is 0 and not the default 5.
    const std::string digits(100, '7');
    const std::string path =
        xmltest::writeFile("long.xml", "<?xml version=\"1.0\"?><r v=\"" + digits + "\" w=\"" +
                                           digits.substr(1) + "\"/>");
    EXPECT_EQ(GetXmlInt("", "v", 5, path), 0);
    EXPECT_EQ(GetXmlInt("", "w", 5, path), INT32_MAX); // 99 digits saturate
}

} // namespace
