/*
 * Exercises name mapping, folder lookup and handle ownership with small libraries built for the
 * purpose. Passing hereAddress() to Module::load() adds this program's own folder to the front of
 * the search, and leaving it out limits the search to the standard folders. Several tests rely on
 * that difference to decide which copy of a library is found, or whether one is found at all.
 */
#include "platform/system/module.h"
#include "platform/system/process.h"

#include <gtest/gtest.h>

namespace zarn::sys {
namespace {

// Any address inside this test program: its folder holds the libraries built "beside" it.
const void* hereAddress() {
    // The function's own address serves, as its code is part of this program.
    return reinterpret_cast<const void*>(&hereAddress);
}

TEST(ModuleName, MapsWindowsNamesAndRefusesPaths) {
    struct Case {
        const char* name;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"QxDemo.dll", "libQxDemo.so"},
        {"QxDemo.DLL", "libQxDemo.so"},
        {"QxDemo", "libQxDemo.so"},
        {"libQxDemo.so", "libQxDemo.so"},
        {"", std::nullopt},
        {".dll", std::nullopt},
        {"../QxDemo.dll", std::nullopt},
        {"sub/QxDemo.dll", std::nullopt},
        {"C:\\drivers\\QxDemo.dll", std::nullopt},
        {"/usr/lib/libc.so", std::nullopt},
        {"..", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sharedObjectName(c.name), c.expected) << "name \"" << c.name << "\"";
    // The explicit length of 11 carries the NUL and the text after it; built from the bare
    // literal, the view would end at "Qx".
    EXPECT_EQ(sharedObjectName(std::string_view("Qx\0Demo.dll", 11)), std::nullopt);
}

TEST(ModuleLocation, InstallFolderAndPathOfAddress) {
    // Test programs live in the build tree's tests/, the platform library in its lib/.
    const auto buildTree = currentExecutablePath().parent_path().parent_path();
    // The expected path is canonicalised too, because modulePathOf() resolves symbolic links and a
    // build tree reached through one would otherwise compare unequal.
    EXPECT_EQ(installLibDir(), std::filesystem::weakly_canonical(buildTree / "lib"));
    EXPECT_EQ(modulePathOf(hereAddress()),
              std::filesystem::weakly_canonical(currentExecutablePath()));
    EXPECT_TRUE(modulePathOf(nullptr).empty());
}

TEST(ModuleLoad, FindsInstallFolderBindsEntriesAndAcceptsAttach) {
    Module module = Module::load("ZarnTestAccept.dll");
    ASSERT_TRUE(module.valid()) << module.error();
    EXPECT_EQ(module.path(), installLibDir() / "libZarnTestAccept.so");
    const auto add = module.entry<int (*)(int, int)>("ZarnTestAdd");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    // A missing entry is an ordinary null result and leaves the module loaded.
    EXPECT_EQ(module.symbol("NoSuchEntry"), nullptr);
    EXPECT_TRUE(module.runAttachCheck());
    EXPECT_TRUE(module.valid());

    Module moved = std::move(module);
    // Moving takes the handle out of the source, so reading module here is intended: it must
    // report itself invalid.
    EXPECT_FALSE(module.valid());
    EXPECT_TRUE(moved.valid());
    moved.unload();
    EXPECT_FALSE(moved.valid());
    // After unload() the lookup returns null without asking the linker, although the same entry
    // was found earlier.
    EXPECT_EQ(moved.symbol("ZarnTestAdd"), nullptr);
}

TEST(ModuleLoad, LibraryBesideTheAskerWinsOverInstallFolder) {
    // libZarnTestWhere.so exists in both folders; neither copy has an attach check.
    Module beside = Module::load("ZarnTestWhere", hereAddress());
    ASSERT_TRUE(beside.valid()) << beside.error();
    // The return value tells the copies apart: 2 comes from the one beside this program, 1 from
    // the install folder.
    EXPECT_EQ(beside.entry<int (*)()>("ZarnTestLocation")(), 2);
    // A library that exports no attach check counts as accepted.
    EXPECT_TRUE(beside.runAttachCheck());

    // The name is already in file form and passes unchanged. The other copy is still loaded at
    // this point, and the two must stay separate.
    Module installed = Module::load("libZarnTestWhere.so");
    ASSERT_TRUE(installed.valid()) << installed.error();
    EXPECT_EQ(installed.entry<int (*)()>("ZarnTestLocation")(), 1);
}

TEST(ModuleLoad, RefusingAttachCheckUnloads) {
    // Only built beside the test program, so it is not found without the asker's address.
    EXPECT_FALSE(Module::load("ZarnTestRefuse.dll").valid());

    Module module = Module::load("ZarnTestRefuse.dll", hereAddress());
    ASSERT_TRUE(module.valid()) << module.error();
    EXPECT_FALSE(module.runAttachCheck());
    EXPECT_FALSE(module.valid());
    EXPECT_FALSE(module.error().empty());
    // A second check on the emptied module returns false at once, since there is no handle to look
    // the entry up in.
    EXPECT_FALSE(module.runAttachCheck());
}

TEST(ModuleLoad, ErrorsNameTheReason) {
    Module missing = Module::load("NoSuchModule.dll", hereAddress());
    EXPECT_FALSE(missing.valid());
    // The message carries the mapped file name, not the Windows name that was asked for.
    EXPECT_NE(missing.error().find("libNoSuchModule.so"), std::string::npos) << missing.error();

    Module refused = Module::load("../ZarnTestAccept.dll");
    EXPECT_FALSE(refused.valid());
    EXPECT_NE(refused.error().find("refused"), std::string::npos) << refused.error();
}

} // namespace
} // namespace zarn::sys
