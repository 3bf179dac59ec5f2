/*
 * Works out which folders hold the running program and answers whether a path lies inside them.
 * Roots and questioned paths go through the same canonicalisation, so they can be compared by
 * their components.
 */
#include "util/scourvex/installation_guard.h"

#include "platform/system/module.h"
#include "platform/system/process.h"

namespace zarn::scourvex {
namespace fs = std::filesystem;

namespace {

fs::path canonicalFolder(const fs::path& folder) {
    std::error_code ec;
    const fs::path c = fs::weakly_canonical(folder, ec);
    return ec ? folder.lexically_normal() : c;
}

// Compares whole components: below /opt/zarn, bin/x is inside, while /opt/zarn2/x gives ../zarn2/x
// and is outside, although the strings share a prefix.
bool inside(const fs::path& path, const fs::path& root) {
    const fs::path relative = path.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

InstallationGuard::InstallationGuard() {
    const fs::path programFolder = canonicalFolder(sys::currentExecutablePath().parent_path());
    const fs::path libraryFolder = canonicalFolder(sys::installLibDir());
    // The deepest folder holding both (bin/ and lib/ of one tree); never the file system's
    // root as a whole.
    fs::path common;
    auto a = programFolder.begin(), b = libraryFolder.begin();
    for (; a != programFolder.end() && b != libraryFolder.end() && *a == *b; ++a, ++b)
        common /= *a;
    // /opt/zarn/bin and /opt/zarn/lib give /opt/zarn. /bin and /lib share only the root, so the
    // two folders are protected separately.
    if (!common.empty() && common != common.root_path())
        roots_.push_back(common);
    else
        roots_ = {programFolder, libraryFolder};
}

bool InstallationGuard::protects(const fs::path& path) const {
    // Only the folder is resolved. The last name stays as it is because unlink removes a link
    // itself, not its target.
    const fs::path where = canonicalFolder(path.parent_path()) / path.filename();
    for (const fs::path& root : roots_)
        if (inside(where, root))
            return true;
    return false;
}

} // namespace zarn::scourvex
