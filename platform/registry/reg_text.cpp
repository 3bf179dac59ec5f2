/*
 * Converts between registry text and trees. Reading cuts the input into lines, checks the header,
 * and lets each key line set the context for the value lines below it, appending edits in file
 * order. Writing walks a tree depth first and picks for each value the readable form if it can
 * hold the exact bytes, or hex otherwise, so that what is written can be read back unchanged.
 */
#include "platform/registry/reg_text.h"

#include <cstdio>

namespace zarn::reg::detail {

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kUnicodeHeader = "Windows Registry Editor Version 5.00";

std::string_view trim(std::string_view s) {
    const size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const size_t last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// The size test comes first, so a text shorter than the prefix is simply no match.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && namesEqual(s.substr(0, prefix.size()), prefix);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Parses 1..maxDigits hex digits making up the whole of `s`.
bool parseHexNumber(std::string_view s, size_t maxDigits, uint32_t& out) {
    if (s.empty() || s.size() > maxDigits)
        return false;
    out = 0;
    for (const char c : s) {
        const int d = hexDigit(c);
        if (d < 0)
            return false;
        out = (out << 4) | static_cast<uint32_t>(d);
    }
    return true;
}

// Hands out views into the text, which must therefore outlive the lines. A last line without a
// line break is still returned, and a final line break adds no empty line.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {
        // Skips a UTF-8 byte order mark, which would otherwise spoil the header comparison.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF")
            text_.remove_prefix(3);
    }
    bool next(std::string_view& line) {
        if (pos_ >= text_.size())
            return false;
        const size_t end = text_.find('\n', pos_);
        line =
            text_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Counted after a line is taken, so number() is the 1-based number of the line last
        // returned.
        ++number_;
        return true;
    }
    size_t number() const { return number_; }

private:
    std::string_view text_;
    size_t pos_ = 0;
    size_t number_ = 0;
};

// Reads a quoted text with \\ and \" escapes from the start of `s` (which begins with the
// opening quote); leaves `s` just after the closing quote.
bool readQuoted(std::string_view& s, std::string& out) {
    out.clear();
    for (size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"'))
                return false;
            out.push_back(s[++i]);
            continue;
        }
        out.push_back(c);
    }
    return false;
}

// Reads "1, 02,ff," as the bytes 1, 2 and 255. Blank input is valid and means no bytes, but an
// empty item between two commas fails.
bool parseHexBytes(std::string_view s, std::vector<uint8_t>& out) {
    out.clear();
    s = trim(s);
    if (s.empty())
        return true;
    for (;;) {
        const size_t comma = s.find(',');
        const std::string_view token = trim(s.substr(0, comma));
        uint32_t byte = 0;
        if (!parseHexNumber(token, 2, byte))
            return false;
        out.push_back(static_cast<uint8_t>(byte));
        if (comma == std::string_view::npos)
            return true;
        s = trim(s.substr(comma + 1));
        if (s.empty())
            return true; // a trailing comma
    }
}

// Keeps the current key between lines. Edits are appended as they are read, so after a failure the
// list still holds those from earlier lines and the caller must discard them.
class Parser {
public:
    Parser(std::string_view text, std::vector<Edit>& edits, std::string& error)
        : lines_(text), edits_(edits), error_(error) {}

    bool run() {
        std::string_view line;
        bool headerSeen = false;
        while (lines_.next(line)) {
            line = trim(line);
            if (line.empty())
                continue;
            // Checked before comments, so the first line that is not blank must be the header;
            // even a comment above it is refused.
            if (!headerSeen) {
                if (line != "REGEDIT4" && line != kUnicodeHeader)
                    return fail("not a registry file (no REGEDIT4 header)");
                headerSeen = true;
                continue;
            }
            if (line.front() == ';')
                continue;
            if (line.front() == '[') {
                if (!section(line))
                    return false;
                continue;
            }
            if (line.front() == '"' || line.front() == '@') {
                if (!valueLine(line))
                    return false;
                continue;
            }
            return fail("unexpected text");
        }
        if (!headerSeen)
            return fail("not a registry file (no REGEDIT4 header)");
        return true;
    }

private:
    bool fail(std::string_view why) {
        error_ = "line " + std::to_string(lines_.number()) + ": " + std::string(why);
        return false;
    }

    bool section(std::string_view line) {
        // This also refuses a lone "[", so the substr below has at least two characters to strip.
        if (line.back() != ']')
            return fail("key line does not end with ']'");
        std::string_view name = line.substr(1, line.size() - 2);
        const bool remove = !name.empty() && name.front() == '-';
        if (remove)
            name.remove_prefix(1);
        const auto parsed = Registry::parseKeyName(trim(name));
        if (!parsed)
            return fail("unknown root key");
        auto path = splitPath(parsed->second);
        if (!path)
            return fail("invalid key name");
        if (remove && path->empty())
            return fail("a root key cannot be deleted");
        inKey_ = true;
        keyDeleted_ = remove;
        // Kept as a member because value lines copy its hive and path into their own edits.
        current_ = Edit{remove ? Edit::Kind::DeleteKey : Edit::Kind::CreateKey,
                        parsed->first,
                        std::move(*path),
                        {}};
        edits_.push_back(current_);
        return true;
    }

    bool valueLine(std::string_view line) {
        if (!inKey_)
            return fail("value before the first key");
        std::string name;
        // The default value is the one with an empty name, so `name` is left empty here.
        if (line.front() == '@') {
            line.remove_prefix(1);
        } else if (!readQuoted(line, name)) {
            return fail("bad value name");
        }
        if (!isStorableName(name))
            return fail("bad value name");
        line = trim(line);
        if (line.empty() || line.front() != '=')
            return fail("missing '=' after the value name");
        std::string_view data = trim(line.substr(1));
        // Declared outside the branch because `data` may point into it until the end of the
        // function.
        std::string folded;
        if (startsWithNoCase(data, "hex")) {
            // Long hex data continues on the next lines after a trailing backslash.
            folded = data;
            std::string_view more;
            // Joins "hex:01,02,\" and "  03" into "hex:01,02,03". Trimming each added line exposes
            // its own trailing backslash to the loop test. If the text ends after a backslash,
            // what was gathered so far is parsed.
            while (!folded.empty() && folded.back() == '\\') {
                folded.pop_back();
                if (!lines_.next(more))
                    break;
                folded += trim(more);
            }
            data = folded;
        }
        // Starts as SetValue; valueData switches the kind to DeleteValue when the data is a single
        // "-".
        Edit edit{Edit::Kind::SetValue, current_.hive, current_.path,
                  Value{name, ValueType::None, {}}};
        if (!valueData(data, edit))
            return false;
        // Values below a "[-KEY]" line are read for their form but have nothing to apply to.
        if (!keyDeleted_)
            edits_.push_back(std::move(edit));
        return true;
    }

    bool valueData(std::string_view data, Edit& edit) {
        Value& v = edit.value;
        if (data == "-") {
            edit.kind = Edit::Kind::DeleteValue;
            return true;
        }
        if (!data.empty() && data.front() == '"') {
            std::string text;
            // readQuoted advances `data`, so the second test refuses anything but blanks after the
            // closing quote.
            if (!readQuoted(data, text) || !trim(data).empty())
                return fail("bad quoted text");
            v = Value::string(std::move(v.name), text);
            return true;
        }
        if (startsWithNoCase(data, "dword:")) {
            uint32_t n = 0;
            if (!parseHexNumber(trim(data.substr(6)), 8, n))
                return fail("bad dword (1 to 8 hex digits expected)");
            v = Value::dword(std::move(v.name), n);
            return true;
        }
        if (startsWithNoCase(data, "hex:")) {
            v.type = ValueType::Binary;
            data.remove_prefix(4);
        } else if (startsWithNoCase(data, "hex(")) {
            // For "hex(b):2c,01" the mark is at 5, the type is the one digit at 4, giving 11, and
            // 7 characters are dropped before the bytes. Types without a named constant are
            // carried through as numbers.
            const size_t close = data.find("):");
            uint32_t type = 0;
            if (close == std::string_view::npos ||
                !parseHexNumber(data.substr(4, close - 4), 8, type))
                return fail("bad hex(type)");
            v.type = static_cast<ValueType>(type);
            data.remove_prefix(close + 2);
        } else {
            return fail("unknown value data");
        }
        if (!parseHexBytes(data, v.data))
            return fail("bad hex bytes");
        return true;
    }

    LineReader lines_;
    std::vector<Edit>& edits_;
    std::string& error_;
    bool inKey_ = false;
    bool keyDeleted_ = false;
    Edit current_;
};

// The counterpart of readQuoted: it escapes the two characters that function accepts after a
// backslash.
void appendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
}

// A REG_SZ that fits between quotes: one terminating zero, no zero or line break inside.
bool isPlainText(const Value& v) {
    if (v.data.empty() || v.data.back() != 0)
        return false;
    // Stops before the last byte, the terminator already checked, so a zero found here is an
    // embedded one.
    for (size_t i = 0; i + 1 < v.data.size(); ++i) {
        if (v.data[i] == 0 || v.data[i] == '\r' || v.data[i] == '\n')
            return false;
    }
    return true;
}

// `column` is how much of the line the caller has already filled, so a long value name makes the
// first line fold earlier.
void appendHex(std::string& out, std::string_view prefix, const std::vector<uint8_t>& bytes,
               size_t column) {
    constexpr size_t kLineWidth = 76; // folded as regedit folds, below 80 columns
    out += prefix;
    column += prefix.size();
    constexpr std::string_view kDigits = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
            ++column;
            // Leaves room for two digits and a comma. A continuation line starts at column 2 and
            // grows by 3 per byte, so it folds after 24 bytes, at column 74. The first byte is
            // written without this test, so there is one after the prefix however long the name
            // is.
            if (column + 3 > kLineWidth) {
                out += "\\\n  ";
                column = 2;
            }
        }
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0xf]);
        column += 2;
    }
}

void appendValue(std::string& out, const Value& v) {
    const size_t lineStart = out.size();
    if (v.name.empty()) {
        out += "@=";
    } else {
        out += '"';
        appendEscaped(out, v.name);
        out += "\"=";
    }
    const size_t column = out.size() - lineStart;
    // Text that does not fit between quotes, such as a string without its terminating zero, falls
    // through to the hex(type) form, which keeps its bytes exactly.
    if (v.type == ValueType::String && isPlainText(v)) {
        out += '"';
        appendEscaped(
            out, std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
        out += '"';
    } else if (v.type == ValueType::Dword && v.data.size() == 4) {
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", *v.asDword());
        out += text;
    } else if (v.type == ValueType::Binary) {
        appendHex(out, "hex:", v.data, column);
    } else {
        char prefix[24];
        // The longest result, with eight type digits, is 14 characters and the zero, which fits
        // the buffer.
        std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<uint32_t>(v.type));
        appendHex(out, prefix, v.data, column);
    }
    out += '\n';
}

} // namespace

bool parseRegText(std::string_view text, std::vector<Edit>& edits, std::string& error) {
    return Parser(text, edits, error).run();
}

void appendKeyText(std::string& out, const std::string& fullName, const Key& key, bool writeEmpty) {
    if (writeEmpty || !key.values.empty()) {
        out += '\n';
        out += '[';
        out += fullName;
        out += "]\n";
        for (const auto& v : key.values)
            appendValue(out, v);
    }
    // Subkeys use the default writeEmpty of true, so a key without values still gets its section
    // and exists again after the next reading.
    for (const auto& sub : key.subkeys)
        appendKeyText(out, fullName + "\\" + sub.name, sub);
}

} // namespace zarn::reg::detail
