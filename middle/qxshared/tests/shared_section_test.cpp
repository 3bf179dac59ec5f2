/*
 * Exercises the naming rule on its own through a table of hand-made identities, then opens real
 * sections to check what a creator and a later opener find in them. The section tests go from one
 * process, to a forked child, to a registry entry that changes the name this program gets. Each of
 * them has its own base name, so content left by one can't satisfy or spoil another. Where a test
 * expects existed() to be false, the object must not be there before the test starts.
 */
#include "middle/qxshared/shared_section.h"
#include "platform/registry/registry.h"
#include "platform/system/process.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using qxshared::ProcessIdentity;
using qxshared::SectionOptions;
using qxshared::SharedSection;

// One row of the table. The identity is written by hand, so the result doesn't depend on the name
// or arguments of the test program.
struct NameCase {
    const char* what;
    ProcessIdentity process;
    SectionOptions options;
    const char* baseName;
    const char* expected;
};

TEST(QxSharedSectionName, FollowsTheExemptionRules) {
    const SectionOptions full{};
    const SectionOptions dispatcher{.consultDebugList = true};
    const SectionOptions noPrefix{.noBuildPrefix = true};
    const SectionOptions local{.forceLocal = true};
    // Most rows come in pairs that pin the edge of a rule. "/DISP" and "/Disp" exempt the test
    // utility, but "/display" doesn't, so the whole switch is compared without regard to case.
    // "/disp" in the first position is the program name and doesn't count.
    const NameCase cases[] = {
        {"ordinary program",
         {"QxRm", {"QxRm"}, {}},
         full,
         "QxDisp_Shared_Memory",
         "Global\\64bit-qxdisp_shared_memory"},
        {"no build prefix",
         {"QxRm", {"QxRm"}, {}},
         noPrefix,
         "QxRm_Shared_Memory",
         "Global\\qxrm_shared_memory"},
        {"forced local", {"QxRm", {"QxRm"}, {}}, local, "QxDemo-shared", "64bit-qxdemo-shared"},
        {"test utility /DISP", {"QxTest64", {"QxTest64", "/DISP"}, {}}, full, "X", "64bit-x"},
        {"test utility -event", {"QxTest+", {"QxTest+", "-4", "-event"}, {}}, full, "X", "64bit-x"},
        {"test utility with .exe, /Disp",
         {"qxtest64.exe", {"q", "/Disp"}, {}},
         full,
         "X",
         "64bit-x"},
        {"test utility /display",
         {"QxTest64", {"QxTest64", "/display"}, {}},
         full,
         "X",
         "Global\\64bit-x"},
        {"test utility, switch without sign",
         {"QxTest64", {"QxTest64", "disp"}, {}},
         full,
         "X",
         "Global\\64bit-x"},
        {"test utility, program name not an argument",
         {"QxTest64", {"/disp"}, {}},
         full,
         "X",
         "Global\\64bit-x"},
        {"remote-access server", {"ZarnServer", {"ZarnServer"}, {}}, full, "X", "64bit-x"},
        {"remote-access server, Windows name", {"ZARNSERVER.EXE", {"z"}, {}}, full, "X", "64bit-x"},
        {"debug list, dispatcher variant",
         {"MyApp", {"MyApp"}, {"other.exe", "MYAPP.EXE"}},
         dispatcher,
         "X",
         "64bit-x"},
        {"debug list, name without .exe",
         {"MyApp", {"MyApp"}, {"myapp"}},
         dispatcher,
         "X",
         "64bit-x"},
        {"debug list ignored by the full rule",
         {"MyApp", {"MyApp"}, {"MyApp.exe"}},
         full,
         "X",
         "Global\\64bit-x"},
        {"debug list, prefix is no match",
         {"MyApp2", {"MyApp2"}, {"MyApp.exe"}},
         dispatcher,
         "X",
         "Global\\64bit-x"},
    };
    // A mismatch doesn't stop the loop, and the streamed description tells which row failed.
    for (const NameCase& c : cases)
        EXPECT_EQ(qxshared::sectionObjectName(c.baseName, c.options, c.process), c.expected)
            << c.what;
}

TEST(QxSharedSection, CreatorGetsInitialContentAndLaterOpenersFindItAsLeft) {
    const std::array<std::byte, 3> initial{std::byte{7}, std::byte{8}, std::byte{9}};
    // Three bytes of content for a 64-byte section: bytes 0 to 2 are copied and bytes 3 to 63 must
    // read as zero.
    SharedSection first = SharedSection::openOrCreate("Test-Section", 64, {}, initial);
    ASSERT_TRUE(first.valid()) << first.error();
    EXPECT_FALSE(first.existed());
    EXPECT_EQ(first.objectName(), "Global\\64bit-test-section");
    const auto* bytes = first.as<unsigned char>();
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(bytes[2], 9);
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(bytes[63], 0);
    // Byte 10 lies outside the initial content, so finding 42 there later proves that the opener
    // sees this memory and not a fresh copy of 7, 8, 9.
    first.as<unsigned char>()[10] = 42;

    // The different spelling is deliberate: both names lower-case to the same object. The first
    // mapping is still open here.
    SharedSection second = SharedSection::openOrCreate("test-section", 64, {}, {});
    ASSERT_TRUE(second.valid());
    EXPECT_TRUE(second.existed());
    EXPECT_EQ(second.as<unsigned char>()[0], 7);
    EXPECT_EQ(second.as<unsigned char>()[10], 42);
}

TEST(QxSharedSection, AnotherProcessSeesTheDataUnchanged) {
    SharedSection section = SharedSection::openOrCreate("Cross-Process", 16, {}, {});
    ASSERT_TRUE(section.valid());
    // Six bytes include the terminating zero, which the string comparison at the end relies on.
    std::memcpy(section.view(), "first", 6);

    // The child reports through its exit code alone. It leaves with _exit, so it runs neither the
    // destructors nor the test framework's shutdown inherited from the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A fresh open in another process: must find the section, not a new zeroed one.
        SharedSection other = SharedSection::openOrCreate("Cross-Process", 16, {}, {});
        const bool ok =
            other.valid() && other.existed() && std::memcmp(other.view(), "first", 6) == 0;
        if (ok)
            std::memcpy(other.view(), "child", 6);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    // Waiting also orders the accesses: the child's write is finished before the parent reads the
    // section.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_STREQ(section.as<char>(), "child");
}

TEST(QxSharedSection, ProgramOnTheDebugListGetsItsOwnSection) {
    SharedSection global = SharedSection::openOrCreate("Dbg_Section", 16, {}, {});
    ASSERT_TRUE(global.valid());
    global.as<unsigned char>()[0] = 1;

    auto& registry = zarn::reg::Registry::instance();
    // The entry is this program's own name plus ".exe", so the dispatcher variant must match it
    // after ignoring the suffix. It is added after the global section was made, which leaves that
    // one in place for comparison.
    ASSERT_EQ(registry.setValue(
                  zarn::reg::Hive::LocalMachine, "SOFTWARE\\Zarn\\Debug\\DISPAPPS",
                  zarn::reg::Value::string(zarn::sys::currentExecutableName() + ".exe", "")),
              zarn::reg::Result::Success);

    const SectionOptions dispatcher{.consultDebugList = true};
    SharedSection own = SharedSection::openOrCreate("Dbg_Section", 16, dispatcher, {});
    ASSERT_TRUE(own.valid());
    EXPECT_EQ(own.objectName(), "64bit-dbg_section");
    EXPECT_FALSE(own.existed());
    // Zero instead of the 1 written above shows that the local name leads to a separate object.
    EXPECT_EQ(own.as<unsigned char>()[0], 0);

    // The full rule of other callers does not look at the list.
    SharedSection full = SharedSection::openOrCreate("Dbg_Section", 16, {}, {});
    EXPECT_TRUE(full.existed());
    EXPECT_EQ(full.as<unsigned char>()[0], 1);
}

} // namespace
