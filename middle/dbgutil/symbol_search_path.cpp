/*
 * Builds the list of folders to look in for debug information, as plain text and in two notations.
 * One function joins the executable's folder, the accepted environment values and the module
 * folders with semicolons; the other takes such a list and rewrites it with colons. Nothing is
 * kept between calls, and the environment is reached only through the function passed in.
 */
#include "middle/dbgutil/symbol_search_path.h"

#include <algorithm>

namespace __dbg_util::detail {
namespace {

constexpr const char* kSymbolPathVariables[] = {"_NT_SYMBOL_PATH", "_NT_ALTERNATE_SYMBOL_PATH",
                                                "SYSTEMROOT"};
constexpr size_t kVariableValueLimit = 259;

// The folder of a path including its trailing separator; empty when it has none.
std::string folderOf(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

} // namespace

std::string composeSymbolSearchPath(std::string_view executablePath,
                                    const std::vector<std::string>& modulePaths,
                                    EnvironmentReader environment, bool onlyExecutableFolder) {
    std::string path = folderOf(executablePath);
    if (path.empty())
        path = ".";
    if (onlyExecutableFolder)
        return path;
    for (const char* name : kSymbolPathVariables) {
        const char* value = environment(name);
        if (value == nullptr)
            continue;
        const std::string text(
            value, std::min(std::char_traits<char>::length(value), kVariableValueLimit));
        // One "symsrv*" anywhere drops the whole value, including ordinary folders listed beside
        // it.
        if (text.find("symsrv*") != std::string::npos)
            continue;
        path += ";" + text;
    }
    std::vector<std::string> folders;
    for (const std::string& module : modulePaths) {
        std::string folder = folderOf(module);
        if (!folder.empty())
            folders.push_back(std::move(folder));
    }
    // std::unique removes only neighbouring duplicates, so the sort must come first; module
    // folders therefore appear in alphabetical order, not in load order.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& folder : folders)
        path += ";" + folder;
    return path;
}

std::string debuginfoPathOf(std::string_view searchPath) {
    std::string path = ":.debug:/usr/lib/debug";
    size_t start = 0;
    // For "/a/;." `start` goes 0, 4, 6: "/a/" is appended, "." is skipped, and 6 is past the size
    // of 5, which ends the loop.
    while (start <= searchPath.size()) {
        size_t end = searchPath.find(';', start);
        if (end == std::string_view::npos)
            end = searchPath.size();
        const std::string_view entry = searchPath.substr(start, end - start);
        if (!entry.empty() && entry != ".")
            path += ":" + std::string(entry);
        start = end + 1;
    }
    return path;
}

} // namespace __dbg_util::detail
