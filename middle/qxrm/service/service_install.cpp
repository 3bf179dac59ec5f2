/*
 * Registers and unregisters the service with systemd by writing or deleting one unit file and
 * running systemctl around it. installService checks the program path and the folder, builds the
 * text with unitFileText, creates the file and then tries to enable and start the unit;
 * removeService stops, disables and deletes, in that order. ZARN_SYSTEMD_DIR steers both:
 * unitFolder takes the folder from it, and systemManagerOwnsFolder then keeps systemctl out of the
 * run. Failures before the unit is in place end in a line on `out` with the text from errorText.
 */
#include "middle/qxrm/service/service_install.h"

#include "middle/qxrm/service/service_identity.h"
#include "platform/system/process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zarn::qxrm::service {
namespace fs = std::filesystem;

namespace {

const std::string kDisplay(kDisplayName);

// systemctl acts on the system's unit folder only, never on a private one.
bool systemManagerOwnsFolder() {
    // An empty variable counts as unset, just as in unitFolder. The two tests must agree, or
    // systemctl would act on a unit written somewhere else.
    const char* folder = std::getenv("ZARN_SYSTEMD_DIR");
    return folder == nullptr || *folder == '\0';
}

fs::path systemctlPath() {
    for (const char* candidate : {"/usr/bin/systemctl", "/bin/systemctl"})
        if (::access(candidate, X_OK) == 0)
            return candidate;
    return {};
}

// Runs systemctl with `args`; true when it ended with 0.
bool systemctl(const std::vector<std::string>& args) {
    const fs::path program = systemctlPath();
    if (program.empty())
        return false;
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers in argv lead into the strings of `words`, so `words` must not change before the
    // spawn. No shell is involved, so arguments need no quoting.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string unitName() {
    return std::string(kServiceName) + ".service";
}

// A path as one quoted word of a unit's command line.
std::string quotedForUnit(const std::string& text) {
    // Inside the quotes a backslash or quote needs a backslash before it, while % (a specifier)
    // and $ (a variable) are doubled: /opt/50%/a"b becomes "/opt/50%%/a\"b".
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '%')
            out += '%';
        if (c == '$')
            out += '$';
        out += c;
    }
    return out + "\"";
}

} // namespace

fs::path unitFolder() {
    const char* folder = std::getenv("ZARN_SYSTEMD_DIR");
    if (folder != nullptr && *folder != '\0')
        return folder;
    return "/etc/systemd/system";
}

fs::path unitFilePath() {
    return unitFolder() / unitName();
}

std::string errorText(int code) {
    const std::string text = std::strerror(code);
    char out[256];
    // ENOENT gives "No such file or directory (0x2)". A result longer than 255 characters is given
    // up as an empty string, not cut.
    const int n = std::snprintf(out, sizeof out, "%s (0x%x)", text.c_str(), code);
    if (text.empty() || n < 0 || static_cast<size_t>(n) >= sizeof out)
        return {};
    return out;
}

std::string unitFileText(const fs::path& program) {
    const std::string path = program.string();
    // A line break in the path would end the ExecStart line and begin another directive. Bytes are
    // read as unsigned so that UTF-8 bytes above 0x7F do not turn negative and get refused.
    for (const unsigned char c : path)
        if (c < 0x20 || c == 0x7F)
            return {};
    // Own process, started at boot, as root; it tells systemd when it is ready.
    return "[Unit]\n"
           "Description=" +
           kDisplay +
           "\n"
           "After=network.target\n"
           "\n"
           "[Service]\n"
           "Type=notify\n"
           "NotifyAccess=main\n"
           "ExecStart=" +
           quotedForUnit(path) +
           "\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

int installService(std::FILE* out) {
    const fs::path program = sys::currentExecutablePath();
    if (program.empty() || program.string().size() >= 512) {
        std::fprintf(out, "Unable to install %s - %s\n", kDisplay.c_str(),
                     errorText(program.empty() ? ENOENT : ENAMETOOLONG).c_str());
        return 0;
    }
    const fs::path folder = unitFolder();
    std::error_code ec;
    if (!fs::is_directory(folder, ec) || ::access(folder.c_str(), W_OK) != 0) {
        const int code = fs::exists(folder, ec) ? EACCES : ENOENT;
        std::fprintf(out, "OpenSCManager failed - %s\n", errorText(code).c_str());
        return 0;
    }
    const std::string text = unitFileText(program);
    if (text.empty()) {
        std::fprintf(out, "CreateService failed - %s\n", errorText(EINVAL).c_str());
        return 0;
    }
    const fs::path unit = unitFilePath();
    // O_EXCL refuses an existing unit with EEXIST, so an installed service must be removed before
    // it can be installed again.
    const int fd = ::open(unit.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(out, "CreateService failed - %s\n", errorText(errno).c_str());
        return 0;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int writeError = errno;
    ::close(fd);
    // An incomplete unit is deleted; left behind, it would also block the next install through
    // O_EXCL.
    if (!written) {
        ::unlink(unit.c_str());
        std::fprintf(out, "CreateService failed - %s\n", errorText(writeError).c_str());
        return 0;
    }
    // systemd must reload before it knows the new file. With a private folder the chain stops at
    // once, so the output reads "did not start" and then "installed".
    const bool started = systemManagerOwnsFolder() && systemctl({"daemon-reload"}) &&
                         systemctl({"enable", "--now", unitName()});
    std::fprintf(out, started ? "%s started.\n" : "%s did not start.\n", kDisplay.c_str());
    std::fprintf(out, "%s installed.\n", kDisplay.c_str());
    return 0;
}

int removeService(std::FILE* out) {
    std::error_code ec;
    if (!fs::is_directory(unitFolder(), ec)) {
        std::fprintf(out, "OpenSCManager failed - %s\n", errorText(ENOENT).c_str());
        return 0;
    }
    const fs::path unit = unitFilePath();
    // symlink_status does not follow links, so a unit that is a symbolic link counts as not
    // installed and is left alone.
    if (!fs::is_regular_file(fs::symlink_status(unit, ec))) {
        std::fprintf(out, "OpenService failed - %s\n", errorText(ENOENT).c_str());
        return 0;
    }
    if (systemManagerOwnsFolder() && systemctl({"is-active", "--quiet", unitName()})) {
        std::fprintf(out, "Stopping %s.", kDisplay.c_str());
        std::fflush(out);
        // --no-block returns at once, which lets the loop below print a dot per second for up to
        // 30 rounds.
        systemctl({"stop", "--no-block", unitName()});
        for (int second = 0; second < 30 && systemctl({"is-active", "--quiet", unitName()});
             ++second) {
            ::sleep(1);
            std::fputc('.', out);
            std::fflush(out);
        }
        const bool stopped = !systemctl({"is-active", "--quiet", unitName()});
        std::fprintf(out, stopped ? "\n%s stopped.\n" : "\n%s failed to stop.\n", kDisplay.c_str());
    }
    // Disabling comes before the unlink because systemctl reads the unit's [Install] section to
    // find the links to take away.
    if (systemManagerOwnsFolder())
        systemctl({"disable", unitName()});
    if (::unlink(unit.c_str()) != 0) {
        std::fprintf(out, "DeleteService failed - %s\n", errorText(errno).c_str());
        return 0;
    }
    if (systemManagerOwnsFolder())
        systemctl({"daemon-reload"});
    std::fprintf(out, "%s removed.\n", kDisplay.c_str());
    return 0;
}

} // namespace zarn::qxrm::service
