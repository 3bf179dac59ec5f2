#include "platform/testsupport/build_tree.h"
#include "platform/testsupport/test_environment.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path runningProgram() {
    return fs::read_symlink("/proc/self/exe");
}

class BuildTree : public ::testing::Test {
protected:
    void SetUp() override { zarn::test::freshCaseState(); }
};

TEST_F(BuildTree, FindsTheTreesAroundTheRunningProgram) {
    const fs::path build = zarn::test::buildPath("");
    EXPECT_TRUE(fs::is_regular_file(build / "CMakeCache.txt")) << build;
    // Test programs live in <build>/tests.
    EXPECT_EQ(fs::path(zarn::test::buildPath("tests")), runningProgram().parent_path());
    // The source tree is the one the cache was configured from: it holds this file.
    const fs::path source = zarn::test::sourcePath("");
    EXPECT_TRUE(fs::is_regular_file(source / "platform/testsupport/tests/build_tree_test.cpp"))
        << source;
    EXPECT_EQ(fs::path(zarn::test::sourcePath("cmake/Zarn.cmake")), source / "cmake/Zarn.cmake");
}

TEST_F(BuildTree, PathsStayValidForTheWholeProgram) {
    // Callers keep the text as they kept the string literal it replaces.
    const char* first = zarn::test::buildPath("lib");
    const std::string text = first;
    for (int i = 0; i < 2000; ++i)
        (void)zarn::test::buildPath(("lib/" + std::to_string(i)).c_str());
    EXPECT_EQ(first, zarn::test::buildPath("lib"));
    EXPECT_EQ(std::string(first), text);
}

TEST_F(BuildTree, AProgramOutsideAnyBuildTreeStopsWithAMessage) {
    const fs::path outside = zarn::test::testRoot() / "outside";
    fs::create_directories(outside);
    const fs::path copy = outside / runningProgram().filename();
    fs::copy_file(runningProgram(), copy);
    // The copy no longer finds the tree's libraries beside it.
    ::setenv("LD_LIBRARY_PATH", zarn::test::buildPath("lib"), 1);
    const auto run = zarn::test::runProgram(
        copy, {"--gtest_filter=BuildTree.FindsTheTreesAroundTheRunningProgram"});
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("cannot find the build tree: no CMakeCache.txt in a folder above " +
                              copy.string()),
              std::string::npos)
        << run.output;
}

} // namespace
