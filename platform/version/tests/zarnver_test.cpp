/*
 * Runs the built zarnver as a child process and compares its output and exit code with what the
 * files on disk call for. The first test passes it the libraries and programs of the build and
 * checks the record of each; the second lays out a small installation under the test root, points
 * ZARN_SYSTEM_DIR and ZARN_DRIVE_Q at it, and tries names, patterns and drives. Both read the
 * output through parse, so the "file: " line, the "no version record" line and the ": " separator
 * have to change in the program and here together.
 */
#include "platform/testsupport/test_environment.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

fs::path zarnver() {
    return zarn::test::binDir() / "zarnver";
}
fs::path testModule() {
    return zarn::test::binDir().parent_path() / "tests" / "libZarnVersionTestModule.so";
}

// One printed file: its path and the "Key: value" lines after it.
struct Printed {
    fs::path path;
    std::map<std::string, std::string> fields;
    // Stays true until parse meets the "no version record" line of this file.
    bool hasRecord = true;
};

// A "file: " line opens a new entry and the lines up to the next one belong to it, so the result
// keeps the printed order. A key that comes twice for one file keeps its last value.
std::vector<Printed> parse(const std::string& output) {
    std::vector<Printed> files;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("file: ", 0) == 0) {
            files.push_back({line.substr(6), {}, true});
            continue;
        }
        if (files.empty())
            continue; // a message about a name
        if (line == "no version record") {
            files.back().hasRecord = false;
            continue;
        }
        // Splits at the first ": ", so a value may hold the separator itself: "A: b: c" gives key
        // "A" and value "b: c".
        size_t colon = line.find(": ");
        if (colon != std::string::npos)
            files.back().fields[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return files;
}

bool isTestSupport(const std::string& name) {
    for (const char* mark : {"Test", "test", "Fake", "fake", "Mock", "mock", "helper"})
        if (name.find(mark) != std::string::npos)
            return true;
    return false;
}

// Drops "lib" in front and ".so" behind, six characters together: libZarnPlatform.so becomes
// ZarnPlatform.dll. A library's name must have both, which the first test checks before it lists
// one.
std::string windowsName(const fs::path& file, bool library) {
    std::string name = file.filename().string();
    if (library)
        return name.substr(3, name.size() - 6) + ".dll";
    return name + ".exe";
}

TEST(Zarnver, EveryInstalledLibraryAndProgramHasARecord) {
    std::vector<std::string> args;
    std::map<fs::path, bool> expected; // path -> is a library
    for (const auto& [folder, library] :
         {std::pair{zarn::test::libDir(), true}, std::pair{zarn::test::binDir(), false}}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            if (!entry.is_regular_file() || isTestSupport(name))
                continue;
            if (library && (name.rfind("lib", 0) != 0 || entry.path().extension() != ".so"))
                continue;
            args.push_back(entry.path().string());
            // The key takes the form zarnver prints, absolute and lexically normal; otherwise the
            // lookup by printed path would miss.
            expected[fs::absolute(entry.path()).lexically_normal()] = library;
        }
    }
    // Without these two, an empty or wrong folder would leave the comparisons below with little or
    // nothing to check.
    ASSERT_TRUE(expected.count(zarn::test::libDir() / "libZarnPlatform.so"));
    ASSERT_TRUE(expected.count(zarn::test::binDir() / "zarnver"));

    zarn::test::ProcessResult result = zarn::test::runProgram(zarnver(), args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<Printed> printed = parse(result.output);
    ASSERT_EQ(printed.size(), expected.size()) << result.output;
    for (const Printed& file : printed) {
        SCOPED_TRACE(file.path.string());
        ASSERT_TRUE(expected.count(file.path));
        ASSERT_TRUE(file.hasRecord);
        const auto& f = file.fields;
        std::string commas = f.at("FixedFileVersion");
        // "3.84.1928.44" becomes "3, 84, 1928, 44". The loop ends because the replacement holds no
        // dot.
        for (size_t dot; (dot = commas.find('.')) != std::string::npos;)
            commas.replace(dot, 1, ", ");
        EXPECT_EQ(f.at("FileVersion"), commas);
        EXPECT_EQ(f.at("Translation"), "040904b0");
        EXPECT_EQ(f.at("ProductName"), "Quadralynx");
        EXPECT_EQ(f.at("OriginalFilename"), windowsName(file.path, expected.at(file.path)));
        EXPECT_FALSE(f.at("FileDescription").empty());
        EXPECT_FALSE(f.at("CompanyName").empty());
        EXPECT_FALSE(f.at("LegalCopyright").empty());
        EXPECT_FALSE(f.count("Platform"));
    }
}

// Module names, Windows paths and patterns, against a small installation of its own.
TEST(Zarnver, NamesPatternsAndExitCodes) {
    const fs::path root = zarn::test::testRoot() / "install";
    const fs::path lib = root / "lib", bin = root / "bin";
    // A folder with a library's name, so that patterns match something that must not be printed.
    // The call also creates lib, which the copies below need.
    fs::create_directories(lib / "libQxOptionsDir.so");
    fs::create_directories(bin);
    fs::copy_file(testModule(), lib / "libQxOptionsA.so");
    // This library carries no version record, which is where exit code 1 in the cases comes from.
    fs::copy_file(zarn::test::libDir() / "libZarnTestAccept.so", lib / "libQxOptionsB.so");
    fs::copy_file(zarnver(), bin / "QxTool");
    ::setenv("ZARN_SYSTEM_DIR", lib.c_str(), 1);
    ::setenv("ZARN_DRIVE_Q", root.c_str(), 1);

    // The cases built on this path hold only where drive C: stands for the root of the file
    // system.
    std::string windowsLib = "C:" + lib.string();
    std::replace(windowsLib.begin(), windowsLib.end(), '/', '\\');
    const std::string a = (lib / "libQxOptionsA.so").string();
    const std::string b = (lib / "libQxOptionsB.so").string();
    struct Case {
        std::vector<std::string> names;
        int exitCode;
        std::vector<std::string> files; // printed, in order
    };
    // An unmatched name gives 2 whatever the other names give, yet the files found for those are
    // still expected in the output.
    const Case cases[] = {
        {{"QxOptionsA.dll"}, 0, {a}},
        {{"qxoptionsa.DLL"}, 0, {a}},
        {{"QxOptions*.dll"}, 1, {a, b}}, // the folder that matches is skipped
        {{"QxOptions?.dll"}, 1, {a, b}},
        {{"QxTool.exe"}, 0, {(bin / "QxTool").string()}},
        {{windowsLib + "\\libqxoptionsa.so"}, 0, {a}},
        {{windowsLib + "\\*.so"}, 1, {a, b}},
        {{"Q:\\lib\\libQxOptionsB.so"}, 1, {b}},
        {{"R:\\lib\\libQxOptionsA.so"}, 2, {}}, // a drive that is not mapped
        {{"QxMissing.dll"}, 2, {}},
        {{"QxOptionsA.dll", "QxNothing*.dll"}, 2, {a}},
        {{windowsLib + "\\libQxOptionsDir*"}, 2, {}}, // only a folder matches
        {{}, 2, {}},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& name : c.names)
            label += name + " ";
        zarn::test::ProcessResult result = zarn::test::runProgram(zarnver(), c.names);
        EXPECT_EQ(result.exitCode, c.exitCode) << label << "\n" << result.output;
        std::vector<std::string> files;
        for (const Printed& p : parse(result.output))
            files.push_back(p.path.string());
        EXPECT_EQ(files, c.files) << label << "\n" << result.output;
    }

    zarn::test::ProcessResult one = zarn::test::runProgram(zarnver(), {"QxOptionsA.dll"});
    // Pins the head of the output line by line up to the first string, CompanyName. The product
    // version is read back from the same output, so its place is fixed here and its value is not.
    EXPECT_EQ(one.output.substr(0, one.output.find("CompanyName")),
              "file: " + a + "\nFixedFileVersion: 3.84.1928.44\nFixedProductVersion: " +
                  parse(one.output).at(0).fields.at("FixedProductVersion") +
                  "\nTranslation: 040904b0\n");
    zarn::test::ProcessResult none = zarn::test::runProgram(zarnver(), {"QxOptionsB.dll"});
    EXPECT_EQ(none.output, "file: " + b + "\nno version record\n");
    ::unsetenv("ZARN_SYSTEM_DIR");
    ::unsetenv("ZARN_DRIVE_Q");
}

} // namespace
