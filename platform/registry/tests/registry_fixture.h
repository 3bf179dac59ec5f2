/*
 * Gives tests a folder named after the running test, wiped at its start, and a store whose hive
 * files lie in its hives subfolder. Tests change that store through registry_, then look at the
 * raw files or at a copy opened by a second Registry, so that what they check comes from disk.
 */
#pragma once
// A registry store of its own for each test, in the test process's private folder.

#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace zarn::reg::testing {

// Must be called while a test runs, as current_test_info is null otherwise. Each call wipes the
// folder, so call it once per test.
inline std::filesystem::path caseFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto dir = zarn::test::testRoot() / (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

class RegistryTest : public ::testing::Test {
protected:
    // Declared before registry_, whose initializer uses it.
    std::filesystem::path dir_ = caseFolder();
    Registry registry_{dir_ / "hives"};

    std::vector<Value> valuesOf(Hive hive, std::string_view path) const {
        std::vector<Value> out;
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_EQ(registry_.values(hive, path, out), Result::Success) << path;
        return out;
    }
    std::vector<std::string> subkeysOf(Hive hive, std::string_view path) const {
        std::vector<std::string> out;
        EXPECT_EQ(registry_.subkeys(hive, path, out), Result::Success) << path;
        return out;
    }
    // The same hive files read by a store that has never seen them (no cached tree).
    Registry freshCopy(const std::string& tag) const {
        const auto copy = dir_ / tag;
        std::filesystem::create_directories(copy);
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "hives")) {
            // Lock files are left behind; only hive text is copied.
            if (entry.path().extension() == ".reg")
                std::filesystem::copy_file(entry.path(), copy / entry.path().filename());
        }
        return Registry(copy);
    }
};

inline std::vector<std::string> namesOf(const std::vector<Value>& values) {
    std::vector<std::string> names;
    for (const auto& v : values)
        names.push_back(v.name);
    return names;
}

} // namespace zarn::reg::testing
