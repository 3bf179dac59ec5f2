// The batch helpers: the files a mask matches, and the output folders made on demand.

#include "platform/paths/paths.h"
#include "util/fileconvert/ascii_file.h"
#include "util/fileconvert/conversions.h"
#include "util/fileconvert/number_text.h"
#include "util/fileconvert/strings.h"

#include <filesystem>

namespace zarn::fileconvert {

namespace {

// The error-code overload is used so that a vanished working directory yields the root instead of
// an exception.
std::string currentFolder() {
    std::error_code error;
    auto folder = std::filesystem::current_path(error);
    return error ? std::string("/") : folder.string();
}

// Backslashes become slashes and runs of separators one.
std::string slashForm(std::string_view text) {
    // For example, "C:\data\\x" becomes "C:/data/x". A leading double separator shrinks as well,
    // so callers must test for a network path first.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\')
            c = '/';
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    return out;
}

bool isNetworkPath(std::string_view path) {
    return path.starts_with("\\\\") || path.starts_with("//");
}

} // namespace

// The folder and the mask are joined as they are, so the folder has to end with a separator;
// FindBatchFiles sees to that.
std::vector<std::string> listMatchingEntries(const std::string& folder, const std::string& mask) {
    std::vector<std::string> names;
    zarn::paths::FileSearch search;
    zarn::paths::FindData found;
    for (auto e = search.first(folder + mask, found); e == zarn::paths::Error::Success;
         e = search.next(found)) {
        if (found.diskName == "." || found.diskName == "..")
            continue;
        names.push_back(found.diskName);
    }
    return names;
}

// Returns the number of names, which then equals the number of paths, or -1 at the first empty
// file. In that case the error text names the file and the paths found before it stay in the list.
int32_t FindBatchFiles(const std::string& folderText, const std::string& mask,
                       std::string& errorText, std::vector<std::string>& paths,
                       const FolderEnumerator& enumerate) {
    std::string folder(trimBlanks(folderText));
    if (folder.empty())
        folder = currentFolder();
    if (!folder.ends_with('/') && !folder.ends_with('\\'))
        folder += '/';
    errorText.clear();
    paths.clear();
    int32_t count = 0;
    for (const std::string& name : enumerate(folder, mask)) {
        ++count;
        std::string path = folder + name;
        // Opening the file reads its header too. A file without samples is still listed; an empty
        // one ends the search.
        CAsciiFile file(path);
        if (file.errorStringId() == kAsciiFileEmpty) {
            errorText = formatString(kBatchFileEmpty, name);
            return -1;
        }
        paths.push_back(path);
        file.Close();
    }
    return count;
}

std::string MakeFullFolderPath(const std::string& text) {
    std::string_view trimmed = trimBlanks(text);
    // Has to be decided before slashForm reduces the two leading separators to one.
    const bool network = isNetworkPath(trimmed);
    std::string path = slashForm(trimmed);
    if (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    if (network) {
        // Puts back the slash that slashForm dropped: "\\srv\share" became "/srv/share" and is
        // returned as "//srv/share".
        path.insert(path.begin(), '/');
        return path;
    }
    if (path.empty())
        return path;
    size_t colons = 0;
    for (char c : path)
        colons += c == ':';
    size_t colon = path.find(':');
    // A colon is accepted once and just after a single character, as in "C:/out"; "ab:/out" or a
    // second colon falls back to the current folder.
    if (colons > 1 || (colon != std::string::npos && colon != 1))
        return currentFolder();
    // Drive letters map to their folders; "." and ".." fold away lexically.
    std::string full;
    if (zarn::paths::fullPath(path, full) != zarn::paths::Error::Success)
        return currentFolder();
    if (full.size() > 1 && full.ends_with('/'))
        full.pop_back();
    return full;
}

// The path is input and output: it is cleared first, so a failed call leaves it empty, and on
// success it holds the full folder with a closing slash, ready for a file name to be appended.
bool CreateOutputFolder(std::string& path) {
    using zarn::paths::Error;
    std::string full = MakeFullFolderPath(path);
    path.clear();
    if (full.empty() || isNetworkPath(full))
        return false;
    Error error = zarn::paths::createFolder(full);
    bool ok = error == Error::Success || error == Error::AlreadyExists;
    if (error == Error::PathNotFound) {
        // Built from the outermost folder inward: "/a/b/c" gives "/a", "/a/b", "/a/b/c". The
        // search for a slash ends at position 0, so the root is not in the list.
        std::vector<std::string> chain{full};
        std::string ancestor = full;
        for (size_t cut = ancestor.rfind('/'); cut != std::string::npos && cut > 0;
             cut = ancestor.rfind('/')) {
            ancestor.resize(cut);
            chain.insert(chain.begin(), ancestor);
        }
        for (const std::string& folder : chain) {
            Error step = zarn::paths::createFolder(folder);
            // Each step overwrites the result, so the last one, the wanted folder itself, decides;
            // an ancestor that could not be made shows up there as a failure.
            ok = step == Error::Success || step == Error::AlreadyExists;
        }
    } else if (error == Error::AccessDenied) {
        auto type = zarn::paths::driveType(full);
        ok = full == "/" && uint32_t(type) % 4 != 0;
    }
    if (!ok)
        return false;
    path = full.ends_with('/') ? full : full + "/";
    return true;
}

// Returns the string id of the first value refused, or nothing when they pass. Resolution may be
// negative but not zero, as the voltage formulas divide by it; the range must be positive for the
// same reason.
std::optional<int> checkSigParameters(int32_t sampleSize, int64_t resolution, int64_t sampleRate,
                                      int64_t inputRange) {
    if (sampleSize != 1 && sampleSize != 2 && sampleSize != 4)
        return kBadSampleSize;
    if (resolution == 0)
        return kBadResolution;
    if (sampleRate <= 0)
        return kBadSampleRate;
    if (inputRange <= 0)
        return kBadInputRange;
    return std::nullopt;
}

} // namespace zarn::fileconvert
