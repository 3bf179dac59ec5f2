/*
 * Loads documents from files written on the spot and compares the parsed tree and the bytes that
 * saving puts back. Saving happens in Close or, where a document sits in an inner block without
 * that call, when it goes out of scope, so the file is read only after that point. The expected
 * texts fix the written layout: CRLF line ends, one tab per level and each item on its own line.
 * Some tests build a CXmlNode straight from tag text and need no file.
 */
#include "boards/userspace/xmldoc/tests/xml_test_files.h"
#include "boards/userspace/xmldoc/xml_document.h"

#include <gtest/gtest.h>

namespace {

using xmltest::readFile;
using xmltest::writeFile;

constexpr std::string_view kDeclaration =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>)";

// Joins declaration and body with the line end that a save writes, so the result can be compared
// with a whole file.
std::string declared(std::string_view body) {
    return std::string(kDeclaration) + "\r\n" + std::string(body);
}

TEST(XmlDocument, TextRunsKeepTheirPlaceAmongChildren) {
    const std::string path = writeFile("runs.xml", declared("<a>one<b/>two</a>"));
    CXmlDocument doc(path);
    ASSERT_EQ(doc.GetStatus(), 0);
    const CXmlNode* a = doc.GetRoot();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->GetTexts().size(), 2u);
    EXPECT_EQ(a->GetTexts()[0].text, "one");
    // The position is the number of child elements before the text: 0 for the first run, 1 for the
    // run behind b.
    EXPECT_EQ(a->GetTexts()[0].position, 0u);
    EXPECT_EQ(a->GetTexts()[1].text, "two");
    EXPECT_EQ(a->GetTexts()[1].position, 1u);
    ASSERT_EQ(a->GetChildCount(), 1u);
    EXPECT_EQ(a->GetChild(0)->Name(), "b");

    doc.SetSaveOnClose(true);
    ASSERT_TRUE(doc.Close());
    EXPECT_EQ(readFile(path), declared("<a>\r\n\tone\r\n\t<b/>\r\n\ttwo\r\n</a>\r\n"));
}

TEST(XmlDocument, RewriteKeepsCommentsCDataAndOutsideComments) {
    const std::string original =
        declared("<!--before--><r x=\"1\"><!--c0--><![CDATA[raw <&>]]><k/>tail</r><!--after-->");
    const std::string path = writeFile("items.xml", original);
    {
        CXmlDocument doc(path);
        ASSERT_EQ(doc.GetStatus(), 0);
        ASSERT_EQ(doc.GetProlog().outsideComments.size(), 2u);
        // Comments outside the root are placed relative to it: 0 stands before the root and 1
        // after it.
        EXPECT_EQ(doc.GetProlog().outsideComments[0].position, 0u);
        EXPECT_EQ(doc.GetProlog().outsideComments[1].position, 1u);
        ASSERT_EQ(doc.GetRoot()->GetCDataSections().size(), 1u);
        EXPECT_EQ(doc.GetRoot()->GetCDataSections()[0].text, "raw <&>");
        doc.SetSaveOnClose(true);
    }
    // The CDATA section stays before the child although no text run precedes it.
    const std::string expected = declared("<!--before-->\r\n<r x=\"1\">\r\n\t<!--c0-->\r\n"
                                          "\t<![CDATA[raw <&>]]>\r\n\t<k/>\r\n\ttail\r\n</r>\r\n"
                                          "<!--after-->\r\n");
    EXPECT_EQ(readFile(path), expected);
    // A second round gives the same bytes.
    {
        // The line breaks and tabs of the first save must not be read as text, or each further
        // save would add more of them.
        CXmlDocument doc(path);
        doc.SetSaveOnClose(true);
    }
    EXPECT_EQ(readFile(path), expected);
}

TEST(XmlDocument, AttributesWrittenAndReadBack) {
    const std::string path = xmltest::pathFor("attributes.xml");
    {
        CXmlDocument doc(path); // no such file: a default document that keeps its path
        EXPECT_EQ(doc.GetStatus(), 0);
        ASSERT_NE(doc.GetRoot(), nullptr);
        EXPECT_EQ(doc.GetRoot()->Name(), "root");
        doc.SetRoot(std::make_unique<CXmlNode>(nullptr, "Systems"));
        // With true, FindChild creates a missing child. The third argument is the tag text it is
        // made from, so the board starts out with Channels as its first attribute.
        CXmlNode* board = doc.GetRoot()
                              ->FindChild("Eight", true)
                              ->FindChild("QxDemo8-1", true, "QxDemo8-1 Channels=\"2\"");
        // The result is the new number of attributes, 2 here because Channels is already there.
        EXPECT_EQ(board->AddAttribute("BoardName", "R&D <8>"), 2u);
        EXPECT_EQ(board->AddAttribute("BoardName", "again"), 3u); // no lookup of the name
        EXPECT_EQ(board->FindAttribute("Channels")->GetValueAsInt(), 2);
        CXmlAttribute* made = board->FindAttribute("Sensitivity", true, "10");
        // The second call finds the attribute just made, so its default of 99 is ignored and the
        // file below shows 10.
        EXPECT_EQ(made, board->FindAttribute("Sensitivity", true, "99"));
        doc.SetSaveOnClose(true);
        EXPECT_TRUE(doc.Close());
    }
    const std::string text = readFile(path);
    EXPECT_NE(text.find("BoardName=\"R&amp;D &lt;8&gt;\""), std::string::npos) << text;
    // An element with attributes and no content is one self-closing tag.
    EXPECT_NE(text.find("\t\t<QxDemo8-1 Channels=\"2\" BoardName=\"R&amp;D &lt;8&gt;\" "
                        "BoardName=\"again\" Sensitivity=\"10\"/>\r\n"),
              std::string::npos)
        << text;

    CXmlDocument again(path);
    const CXmlNode* board = again.GetRoot()->FindChild("Eight")->FindChild("QxDemo8-1");
    ASSERT_NE(board, nullptr);
    // Of the two attributes with this name the lookup gives the first. Value decodes the entities,
    // StoredValue returns them as they stand in the file.
    EXPECT_EQ(board->FindAttribute("BoardName")->Value(), "R&D <8>");
    EXPECT_EQ(board->FindAttribute("BoardName")->StoredValue(), "R&amp;D &lt;8&gt;");
    // Indices follow the order of adding: Channels 0, the two BoardName entries 1 and 2,
    // Sensitivity 3.
    EXPECT_EQ(board->FindAttributeIndex("Sensitivity"), 3);
    EXPECT_EQ(board->FindAttributeIndex("Missing"), -1);
}

// The getters return the full length even when the buffer is too small, so a result not below the
// buffer size tells the caller that the text was cut. Five bytes hold four characters and the
// terminator.
TEST(XmlDocument, GettersCopyWithinTheBuffer) {
    CXmlNode node(nullptr, "LongElementName Value=\"a&amp;b\"");
    EXPECT_EQ(node.GetName(), 15u);
    char buffer[5];
    EXPECT_EQ(node.GetName(buffer, sizeof buffer), 15u);
    EXPECT_STREQ(buffer, "Long");
    const CXmlAttribute* a = node.GetAttribute(0);
    EXPECT_EQ(a->GetValue(), 7u); // stored length
    EXPECT_EQ(a->GetValue(buffer, sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "a&b");
    // With true the stored text is copied undecoded, and the cut may fall inside an entity.
    EXPECT_EQ(a->GetValue(buffer, sizeof buffer, true), 7u);
    EXPECT_STREQ(buffer, "a&am");
}

TEST(XmlDocument, AttributeForms) {
    const struct {
        const char* tag;
        std::vector<std::pair<std::string, std::string>> attributes;
    } cases[] = {
        {"a x=\"1\" y =\"2\"", {{"x", "1"}, {"y ", "2"}}}, // blanks before '=' belong to the name
        {"a y= \"2\"", {{"y", " "}}},                      // a blank after '=' starts the value
        {"a x='1' y=\"2\"", {{"x", "'1' y="}}}, // single quotes: the value runs to a double quote
        {"a x='1'/", {}},                       // and without one the rest is ignored
        {"a x=\"unterminated", {}},
        {"a\tx=\"1\"/", {{"x", "1"}}},
    };
    for (const auto& c : cases) {
        // The constructor takes what stands between the angle brackets, so a closing '/' can come
        // with it and must not become part of a name or value.
        CXmlNode node(nullptr, c.tag);
        EXPECT_EQ(node.Name(), "a") << c.tag;
        ASSERT_EQ(node.GetAttributeCount(), c.attributes.size()) << c.tag;
        for (size_t i = 0; i < c.attributes.size(); ++i) {
            EXPECT_EQ(node.GetAttribute(i)->Name(), c.attributes[i].first) << c.tag;
            EXPECT_EQ(node.GetAttribute(i)->Value(), c.attributes[i].second) << c.tag;
        }
    }
}

// In these cases a document with status 1 leaves its file alone despite save-on-close, while
// status 0 and 2 are written back, 2 even when there is no root.
TEST(XmlDocument, LoadOutcomes) {
    const struct {
        const char* name;
        std::string text;
        int32_t status;
        const char* rootName; // nullptr: no root
        bool writtenBack;
    } cases[] = {
        {"plain.xml", declared("<r><c/></r>"), 0, "r", true},
        {"nodecl.xml", "<r><c/></r>", 1, "r", false},
        {"noelement.xml", declared("just text"), 1, "root", false},
        {"empty.xml", "", 1, "root", false},
        {"doctype.xml", declared("<!DOCTYPE r><r/>"), 2, nullptr, true},
        {"unclosed.xml", declared("<r><c></r>"), 2, nullptr, true},
        {"lastwins.xml", declared("<a></a><b></b><c/>"), 0, "b", true},
        // An unquoted '/' hides the inner end tag: the root stays with what was parsed.
        {"inner.xml", declared("<r><c x=1/2></c></r>"), 2, "r", true},
    };
    for (const auto& c : cases) {
        const std::string path = writeFile(c.name, c.text);
        {
            CXmlDocument doc(path);
            EXPECT_EQ(doc.GetStatus(), c.status) << c.name;
            if (c.rootName == nullptr) {
                EXPECT_EQ(doc.GetRoot(), nullptr) << c.name;
            } else {
                ASSERT_NE(doc.GetRoot(), nullptr) << c.name;
                EXPECT_EQ(doc.GetRoot()->Name(), c.rootName) << c.name;
            }
            doc.SetSaveOnClose(true);
        }
        // None of the inputs has the layout that a save produces, so a write shows up as a changed
        // text.
        const bool unchanged = readFile(path) == c.text;
        EXPECT_EQ(unchanged, !c.writtenBack) << c.name;
    }
}

TEST(XmlDocument, DeclarationWithoutOneGetsTheByteOrderMark) {
    CXmlDocument doc(writeFile("bom.xml", "<r/>"));
    // A file without a declaration gets the default one, led by the three bytes of the UTF-8
    // byte-order mark.
    EXPECT_EQ(doc.GetProlog().declaration, "\xEF\xBB\xBF" + std::string(kDeclaration));
}

TEST(XmlDocument, ReadsUtf16LittleEndianFiles) {
    const std::string text = declared("<r n=\"\xC3\xA9\xE2\x82\xAC\"/>");
    // Encode as UTF-16LE with its byte-order mark.
    std::u16string wide = u"\uFEFF<?xml version=\"1.0\"?><r n=\"\u00E9\u20AC\U0001F600\"/>";
    std::string bytes;
    // Writes the low byte of each unit first. The last character of the attribute is a surrogate
    // pair, two units here, and has to come back as a single four-byte UTF-8 sequence.
    for (char16_t u : wide) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    CXmlDocument doc(writeFile("wide.xml", bytes));
    ASSERT_EQ(doc.GetStatus(), 0);
    // The byte-order mark stays in front of the declaration, converted from FF FE to its UTF-8
    // form.
    EXPECT_EQ(doc.GetProlog().declaration, "\xEF\xBB\xBF<?xml version=\"1.0\"?>");
    EXPECT_EQ(doc.GetRoot()->FindAttribute("n")->Value(), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(XmlDocument, FailedSaveIsReported) {
    const std::string path = (zarn::test::testRoot() / "no-such-folder" / "out.xml").string();
    CXmlDocument doc(path);
    // The folder does not exist, so the save in the first Close fails. With saving turned off
    // again the second Close has nothing to write and succeeds.
    doc.SetSaveOnClose(true);
    EXPECT_FALSE(doc.Close());
    doc.SetSaveOnClose(false);
    EXPECT_TRUE(doc.Close());
}

TEST(XmlDocument, LoadWritesThePresentContentFirst) {
    const std::string first = writeFile("first.xml", declared("<a/>"));
    const std::string second = writeFile("second.xml", declared("<b/>"));
    CXmlDocument doc(first);
    doc.GetRoot()->AddChild("added");
    doc.SetSaveOnClose(true);
    EXPECT_EQ(doc.Load(second), 1);
    EXPECT_EQ(doc.GetRoot()->Name(), "b");
    EXPECT_EQ(readFile(first), declared("<a>\r\n\t<added/>\r\n</a>\r\n"));
}

// The parser has to give up on ten thousand levels with status 2, the same as for an unclosed
// element, although these tags are balanced.
TEST(XmlDocument, DeepNestingStopsWithoutExhaustingTheStack) {
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<e>";
    for (int i = 0; i < 10000; ++i)
        deep += "</e>";
    CXmlDocument doc(writeFile("deep.xml", declared(deep)));
    EXPECT_EQ(doc.GetStatus(), 2);
}

} // namespace
