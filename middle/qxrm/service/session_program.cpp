/*
 * Finds the user at the console, builds an environment for that user and runs a program under that
 * account. The SessionUser from activeConsoleUser or currentSessionUser carries the session
 * variables that userEnvironment appends, and SessionProgram::start takes both the user and the
 * finished environment. A SessionProgram owns one child process through pid_: end and wait reap it
 * and set pid_ to -1, after which both do nothing more.
 */
#include "middle/qxrm/service/session_program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zarn::qxrm::service {
namespace fs = std::filesystem;

namespace {

constexpr int kBelowNormalNice = 5;
constexpr auto kEndGrace = std::chrono::seconds(5);

// Variables of this process's own session that a program of the same user needs.
constexpr const char* kOwnSessionVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                                                "DBUS_SESSION_BUS_ADDRESS", "LANG"};

std::optional<SessionUser> userById(uid_t uid, int* error = nullptr) {
    // The strings in `entry` point into this buffer, so they are copied into SessionUser before it
    // goes away.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    const int status = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (found == nullptr) {
        // getpwuid_r answers 0 with no entry for an unknown uid, which is turned into ENOENT here.
        if (error != nullptr)
            *error = status != 0 ? status : ENOENT;
        return std::nullopt;
    }
    SessionUser user;
    user.uid = entry.pw_uid;
    user.gid = entry.pw_gid;
    user.name = entry.pw_name;
    user.home = entry.pw_dir;
    user.shell = entry.pw_shell;
    return user;
}

// "KEY=value" lines of a login-manager state file.
std::optional<std::string> stateValue(const fs::path& file, const std::string& key) {
    // A file that cannot be opened gives the same answer as a missing key. The "=" belongs to the
    // compared prefix, so "ACTIVE" does not match the line "ACTIVE_UID=1000".
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return std::nullopt;
}

std::optional<SessionUser> seatUser() {
    const fs::path seat = "/run/systemd/seats/seat0";
    const auto uidText = stateValue(seat, "ACTIVE_UID");
    if (!uidText || uidText->empty())
        return std::nullopt;
    char* end = nullptr;
    const unsigned long uid = std::strtoul(uidText->c_str(), &end, 10);
    // The whole text must be a number: "1000" passes, "1000x" does not.
    if (end == nullptr || *end != '\0')
        return std::nullopt;
    auto user = userById(static_cast<uid_t>(uid));
    if (!user)
        return std::nullopt;
    // The session name becomes a single path component, so one with a slash is passed over.
    // DISPLAY is optional, and a session without it still yields the user.
    if (const auto session = stateValue(seat, "ACTIVE");
        session && !session->empty() && session->find('/') == std::string::npos)
        if (const auto display =
                stateValue(fs::path("/run/systemd/sessions") / *session, "DISPLAY");
            display && !display->empty())
            user->sessionVariables.push_back("DISPLAY=" + *display);
    const fs::path runtime = "/run/user/" + std::to_string(uid);
    std::error_code ec;
    if (fs::is_directory(runtime, ec))
        user->sessionVariables.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    return user;
}

} // namespace

std::optional<SessionUser> activeConsoleUser() {
    if (::geteuid() == 0)
        return seatUser();
    return currentSessionUser();
}

std::optional<SessionUser> currentSessionUser() {
    auto user = userById(::geteuid());
    if (!user)
        return std::nullopt;
    // Unset variables are left out, but one that is set and empty is passed on as "NAME=".
    for (const char* name : kOwnSessionVariables)
        if (const char* value = std::getenv(name); value != nullptr)
            user->sessionVariables.push_back(std::string(name) + "=" + value);
    return user;
}

std::optional<std::vector<std::string>> userEnvironment(const SessionUser& user, int& error) {
    // The lookup just confirms that the account still exists; the values below come from `user`.
    const auto account = userById(user.uid, &error);
    if (!account)
        return std::nullopt;
    std::vector<std::string> environment{
        "HOME=" + user.home.string(),
        "USER=" + user.name,
        "LOGNAME=" + user.name,
        "SHELL=" + user.shell,
        "PATH=/usr/local/bin:/usr/bin:/bin",
    };
    environment.insert(environment.end(), user.sessionVariables.begin(),
                       user.sessionVariables.end());
    return environment;
}

// The child reports a failed start through a close-on-exec pipe: a successful execve closes it
// without data, while a failure sends errno. The caller therefore learns of a missing program or a
// refused user switch here, not from a later exit code.
std::optional<SessionProgram>
SessionProgram::start(const fs::path& program, const std::string& argument, const SessionUser& user,
                      const std::vector<std::string>& environment, int& error) {
    // Everything the child needs is made before the fork: after it only system calls run.
    std::string programText = program.string();
    // argv and envp hold pointers into these local copies, which must stay unchanged until the
    // fork.
    std::string argumentText = argument;
    std::vector<char*> argv{programText.data(), argumentText.data(), nullptr};
    std::vector<std::string> envCopy = environment;
    std::vector<char*> envp;
    for (auto& entry : envCopy)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string home = user.home.string();

    const bool switchUser = ::geteuid() == 0 && user.uid != ::geteuid();
    std::vector<gid_t> groups(64);
    if (switchUser) {
        int count = static_cast<int>(groups.size());
        // With more than 64 groups the call fails and sets `count` to the number needed, say 70,
        // and the second call runs with a list of that size.
        if (::getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<size_t>(count));
            ::getgrouplist(user.name.c_str(), user.gid, groups.data(), &count);
        }
        groups.resize(static_cast<size_t>(std::max(count, 0)));
    }

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = errno;
        return std::nullopt;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(report[0]);
        // The service blocks its stop signals for its own signal thread; the program must
        // see them again.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        int failure = 0;
        // The order matters: setgroups and setgid need root, which setuid gives up for good, so
        // the user comes last.
        if (switchUser && (::setgroups(groups.size(), groups.data()) != 0 ||
                           ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0))
            failure = errno;
        if (failure == 0) {
            ::setpriority(PRIO_PROCESS, 0, kBelowNormalNice);
            if (::chdir(home.c_str()) != 0 && ::chdir("/") != 0) {
                // Any folder will do.
            }
            ::execve(programText.c_str(), argv.data(), envp.data());
            // execve returns only when it failed.
            failure = errno;
        }
        while (::write(report[1], &failure, sizeof failure) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    }
    ::close(report[1]);
    // The parent's own write end is closed by now; otherwise this read would never see the end of
    // the pipe after a successful exec.
    int childError = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // A full int means that the program never ran. The child is reaped here because no
    // SessionProgram will exist to do it.
    if (got == sizeof childError) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        error = childError;
        return std::nullopt;
    }
    return SessionProgram(pid);
}

SessionProgram::SessionProgram(SessionProgram&& other) noexcept : pid_(other.pid_) {
    // Without this the moved-from object's destructor would end the program that the new owner now
    // holds.
    other.pid_ = -1;
}

SessionProgram& SessionProgram::operator=(SessionProgram&& other) noexcept {
    if (this != &other) {
        // The program held so far is ended first, which can block for the grace time.
        end();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

SessionProgram::~SessionProgram() {
    end();
}

void SessionProgram::end() {
    // kill treats 0 and -1 as a process group and as every reachable process, so an empty object
    // must stop here.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kEndGrace;
    int status = 0;
    // waitpid gives 0 while the program still runs; the pid once it is reaped, or -1 on an error,
    // leaves the loop.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The system may give a reaped pid to another process, so it must not be signalled again.
    pid_ = -1;
}

int SessionProgram::wait() {
    if (pid_ <= 0)
        return -1;
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    pid_ = -1;
    if (done < 0)
        return -1;
    // Exit code 3 gives 3, an end by SIGKILL gives -9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

} // namespace zarn::qxrm::service
