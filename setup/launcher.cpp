/*
 * Runs two installer packages in order through one installer program. runSetup checks that the
 * engine package lies beside the launcher, picks the installer with installerPath and starts it
 * through startProcess, once for each package. The first run must end before the second starts,
 * while the second is left running when the launcher returns.
 */
#include "setup/launcher.h"

#include "platform/system/module.h"
#include "platform/system/process.h"
#include "platform/ui/prompts/prompts.h"

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace zarn::setup {
namespace fs = std::filesystem;

fs::path launcherFolder() {
    return sys::currentExecutablePath().parent_path();
}

fs::path installerPath() {
    if (const char* system = std::getenv("ZARN_SYSTEM_DIR"); system != nullptr && *system) {
        const fs::path candidate = fs::path(system) / "MsiExec.exe";
        // With the error_code overload, a path that cannot be examined counts as absent and leads
        // to the fallback instead of an exception.
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec))
            return candidate;
    }
    return sys::installLibDir().parent_path() / "bin" / "MsiExec";
}

int startProcess(const fs::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words;
    words.push_back(program.filename().string());
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of `words`, so `words` must be complete before this loop and
    // stay unchanged until the spawn.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return int(pid);
}

int runSetup() {
    const fs::path folder = launcherFolder();
    const fs::path engine = folder / kEnginePackage;
    const fs::path product = folder / kProductPackage;
    std::error_code ec;
    if (!fs::exists(engine, ec)) {
        zarn::ui::messageBox(nullptr, "Missing file ISScript8.Msi", "InstallScript Engine Update",
                             MB_OK);
        return -3;
    }
    const fs::path installer = installerPath();
    const int first = startProcess(installer, {"/i", engine.string(), "/qn"});
    if (first < 0)
        return -2;
    // The engine's installation runs to its end; how it ended does not matter here.
    int status = 0;
    // A signal can interrupt the wait, which is then repeated; any other error ends it.
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    if (startProcess(installer, {"/i", product.string()}) < 0)
        return -2;
    return 1;
}

} // namespace zarn::setup
