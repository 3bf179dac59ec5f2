// The exported profile functions over IniDocument and the profile files.
#include "platform/profile/ini_document.h"
#include "platform/profile/ini_file.h"
#include "platform/profile/profile.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zarn::profile::detail::IniDocument;
namespace fs = std::filesystem;

// Copies a string, cut to the buffer: answers what was copied without the NUL.
uint32_t copyString(std::string_view text, char* buffer, uint32_t size) {
    // Tested before size - 1 is formed, because a size of 0 would wrap to the largest uint32_t and
    // let the copy overrun the buffer.
    if (buffer == nullptr || size == 0)
        return 0;
    // One place is kept for the NUL: "Velotrace" in a buffer of 5 leaves "Velo" and answers 4.
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<uint32_t>(n);
}

// Copies NUL-ended strings and a final NUL; a cut list still ends in two NULs and answers
// size - 2.
uint32_t copyList(const std::vector<std::string>& items, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0)
        return 0;
    // The whole list is joined first, so a cut falls at a byte position and may split a name.
    std::string joined;
    for (const std::string& item : items) {
        joined += item;
        joined.push_back('\0');
    }
    if (joined.empty()) {
        buffer[0] = '\0';
        if (size >= 2)
            buffer[1] = '\0'; // an empty list still ends in two NULs
        return 0;
    }
    // The extra 1 is the list's final NUL, which the answer leaves out. "Application" and "Other"
    // join to 18 characters, so a buffer of 19 holds everything and answers 18.
    if (joined.size() + 1 <= size) {
        std::memcpy(buffer, joined.data(), joined.size());
        buffer[joined.size()] = '\0';
        return static_cast<uint32_t>(joined.size());
    }
    // A buffer of 1 has room for one NUL, and size - 2 below would wrap.
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    // With the same 18 characters and a size of 18, 16 are copied and the list ends in "Othe" and
    // two NULs.
    std::memcpy(buffer, joined.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

// Null counts as empty. The result is a view into `text`, so the caller's string must outlive it.
std::string_view withoutTrailingBlanks(const char* text) {
    std::string_view out = text != nullptr ? text : "";
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t'))
        out.remove_suffix(1);
    return out;
}

// Callers use the result without a null test, so a name that cannot be located must still give
// them a document; an empty path is read for it.
std::shared_ptr<const IniDocument> readNamed(const char* fileName) {
    fs::path file;
    if (!zarn::profile::detail::locateProfile(fileName, false, file))
        return zarn::profile::detail::readProfile(fs::path());
    return zarn::profile::detail::readProfile(file);
}

// Null counts as having no line break, so `writable` can pass an absent key or value straight in.
bool hasLineBreak(const char* text) {
    return text != nullptr && std::strpbrk(text, "\r\n") != nullptr;
}

// Names and values that would change the file's structure are refused rather than written.
bool writable(const char* section, const char* key, const char* value) {
    if (section == nullptr || hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        return false;
    // A ']' inside the name would end the section header early.
    if (std::strchr(section, ']') != nullptr)
        return false;
    if (key == nullptr)
        return true;
    // Blanks before a key are trimmed on reading, so the test for the first character has to look
    // past them: " ;c" is refused like ";c".
    std::string_view k = key;
    while (!k.empty() && (k.front() == ' ' || k.front() == '\t'))
        k.remove_prefix(1);
    // An '=' would move the split between key and value, while a leading ';' or '[' would turn the
    // line into a comment or a section header.
    return k.find('=') == std::string_view::npos && !k.starts_with(';') && !k.starts_with('[');
}

// Runs an edit on the current file under the folder's write lock and replaces the file when
// the edit changed something.
template <typename Edit> int editProfile(const char* fileName, bool creates, Edit edit) {
    fs::path file;
    fs::path target;
    // From here on `target` is what gets locked, read and replaced; `file` serves to find it.
    if (!zarn::profile::detail::locateProfile(fileName, true, file) ||
        !zarn::profile::detail::writeTarget(file, target))
        return 0;
    // Taken before the file is read and held until the function returns. If the read came first,
    // two writers could start from the same text and the later rename would drop the earlier one's
    // key.
    const zarn::profile::detail::ProfileWriteLock lock(target);
    if (!lock.locked())
        return 0;
    std::error_code ec;
    const bool exists = fs::exists(target, ec);
    // Deletions pass `creates` as false, so they succeed on a missing file without making one.
    if (!exists && !creates)
        return 1; // nothing to delete
    // The document read is shared and const, so the edit works on a copy of its own.
    IniDocument doc = *zarn::profile::detail::readProfile(target);
    // An edit that answers false leaves an existing file untouched: no temporary file and no
    // rename.
    if (!edit(doc) && exists)
        return 1;
    return zarn::profile::detail::replaceProfile(target, doc) ? 1 : 0;
}

// Reads digits up to the first character that is none: "12abc" gives 12 and "abc" gives 0. Sums
// wrap modulo 2^32, so "4294967297" gives 1.
uint32_t parseNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    uint32_t value = 0;
    // The sign is already gone here, so "-0X10" is read as hex too.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (const char c : text.substr(2)) {
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                break;
            // For "1F" this goes 1, then 1 * 16 + 15 = 31.
            value = value * 16 + static_cast<uint32_t>(digit);
        }
    } else {
        for (const char c : text) {
            if (c < '0' || c > '9')
                break;
            value = value * 10 + static_cast<uint32_t>(c - '0');
        }
    }
    // Unsigned subtraction wraps by definition: 1 becomes 0xFFFFFFFF and 16 becomes 0xFFFFFFF0.
    return negative ? 0u - value : value;
}

} // namespace

extern "C" {

uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                  char* buffer, uint32_t size, const char* fileName) {
    const auto doc = readNamed(fileName);
    // Tested before the key, so a call with both null lists the sections.
    if (section == nullptr)
        return copyList(doc->sectionNames(), buffer, size);
    if (key == nullptr)
        return copyList(doc->keyNames(section), buffer, size);
    const auto value = doc->value(section, key);
    return copyString(value ? *value : withoutTrailingBlanks(defaultValue), buffer, size);
}

unsigned int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                                   const char* fileName) {
    if (section == nullptr || key == nullptr)
        return static_cast<unsigned int>(defaultValue);
    const auto value = readNamed(fileName)->value(section, key);
    // A value that is present but has no digits, such as "abc", passes this test and gives 0, not
    // the default.
    if (!value || value->empty())
        return static_cast<unsigned int>(defaultValue);
    return parseNumber(*value);
}

uint32_t GetPrivateProfileSectionNamesA(char* buffer, uint32_t size, const char* fileName) {
    return copyList(readNamed(fileName)->sectionNames(), buffer, size);
}

uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size,
                                   const char* fileName) {
    if (section == nullptr)
        return copyList({}, buffer, size);
    return copyList(readNamed(fileName)->sectionLines(section), buffer, size);
}

int WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                               const char* fileName) {
    if (!writable(section, key, value))
        return 0;
    // A null key decides before `value` is looked at, so the section goes whatever the value is.
    if (key == nullptr)
        return editProfile(fileName, false,
                           [&](IniDocument& doc) { return doc.deleteSection(section); });
    if (value == nullptr)
        return editProfile(fileName, false,
                           [&](IniDocument& doc) { return doc.deleteKey(section, key); });
    // The edit answers true even when the key already had this value, so the file is replaced in
    // either case.
    return editProfile(fileName, true, [&](IniDocument& doc) {
        doc.setValue(section, key, value);
        return true;
    });
}

int WritePrivateProfileSectionA(const char* section, const char* lines, const char* fileName) {
    if (!writable(section, nullptr, nullptr))
        return 0;
    if (lines == nullptr)
        return editProfile(fileName, false,
                           [&](IniDocument& doc) { return doc.deleteSection(section); });
    std::vector<std::string> entries;
    // Each step skips one string and its NUL, and the empty string at the second NUL ends the
    // loop. Without that second NUL the walk would run past the caller's text.
    for (const char* p = lines; *p != '\0'; p += std::strlen(p) + 1) {
        // One bad entry refuses the whole call before the file is opened, so no part of the list
        // is written.
        if (hasLineBreak(p))
            return 0;
        entries.emplace_back(p);
    }
    // Empty `lines` arrive here with no entries and replace the section's lines by none, whereas
    // null deletes the section above.
    return editProfile(fileName, true, [&](IniDocument& doc) {
        doc.replaceSection(section, entries);
        return true;
    });
}

} // extern "C"
