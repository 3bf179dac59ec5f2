// Reads a document's text and parses it into the tree.

#include "boards/userspace/xmldoc/xml_reader.h"

#include "boards/userspace/xmldoc/xml_text.h"

#include <cstdio>
#include <memory>

namespace {

constexpr std::string_view kEmpty{};
constexpr size_t npos = std::string_view::npos;

// Deeper nesting than this is taken for an element without its end tag: the parser recurses
// once per level and must not run out of stack on a hostile file.
constexpr int kMaxDepth = 512;

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// UTF-16LE (byte-order mark included, so it becomes EF BB BF) up to the first zero unit.
std::string utf16leToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    // An odd last byte belongs to no unit and is ignored.
    const size_t units = bytes.size() / 2;
    auto unitAt = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8;
    };
    for (size_t i = 0; i < units; ++i) {
        const uint32_t u = unitAt(i);
        if (u == 0)
            break;
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            const uint32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                // Joins a surrogate pair, ten bits from each half: D83D DE00 gives 0x10000 +
                // 0xF400 + 0x200 = 0x1F600. The extra step of the index skips the low half.
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u < 0xE000) {
            appendUtf8(out, 0xFFFD); // an unpaired surrogate
            continue;
        }
        appendUtf8(out, u);
    }
    return out;
}

} // namespace

// An empty file gives an empty string, while one that cannot be opened or read to its end gives no
// value; Load treats the two differently.
std::optional<std::string> ReadXmlFile(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return std::nullopt;
    std::string bytes;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        bytes.append(chunk, n);
    if (std::ferror(file.get()))
        return std::nullopt;
    // Must come before the cut at the first zero byte: in UTF-16LE an ASCII character has a zero
    // high byte, so the text would otherwise end after its first character.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        bytes = utf16leToUtf8(bytes);
    const size_t zero = bytes.find('\0');
    if (zero != npos)
        bytes.resize(zero);
    return bytes;
}

// Walks the text once per nesting level. For an element with an end tag, findElementEnd first
// locates that tag, then parseContent calls itself on the range between the tags. Positions are
// indexes into the whole text at every level. The prolog and the status belong to the document and
// are changed in place; the text is only viewed and must outlive the parser, while the tree gets
// copies.
class XmlParser {
public:
    XmlParser(std::string_view text, CXmlProlog& prolog, int32_t& status)
        : s_(text), prolog_(prolog), status_(status) {}

    // Parses [begin, end) as the content of `parent` (none at the top level) and returns the
    // element this level made last and still owns: the root at the top level.
    std::unique_ptr<CXmlNode> parseContent(CXmlNode* parent, size_t begin, size_t end, int depth);

private:
    struct ElementEnd {
        size_t endTagBegin; // the '<' of the end tag
    };
    std::optional<ElementEnd> findElementEnd(size_t q, size_t end) const;

    size_t find(char c, size_t from, size_t end) const {
        // Cutting the view at `end` hides matches beyond the current element without shifting the
        // indexes.
        const size_t p = s_.substr(0, end).find(c, from);
        return p;
    }
    size_t find(std::string_view what, size_t from, size_t end) const {
        return s_.substr(0, end).find(what, from);
    }
    bool at(size_t p, std::string_view what, size_t end) const {
        // The comparison guards substr, which throws for a start beyond the text.
        return p <= end && s_.substr(p, end - p).starts_with(what);
    }
    bool isCommentOrPi(size_t q, size_t end) const {
        return at(q, "<!--", end) || at(q, "<?", end);
    }
    bool isCData(size_t q, size_t end) const { return at(q, "<![CDATA[", end); }

    void addText(CXmlNode* parent, size_t from, size_t to);

    std::string_view s_;
    CXmlProlog& prolog_;
    int32_t& status_;
};

// Trims both ends with isTrimmed and keeps what is left as one text run. A run that is trimmed
// away entirely leaves no item, and text outside the root is dropped.
void XmlParser::addText(CXmlNode* parent, size_t from, size_t to) {
    while (from < to && zarn::xml::isTrimmed(s_[from]))
        ++from;
    while (to > from && zarn::xml::isTrimmed(s_[to - 1]))
        --to;
    if (from == to || parent == nullptr)
        return;
    parent->AppendItem(parent->texts_, s_.substr(from, to - from));
}

// Finds the end tag of the element that starts at `q` by counting open elements; names are not
// compared. For `<a><b/></a>` the count becomes 1 at `<a>`, stays 1 at `<b/>`, and the next end
// tag is the one sought. No value means that the range ended first.
std::optional<XmlParser::ElementEnd> XmlParser::findElementEnd(size_t q, size_t end) const {
    long long nesting = 0;
    size_t p = q;
    for (;;) {
        p = find('<', p, end);
        if (p == npos)
            return std::nullopt;
        if (at(p, "</", end)) {
            const size_t gt = find('>', p, end);
            if (gt == npos)
                return std::nullopt;
            if (nesting == 1)
                return ElementEnd{p};
            --nesting;
            p = gt + 1;
        } else if (isCommentOrPi(p, end)) {
            const size_t gt = find('>', p, end);
            if (gt == npos)
                return std::nullopt;
            p = gt + 1;
        } else if (isCData(p, end)) {
            // Skipped as a block, so that tags written inside the section are not counted.
            const size_t close = find("]]>", p, end);
            if (close == npos)
                return std::nullopt;
            p = close + 3;
        } else {
            // Inside quotes '/' and '>' are part of a value: `<a p="x/y">` opens an element.
            // Outside them '/' marks an element without content, which leaves the count alone.
            bool quoted = false;
            size_t i = p + 1;
            for (; i < end; ++i) {
                if (s_[i] == '"')
                    quoted = !quoted;
                else if (!quoted && (s_[i] == '>' || s_[i] == '/'))
                    break;
            }
            if (i >= end)
                return std::nullopt;
            if (s_[i] == '>')
                ++nesting;
            p = i + 1;
        }
    }
}

std::unique_ptr<CXmlNode> XmlParser::parseContent(CXmlNode* parent, size_t begin, size_t end,
                                                  int depth) {
    // Below the top level it is handed to the parent at the end tag; at the top level it stays
    // here and is returned as the root.
    std::unique_ptr<CXmlNode> pending; // made at this level, not yet given to the parent
    CXmlNode* result = nullptr;
    bool startTagMet = false;
    size_t p = begin;
    while (p < end) {
        const size_t q = find('<', p, end);
        if (q == npos) {
            addText(parent, p, end);
            break;
        }
        addText(parent, p, q);

        const bool cdata = at(q, "<![CDATA", end);
        const size_t close = cdata ? find("]]>", q, end) : find('>', q, end);
        if (close == npos)
            break;
        // In both cases the index of the closing '>', so the steps below continue at gt + 1.
        const size_t gt = cdata ? close + 2 : close;

        if (isCommentOrPi(q, end)) {
            const size_t textBegin = q + 4;
            // Leaves out the two characters before '>'. In `<!--abc-->` the text runs from 4 to 7;
            // for `<!-->` the end is held at the beginning, which gives an empty text.
            const size_t textEnd = gt >= textBegin + 2 ? gt - 2 : textBegin;
            const std::string_view text =
                textBegin <= gt ? s_.substr(textBegin, textEnd - textBegin) : kEmpty;
            if (parent != nullptr)
                parent->AppendItem(parent->comments_, text);
            else
                prolog_.outsideComments.push_back(
                    CXmlItem{nullptr, std::string(text), startTagMet ? 1u : 0u});
            p = gt + 1;
            continue;
        }
        if (isCData(q, end)) {
            if (parent != nullptr)
                parent->AppendItem(parent->cdata_, s_.substr(q + 9, close - (q + 9)));
            p = gt + 1;
            continue;
        }
        if (at(q, "</", end)) {
            // The child is appended here, before anything after its end tag is read, so that later
            // items get a position that counts it.
            if (parent != nullptr && pending)
                parent->AppendChild(std::move(pending));
            p = gt + 1;
            continue;
        }

        startTagMet = true;
        if (s_[gt - 1] == '/') {
            auto element = std::make_unique<CXmlNode>(parent, s_.substr(q + 1, gt - 1 - q));
            // Taken before the move below; the element keeps its address when its ownership passes
            // on.
            CXmlNode* made = element.get();
            if (parent != nullptr)
                parent->AppendChild(std::move(element));
            if (result == nullptr) {
                result = made;
                if (parent == nullptr)
                    pending = std::move(element);
            }
            p = gt + 1;
            continue;
        }

        // The root is at depth 0, so 512 nested levels are accepted. An element that closes itself
        // needs no recursion and is not held to this limit.
        const auto elementEnd = depth < kMaxDepth ? findElementEnd(q, end) : std::nullopt;
        if (!elementEnd) {
            // What was parsed before this point is kept, and the rest of this level is skipped. If
            // the root is the element concerned, no root is returned.
            status_ = CXmlDocument::kStatusUnclosed;
            break;
        }
        pending = std::make_unique<CXmlNode>(parent, s_.substr(q, gt + 1 - q));
        result = pending.get();
        auto nested = parseContent(pending.get(), gt + 1, elementEnd->endTagBegin, depth + 1);
        (void)nested; // an element below the top level is owned by its parent already
        // Continues at the end tag itself, not after it, so that the next round meets it and hands
        // the element to its parent.
        p = elementEnd->endTagBegin;
    }
    if (parent == nullptr)
        return pending;
    return nullptr;
}

// Stores the declaration, then parses from the first '<' after it. `text` is needed only during
// the call.
void ParseXmlText(CXmlDocument& document, std::string_view text) {
    document.status_ = CXmlDocument::kStatusParsed;
    size_t start = 0;
    const size_t declarationEnd = text.find("?>");
    if (declarationEnd != npos) {
        // Taken from index 0, so a byte-order mark in front stays part of the declaration.
        document.prolog_.declaration = std::string(text.substr(0, declarationEnd + 2));
        start = declarationEnd + 2;
    } else {
        // Without a path Close writes nothing, so a file without a declaration is not overwritten.
        // Its elements are still parsed from the start of the text.
        document.hasPath_ = false;
        document.path_.clear();
        document.status_ = CXmlDocument::kStatusNoDeclaration;
        document.prolog_.declaration = "\xEF\xBB\xBF" + std::string(kXmlDefaultDeclaration);
    }
    const size_t firstTag = text.find('<', start);
    if (firstTag == npos) {
        document.hasPath_ = false;
        document.path_.clear();
        document.status_ = CXmlDocument::kStatusNoDeclaration;
        document.root_ = std::make_unique<CXmlNode>(nullptr, "<root>");
        return;
    }
    XmlParser parser(text, document.prolog_, document.status_);
    // The parser may replace the status set above with kStatusUnclosed. The root can be null
    // afterwards, which GetXmlValue answers with 0.
    document.root_ = parser.parseContent(nullptr, firstTag, text.size(), 0);
}
