/*
 * Gives each path test a folder of its own and lets it change environment variables for a limited
 * time. TreeTest makes the folder before the test body and removes it afterwards, and its helpers
 * fill it with files and folders. ScopedEnv remembers a variable's value when constructed and
 * restores it when destroyed, so nested changes to one name must end in reverse order, as locals
 * do.
 */
#pragma once
// Real folders for the path tests: a private tree per test and environment variables that are
// put back when the test ends.

#include "platform/testsupport/test_environment.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace zarn::paths::test {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        // Copied before the change below, since setenv may invalidate the pointer. An empty old_
        // means that the variable was unset, which differs from set to nothing.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    // A copy would restore the variable a second time, possibly over a later change.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

class TreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ =
            zarn::test::testRoot() / (std::string(info->test_suite_name()) + "." + info->name());
        // Clears what an interrupted earlier run may have left under the same name.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    void TearDown() override {
        // With an error code remove_all reports failures without throwing, so a failed cleanup
        // does not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // Writes a file (and its folders) below the root.
    std::filesystem::path file(const std::string& relative, const std::string& text = "x") {
        // The argument must be relative: joining an absolute path would drop root_.
        const auto path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path folder(const std::string& relative) {
        const auto path = root_ / relative;
        std::filesystem::create_directories(path);
        return path;
    }
    std::filesystem::path root_;
};

} // namespace zarn::paths::test
