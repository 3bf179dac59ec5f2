#pragma once
// The lines of an INI file, kept as they were read so that a change rewrites only the lines it
// touches, with an index of sections and keys for reading.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zarn::profile::detail {

class IniDocument {
public:
    static IniDocument parse(std::string_view text);
    std::string text() const;

    // Distinct section names in file order, each as first spelt.
    std::vector<std::string> sectionNames() const;
    bool hasSection(std::string_view section) const;
    // The value of the first matching key of the first matching section.
    std::optional<std::string_view> value(std::string_view section, std::string_view key) const;
    // Distinct key names of the section, in file order.
    std::vector<std::string> keyNames(std::string_view section) const;
    // The section's key lines, trimmed, in file order.
    std::vector<std::string> sectionLines(std::string_view section) const;

    void setValue(std::string_view section, std::string_view key, std::string_view value);
    // True when something was removed.
    bool deleteKey(std::string_view section, std::string_view key);
    bool deleteSection(std::string_view section);
    void replaceSection(std::string_view section, const std::vector<std::string>& lines);

private:
    enum class Kind { Blank, Comment, Section, Entry };
    struct Line {
        Kind kind = Kind::Blank;
        std::string text;   // without its line end
        std::string ending; // "\n", "\r\n" or "" for a last line without one
        std::string name;   // the section's or key's name, trimmed
        std::string value;  // trimmed, quotes removed
    };
    struct Section {
        size_t header = 0;                            // index of its "[name]" line
        size_t end = 0;                               // index after its last line
        std::unordered_map<std::string, size_t> keys; // lower-case key -> first line
    };

    static Line parseLine(std::string text, std::string ending);
    void reindex();
    const Section* find(std::string_view section) const;
    // Where a new line goes at the end of a section: after its last non-blank line.
    size_t appendPoint(const Section& section) const;
    void insertLines(size_t at, const std::vector<std::string>& texts);
    // Adds "[section]" and the lines at the end of the file.
    void appendSection(std::string_view section, const std::vector<std::string>& lines);

    std::vector<Line> lines_;
    std::string newline_ = "\n";
    std::vector<Section> sections_; // first of each name, in file order
    std::unordered_map<std::string, size_t> sectionIndex_;
};

} // namespace zarn::profile::detail
