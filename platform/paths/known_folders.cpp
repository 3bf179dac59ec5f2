/*
 * Finds the folders the program keeps its files in and makes private folders and temporary files.
 * The lookups read environment variables afresh at each call and keep nothing, so a changed
 * variable counts from the next call on. For a root process the temporary folder goes through
 * privateFolder, which works on open descriptors so that its checks and its changes concern the
 * same folder. Temporary names go through resolve first, so their folder may be given in either
 * path form.
 */
#include "platform/paths/paths.h"
#include "platform/system/module.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::paths {
namespace fs = std::filesystem;

namespace {

// An unset variable and one set to nothing both come back empty, so callers treat them alike and
// take their fallback.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

fs::path systemFolder() {
    const std::string configured = environment("ZARN_SYSTEM_DIR");
    return configured.empty() ? sys::installLibDir() : fs::path(configured);
}

fs::path driversFolder() {
    return systemFolder() / "drivers";
}

fs::path windowsFolder() {
    if (const std::string configured = environment("ZARN_WINDIR"); !configured.empty())
        return configured;
    if (const std::string data = environment("XDG_DATA_HOME"); !data.empty())
        return fs::path(data) / "zarn";
    return fs::path(environment("HOME")) / ".local" / "share" / "zarn";
}

Error tempFolder(fs::path& out) {
    const std::string configured = environment("TMPDIR");
    const fs::path base = configured.empty() ? fs::path(P_tmpdir) : fs::path(configured);
    // The effective user decides, as it does for the ownership test in privateFolder. Other users
    // get the base as it is, without a check that it exists.
    if (::geteuid() != 0) {
        out = base;
        return Error::Success;
    }
    return privateFolder(base, "zarn-root", out);
}

Error privateFolder(const fs::path& parent, std::string_view name, fs::path& out) {
    out.clear();
    const std::string leaf(name);
    // The name must be a single component; a slash or ".." would lead mkdirat and openat out of
    // the parent.
    if (leaf.empty() || leaf.find('/') != std::string::npos || leaf == "." || leaf == "..")
        return Error::AccessDenied;
    UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid())
        return errno == ENOENT ? Error::PathNotFound : errorFromErrno(errno);
    if (::mkdirat(parentFd.get(), leaf.c_str(), 0700) != 0 && errno != EEXIST)
        return errorFromErrno(errno);
    // The owner and mode are read from this descriptor and not by path, so swapping the name
    // afterwards cannot change what was checked.
    UniqueFd folder(
        ::openat(parentFd.get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid())
        return Error::AccessDenied; // a link or something other than a folder
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid())
        return Error::AccessDenied;
    // The mask takes in the setuid, setgid and sticky bits too, so 0755 and 01700 both become
    // 0700. It also restores owner bits that the umask took from a new folder.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0)
        return errorFromErrno(errno);
    out = parent / leaf;
    return Error::Success;
}

Error tempFileName(std::string_view folder, std::string_view prefix, uint32_t unique,
                   std::string& out) {
    out.clear();
    Resolved where;
    if (const Error e = resolve(folder, where); e != Error::Success)
        return e;
    struct stat st {};
    if (!where.exists || ::stat(where.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Error::PathNotFound;
    // The cut comes before the slash test, so only the characters that are used count: "VTWin"
    // gives "VTW".
    const std::string stem(prefix.substr(0, std::min<size_t>(prefix.size(), 3)));
    if (stem.find('/') != std::string::npos)
        return Error::AccessDenied;
    const auto nameOf = [&](uint32_t number) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04X", number & 0xFFFFu);
        return (where.path / (stem + digits + ".tmp")).string();
    };
    if (unique != 0) {
        out = nameOf(unique);
        return Error::Success;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const uint32_t start =
        static_cast<uint32_t>(now.tv_nsec / 1000) ^ static_cast<uint32_t>(::getpid());
    for (uint32_t step = 0; step < 0x10000; ++step) {
        const uint32_t number = (start + step) & 0xFFFFu;
        // Zero is passed over, which leaves 65535 numbers to try before FileExists.
        if (number == 0)
            continue;
        const std::string candidate = nameOf(number);
        // O_EXCL makes the test and the creation one step, so two processes cannot both get the
        // same name.
        UniqueFd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.valid()) {
            out = candidate;
            return Error::Success;
        }
        if (errno != EEXIST)
            return errorFromErrno(errno);
    }
    return Error::FileExists;
}

} // namespace zarn::paths
