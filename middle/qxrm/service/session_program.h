#pragma once
// Programs the service starts in the session of the user at the console: finding that user,
// building the user's environment, and starting a program as the user (by argument vector,
// at below-normal priority), which the service can then end or wait for.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zarn::qxrm::service {

struct SessionUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    std::filesystem::path home;
    std::string shell;
    // Settings of the user's graphical session that a program needs ("DISPLAY=:0", ...).
    std::vector<std::string> sessionVariables;
};

// The user of the active session on the host's console. A service running as root asks
// the login manager (the active session of seat0); a service running as an ordinary user
// can only start programs as itself, so that user is the answer. Nothing when nobody is
// logged on at the console.
std::optional<SessionUser> activeConsoleUser();

// The user running this program, in the session it runs in (a console run's own user).
std::optional<SessionUser> currentSessionUser();

// The user's environment: HOME, USER, LOGNAME, SHELL, PATH and the session variables.
// Nothing (with `error` set) when the user's account no longer exists.
std::optional<std::vector<std::string>> userEnvironment(const SessionUser& user, int& error);

class SessionProgram {
public:
    // Starts `program` with the single argument `argument` as `user` with `environment`.
    // Nothing when it cannot be started; `error` tells why.
    static std::optional<SessionProgram> start(const std::filesystem::path& program,
                                               const std::string& argument, const SessionUser& user,
                                               const std::vector<std::string>& environment,
                                               int& error);

    SessionProgram(SessionProgram&& other) noexcept;
    SessionProgram& operator=(SessionProgram&& other) noexcept;
    SessionProgram(const SessionProgram&) = delete;
    SessionProgram& operator=(const SessionProgram&) = delete;
    ~SessionProgram(); // ends a program that still runs

    pid_t pid() const { return pid_; }
    // Asks the program to end (SIGTERM, to which it answers with exit code 1) and reaps it;
    // a program that does not end within a few seconds is killed.
    void end();
    // Waits until the program ends; its exit code, or -signal.
    int wait();

private:
    explicit SessionProgram(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
};

} // namespace zarn::qxrm::service
