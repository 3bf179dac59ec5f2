/*
 * Turns an error number into text by scanning a C header line by line for the number and the
 * marker that introduces its description. FindErrorHeader picks the header from the environment
 * and hands it to LookUpErrorInHeader, which answers with the first fitting line. parseCode and
 * codeToLookUp prepare the number beforehand. The result string carries either the text or a
 * message saying why there is none, and the return value tells which.
 */
#include "util/errorlookup/error_lookup.h"

#include "platform/paths/paths.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zarn::errorlookup {
namespace {

constexpr const char* kMarker = "//!<";

bool isWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// True when `number` stands in `line` as a whole number: not preceded by a letter, digit,
// '_' or '-', not followed by a letter, digit or '_'. "-1" is thus not found in "-10", "3" not
// in "-3".
bool holdsNumber(const std::string& line, const std::string& number) {
    // A rejected hit moves on by one character, since a later one may still stand alone: for 3 in
    // "13, 3" the first is refused because of the 1 before it and the second is accepted.
    for (size_t at = line.find(number); at != std::string::npos; at = line.find(number, at + 1)) {
        const bool openBefore = at == 0 || (!isWordCharacter(line[at - 1]) && line[at - 1] != '-');
        const size_t end = at + number.size();
        const bool openAfter = end == line.size() || !isWordCharacter(line[end]);
        if (openBefore && openAfter)
            return true;
    }
    return false;
}

std::string cut(std::string text) {
    if (text.size() > kResultLimit)
        text.resize(kResultLimit);
    return text;
}

// An unset variable and an empty one look the same to the caller.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

std::optional<int32_t> parseCode(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll leaves errno alone on success, so an old ERANGE has to be cleared first.
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    for (const char* rest = end; *rest != '\0'; ++rest)
        if (std::isspace(static_cast<unsigned char>(*rest)) == 0)
            return std::nullopt;
    return int32_t(value);
}

// Zero and negative codes pass unchanged, so INT32_MIN, which has no positive counterpart, is
// never negated.
int32_t codeToLookUp(int32_t code, bool addMinus) {
    return addMinus && code > 0 ? -code : code;
}

int LookUpErrorInHeader(const std::string& headerPath, std::string& result, int32_t code) {
    zarn::paths::Resolved resolved;
    std::unique_ptr<std::FILE, FileCloser> file;
    if (zarn::paths::resolve(headerPath, resolved) == zarn::paths::Error::Success &&
        resolved.exists)
        file.reset(std::fopen(resolved.path.c_str(), "r"));
    if (!file) {
        result = cut("Can't open " + headerPath);
        return 0;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%d", code);
    // Room for 259 characters, the newline and the NUL.
    char buffer[kResultLimit + 2];
    while (std::fgets(buffer, sizeof buffer, file.get()) != nullptr) {
        std::string line(buffer);
        // The last line may lack its newline; feof tells it from a line that was cut.
        const bool ended = !line.empty() && line.back() == '\n';
        // A line longer than the buffer ends the search as the end of the file would.
        if (!ended && !std::feof(file.get()))
            break;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (!holdsNumber(line, number))
            continue;
        const size_t marker = line.find(kMarker);
        if (marker == std::string::npos)
            continue;
        size_t text = marker + std::strlen(kMarker);
        while (text < line.size() && (line[text] == ' ' || line[text] == '\t'))
            ++text;
        result = cut(line.substr(text));
        return 1;
    }
    result = "Unrecognized error code";
    return 0;
}

int FindErrorHeader(int32_t code, std::string& result) {
    // GardelWDF is preferred, and once it is set ZarnDir isn't tried, even if the header can't be
    // opened or lacks the code.
    std::string folder = environmentValue("GardelWDF");
    std::string file = "Include\\Public\\QxErrors.h";
    if (folder.empty()) {
        folder = environmentValue("ZarnDir");
        file = "include\\QxErrors.h";
    }
    if (folder.empty()) {
        result = "Could not find ZarnDir or GardelWDF directories";
        return 0;
    }
    if (folder.back() != '\\')
        folder += '\\';
    if (LookUpErrorInHeader(folder + file, result, code) == 0)
        return 0;
    // The suffix takes 19 characters, so a text longer than 240 loses part of it to the limit.
    result = cut(result + " (from QxErrors.h) ");
    return 1;
}

} // namespace zarn::errorlookup
