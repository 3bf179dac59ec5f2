// The setup launcher started from an installation medium in a folder with blanks, with a
// recording installer engine in the system folder: the two argument vectors, the wait for the
// first installer only, a failing engine installation, a missing engine package and an
// installer that cannot be started. Then the installer engine itself.
#include "platform/testsupport/test_environment.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

std::vector<std::string> readLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void touch(const fs::path& file) {
    std::ofstream(file) << "package\n";
}

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        // The medium: the launcher in bin/ beside the packages, its libraries in lib/.
        media = zarn::test::testRoot() / "setup media" / "bin";
        fs::create_directories(media);
        fs::copy_file(ZARN_SETUP_PROGRAM, media / "Setup");
        fs::create_directory_symlink(zarn::test::libDir(), media.parent_path() / "lib");
        output = zarn::test::testRoot() / "setup.out";
        touch(media / "ISScript8.Msi");
        touch(media / "Quadralynx.msi");
        system = zarn::test::testRoot() / "system folder";
        fs::create_directories(system);
        fs::copy_file(ZARN_RECORDING_MSIEXEC, system / "MsiExec.exe");
        record = zarn::test::testRoot() / "installer.log";
        prompts = zarn::test::testRoot() / "prompts.log";
        setenv("ZARN_SYSTEM_DIR", system.c_str(), 1);
        setenv("SETUP_RECORD", record.c_str(), 1);
        setenv("ZARN_UI_PROMPT_LOG", prompts.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        unsetenv("SETUP_EXIT_CODE");
        unsetenv("SETUP_HOLD_MS");
    }
    // Runs the launcher (its output into `output`) and waits for it alone, not for what it
    // started; answers its exit code and how long it ran in ms.
    int runSetup(long& ms) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        const std::string program = (media / "Setup").string();
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        const auto start = Clock::now();
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return -1000;
        int status = 0;
        ::waitpid(pid, &status, 0);
        ms = long(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
    }
    // The recorded lines once `count` of them are there (or after 10 s).
    std::vector<std::string> recorded(size_t count) const {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (readLines(record).size() < count && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return readLines(record);
    }
    static std::string pidOf(const std::string& line) {
        const size_t first = line.find(' ') + 1;
        return line.substr(first, line.find(' ', first) - first);
    }

    fs::path media, system, record, prompts, output;
};

TEST_F(SetupTest, WaitsForTheEngineInstallThenStartsTheProductAndEnds) {
    setenv("SETUP_HOLD_MS", "400,2500", 1);
    long ms = 0;
    EXPECT_EQ(runSetup(ms), 1);
    EXPECT_GE(ms, 400) << "the engine's installation is waited for";
    EXPECT_LT(ms, 2500) << "the product's installation is not";
    // The product's installer records its start once it runs, which may be a moment after
    // the launcher has ended; its end comes only after its hold.
    const auto early = recorded(3);
    ASSERT_EQ(early.size(), 3u) << "the product's installer still runs when the launcher ends";
    const std::string engine = (media / "ISScript8.Msi").string();
    const std::string product = (media / "Quadralynx.msi").string();
    EXPECT_EQ(early[0], "start " + pidOf(early[0]) + " [/i] [" + engine + "] [/qn]");
    EXPECT_EQ(early[1], "end " + pidOf(early[0]));
    EXPECT_EQ(early[2], "start " + pidOf(early[2]) + " [/i] [" + product + "]");
    const auto all = recorded(4);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[3], "end " + pidOf(early[2]));
    EXPECT_FALSE(fs::exists(prompts));
}

TEST_F(SetupTest, AFailingEngineInstallStillStartsTheProduct) {
    setenv("SETUP_EXIT_CODE", "1603", 1);
    long ms = 0;
    EXPECT_EQ(runSetup(ms), 1);
    const auto lines = recorded(4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_THAT(lines[2], testing::EndsWith("Quadralynx.msi]"));
}

TEST_F(SetupTest, AMissingEnginePackageShowsTheMessageAndStartsNothing) {
    fs::remove(media / "ISScript8.Msi");
    long ms = 0;
    EXPECT_EQ(runSetup(ms), 253); // -3
    EXPECT_FALSE(fs::exists(record));
    const auto lines = readLines(prompts);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"text\":\"Missing file ISScript8.Msi\""), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("\"caption\":\"InstallScript Engine Update\""), std::string::npos)
        << lines[0];
}

TEST_F(SetupTest, AnInstallerThatCannotStartEndsWithMinusTwo) {
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& system);
    };
    const Case cases[] = {
        {"an engine that is no program",
         [](const fs::path& s) {
             fs::permissions(s / "MsiExec.exe", fs::perms::owner_read | fs::perms::owner_write);
         }},
        {"an engine that is no executable file",
         [](const fs::path& s) { std::ofstream(s / "MsiExec.exe", std::ios::trunc) << "text\n"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.spoil(system);
        long ms = 0;
        EXPECT_EQ(runSetup(ms), 254); // -2
        EXPECT_FALSE(fs::exists(record));
        EXPECT_FALSE(fs::exists(prompts));
    }
}

TEST_F(SetupTest, WithoutAnEngineInTheSystemFolderTheInstallationsOwnIsUsed) {
    fs::remove(system / "MsiExec.exe");
    long ms = 0;
    EXPECT_EQ(runSetup(ms), 1);
    // The product's installer may still be writing when the launcher ends.
    std::vector<std::string> lines;
    for (int i = 0; i < 200 && lines.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lines = readLines(output);
    }
    EXPECT_THAT(lines, ElementsAre("Installing " + (media / "ISScript8.Msi").string() +
                                       " (no user interface)",
                                   "Installing " + (media / "Quadralynx.msi").string()));
}

TEST(InstallerEngine, NamesThePackageOrFailsToOpenIt) {
    zarn::test::freshCaseState();
    const fs::path package = zarn::test::testRoot() / "a package.msi";
    touch(package);
    const fs::path engine = zarn::test::binDir() / "MsiExec";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string output;
    };
    const Case cases[] = {
        {{"/i", package.string(), "/qn"},
         0,
         "Installing " + package.string() + " (no user interface)\n"},
        {{"/i", package.string()}, 0, "Installing " + package.string() + "\n"},
        // ERROR_INSTALL_PACKAGE_OPEN_FAILED and ERROR_INVALID_COMMAND_LINE, as far as an exit
        // status carries them.
        {{"/i", (zarn::test::testRoot() / "missing.msi").string()}, 1619 & 0xFF, ""},
        {{"/x"}, 1639 & 0xFF, ""},
    };
    for (const Case& c : cases) {
        const auto result = zarn::test::runProgram(engine, c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0];
        EXPECT_EQ(result.output, c.output);
    }
}

} // namespace
