/*
 * Checks the view of an installation's library folder in which Linux libraries and programs appear
 * under Windows names. The fixture lays out lib, lib/drivers and bin, then points ZARN_SYSTEM_DIR
 * at lib. The tests search by Windows patterns, open and resolve Windows names, and finally load a
 * library by the name a search gave, so the name mapping must agree across all of these calls.
 */
#include "platform/paths/paths.h"
#include "platform/paths/tests/paths_fixture.h"
#include "platform/system/module.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace zarn::paths {
namespace {

namespace fs = std::filesystem;

// A test installation: lib/ with a page library and a plain library, lib/drivers/, bin/.
class SystemFolderTest : public test::TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        lib_ = folder("inst/lib");
        // A real shared library, because later tests read its ELF header and load it; the other
        // files need no valid content.
        fs::copy_file(ZARN_OPTIONS_MODULE, lib_ / "libQxOptionsX.so");
        file("inst/lib/libQxDisp.so", "not a library");
        file("inst/lib/readme.txt");
        file("inst/lib/drivers/QxMirrowWdf64.sys");
        file("inst/lib/drivers/QxMirrow.fwl");
        file("inst/bin/QuadralynxManager", "#!/bin/sh\n");
        folder("inst/bin/bench"); // folders of bin/ are no programs
        system_.emplace("ZARN_SYSTEM_DIR", lib_.string());
    }
    fs::path lib_;
    std::optional<test::ScopedEnv> system_;
};

TEST_F(SystemFolderTest, ShowsLibrariesAndProgramsUnderTheirWindowsNames) {
    EXPECT_EQ(systemFolder(), lib_);
    EXPECT_EQ(driversFolder(), lib_ / "drivers");

    struct Case {
        std::string pattern;
        std::vector<std::string> names;
        std::vector<std::string> onDisk;
    } cases[] = {
        {"QxOptions*.dll", {"QxOptionsX.dll"}, {"lib/libQxOptionsX.so"}},
        {"qx*.DLL", {"QxDisp.dll", "QxOptionsX.dll"}, {"lib/libQxDisp.so", "lib/libQxOptionsX.so"}},
        {"QuadralynxManager.exe", {"QuadralynxManager.exe"}, {"bin/QuadralynxManager"}},
        {"libQxDisp.so", {"QxDisp.dll"}, {"lib/libQxDisp.so"}}, // the name on disk matches too
        {"drivers\\Qx*Wdf*.sys", {"QxMirrowWdf64.sys"}, {"lib/drivers/QxMirrowWdf64.sys"}},
        {"DRIVERS\\qx*.fwl", {"QxMirrow.fwl"}, {"lib/drivers/QxMirrow.fwl"}},
        {"*.exe", {"QuadralynxManager.exe"}, {"bin/QuadralynxManager"}},
    };
    // toWindows leaves no separator at the end of a folder below the root, so one is added before
    // the pattern.
    const std::string folder = toWindows(lib_.string()) + "\\";
    for (const Case& c : cases) {
        std::vector<std::string> names;
        std::vector<std::string> onDisk;
        FileSearch search;
        FindData found;
        for (Error e = search.first(folder + c.pattern, found); e == Error::Success;
             e = search.next(found)) {
            names.push_back(found.name);
            // Taken relative to inst, since a program searched for in lib is really found in the
            // sibling folder bin.
            onDisk.push_back(found.diskPath.lexically_relative(root_ / "inst").string());
        }
        EXPECT_EQ(names, c.names) << c.pattern;
        EXPECT_EQ(onDisk, c.onDisk) << c.pattern;
    }
}

TEST_F(SystemFolderTest, OpeningTheWindowsNameOpensTheFile) {
    Resolved out;
    ASSERT_EQ(resolve(toWindows(lib_.string()) + "\\QXOPTIONSX.DLL", out), Error::Success);
    EXPECT_TRUE(out.exists);
    // "QXOPTIONSX.DLL" needs three changes to reach the file: another case, the "lib" prefix and
    // ".so" for ".dll".
    EXPECT_EQ(out.path, lib_ / "libQxOptionsX.so");

    UniqueFd fd;
    ASSERT_EQ(openFile((lib_ / "QxOptionsX.dll").string(), Disposition::OpenExisting, false, fd),
              Error::Success);
    char magic[4] = {};
    ASSERT_EQ(::read(fd.get(), magic, 4), 4);
    // These four bytes begin every ELF file, so the descriptor leads to the copied library.
    EXPECT_EQ(std::string(magic, 4), "\177ELF");

    ASSERT_EQ(resolve((lib_ / "QuadralynxManager.exe").string(), out), Error::Success);
    EXPECT_EQ(out.path, root_ / "inst/bin/QuadralynxManager");
    // A library name without a file still resolves, with exists false, as a new name in an
    // existing folder does.
    ASSERT_EQ(resolve((lib_ / "NoSuch.dll").string(), out), Error::Success);
    EXPECT_FALSE(out.exists);
}

TEST_F(SystemFolderTest, LoadingAFoundNameLoadsTheLibrary) {
    FileSearch search;
    FindData found;
    ASSERT_EQ(search.first((systemFolder() / "QxOptions*.dll").string(), found), Error::Success);
    // Passes on the bare Windows name, "QxOptionsX.dll", without a folder; the path check below
    // shows that it led back to lib.
    sys::Module module = sys::Module::load(found.name);
    ASSERT_TRUE(module.valid()) << module.error();
    EXPECT_EQ(module.path(), lib_ / "libQxOptionsX.so");
    const auto answer = module.entry<int (*)()>("QxOptionsTestAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
}

} // namespace
} // namespace zarn::paths
