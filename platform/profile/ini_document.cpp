/*
 * Parses INI text into lines, looks up and edits sections and keys, and joins the lines into text
 * again. Each line keeps its original text and ending beside the parsed name and value, so
 * untouched lines come back byte for byte. Lookups go through an index that maps lower-case names
 * to positions in the line list. Edits change the line list first and then call reindex, because
 * inserting or erasing shifts those positions. Where a section or key occurs twice, reads see the
 * first one.
 */
#include "platform/profile/ini_document.h"

#include <algorithm>

namespace zarn::profile::detail {
namespace {

// A stray carriage return counts as a blank, so that a name reads the same whether its line
// ends in CR LF or in a lone CR that a later line end turns into CR LF.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only ASCII letters are folded; other bytes must match exactly for two names to be equal.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view unquote(std::string_view value) {
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one. One matching pair is removed, so a value that starts with one kind of quote and
    // ends with the other stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

} // namespace

IniDocument::Line IniDocument::parseLine(std::string text, std::string ending) {
    Line line;
    line.ending = std::move(ending);
    const std::string_view trimmed = trim(text);
    if (trimmed.empty()) {
        line.kind = Kind::Blank;
    } else if (trimmed.front() == ';') {
        line.kind = Kind::Comment;
    } else if (trimmed.front() == '[') {
        line.kind = Kind::Section;
        // The name ends at the first bracket and what follows it is ignored: "[ A ] x" is section
        // A. Without a closing bracket the rest of the line is the name.
        const size_t close = trimmed.find(']');
        line.name =
            std::string(trim(trimmed.substr(1, close == trimmed.npos ? trimmed.npos : close - 1)));
    } else {
        // A line without '=' is a key with an empty value.
        line.kind = Kind::Entry;
        // The first '=' divides the line, so a=b=c is key a with value b=c. A line starting with
        // '=' becomes an entry with an empty name.
        const size_t equals = trimmed.find('=');
        line.name = std::string(trim(trimmed.substr(0, equals)));
        if (equals != trimmed.npos)
            line.value = std::string(unquote(trim(trimmed.substr(equals + 1))));
    }
    // The view trimmed points into text, so the move has to wait until name and value have been
    // copied out.
    line.text = std::move(text);
    return line;
}

IniDocument IniDocument::parse(std::string_view text) {
    IniDocument doc;
    bool crlf = false;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        // When no newline is left, substr with npos takes the whole rest as a last line, and its
        // ending stays empty.
        std::string_view body = text.substr(0, newline);
        std::string ending;
        if (newline != text.npos) {
            if (body.ends_with('\r')) {
                body.remove_suffix(1);
                ending = "\r\n";
                crlf = true;
            } else {
                ending = "\n";
            }
        }
        doc.lines_.push_back(parseLine(std::string(body), std::move(ending)));
        text.remove_prefix(newline == text.npos ? text.size() : newline + 1);
    }
    // A single CR LF in the file is enough for added lines to end that way; existing lines keep
    // their own endings.
    doc.newline_ = crlf ? "\r\n" : "\n";
    doc.reindex();
    return doc;
}

std::string IniDocument::text() const {
    std::string out;
    for (const Line& line : lines_) {
        out += line.text;
        out += line.ending;
    }
    return out;
}

// Rebuilds the index from scratch. It must run after every change to lines_, since sections and
// keys are stored as positions in it, and pointers from find do not survive it.
void IniDocument::reindex() {
    sections_.clear();
    sectionIndex_.clear();
    Section* current = nullptr; // null outside a section and inside a later duplicate
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::Section) {
            if (current != nullptr)
                current->end = i;
            // Dropped before the push_back below, which may move the elements of sections_ that
            // current points into.
            current = nullptr;
            // The emplace fails for a name already seen, so a later section of the same name gets
            // no entry and its keys are skipped. The stored number is the position that push_back
            // fills next.
            if (sectionIndex_.emplace(lower(line.name), sections_.size()).second) {
                sections_.push_back(Section{i, lines_.size(), {}});
                current = &sections_.back();
            }
            continue;
        }
        // An existing entry is left alone by emplace, so the first line of a repeated key wins.
        if (current != nullptr && line.kind == Kind::Entry)
            current->keys.emplace(lower(line.name), i);
    }
    // A duplicate section ends the one before it too.
    size_t next = lines_.size();
    // Walking backwards, next holds the position of the header that follows. With ten lines and
    // headers at 0, 4 and 7, the ends are set to 10, 7 and 4 in that order.
    for (size_t i = lines_.size(); i-- > 0;) {
        if (lines_[i].kind != Kind::Section)
            continue;
        const auto found = sectionIndex_.find(lower(lines_[i].name));
        if (found != sectionIndex_.end() && sections_[found->second].header == i)
            sections_[found->second].end = next;
        next = i;
    }
}

const IniDocument::Section* IniDocument::find(std::string_view section) const {
    // The caller's name is trimmed and lowered as the index keys were, so " Main " finds [MAIN].
    const auto found = sectionIndex_.find(lower(trim(section)));
    return found == sectionIndex_.end() ? nullptr : &sections_[found->second];
}

std::vector<std::string> IniDocument::sectionNames() const {
    std::vector<std::string> names;
    for (const Section& s : sections_)
        names.push_back(lines_[s.header].name);
    return names;
}

bool IniDocument::hasSection(std::string_view section) const {
    return find(section) != nullptr;
}

std::optional<std::string_view> IniDocument::value(std::string_view section,
                                                   std::string_view key) const {
    const Section* s = find(section);
    if (s == nullptr)
        return std::nullopt;
    const auto found = s->keys.find(lower(trim(key)));
    if (found == s->keys.end())
        return std::nullopt;
    // The view points into the stored line and holds only until the document is changed or
    // destroyed.
    return lines_[found->second].value;
}

std::vector<std::string> IniDocument::keyNames(std::string_view section) const {
    std::vector<std::string> names;
    const Section* s = find(section);
    if (s == nullptr)
        return names;
    for (size_t i = s->header + 1; i < s->end; ++i) {
        const Line& line = lines_[i];
        const auto first = s->keys.find(lower(line.name));
        // The index knows the first line of each key, so a repeated key has another position and
        // is left out.
        if (line.kind == Kind::Entry && first != s->keys.end() && first->second == i)
            names.push_back(line.name);
    }
    return names;
}

std::vector<std::string> IniDocument::sectionLines(std::string_view section) const {
    std::vector<std::string> out;
    const Section* s = find(section);
    if (s == nullptr)
        return out;
    for (size_t i = s->header + 1; i < s->end; ++i) {
        // Repeated keys are all listed here, and the text still carries its quotes, unlike the
        // result of value.
        if (lines_[i].kind == Kind::Entry)
            out.emplace_back(trim(lines_[i].text));
    }
    return out;
}

// Skips the blank lines that set the section off from the next one. With the header at 2, entries
// at 3 and 4, blanks at 5 and 6 and the end at 7, the result is 5. It never goes before the line
// after the header.
size_t IniDocument::appendPoint(const Section& section) const {
    size_t at = section.end;
    while (at > section.header + 1 && lines_[at - 1].kind == Kind::Blank)
        --at;
    return at;
}

// Leaves the index out of date; the caller has to call reindex afterwards.
void IniDocument::insertLines(size_t at, const std::vector<std::string>& texts) {
    // The line before the new ones may be the file's last one, without a line end.
    if (at > 0 && lines_[at - 1].ending.empty())
        lines_[at - 1].ending = newline_;
    std::vector<Line> added;
    for (const std::string& text : texts)
        added.push_back(parseLine(text, newline_));
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
}

void IniDocument::appendSection(std::string_view section, const std::vector<std::string>& lines) {
    std::vector<std::string> texts{"[" + std::string(section) + "]"};
    texts.insert(texts.end(), lines.begin(), lines.end());
    insertLines(lines_.size(), texts);
}

void IniDocument::setValue(std::string_view section, std::string_view key, std::string_view value) {
    // The text is parsed again like a line from a file, so a value passed in quotes is stored with
    // them and read back without them.
    const std::string text = std::string(key) + "=" + std::string(value);
    const Section* s = find(section);
    if (s == nullptr) {
        appendSection(section, {text});
        reindex();
        return;
    }
    const auto found = s->keys.find(lower(trim(key)));
    if (found != s->keys.end()) {
        Line& line = lines_[found->second];
        // The whole line is replaced, including the spelling of the key and any blanks around '=',
        // while its own line end is kept. Later lines with the same key stay and remain hidden
        // behind this one.
        line = parseLine(text, line.ending);
        reindex();
        return;
    }
    insertLines(appendPoint(*s), {text});
    reindex();
}

// Searches the first section of that name, the one reads use; keys in a later duplicate section
// are not touched.
bool IniDocument::deleteKey(std::string_view section, std::string_view key) {
    const Section* s = find(section);
    if (s == nullptr)
        return false;
    const std::string wanted = lower(trim(key));
    const auto first = lines_.begin() + static_cast<std::ptrdiff_t>(s->header + 1);
    const auto last = lines_.begin() + static_cast<std::ptrdiff_t>(s->end);
    // Every line of the key goes, so that a later duplicate does not come to light.
    const auto kept = std::remove_if(first, last, [&](const Line& line) {
        return line.kind == Kind::Entry && lower(line.name) == wanted;
    });
    // With no match remove_if has moved nothing, so the positions in the index still hold and no
    // rebuild is needed.
    if (kept == last)
        return false;
    lines_.erase(kept, last);
    reindex();
    return true;
}

// Removes every section of that name with its comments and blank lines, because a remaining
// duplicate would otherwise become the first and show its keys. Lines before the first header are
// kept, as inDeleted starts out false.
bool IniDocument::deleteSection(std::string_view section) {
    const std::string wanted = lower(trim(section));
    std::vector<Line> kept;
    bool inDeleted = false;
    bool removed = false;
    for (Line& line : lines_) {
        if (line.kind == Kind::Section)
            inDeleted = lower(line.name) == wanted;
        if (inDeleted) {
            removed = true;
            continue;
        }
        kept.push_back(std::move(line));
    }
    lines_ = std::move(kept);
    reindex();
    return removed;
}

void IniDocument::replaceSection(std::string_view section, const std::vector<std::string>& lines) {
    const Section* s = find(section);
    if (s == nullptr) {
        appendSection(section, lines);
        reindex();
        return;
    }
    const size_t begin = s->header + 1;
    const size_t end = appendPoint(*s);
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(begin),
                 lines_.begin() + static_cast<std::ptrdiff_t>(end));
    insertLines(begin, lines);
    reindex();
}

} // namespace zarn::profile::detail
