/*
 * Turns a typed path into one with single forward slashes and settles "." and ".." at its start
 * against the current folder. Separators are put right first, since the later steps search for "/"
 * alone. Some forms it cannot resolve yield the current folder, while a plain name such as "a/b"
 * stays relative.
 */
#include "scope/app/util/absolute_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

std::string currentFolder(std::string_view given) {
    if (!given.empty())
        return std::string(given);
    std::error_code ec;
    return std::filesystem::current_path(ec).string();
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so one pass turns "///" into "//"; the caller
    // repeats it until no pair is left.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

} // namespace

std::string MakeAbsolutePath(std::string_view text, std::string_view currentGiven) {
    const std::string current = currentFolder(currentGiven);
    size_t first = text.find_first_not_of(" \t\r\n");
    size_t last = text.find_last_not_of(" \t\r\n");
    std::string path = first == std::string_view::npos
                           ? std::string()
                           : std::string(text.substr(first, last - first + 1));
    std::replace(path.begin(), path.end(), '\\', '/');
    // Noted now, because merging the doubled slashes also removes the leading pair of a network
    // path; one slash is put back afterwards.
    const bool network = path.size() >= 2 && path[0] == '/' && path[1] == '/';
    while (path.find("//") != std::string::npos)
        replaceAll(path, "//", "/");
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (network)
        path.insert(0, "/");

    const size_t up = path.find("../");
    if (up != std::string::npos) {
        // With current "/x/y", "../a" gives "/x/a", but "a/../b" gives "/x/y".
        if (up != 0)
            return current;
        const size_t cut = current.find_last_of('/');
        const std::string parent = cut == std::string::npos ? current : current.substr(0, cut);
        path = parent + "/" + path.substr(3);
        replaceAll(path, "../", "");
    }
    if (path == "." || path.rfind("./", 0) == 0)
        path = current + "/" + (path.size() > 2 ? path.substr(2) : std::string());
    replaceAll(path, "./", "");
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();

    // A colon passes only once and as the second character, as in "C:/x".
    const size_t colon = path.find(':');
    if (colon != std::string::npos &&
        (colon != 1 || path.find(':', colon + 1) != std::string::npos))
        return current;
    return path;
}
