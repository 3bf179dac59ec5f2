/*
 * Turns the templates of a split save into real folder and file names and creates the numbered
 * folders. FormatNames() has to run first for a channel, because MakeSplitName() and
 * MakeSplitFolder() read the filled-in Folder and BaseName, not the templates. The remaining
 * functions name the files of single channels and records and read a channel number from its name.
 */
#include "scope/app/model/split_save_param.h"

#include "scope/app/util/app_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Plain text replacement, so other percent signs in a typed prefix stay as they are: "run_CH%02d"
// and 3 give "run_CH03".
std::string withChannel(std::string text, int32_t channel) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", int(channel));
    for (size_t at = text.find("%02d"); at != std::string::npos; at = text.find("%02d", at + 2))
        text.replace(at, 4, number);
    return text;
}

std::string normalised(std::string name) {
    if (name == "." || name.rfind("./", 0) == 0) {
        std::error_code ec;
        name =
            std::filesystem::current_path(ec).string() + "/" + name.substr(name.size() > 1 ? 2 : 1);
    }
    for (size_t at = name.find("//"); at != std::string::npos; at = name.find("//", at))
        name.erase(at, 1);
    return name;
}

int digitsOf(int64_t n) {
    int digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

std::string padded(int64_t n, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*lld", digits, static_cast<long long>(n));
    return text;
}

} // namespace

void VTSplitFileSaveParam::FormatNames(int32_t channel) {
    Folder = withChannel(FolderPath, channel);
    Directory = withChannel(DirectoryPrefix, channel);
    BaseName = withChannel(FilePrefix, channel);
}

std::string MakeSplitName(int kind, const VTSplitFileSaveParam& param, const std::string& folder,
                          int64_t number, std::string* progress) {
    std::string name;
    switch (kind) {
    case 0:
        name = param.Folder + "/";
        break;
    case 1:
        name = folder + "Folder." + padded(number, 5);
        break;
    default: {
        // With 120 files in total, base name "AA" and number 7 give "AA-007.sig" and "File 007 of
        // 120", so the names sort in number order.
        const int digits = digitsOf(param.FilesToCreate);
        name = folder + param.BaseName + "-" + padded(number, digits) + ".sig";
        if (progress != nullptr)
            *progress =
                "File " + padded(number, digits) + " of " + padded(param.FilesToCreate, digits);
        break;
    }
    }
    return normalised(name);
}

std::string MakeSplitFolder(const VTSplitFileSaveParam& param, int64_t number) {
    std::string base = MakeSplitName(0, param, {}, 0);
    // mkdir creates one level only, so the base must exist first; if it does not, the mkdir below
    // fails and gives the empty result.
    CreateFullPath(base);
    const std::string sub = MakeSplitName(1, param, MakeSplitName(0, param, {}, 0), number);
    if (::mkdir(sub.c_str(), 0777) != 0)
        return {};
    return sub + "/";
}

std::string MakeChannelFileName(const std::string& chosen, int32_t channelNumber) {
    char number[16];
    std::snprintf(number, sizeof number, "%02ld", long(channelNumber));
    const size_t dot = chosen.rfind('.');
    const size_t slash = chosen.rfind('/');
    // A dot before the last separator belongs to a folder: "/a.b/run" has no extension and becomes
    // "/a.b/run03" for channel 3.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return chosen + number;
    return chosen.substr(0, dot) + number + chosen.substr(dot);
}

std::string MakeRecordFileName(const std::string& chosen, int32_t record, int32_t recordCount) {
    const std::string number = padded(record, digitsOf(recordCount));
    const size_t dot = chosen.rfind('.');
    const size_t slash = chosen.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return chosen + number;
    return chosen.substr(0, dot) + number + chosen.substr(dot);
}

int32_t ChannelNumberOfName(const std::string& name) {
    // Names of three characters or fewer, and names with no number right after those three, give
    // 0.
    return name.size() > 3 ? int32_t(std::strtol(name.c_str() + 3, nullptr, 10)) : 0;
}
