// The resource-manager-only entries and the routing of board capabilities, checked in a
// copy of the installation: bin/ holds programs named as the resource manager and the
// remote-access server, lib/ the dispatcher and board libraries.
#include "middle/qxdisp/tests/dispatcher_fixture.h"
#include "middle/qxdrv/qxdrv_entries.h"
#include "platform/testsupport/test_environment.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace qxdisp::test {
namespace {
namespace fs = std::filesystem;

// Builds a small installation tree for each test and runs the dispatcher from it, since file names
// and folders decide the results. One test runs the same child program under several names and
// folders and compares what it may open. The other loads the dispatcher into the test process and
// uses two fake board libraries to see which one a call reaches.
class QxDispInstallation : public QxDispTest {
protected:
    void SetUp() override {
        QxDispTest::SetUp();
        root_ = zarn::test::testRoot() / "install";
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "lib");
        fs::create_directories(root_ / "elsewhere");
        for (const char* library : {"libQxDisp.so", "libZarnPlatform.so", "libQxFakeA.so"})
            copy(libraryPath(library), root_ / "lib" / library);
        // A board library under the name the board-family table gives type 0xA00.
        copy(libraryPath("libQxFakeA.so"), root_ / "lib" / "libQxUlmoWdf.so");
        copy(childProgram(), root_ / "bin" / "QxRm");
        copy(childProgram(), root_ / "bin" / "ZarnServer");
        copy(childProgram(), root_ / "elsewhere" / "QxRm");
    }

    static void copy(const fs::path& from, const fs::path& to) {
        // Without the overwrite option copy_file throws when the target exists, so a tree left by
        // an earlier test would stop SetUp.
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    }

    fs::path root_;
};

TEST_F(QxDispInstallation, OnlyTheInstallationsServiceAndServerMayOpenSystems) {
    setDrivers({{"QxFakeA.dll", 1}});
    const struct {
        fs::path program;
        fs::path dispatcher;
        const char* open;
        const char* close;
    } cases[] = {
        {root_ / "bin" / "QxRm", root_ / "lib" / "libQxDisp.so", "open 1", "close 1"},
        {root_ / "bin" / "ZarnServer", root_ / "lib" / "libQxDisp.so", "open 1", "close 1"},
        // The right name in the wrong folder, and any other program.
        {root_ / "elsewhere" / "QxRm", root_ / "lib" / "libQxDisp.so", "open -32767",
         "close -32767"},
        {childProgram(), libraryPath("libQxDisp.so"), "open -32767", "close -32767"},
    };
    for (const auto& c : cases) {
        // The steps print one line each, in this order. Driver handle 0x1001 is bound to lookup
        // handle 0x2000B, which is (0 + 11) | 0x20000, the local system at position 0.
        const auto lines =
            runChild(c.program, c.dispatcher,
                     {"count=0", "bind=0x1001:0x2000B", "open=0x2000B", "close=0x2000B"});
        ASSERT_EQ(lines.size(), 4u) << c.program;
        // Counting and binding succeed for every program, so a refusal below comes from the open
        // and close entries alone.
        EXPECT_EQ(lines[0], "count 1 2") << c.program;
        EXPECT_EQ(lines[1], "bind 1") << c.program;
        EXPECT_EQ(lines[2], c.open) << c.program;
        EXPECT_EQ(lines[3], c.close) << c.program;
    }
}

TEST_F(QxDispInstallation, BoardCapabilitiesGoToTheLibraryTheTableNames) {
    setDrivers({{"QxFakeA.dll", 1}, {"QxUlmoWdf.dll", 2}});
    DispatcherLibrary dispatcher(root_ / "lib" / "libQxDisp.so");
    ASSERT_TRUE(dispatcher.loaded());
    // Both files are copies of one library, but loading them as separate files gives each its own
    // state, so a call recorded in one does not show up in the other.
    const FakeBoard ulmo((root_ / "lib" / "libQxUlmoWdf.so").string());
    const FakeBoard other((root_ / "lib" / "libQxFakeA.so").string());
    auto* caps = dispatcher.entry<_QxDrvGetBoardCapsFn>("_QxDrvGetBoardCaps");

    int a = 0, b = 0, c = 0;
    ulmo.setAnswer("_QxDrvGetBoardCaps", 5);
    EXPECT_EQ(caps(0xA02, &a, &b, &c), 5);
    const QxFakeCall call = ulmo.lastCall();
    EXPECT_STREQ(call.entry, "_QxDrvGetBoardCaps");
    // The board library gets the full type 0xA02, not the family's 0xA00.
    EXPECT_EQ(call.handle, 0xA02u);
    EXPECT_EQ(call.args[0], reinterpret_cast<uintptr_t>(&a));
    EXPECT_EQ(call.args[1], reinterpret_cast<uintptr_t>(&b));
    EXPECT_EQ(call.args[2], reinterpret_cast<uintptr_t>(&c));
    EXPECT_STRNE(other.lastCall().entry, "_QxDrvGetBoardCaps");
    const qxshared::SharedSection section = mapDispatcherSection();
    // The board library's answer also lands in the shared section, where other processes can see
    // it.
    EXPECT_EQ(section.as<DispSharedMemory>()->LastStatus, 5);
    EXPECT_EQ(caps(0x401, &a, &b, &c), -6); // its library is not listed
}

} // namespace
} // namespace qxdisp::test
