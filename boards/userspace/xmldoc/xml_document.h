#pragma once
// A small XML document model: it reads a file into a tree of elements, answers lookups by
// name, lets a program add elements and attributes, and writes the tree back when the document
// is closed. It reads the subset that its own writer produces (a declaration, elements with
// double-quoted attributes, text, comments, CDATA sections, the five predefined entities and
// numeric character references) and keeps comments, text runs and CDATA sections in their
// places among the child elements, so that a rewrite keeps them where they were.
//
// All strings are UTF-8 byte strings (UTF-16LE files are converted when read). Names and values
// live in their escaped XML form inside the tree; the getters return the decoded form unless the
// caller asks for the stored one. Getters that fill a caller's buffer never write more than the
// buffer's size and always zero-terminate it; they return the full length, so a result that is
// not below the size means the text was cut.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CXmlNode;

// A comment, text run or CDATA section: its text as it stood between the markup delimiters,
// and the number of child elements its owner had when it was met.
struct CXmlItem {
    CXmlNode* owner = nullptr; // none for a comment outside the root
    std::string text;
    uint32_t position = 0;
};

struct CXmlProlog {
    std::string declaration;
    // Comments met before the root's start tag have position 0, those after it position 1.
    std::vector<CXmlItem> outsideComments;
};

class CXmlAttribute {
public:
    CXmlAttribute(CXmlNode* owner, std::string storedName, std::string storedValue);

    size_t GetName(char* buffer = nullptr, size_t bufferSize = 0, bool stored = false) const;
    size_t GetValue(char* buffer = nullptr, size_t bufferSize = 0, bool stored = false) const;
    // The decoded value read as a decimal integer: leading blanks, an optional sign, digits up
    // to the first other character; 0 when there are none. Values past the i32 range saturate.
    int32_t GetValueAsInt() const;

    std::string Name() const;  // decoded
    std::string Value() const; // decoded
    const std::string& StoredName() const { return name_; }
    const std::string& StoredValue() const { return value_; }
    CXmlNode* GetOwner() const { return owner_; }

private:
    CXmlNode* owner_;
    std::string name_;
    std::string value_;
};

class CXmlNode {
public:
    // Makes an element from a tag text such as `Chan01 Type="sine"` or `<Caps>` (see ParseTag).
    CXmlNode(CXmlNode* parent, std::string_view tagText);
    ~CXmlNode();
    CXmlNode(const CXmlNode&) = delete;
    CXmlNode& operator=(const CXmlNode&) = delete;

    // Sets the name and the attributes from a tag text; clears attributes, children and comments.
    void ParseTag(std::string_view tagText);

    // Without a buffer: the length of the stored form (an upper bound of the decoded length).
    size_t GetName(char* buffer = nullptr, size_t bufferSize = 0, bool stored = false) const;
    std::string Name() const; // decoded
    const std::string& StoredName() const { return name_; }
    CXmlNode* GetParent() const { return parent_; }

    size_t GetChildCount() const { return children_.size(); }
    CXmlNode* GetChild(size_t index) const;
    // The first child whose decoded name equals `name`; with `create`, a missing one is appended,
    // made from `tagText` (from the name when there is none).
    CXmlNode* FindChild(std::string_view name, bool create = false, const char* tagText = nullptr);
    const CXmlNode* FindChild(std::string_view name) const;
    size_t AddChild(std::string_view tagText); // returns the new child count
    int FindChildIndex(std::string_view name) const;

    size_t GetAttributeCount() const { return attributes_.size(); }
    CXmlAttribute* GetAttribute(size_t index) const;
    // The first attribute whose decoded name equals `name`; with `create`, a missing one is
    // appended with this name and value (both escaped).
    CXmlAttribute* FindAttribute(std::string_view name, bool create = false,
                                 std::string_view value = {});
    const CXmlAttribute* FindAttribute(std::string_view name) const;
    // Appends without looking for an attribute of the same name; returns the new count.
    size_t AddAttribute(std::string_view name, std::string_view value);
    int FindAttributeIndex(std::string_view name) const;

    const std::vector<CXmlItem>& GetComments() const { return comments_; }
    const std::vector<CXmlItem>& GetTexts() const { return texts_; }
    const std::vector<CXmlItem>& GetCDataSections() const { return cdata_; }

private:
    friend class XmlParser;
    void AppendChild(std::unique_ptr<CXmlNode> child);
    void AppendItem(std::vector<CXmlItem>& list, std::string_view text);

    CXmlNode* parent_;
    std::string name_;
    std::vector<std::unique_ptr<CXmlNode>> children_;
    std::vector<std::unique_ptr<CXmlAttribute>> attributes_;
    std::vector<CXmlItem> comments_;
    std::vector<CXmlItem> texts_;
    std::vector<CXmlItem> cdata_;
};

class CXmlDocument {
public:
    // Status after loading.
    static constexpr int32_t kStatusParsed = 0; // parsed, or a default for an unreadable file
    static constexpr int32_t kStatusNoDeclaration = 1; // no declaration or no element: a default
    static constexpr int32_t kStatusUnclosed = 2;      // an element lacked its end tag

    CXmlDocument(); // empty, without a path: never written
    explicit CXmlDocument(const std::string& path);
    ~CXmlDocument(); // closes: writes when flagged
    CXmlDocument(const CXmlDocument&) = delete;
    CXmlDocument& operator=(const CXmlDocument&) = delete;

    // Closes the present content (writing it when flagged), then reads and parses the file;
    // the outcome is in GetStatus(). Returns 1, or 0 when the present content had to be written
    // and could not be.
    int32_t Load(const std::string& path);
    // Writes the document to its path when the save-on-close flag is set and a path is known,
    // then frees the tree, the prolog and the path. False when the file could not be written.
    bool Close();

    CXmlNode* GetRoot() const { return root_.get(); }
    void SetRoot(std::unique_ptr<CXmlNode> root) { root_ = std::move(root); }
    void SetSaveOnClose(bool save) { saveOnClose_ = save; }
    int32_t GetStatus() const { return status_; }
    const CXmlProlog& GetProlog() const { return prolog_; }

    // The text the document would be written as.
    std::string Serialize() const;

private:
    friend void ParseXmlText(CXmlDocument& document, std::string_view text);

    int32_t status_ = kStatusParsed;
    bool hasPath_ = false;
    std::string path_;
    CXmlProlog prolog_;
    std::unique_ptr<CXmlNode> root_;
    bool saveOnClose_ = false;
};

// Escapes '&' (unless followed by '#'), '<', '>', '"' and '\''. With a destination, writes the
// escaped form (cut to the destination's size, zero-terminated). Returns the escaped length.
size_t XmlEscape(std::string_view source, char* destination, size_t destinationSize);
std::string XmlEscape(std::string_view source);
// Decodes the five predefined entities and numeric references (low 16 bits as one UTF-16 unit).
// Without a destination, the length of the source (decoding never lengthens).
size_t XmlUnescape(std::string_view source, char* destination, size_t destinationSize);
std::string XmlUnescape(std::string_view source);

// The decoded value of `attribute` of the element at `path` (backslash-separated child names
// below the root; empty: the root). Returns its length, 0 when the element or attribute is
// missing; copies it only when the length is below `outputSize` (else the output is emptied).
size_t GetXmlValue(const CXmlDocument& document, std::string_view path, std::string_view attribute,
                   char* output, size_t outputSize);
// Like GetXmlValue, but a missing attribute or an empty value gives `defaultText`. Without a
// document, `filePath` is read for this one call.
size_t GetXmlString(std::string_view path, std::string_view attribute, std::string_view defaultText,
                    char* output, size_t outputSize, const std::string& filePath,
                    const CXmlDocument* document = nullptr);
int32_t GetXmlInt(std::string_view path, std::string_view attribute, int32_t defaultValue,
                  const std::string& filePath, const CXmlDocument* document = nullptr);
