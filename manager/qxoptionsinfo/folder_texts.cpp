/*
 * Folds text to lower case byte by byte for comparisons, and ends folder texts with a separator so
 * that callers can append a name directly. An empty folder stays empty, and one that cannot be
 * converted is kept as given.
 */
#include "manager/qxoptionsinfo/folder_texts.h"

#include "platform/paths/paths.h"

#include <cctype>

namespace zarn::info {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return lower(a) == lower(b);
}

std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    return folder;
}

std::string localFolder(const std::string& folder) {
    std::string posix;
    if (paths::toPosix(folder, posix) != paths::Error::Success)
        posix = folder;
    return withSlash(posix);
}

} // namespace zarn::info
