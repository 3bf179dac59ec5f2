#include "platform/paths/folder_names.h"
#include "platform/paths/paths.h"

namespace zarn::paths {
namespace {

// '*' and '?' over ASCII-case-folded characters, backtracking to the last star only, so the
// cost stays linear in the name for each star.
bool matchPlain(std::string_view pattern, std::string_view name) {
    size_t p = 0;
    size_t n = 0;
    size_t starAt = std::string_view::npos;
    size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
            continue;
        }
        if (p < pattern.size() &&
            (pattern[p] == '?' || detail::asciiLower(pattern[p]) == detail::asciiLower(name[n]))) {
            ++p;
            ++n;
            continue;
        }
        if (starAt == std::string_view::npos)
            return false;
        p = starAt + 1;
        n = ++resumeAt;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool matchWildcard(std::string_view pattern, std::string_view name) {
    if (matchPlain(pattern, name))
        return true;
    // "name.*" also stands for a name without any extension.
    return pattern.ends_with(".*") && name.find('.') == std::string_view::npos &&
           matchPlain(pattern.substr(0, pattern.size() - 2), name);
}

bool matchPatternList(std::string_view name, std::string_view patternList) {
    while (true) {
        const size_t semicolon = patternList.find(';');
        const std::string_view pattern = patternList.substr(0, semicolon);
        if (!pattern.empty() && matchWildcard(pattern, name))
            return true;
        if (semicolon == std::string_view::npos)
            return false;
        patternList.remove_prefix(semicolon + 1);
    }
}

} // namespace zarn::paths
