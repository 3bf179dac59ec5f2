/*
 * Turns relative names into absolute C strings below one of two roots. The build root is searched
 * for upwards from the running executable, and the source root is then read from the cache file
 * found there, so the second depends on the first. Each root is looked up once, on first use, and
 * a failed lookup ends the program.
 */
#include "platform/testsupport/build_tree.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

namespace zarn::test {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "cannot find the build tree: %s\n", why.c_str());
    std::abort();
}

fs::path findBuildTree() {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        fail("/proc/self/exe: " + ec.message());
    for (fs::path folder = program.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (fs::is_regular_file(folder / "CMakeCache.txt", ec))
            return folder;
        // The parent of the root folder is the root folder itself, so without this stop the loop
        // would never end.
        if (folder == folder.root_path())
            break;
    }
    fail("no CMakeCache.txt in a folder above " + program.string());
}

fs::path findSourceTree(const fs::path& build) {
    std::ifstream cache(build / "CMakeCache.txt");
    constexpr std::string_view kKey = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);) {
        if (line.starts_with(kKey))
            return line.substr(kKey.size());
    }
    fail((build / "CMakeCache.txt").string() + " names no CMAKE_HOME_DIRECTORY");
}

const fs::path& buildTree() {
    static const fs::path tree = findBuildTree();
    return tree;
}

const fs::path& sourceTree() {
    static const fs::path tree = findSourceTree(buildTree());
    return tree;
}

// Keeps each joined path for the rest of the program, so callers may hold the plain text as
// they held the string literal it replaces.
const char* keep(const fs::path& root, const char* relative) {
    static std::mutex mutex;
    static std::set<std::string> texts;
    // Joining an empty name would add a trailing slash, so the root is taken alone.
    std::string joined = *relative == '\0' ? root.string() : (root / relative).string();
    const std::lock_guard lock(mutex);
    // A set never moves its elements, so earlier pointers stay valid as it grows, and a path asked
    // for twice gives the same pointer.
    return texts.insert(std::move(joined)).first->c_str();
}

} // namespace

const char* buildPath(const char* relative) {
    return keep(buildTree(), relative);
}

const char* sourcePath(const char* relative) {
    return keep(sourceTree(), relative);
}

} // namespace zarn::test
