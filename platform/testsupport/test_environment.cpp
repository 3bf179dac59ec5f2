#include "platform/testsupport/test_environment.h"

#include <array>
#include <cstdlib>
#include <map>
#include <random>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace zarn::test {
namespace fs = std::filesystem;

namespace {

// The folders of a test process that hold its stores, with the variables naming them.
constexpr std::array<std::pair<const char*, const char*>, 4> kStoreFolders = {{
    {"ZARN_REGISTRY", "registry"},
    {"ZARN_EVENTLOG", "eventlog"},
    {"ZARN_SYSTEMD_DIR", "systemd"},
    {"XDG_CONFIG_HOME", "config"},
}};

class TestRoot {
public:
    TestRoot() {
        std::random_device rd;
        tag_ = std::to_string(::getpid()) + "-" + std::to_string(rd() % 1000000);
        path_ = fs::temp_directory_path() / ("zarn-test-" + tag_);
        fs::create_directories(path_);
        for (const auto& [variable, folder] : kStoreFolders)
            setDefault(variable, path_ / folder);
        ::setenv("ZARN_NAMESPACE", ("t" + tag_ + "-").c_str(), 0);
        // The stores go with the test folder, so their writes need not wait for the disk.
        ::setenv("ZARN_REGISTRY_SYNC", "0", 0);
        // The resource manager a test starts stops without its closing second of pause, which
        // no test but the one of that pause looks at.
        ::setenv("ZARN_RM_STOP_PAUSE_MS", "0", 0);
    }
    ~TestRoot() {
        if (std::getenv("ZARN_KEEP_TEST_DIR") != nullptr)
            return;
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    const std::string& tag() const { return tag_; }

private:
    static void setDefault(const char* name, const fs::path& value) {
        fs::create_directories(value);
        ::setenv(name, value.c_str(), 1);
    }
    fs::path path_;
    std::string tag_;
};

TestRoot& root() {
    static TestRoot instance;
    return instance;
}

using Environment = std::map<std::string, std::string>;

Environment currentEnvironment() {
    Environment variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const size_t equals = text.find('=');
        if (equals != std::string_view::npos)
            variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

// Puts the environment back as it was: variables added since are removed, changed ones reset.
void restoreEnvironment(const Environment& saved) {
    for (const auto& [name, value] : currentEnvironment()) {
        const auto kept = saved.find(name);
        if (kept == saved.end())
            ::unsetenv(name.c_str());
        else if (kept->second != value)
            ::setenv(name.c_str(), kept->second.c_str(), 1);
    }
    for (const auto& [name, value] : saved)
        ::setenv(name.c_str(), value.c_str(), 0);
}

fs::path fromEnv(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v != nullptr ? fs::path(v) : fs::path(fallback);
}

} // namespace

const fs::path& testRoot() {
    return root().path();
}

void freshCaseState() {
    static int cases = 0;
    // The environment as the first case found it, after the program's global set-up: what
    // every case of a program of its own would start with.
    static const Environment initial = currentEnvironment();
    restoreEnvironment(initial);
    const TestRoot& r = root();
    std::vector<fs::path> leftovers;
    for (const fs::directory_entry& entry : fs::directory_iterator(r.path()))
        leftovers.push_back(entry.path());
    for (const fs::path& path : leftovers)
        fs::remove_all(path);
    for (const auto& [variable, folder] : kStoreFolders) {
        const fs::path path = r.path() / folder;
        fs::create_directories(path);
        ::setenv(variable, path.c_str(), 1);
    }
    ::setenv("ZARN_NAMESPACE", ("t" + r.tag() + "-" + std::to_string(++cases) + "-").c_str(), 1);
}

// The build fixes the defaults; the environment may point a test at another tree.
fs::path binDir() {
    return fromEnv("ZARN_BIN_DIR", ZARN_DEFAULT_BIN_DIR);
}
fs::path libDir() {
    return fromEnv("ZARN_LIB_DIR", ZARN_DEFAULT_LIB_DIR);
}
fs::path sourceDir() {
    return fromEnv("ZARN_SOURCE_DIR", ZARN_DEFAULT_SOURCE_DIR);
}

ProcessResult runProgram(const fs::path& program, const std::vector<std::string>& args) {
    std::array<int, 2> pipeFds{};
    if (::pipe(pipeFds.data()) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> argv;
        std::string prog = program.string();
        argv.push_back(prog.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(prog.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ProcessResult result;
    std::array<char, 4096> buf{};
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.output.append(buf.data(), static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitCode = -WTERMSIG(status);
    return result;
}

} // namespace zarn::test
