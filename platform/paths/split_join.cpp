/*
 * Takes paths apart, puts them together and makes them absolute, working on text alone except for
 * asking the current folder. splitPath and joinPath are inverses: parts that come straight from a
 * split join to the same text, since the folder keeps its separator and the extension its dot.
 * fullPath converts to POSIX form first and then folds the components, so its result need not
 * exist.
 */
#include "platform/paths/paths.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <vector>

namespace zarn::paths {
namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

} // namespace

PathParts splitPath(std::string_view path) {
    PathParts parts;
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = std::string(path.substr(0, 2));
        path.remove_prefix(2);
    }
    const size_t lastSeparator = path.find_last_of("/\\");
    if (lastSeparator != std::string_view::npos) {
        parts.folder = std::string(path.substr(0, lastSeparator + 1));
        path.remove_prefix(lastSeparator + 1);
    }
    const size_t dot = path.rfind('.');
    // The folder is already cut off, so a dot in a folder name is not taken for an extension. The
    // last dot counts: "a.tar.gz" has base "a.tar" and extension ".gz", and ".profile" has an
    // empty base.
    if (dot == std::string_view::npos || path == "." || path == "..") {
        parts.base = std::string(path);
        return parts;
    }
    parts.base = std::string(path.substr(0, dot));
    parts.extension = std::string(path.substr(dot));
    return parts;
}

std::string joinPath(const PathParts& parts) {
    std::string out = parts.drive + parts.folder;
    if (!parts.folder.empty() && !isSeparator(parts.folder.back())) {
        // A folder that mixes both separators gets a slash.
        const bool backslashes = parts.folder.find('\\') != std::string::npos &&
                                 parts.folder.find('/') == std::string::npos;
        out.push_back(backslashes ? '\\' : '/');
    }
    out += parts.base;
    if (!parts.extension.empty()) {
        if (parts.extension.front() != '.')
            out.push_back('.');
        out += parts.extension;
    }
    return out;
}

Error fullPath(std::string_view path, std::string& out) {
    out.clear();
    std::string posix;
    if (const Error e = toPosix(path, posix); e != Error::Success)
        return e;
    if (posix.empty() || posix.front() != '/') {
        std::vector<char> cwd(4096);
        // ERANGE means that the buffer is too short, so it doubles from 4096 until the path fits.
        while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
            if (errno != ERANGE)
                return errorFromErrno(errno);
            cwd.resize(cwd.size() * 2);
        }
        std::string absolute(cwd.data());
        absolute.push_back('/');
        absolute.append(posix);
        posix = std::move(absolute);
    }
    // These views point into posix, which must not change until folded has been built.
    std::vector<std::string_view> kept;
    for (size_t start = 0; start <= posix.size();) {
        const size_t slash = std::min(posix.find('/', start), posix.size());
        const std::string_view part = std::string_view(posix).substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // At the root ".." has nothing to remove and is dropped: "/a/../../b" becomes "/b".
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string folded;
    for (const std::string_view part : kept) {
        folded.push_back('/');
        folded.append(part);
    }
    if (folded.empty())
        folded.push_back('/');
    out.swap(folded);
    return Error::Success;
}

} // namespace zarn::paths
