// Writes the tree as text: one element, comment, text run or CDATA section per line, indented
// by tabs, lines ended by CR LF.

#include "boards/userspace/xmldoc/xml_document.h"
#include "boards/userspace/xmldoc/xml_reader.h"

#include <cstdio>
#include <memory>

namespace {

constexpr std::string_view kEol = "\r\n";

void indent(std::string& out, size_t depth) {
    out.append(depth, '\t');
}

// The text goes between the two markers exactly as held, so line breaks inside it survive and its
// later lines get no tabs.
void writeItem(std::string& out, size_t depth, std::string_view open, const CXmlItem& item,
               std::string_view close) {
    indent(out, depth);
    out += open;
    out += item.text;
    out += close;
    out += kEol;
}

void writeComment(std::string& out, size_t depth, const CXmlItem& item) {
    writeItem(out, depth, "<!--", item, "-->");
}
void writeText(std::string& out, size_t depth, const CXmlItem& item) {
    writeItem(out, depth, "", item, "");
}
void writeCData(std::string& out, size_t depth, const CXmlItem& item) {
    writeItem(out, depth, "<![CDATA[", item, "]]>");
}

// Writes the items of `list` from `next` on whose position is at most `limit`.
template <typename Write>
void writeUpTo(std::string& out, size_t depth, const std::vector<CXmlItem>& list, size_t& next,
               uint64_t limit, Write write) {
    // `next` is the caller's cursor and carries on from call to call, so no item is written twice.
    // The loop stops at the first item past the limit, so it relies on ascending positions. With
    // positions 0, 0, 2 and two children, limit 0 writes two items, limit 1 none, and the closing
    // call the third.
    for (; next < list.size() && list[next].position <= limit; ++next)
        write(out, depth, list[next]);
}

void writeNode(std::string& out, const CXmlNode& node, size_t depth) {
    indent(out, depth);
    out += '<';
    out += node.StoredName();
    for (size_t i = 0; i < node.GetAttributeCount(); ++i) {
        const CXmlAttribute& a = *node.GetAttribute(i);
        out += ' ';
        out += a.StoredName();
        out += "=\"";
        out += a.StoredValue();
        out += '"';
    }
    const auto& comments = node.GetComments();
    const auto& texts = node.GetTexts();
    const auto& cdata = node.GetCDataSections();
    // Attributes alone need no closing tag: such an element ends here with "/>".
    if (node.GetChildCount() == 0 && comments.empty() && texts.empty() && cdata.empty()) {
        out += "/>";
        out += kEol;
        return;
    }
    out += '>';
    out += kEol;
    // One cursor per kind of item. An item goes ahead of child i once its position is at most i;
    // at the same place comments come first, then text, then CDATA.
    size_t nextComment = 0, nextText = 0, nextCData = 0;
    for (size_t i = 0; i < node.GetChildCount(); ++i) {
        writeUpTo(out, depth + 1, comments, nextComment, i, writeComment);
        writeUpTo(out, depth + 1, texts, nextText, i, writeText);
        // CDATA sections keep their place before the child even when no text run is left.
        writeUpTo(out, depth + 1, cdata, nextCData, i, writeCData);
        writeNode(out, *node.GetChild(i), depth + 1);
    }
    // The rest follows the last child, or is the whole content when there are no children. CDATA
    // goes before text here, unlike in the loop.
    writeUpTo(out, depth + 1, comments, nextComment, UINT64_MAX, writeComment);
    writeUpTo(out, depth + 1, cdata, nextCData, UINT64_MAX, writeCData);
    writeUpTo(out, depth + 1, texts, nextText, UINT64_MAX, writeText);
    indent(out, depth);
    out += "</";
    out += node.Name();
    out += '>';
    out += kEol;
}

} // namespace

std::string CXmlDocument::Serialize() const {
    std::string out;
    out += kXmlDefaultDeclaration;
    out += kEol;
    // Position 0 puts a comment ahead of the root, any other value after it; two passes keep the
    // list's order within each group.
    for (const CXmlItem& c : prolog_.outsideComments) {
        if (c.position == 0)
            writeComment(out, 0, c);
    }
    // Without a root the result is just the declaration and the outside comments.
    if (root_)
        writeNode(out, *root_, 0);
    for (const CXmlItem& c : prolog_.outsideComments) {
        if (c.position != 0)
            writeComment(out, 0, c);
    }
    return out;
}
