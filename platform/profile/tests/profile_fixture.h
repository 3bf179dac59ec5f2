/*
 * Gives each test an empty folder, removed again afterwards, and helpers that write and read files
 * there in binary mode so that line ends are compared exactly.
 */
#pragma once
// Profile files on disk for the profile tests: a private folder per test, exact bytes in and out.

#include "platform/testsupport/test_environment.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace zarn::profile::test {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name together keep tests from sharing a folder.
        root_ =
            zarn::test::testRoot() / (std::string(info->test_suite_name()) + "." + info->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    void TearDown() override {
        // The error code overload keeps a failed cleanup from throwing.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::string put(const std::string& name, const std::string& bytes) {
        const auto path = root_ / name;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // A file that cannot be opened reads as an empty string.
    std::string get(const std::string& name) {
        std::ifstream in(root_ / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path root_;
};

} // namespace zarn::profile::test
