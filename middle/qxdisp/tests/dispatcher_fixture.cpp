/*
 * Gives the dispatcher tests a clean start, a dispatcher loaded at run time, access to the fake
 * board libraries and child processes. A case first writes the driver list with setDrivers, then
 * creates a DispatcherLibrary, and only then a FakeBoard, which needs its library to be in the
 * process already. Child starts a program with its input and output on pipes, and runChild uses it
 * to run a list of commands and collect the printed lines.
 */
#include "middle/qxdisp/tests/dispatcher_fixture.h"

#include "middle/qxdrv/qxdrv_entries.h"
#include "platform/registry/registry.h"
#include "platform/system/process.h"
#include "platform/testsupport/test_environment.h"

#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qxdisp::test {
namespace fs = std::filesystem;

void QxDispTest::SetUp() {
    zarn::test::freshCaseState();
    // The fake board libraries take their answers from QXFAKE_* variables; a case that
    // failed half-way may have left some set.
    std::vector<std::string> fakeSettings;
    // The names are collected first and removed afterwards, because unsetenv changes the very
    // array this loop walks. Each name is the text before the equals sign.
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::string_view(*entry).starts_with("QXFAKE_"))
            fakeSettings.emplace_back(*entry, std::strchr(*entry, '='));
    for (const std::string& name : fakeSettings)
        ::unsetenv(name.c_str());
}

// Resolves symbolic links when the file exists. Otherwise the plain path is returned, so the
// failure shows up where the file is used.
fs::path libraryPath(const std::string& fileName) {
    std::error_code ec;
    const fs::path path = zarn::test::libDir() / fileName;
    const fs::path canonical = fs::canonical(path, ec);
    return ec ? path : canonical;
}

fs::path childProgram() {
    return zarn::sys::currentExecutablePath().parent_path() / "qxdisp_child";
}

// Replaces the whole list: the key is deleted first, so drivers from an earlier call do not
// remain. A failed ASSERT_EQ returns from this helper only, and the calling test goes on with the
// failure recorded.
void setDrivers(const std::vector<std::pair<std::string, uint32_t>>& drivers) {
    auto& registry = zarn::reg::Registry::instance();
    registry.deleteKey(zarn::reg::Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers");
    ASSERT_EQ(registry.createKey(zarn::reg::Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers"),
              zarn::reg::Result::Success);
    for (const auto& [name, order] : drivers)
        ASSERT_EQ(registry.setValue(zarn::reg::Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers",
                                    zarn::reg::Value::dword(name, order)),
                  zarn::reg::Result::Success);
}

DispatcherLibrary::DispatcherLibrary(const fs::path& path) {
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // ASSERT_NE cannot be used in a constructor because it returns a value-less statement from the
    // function; the handle stays null and symbol then answers null.
    EXPECT_NE(handle_, nullptr) << ::dlerror();
}

DispatcherLibrary::~DispatcherLibrary() {
    if (handle_ != nullptr)
        ::dlclose(handle_);
}

void* DispatcherLibrary::symbol(const char* name) const {
    return handle_ == nullptr ? nullptr : ::dlsym(handle_, name);
}

// Binds lookup handles in table order, counting up from firstLookup: with 10 and three systems
// they become 10, 11 and 12. The count call must come first, since it fills the table that the
// other two use.
uint16_t DispatcherLibrary::countAndBind(uint32_t mode, int32_t firstLookup) {
    uint16_t count = 0;
    EXPECT_EQ(
        entry<QxDrvGetAcquisitionSystemCountFn>("QxDrvGetAcquisitionSystemCount")(mode, &count), 1);
    int32_t handles[50] = {};
    const int32_t n = entry<QxDrvGetAcquisitionSystemHandlesFn>("QxDrvGetAcquisitionSystemHandles")(
        handles, sizeof(handles));
    EXPECT_EQ(n, count);
    using BindFn = int32_t(int32_t, int32_t);
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(entry<BindFn>("QxDrvUpdateLookupTable")(handles[i], firstLookup + i), 1);
    return count;
}

// Opens the section by the dispatcher's own base name and size, so a test sees and can change the
// same memory.
qxshared::SharedSection mapDispatcherSection() {
    return qxshared::SharedSection::openOrCreate(kSectionBaseName, sizeof(DispSharedMemory),
                                                 {.consultDebugList = true});
}

FakeBoard::FakeBoard(const std::string& fileName) {
    const fs::path path =
        fs::path(fileName).is_absolute() ? fs::path(fileName) : libraryPath(fileName);
    // RTLD_NOLOAD finds the copy already in the process and never loads one. Answers set through
    // this handle therefore reach the library that the dispatcher calls. The handle still counts
    // as a reference, which the destructor gives back.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle_ == nullptr)
        throw std::runtime_error(fileName + " is not loaded");
}

FakeBoard::~FakeBoard() {
    ::dlclose(handle_);
}

void FakeBoard::setAnswer(const char* entry, int32_t answer) const {
    // The symbol is called without a check, so the opened library has to export the QxFake
    // functions.
    reinterpret_cast<decltype(&QxFakeSetAnswer)>(::dlsym(handle_, "QxFakeSetAnswer"))(entry,
                                                                                      answer);
}

QxFakeCall FakeBoard::lastCall() const {
    QxFakeCall call{};
    reinterpret_cast<decltype(&QxFakeGetLastCall)>(::dlsym(handle_, "QxFakeGetLastCall"))(&call);
    return call;
}

void FakeBoard::reset() const {
    reinterpret_cast<decltype(&QxFakeReset)>(::dlsym(handle_, "QxFakeReset"))();
}

Child::Child(const fs::path& program, const std::vector<std::string>& args) {
    int out[2];
    int in[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 below
    // do not carry the flag. Otherwise the child would hold the write end of its own input and
    // never see it close.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Errors share the pipe with normal output, so they turn up among the lines that readLine
    // returns.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    std::vector<std::string> argvStore{program.string()};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    // These pointers lead into the strings of argvStore, which must not change before the spawn.
    // The list ends with a null pointer, as posix_spawn requires.
    std::vector<char*> argv;
    for (auto& arg : argvStore)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    // Next the parent closes its copies of the child's ends. While it still held the write end of
    // the output, readLine would never reach the end of the data.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    output_ = out[0];
    input_ = in[1];
    if (rc != 0)
        throw std::runtime_error("spawn " + program.string());
}

Child::~Child() {
    // Must come before the wait: a child in hold ends only when its input closes, and waiting
    // first would block forever.
    closeInput();
    if (pid_ > 0)
        wait();
    if (output_ >= 0)
        ::close(output_);
}

// Returns one line without its newline and keeps what was read beyond it for the next call. If one
// read brings "a\nb", the first call gives a, and b waits for more data. At the end of the output
// the unfinished rest is returned once, then empty strings.
std::string Child::readLine() {
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        char buffer[256];
        const ssize_t n = ::read(output_, buffer, sizeof(buffer));
        if (n <= 0)
            return std::exchange(pending_, {});
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

void Child::closeInput() {
    if (input_ >= 0)
        ::close(input_);
    // Marks the pipe as closed, so the destructor may call this again after a test already has.
    input_ = -1;
}

void Child::kill(int signal) {
    ::kill(pid_, signal);
}

// Gives the exit code, or the negative signal number if the child was killed, so SIGKILL gives -9.
// It is -1 when there is no child left to wait for or the wait fails.
int Child::wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_)
        return -1;
    // The process is reaped and its id may be used again, so the destructor must not wait for it a
    // second time.
    pid_ = -1;
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    return WEXITSTATUS(status);
}

// The dispatcher path goes first because the child takes it as its first argument. Input is closed
// at once, so a hold command does not block. Reading stops at the first empty line, which is also
// how readLine reports the end.
std::vector<std::string> runChild(const fs::path& program, const fs::path& dispatcher,
                                  const std::vector<std::string>& commands) {
    std::vector<std::string> args{dispatcher.string()};
    args.insert(args.end(), commands.begin(), commands.end());
    Child child(program, args);
    child.closeInput();
    std::vector<std::string> lines;
    for (std::string line = child.readLine(); !line.empty(); line = child.readLine())
        lines.push_back(line);
    EXPECT_EQ(child.wait(), 0) << program;
    return lines;
}

} // namespace qxdisp::test
