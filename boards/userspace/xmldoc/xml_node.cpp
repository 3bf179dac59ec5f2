// Elements and attributes of the document tree.

#include "boards/userspace/xmldoc/xml_document.h"
#include "boards/userspace/xmldoc/xml_text.h"

using zarn::xml::copyCut;

// Takes both strings in their stored form and does not escape them. ParseTag passes them as they
// stand in the tag; AddAttribute escapes first.
CXmlAttribute::CXmlAttribute(CXmlNode* owner, std::string storedName, std::string storedValue)
    : owner_(owner), name_(std::move(storedName)), value_(std::move(storedValue)) {}

size_t CXmlAttribute::GetName(char* buffer, size_t bufferSize, bool stored) const {
    // The length is that of the stored form whatever `stored` says, so it can exceed the length a
    // later call with a buffer returns.
    if (buffer == nullptr)
        return name_.size();
    return copyCut(stored ? name_ : Name(), buffer, bufferSize);
}

size_t CXmlAttribute::GetValue(char* buffer, size_t bufferSize, bool stored) const {
    if (buffer == nullptr)
        return value_.size();
    return copyCut(stored ? value_ : Value(), buffer, bufferSize);
}

int32_t CXmlAttribute::GetValueAsInt() const {
    return zarn::xml::parseDecimalInt(Value());
}

std::string CXmlAttribute::Name() const {
    return XmlUnescape(name_);
}
std::string CXmlAttribute::Value() const {
    return XmlUnescape(value_);
}

// Sets the link to the parent but does not enter the element in the parent's list; AddChild and
// AppendChild do that.
CXmlNode::CXmlNode(CXmlNode* parent, std::string_view tagText) : parent_(parent) {
    ParseTag(tagText);
}

CXmlNode::~CXmlNode() = default;

void CXmlNode::ParseTag(std::string_view tag) {
    attributes_.clear();
    children_.clear();
    comments_.clear();

    size_t i = 0;
    std::string name;
    // A '<' is skipped, so tag texts with and without the opening bracket give the same name.
    for (; i < tag.size(); ++i) {
        const char c = tag[i];
        if (c == ' ' || c == '/' || c == '\t' || c == '>' || c == '"')
            break;
        if (c != '<')
            name.push_back(c);
    }
    name_ = XmlEscape(name);

    // Attributes: name up to '=' (blanks before it belong to the name), value between double
    // quotes; both stored as they stand in the tag.
    while (i < tag.size()) {
        // In `Chan01 Type="sine"` the name ends at 6, the attribute starts at 7, '=' is at 11, the
        // value runs from 13 to the quote at 17, and the next round starts at 18.
        while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t'))
            ++i;
        // Tested between attributes only, so '/' and '>' inside a quoted value do not end the tag.
        // On this and the later returns the attributes found so far are kept.
        if (i >= tag.size() || tag[i] == '>' || tag[i] == '/')
            return;
        const size_t eq = tag.find('=', i);
        if (eq == std::string_view::npos)
            return;
        size_t valueBegin = eq + 1;
        if (valueBegin < tag.size() && tag[valueBegin] == '"')
            ++valueBegin;
        const size_t valueEnd = tag.find('"', valueBegin);
        if (valueEnd == std::string_view::npos)
            return;
        attributes_.push_back(std::make_unique<CXmlAttribute>(
            this, std::string(tag.substr(i, eq - i)),
            std::string(tag.substr(valueBegin, valueEnd - valueBegin))));
        i = valueEnd + 1;
    }
}

size_t CXmlNode::GetName(char* buffer, size_t bufferSize, bool stored) const {
    if (buffer == nullptr)
        return name_.size();
    return copyCut(stored ? name_ : Name(), buffer, bufferSize);
}

std::string CXmlNode::Name() const {
    return XmlUnescape(name_);
}

CXmlNode* CXmlNode::GetChild(size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
}

int CXmlNode::FindChildIndex(std::string_view name) const {
    for (size_t i = 0; i < children_.size(); ++i) {
        // Name() decodes the stored name, so callers search with plain text such as "A&B". The
        // first of several equal names wins.
        if (children_[i]->Name() == name)
            return static_cast<int>(i);
    }
    return -1;
}

CXmlNode* CXmlNode::FindChild(std::string_view name, bool create, const char* tagText) {
    const int index = FindChildIndex(name);
    if (index >= 0)
        return children_[static_cast<size_t>(index)].get();
    if (!create)
        return nullptr;
    // The name in `tagText` is not compared with `name`. If they differ, the next creating call
    // for `name` appends another child.
    AddChild(tagText != nullptr ? std::string_view(tagText) : name);
    return children_.back().get();
}

const CXmlNode* CXmlNode::FindChild(std::string_view name) const {
    const int index = FindChildIndex(name);
    return index >= 0 ? children_[static_cast<size_t>(index)].get() : nullptr;
}

size_t CXmlNode::AddChild(std::string_view tagText) {
    // The list holds pointers, so its growth does not move the elements and pointers handed out
    // earlier stay valid.
    children_.push_back(std::make_unique<CXmlNode>(this, tagText));
    return children_.size();
}

void CXmlNode::AppendChild(std::unique_ptr<CXmlNode> child) {
    child->parent_ = this;
    children_.push_back(std::move(child));
}

// The position is the number of children at this moment: in `<a>x<b/>y</a>` the text x gets 0 and
// y gets 1. Children must therefore be appended before the items that follow them.
void CXmlNode::AppendItem(std::vector<CXmlItem>& list, std::string_view text) {
    list.push_back(CXmlItem{this, std::string(text), static_cast<uint32_t>(children_.size())});
}

CXmlAttribute* CXmlNode::GetAttribute(size_t index) const {
    return index < attributes_.size() ? attributes_[index].get() : nullptr;
}

int CXmlNode::FindAttributeIndex(std::string_view name) const {
    for (size_t i = 0; i < attributes_.size(); ++i) {
        if (attributes_[i]->Name() == name)
            return static_cast<int>(i);
    }
    return -1;
}

CXmlAttribute* CXmlNode::FindAttribute(std::string_view name, bool create, std::string_view value) {
    const int index = FindAttributeIndex(name);
    if (index >= 0)
        return attributes_[static_cast<size_t>(index)].get();
    if (!create)
        return nullptr;
    // `value` is used for a new attribute only; one that exists is returned with its value
    // unchanged.
    AddAttribute(name, value);
    return attributes_.back().get();
}

const CXmlAttribute* CXmlNode::FindAttribute(std::string_view name) const {
    const int index = FindAttributeIndex(name);
    return index >= 0 ? attributes_[static_cast<size_t>(index)].get() : nullptr;
}

size_t CXmlNode::AddAttribute(std::string_view name, std::string_view value) {
    // Takes plain text: "Demo & Co" is stored as "Demo &amp; Co".
    attributes_.push_back(std::make_unique<CXmlAttribute>(this, XmlEscape(name), XmlEscape(value)));
    return attributes_.size();
}
