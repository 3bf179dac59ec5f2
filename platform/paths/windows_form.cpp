/*
 * Converts paths between Windows and POSIX form by text alone, without touching the disk, and maps
 * errno values to the error codes used here. Both directions get the folder behind a drive letter
 * from driveFolder, which reads the environment on each call, so a changed variable takes effect
 * at once. toPosix puts that folder in place of the letter, and toWindows looks for the letter
 * whose folder covers most of the path.
 */
#include "platform/paths/folder_names.h"
#include "platform/paths/paths.h"

#include <cerrno>
#include <cstdlib>

namespace zarn::paths {
namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool hasDrive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string driveVariable(char letter) {
    return std::string("ZARN_DRIVE_") + upper(letter);
}

// The folder a drive letter stands for; empty when the letter is not mapped.
// "C:" is the root unless $ZARN_DRIVE_C names another folder (tests).
std::string driveFolder(char letter) {
    const char* value = std::getenv(driveVariable(letter).c_str());
    if (upper(letter) == 'C')
        return value != nullptr && *value != '\0' ? std::string(value) : std::string("/");
    // Unset and empty come out the same here, and toPosix turns both into PathNotFound.
    return value != nullptr ? std::string(value) : std::string();
}

// Slashes for backslashes, with runs of separators made one.
void appendWithSlashes(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (isSeparator(c)) {
            // Looks at what out already holds, so a run of separators is also made one when it
            // spans two calls.
            if (out.empty() || out.back() != '/')
                out.push_back('/');
            continue;
        }
        out.push_back(c);
    }
}

} // namespace

Error errorFromErrno(int err) {
    // ENOENT becomes FileNotFound, so a caller that knows a folder is missing has to answer
    // PathNotFound itself, as createFolder does. Codes not named here end as AccessDenied.
    switch (err) {
    case 0:
        return Error::Success;
    case ENOENT:
        return Error::FileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
        return Error::PathNotFound;
    case EEXIST:
    case ENOTEMPTY:
        return Error::AlreadyExists;
    default:
        return Error::AccessDenied;
    }
}

bool isWindowsForm(std::string_view path) {
    return hasDrive(path) || path.find('\\') != std::string_view::npos;
}

Error toPosix(std::string_view path, std::string& out) {
    out.clear();
    // Two leading separators name a share if at least one is a backslash; "//x" is a POSIX path
    // and becomes "/x".
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]) &&
        (path[0] == '\\' || path[1] == '\\'))
        return Error::BadNetName;
    if (!hasDrive(path)) {
        appendWithSlashes(out, path);
        return Error::Success;
    }
    const std::string folder = driveFolder(path[0]);
    if (folder.empty())
        return Error::PathNotFound;
    appendWithSlashes(out, folder);
    // The separators after the drive are dropped, so "C:x" and "C:\x" both become "/x": a path
    // without one is still taken from the drive's folder.
    std::string_view rest = path.substr(2);
    while (!rest.empty() && isSeparator(rest.front()))
        rest.remove_prefix(1);
    if (rest.empty())
        return Error::Success;
    // out cannot be empty here, because the drive's folder was not. It may already end in a slash,
    // as with "/" or "/srv/drive-d/".
    if (out.back() != '/')
        out.push_back('/');
    appendWithSlashes(out, rest);
    return Error::Success;
}

std::string toWindows(std::string_view posixPath) {
    std::string out;
    std::string_view rest = posixPath;
    if (posixPath.starts_with('/')) {
        char letter = 'C';
        size_t matched = 0;
        for (char c = 'A'; c <= 'Z'; ++c) {
            std::string folder = driveFolder(c);
            // Without its trailing slashes the folder's length points at the separator that must
            // follow it in the path.
            while (folder.size() > 1 && folder.back() == '/')
                folder.pop_back();
            // A folder has to be longer than the best so far, so the deepest one wins and, of two
            // letters with the same folder, the earlier. "/" is passed over because C with nothing
            // matched already covers it.
            if (folder.empty() || folder == "/" || folder.size() <= matched ||
                !posixPath.starts_with(folder))
                continue;
            // The match must end at a whole name: "/srv/d" does not cover "/srv/dx/a".
            if (posixPath.size() > folder.size() && posixPath[folder.size()] != '/')
                continue;
            letter = c;
            matched = folder.size();
        }
        out = std::string(1, letter) + ":";
        rest = posixPath.substr(matched);
        // The path was the drive's folder itself: "/srv/d" becomes "D:\", not a bare "D:".
        if (rest.empty())
            rest = "/";
    }
    for (const char c : rest)
        out.push_back(c == '/' ? '\\' : c);
    return out;
}

} // namespace zarn::paths
