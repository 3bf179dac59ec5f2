/*
 * Decides whether the current process is one of two named programs by comparing resolved file
 * paths. The installation folder is derived from where this library itself was loaded, and the
 * answer is kept for the life of the process.
 */
#include "middle/qxdisp/caller_identity.h"

#include "platform/system/module.h"
#include "platform/system/process.h"

#include <system_error>

namespace qxdisp {
namespace fs = std::filesystem;

namespace {

constexpr const char* kTrustedPrograms[] = {"QxRm", "ZarnServer"};

fs::path canonicalOrEmpty(const fs::path& path) {
    std::error_code ec;
    // Resolves symbolic links and needs an existing file, so a missing program yields an empty
    // path instead of an exception.
    fs::path canonical = fs::canonical(path, ec);
    return ec ? fs::path() : canonical;
}

} // namespace

fs::path installationBinDir() {
    const fs::path self =
        zarn::sys::modulePathOf(reinterpret_cast<const void*>(&installationBinDir));
    if (self.empty())
        return {};
    // Two levels up: /opt/zarn/lib/libQxDisp.so leads to /opt/zarn/bin.
    return self.parent_path().parent_path() / "bin";
}

bool isTrustedProgram(const fs::path& executable, const fs::path& binDir) {
    const fs::path program = canonicalOrEmpty(executable);
    if (program.empty() || binDir.empty())
        return false;
    for (const char* name : kTrustedPrograms) {
        const fs::path trusted = canonicalOrEmpty(binDir / name);
        if (!trusted.empty() && trusted == program)
            return true;
    }
    return false;
}

bool callerIsResourceManager() {
    static const bool trusted =
        isTrustedProgram(zarn::sys::currentExecutablePath(), installationBinDir());
    return trusted;
}

} // namespace qxdisp
