#pragma once
// What the setting cases share: a case of its own (registry, environment) with its Windows
// folder inside the test folder, and reading back a setup file's raw text.

#include "platform/testsupport/test_environment.h"
#include "scope/app/model/setup_configuration.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace vtmodel::test {

class SettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        windows_ = zarn::test::testRoot() / "windows";
        std::filesystem::create_directories(windows_);
        ::setenv("ZARN_WINDIR", windows_.c_str(), 1);
        setupFile_ = (zarn::test::testRoot() / "setups" / "first.ini").string();
        std::filesystem::create_directories(zarn::test::testRoot() / "setups");
    }

    static std::string FileText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path windows_;
    std::string setupFile_;
};

} // namespace vtmodel::test
