/*
 * Finds recorded files by name in one folder and its direct sub-folders. For autosave series, each
 * folder is listed, its matching files are grouped by channel, and a channel yields a row when its
 * file numbers run unbroken from 0 to at least 1. For split-file sets, each sub-folder is opened
 * with a probe object that counts the files and names the first. A directory listing that fails
 * ends quietly with what it had found by then.
 */
#include "scope/app/dialogs/new/autosave_search.h"

#include "scope/app/model/multi_file_channel.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int kNumberDigits = 4; // the autosave file limit is 10000
constexpr size_t kTail = 2 + 4;  // channel digits and ".Sig"

// The casts keep bytes above 127 from reaching tolower as negative values, which would be
// undefined.
bool startsWithNoCase(const std::string& text, const std::string& head) {
    if (text.size() < head.size())
        return false;
    for (size_t i = 0; i < head.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(head[i])))
            return false;
    return true;
}

// The caller must have checked that at + n lies within s. A non-digit returns false and leaves
// value partly built.
bool digits(const std::string& s, size_t at, size_t n, int32_t& value) {
    value = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

struct ChannelFiles {
    // One slot for each four-digit number, 0 to 9999, so a parsed number is a valid index.
    std::vector<bool> numbers = std::vector<bool>(10000, false);
    std::string prefix, extension; // as the first file found spells them
};

void scanFolder(const fs::path& folder, const std::string& prefix,
                std::vector<VTAutoSaveSeries>& out) {
    std::map<int32_t, ChannelFiles> channels;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // With the prefix "AS" only 12-character names pass: "AS000103.Sig" holds file 1 at index
        // 2 and channel 3 at index 6. The exact length also keeps the substr and digits calls
        // below within the name.
        if (name.size() != prefix.size() + kNumberDigits + kTail || !startsWithNoCase(name, prefix))
            continue;
        const std::string ext = name.substr(name.size() - 4);
        if (!startsWithNoCase(ext, ".sig"))
            continue;
        int32_t number = 0, channel = 0;
        if (!digits(name, prefix.size(), kNumberDigits, number) ||
            !digits(name, name.size() - kTail, 2, channel))
            continue;
        // Has its own error code, since a failure stored in ec would end the whole loop instead of
        // skipping one entry.
        std::error_code fileError;
        if (!it->is_regular_file(fileError))
            continue;
        ChannelFiles& c = channels[channel];
        if (c.prefix.empty()) {
            c.prefix = name.substr(0, prefix.size());
            c.extension = ext;
        }
        c.numbers[size_t(number)] = true;
    }
    const std::string base = VTWithTrailingSlash(folder.string());
    for (const auto& [channel, files] : channels) {
        // Numbers 0, 1, 2 and 5 give a run of 3; without file 0 the run is 0 and the channel is
        // dropped.
        int32_t run = 0;
        while (run < int32_t(files.numbers.size()) && files.numbers[size_t(run)])
            ++run;
        if (run <= 1)
            continue;
        char number[8];
        std::snprintf(number, sizeof number, "%02d", channel);
        VTAutoSaveSeries s;
        s.Folder = base;
        s.Channel = channel;
        s.Files = run;
        s.FirstFile =
            base + files.prefix + std::string(kNumberDigits, '0') + number + files.extension;
        s.Mask = files.prefix + "*" + number + files.extension;
        out.push_back(std::move(s));
    }
}

std::vector<fs::path> subFolders(const fs::path& directory) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        const std::string name = it->path().filename().string();
        if (name != "." && name != ".." && it->is_directory(typeError))
            out.push_back(it->path());
    }
    // Directory iteration has no defined order, and both searches promise name order.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// "/data//" becomes "/data/", "/" stays as it is, and an empty path becomes "/".
std::string VTWithTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

std::vector<VTAutoSaveSeries> VTFindAutoSaveSeries(const std::string& directory,
                                                   const std::string& prefix) {
    std::vector<VTAutoSaveSeries> out;
    const fs::path dir(directory);
    scanFolder(dir, prefix, out);
    for (const fs::path& sub : subFolders(dir))
        scanFolder(sub, prefix, out);
    return out;
}

std::vector<VTSplitFileSet> VTFindSplitFileSets(const std::string& directory,
                                                const std::string& prefix) {
    std::vector<VTSplitFileSet> out;
    std::set<std::string> seen; // a set spread over numbered folders is listed at its first
    for (const fs::path& sub : subFolders(fs::path(directory))) {
        VTChannelLongNameTree probe(sub.string());
        // A folder without files does not enter seen, so it cannot hide a later one. Other sets
        // enter before the prefix test below.
        if (probe.FileCount() > 0 && !seen.insert(probe.SplitPath()).second)
            continue;
        const int32_t files = probe.FileCount();
        const std::string first = files > 0 ? probe.MakeFileName(0, true) : std::string();
        if (files == 0 || first.empty() ||
            !startsWithNoCase(fs::path(first).filename().string(), prefix))
            continue;
        out.push_back({sub.string(), sub.filename().string(), first, files});
    }
    return out;
}
