// Several processes changing one hive at once lose nothing.
#include "platform/registry/tests/registry_fixture.h"

#include <gtest/gtest.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace zarn::reg::testing {
namespace {

constexpr int kValuesPerWriter = 200;

// Waits for the start signal, then adds its values one change at a time; exit 0 when every
// change was accepted.
[[noreturn]] void writerProcess(const std::filesystem::path& folder, int startFd, char tag) {
    char go = 0;
    (void)::read(startFd, &go, 1);
    Registry registry(folder);
    int failures = 0;
    for (int i = 0; i < kValuesPerWriter; ++i) {
        const std::string name = std::string(1, tag) + std::to_string(i);
        // Reading between changes keeps this process's cached tree in play.
        (void)registry.getValue(Hive::LocalMachine, "SOFTWARE\\Shared", name);
        if (registry.setValue(Hive::LocalMachine, "SOFTWARE\\Shared", Value::dword(name, i)) !=
            Result::Success)
            ++failures;
    }
    ::_exit(failures == 0 ? 0 : 1);
}

TEST_F(RegistryTest, TwoProcessesAddingValuesLoseNone) {
    const auto folder = dir_ / "hives";
    // Both children start from a cached tree of the same, already existing hive.
    ASSERT_EQ(registry_.setValue(Hive::LocalMachine, "SOFTWARE\\Shared", Value::dword("seed", 0)),
              Result::Success);
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (const char tag : {'a', 'b'}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(start[1]);
            writerProcess(folder, start[0], tag);
        }
        children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]); // both children see end-of-file and begin together
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << pid;
    }

    Registry reread = freshCopy("reread");
    std::vector<Value> values;
    ASSERT_EQ(reread.values(Hive::LocalMachine, "SOFTWARE\\Shared", values), Result::Success);
    std::set<std::string> names;
    for (const auto& v : values)
        names.insert(v.name);
    EXPECT_EQ(values.size(), 2U * kValuesPerWriter + 1);
    for (const char tag : {'a', 'b'}) {
        for (int i = 0; i < kValuesPerWriter; ++i)
            EXPECT_TRUE(names.count(std::string(1, tag) + std::to_string(i))) << tag << i;
    }
    // This process's cache must notice the children's changes as well.
    EXPECT_EQ(valuesOf(Hive::LocalMachine, "SOFTWARE\\Shared").size(), 2U * kValuesPerWriter + 1);
}

} // namespace
} // namespace zarn::reg::testing
