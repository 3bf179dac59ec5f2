/*
 * Exercises shared memory sections through their contents, their backing files and the mapping
 * from names to paths. Helper processes open the same names to show that bytes are shared, and
 * that a section lives until its last holder ends. Other cases cover refused requests, file modes,
 * planted links and names that could clash or leave their folder. Several tests depend on which
 * handles are still open at a given line, because an open handle decides whether the next opener
 * joins a section or starts a new one.
 */
#include "platform/sync/named.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zarn::named::objectPath;
using zarn::named::Section;
using zarn::test::ChildProcess;
using zarn::test::testHelperPath;

bool allZero(const Section& s) {
    const auto* b = static_cast<const unsigned char*>(s.data());
    for (size_t i = 0; i < s.size(); ++i) {
        if (b[i] != 0)
            return false;
    }
    return true;
}

TEST(SectionTest, WritesOfOneProcessAreSeenByAnother) {
    const std::string name = "Global\\sync-shared";
    Section mine = Section::createOrOpen(name, 4096);
    ASSERT_TRUE(mine.valid());
    EXPECT_FALSE(mine.existed());
    auto* bytes = static_cast<unsigned char*>(mine.data());
    bytes[0] = 0x11;
    bytes[3] = 0xA5;

    // The helper writes 0x77 at offset 1 and then shows four bytes, so 11 00 00 a5 becomes 11 77
    // 00 a5.
    const auto result = zarn::test::runProgram(
        testHelperPath(), {"section", name, "4096", "--show", "4", "--write", "1", "0x77"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The helper reports the bytes after its own write.
    EXPECT_EQ(result.output, "existed=1\nbytes=11 77 00 a5\nready\n");
    // The helper's write appears in the mapping made before it started, with no reopening.
    EXPECT_EQ(bytes[1], 0x77);
}

// Whether the holders close the section or are killed, the next opener gets a new one.
TEST(SectionTest, NextOpenerAfterEveryHolderEndedGetsZeros) {
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "holders killed" : "holders closed");
        const std::string name = kill ? "sync-killed" : "sync-closed";
        {
            ChildProcess first(testHelperPath(),
                               {"section", name, "256", "--write", "0", "9", "--hold", "stdin"});
            ASSERT_TRUE(first.waitForLine("ready"));
            // Opens while the first holder is alive, so it must find the 9 written at offset 0
            // instead of clearing the section.
            ChildProcess second(testHelperPath(),
                                {"section", name, "256", "--show", "1", "--hold", "stdin"});
            EXPECT_EQ(second.readLine(), "existed=1");
            EXPECT_EQ(second.readLine(), "bytes=09");
            ASSERT_TRUE(second.waitForLine("ready"));
            if (kill) {
                // The kernel drops a killed holder's locks, but close() never runs, so nobody
                // unlinks the files.
                first.kill(SIGKILL);
                second.kill(SIGKILL);
                EXPECT_EQ(first.wait(), -SIGKILL);
                EXPECT_EQ(second.wait(), -SIGKILL);
                // A killed holder leaves its files behind; they are reused, not trusted.
                EXPECT_TRUE(fs::exists(objectPath("section", name)));
            } else {
                // Whichever helper closes last removes the files, so their order does not matter,
                // but both must have ended before the check.
                first.closeInput();
                second.closeInput();
                EXPECT_EQ(first.wait(), 0);
                EXPECT_EQ(second.wait(), 0);
                EXPECT_FALSE(fs::exists(objectPath("section", name)));
            }
        }
        // With no holder left this opener gets the exclusive lock and truncates the file to 0
        // before growing it to 256, which turns any leftover 9 into zero.
        Section next = Section::createOrOpen(name, 256);
        ASSERT_TRUE(next.valid());
        EXPECT_FALSE(next.existed());
        EXPECT_TRUE(allZero(next));
    }
}

TEST(SectionTest, HandlesOfOneProcessShareTheObjectUntilTheLastCloses) {
    const std::string name = "sync-two-handles";
    auto first = std::make_unique<Section>(Section::createOrOpen(name, 100));
    ASSERT_TRUE(first->valid());
    static_cast<char*>(first->data())[10] = 'x';
    // A request may be smaller than the section, here 64 of 100 bytes, but not larger.
    Section second = Section::createOrOpen(name, 64); // a smaller view of the same object
    ASSERT_TRUE(second.valid());
    EXPECT_TRUE(second.existed());
    EXPECT_EQ(static_cast<char*>(second.data())[10], 'x');
    EXPECT_EQ(first->inode(), second.inode());

    // Each handle has its own open lock file, so even inside one process the second handle's
    // shared lock keeps this close from removing the files.
    first.reset();
    EXPECT_TRUE(fs::exists(objectPath("section", name)));
    Section third = Section::createOrOpen(name, 64);
    EXPECT_TRUE(third.existed());
    EXPECT_EQ(static_cast<char*>(third.data())[10], 'x');
    // Assigning an empty section closes the handle held before. The third handle is then the last
    // one, and its close removes the files.
    second = Section();
    third = Section();
    EXPECT_FALSE(fs::exists(objectPath("section", name)));
}

TEST(SectionTest, RejectsUnusableRequests) {
    struct Case {
        const char* what;
        std::string name;
        size_t size;
    };
    // Must stay open during the loop: without a holder, the request for 4096 bytes would create a
    // new section instead of failing against the 16 byte one.
    Section held = Section::createOrOpen("sync-small", 16);
    ASSERT_TRUE(held.valid());
    const Case cases[] = {
        {"empty name", "", 16},
        {"only a namespace prefix", "Global\\", 16},
        {"size zero", "sync-zero", 0},
        {"larger than the existing section", "sync-small", 4096},
    };
    for (const Case& c : cases) {
        int error = 0;
        const Section s = Section::createOrOpen(c.name, c.size, &error);
        EXPECT_FALSE(s.valid()) << c.what;
        EXPECT_EQ(error, EINVAL) << c.what;
    }
    // The failed open left the held section alone.
    EXPECT_TRUE(Section::createOrOpen("sync-small", 16).existed());
}

TEST(SectionTest, BackingFilesAreForOwnerAndGroupOnlyAndNeverFollowLinks) {
    // This mask would cut 0660 down to 0600 at creation, so the expected mode shows that it is set
    // explicitly afterwards. The mask belongs to the whole process and is restored once both
    // sections exist.
    const mode_t oldMask = ::umask(0077); // the files get their mode whatever the umask
    Section s = Section::createOrOpen("Global\\sync-mode", 64);
    Section local = Section::createOrOpen("sync-mode", 64);
    ::umask(oldMask);
    ASSERT_TRUE(s.valid());
    ASSERT_TRUE(local.valid());
    for (const fs::path& p :
         {objectPath("section", "Global\\sync-mode"), objectPath("section", "sync-mode")}) {
        for (const fs::path& file : {p, fs::path(p.string() + ".lock")}) {
            struct stat st {};
            // Uses lstat so that a link in place of the file would be examined itself, not its
            // target.
            ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
            EXPECT_EQ(st.st_mode & 07777, 0660u) << file;
        }
    }
    struct stat folder {};
    ASSERT_EQ(::stat(objectPath("section", "sync-mode").parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u) << "a session's folder is its user's alone";

    // A link planted where a backing file belongs is not followed.
    const fs::path target = zarn::test::testRoot() / "victim";
    {
        std::FILE* f = std::fopen(target.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("keep", f);
        std::fclose(f);
    }
    const fs::path planted = objectPath("section", "sync-link");
    fs::create_symlink(target, planted);
    int error = 0;
    EXPECT_FALSE(Section::createOrOpen("sync-link", 64, &error).valid());
    // Exclusive creation fails because the link exists, and the second open refuses to follow it,
    // which gives ELOOP.
    EXPECT_EQ(error, ELOOP);
    // Still the four bytes of "keep"; opening through the link would have let the first opener
    // truncate them.
    EXPECT_EQ(fs::file_size(target), 4u);
    // The failed open leaves the link in place, so the test removes it itself.
    fs::remove(planted);
}

TEST(SectionTest, NamesMapToPlainFilesOfTheirFolder) {
    const fs::path sessionFolder = objectPath("section", "x").parent_path();
    const fs::path globalFolder = objectPath("section", "Global\\x").parent_path();
    EXPECT_NE(sessionFolder, globalFolder);
    // The prefix is matched without regard to case, and a Local prefix means the same as none.
    EXPECT_EQ(objectPath("section", "global\\x"), objectPath("section", "Global\\x"));
    EXPECT_EQ(objectPath("section", "Local\\x"), objectPath("section", "x"));

    struct Case {
        std::string name;
        fs::path folder;
    };
    // Mixes path separators, parent references, a name that looks already escaped and names too
    // long for a file. The last two differ only in their final character, so cutting long names
    // short would make them collide.
    const Case cases[] = {
        {"..", sessionFolder},
        {"../../etc/passwd", sessionFolder},
        {"Global\\..\\..\\x", globalFolder},
        {"a/b", sessionFolder},
        {"a\\b", sessionFolder},
        {"a%2Fb", sessionFolder},
        {"x.lock", sessionFolder},
        {std::string(300, '/'), sessionFolder},
        {std::string(300, 'n') + "1", sessionFolder},
        {std::string(300, 'n') + "2", sessionFolder},
    };
    std::set<fs::path> seen;
    for (const Case& c : cases) {
        const fs::path p = objectPath("section", c.name);
        EXPECT_EQ(p.parent_path(), c.folder) << c.name;
        const std::string file = p.filename().string();
        EXPECT_EQ(file.find('/'), std::string::npos) << c.name;
        // The 5 is the length of ".lock": the companion file's name must also stay within the
        // usual limit of 255 bytes.
        EXPECT_LT(file.size() + 5, 256u) << c.name;
        EXPECT_TRUE(seen.insert(p).second) << "two names share a file: " << c.name;
    }
    // A name's lock file is never another name's backing file.
    EXPECT_NE(objectPath("section", "x.lock"),
              fs::path(objectPath("section", "x").string() + ".lock"));
    EXPECT_NE(objectPath("section", "x"), objectPath("event", "x"));
}

TEST(SectionTest, NamespacesKeepSameNamesApart) {
    const char* original = std::getenv("ZARN_NAMESPACE");
    ASSERT_NE(original, nullptr);
    // Copied because the setenv calls below may invalidate the pointer that getenv returned.
    const std::string ours = original;
    Section a = Section::createOrOpen("Global\\sync-ns", 32);
    ASSERT_TRUE(a.valid());
    static_cast<char*>(a.data())[0] = 1;

    ::setenv("ZARN_NAMESPACE", (ours + "other-").c_str(), 1);
    // The first section is still open under the same name, so a new and zeroed one here shows that
    // the variable takes part in the lookup.
    Section b = Section::createOrOpen("Global\\sync-ns", 32);
    const auto child = zarn::test::runProgram(testHelperPath(),
                                              {"section", "Global\\sync-ns", "32", "--show", "1"});
    ::setenv("ZARN_NAMESPACE", ours.c_str(), 1);

    // This section closes after the variable is restored, which works because a section keeps the
    // paths it was opened with.
    ASSERT_TRUE(b.valid());
    EXPECT_FALSE(b.existed());
    EXPECT_EQ(static_cast<char*>(b.data())[0], 0);
    EXPECT_EQ(child.output, "existed=1\nbytes=00\nready\n")
        << "the child inherits the other namespace";
    // With the variable restored, the name leads back to the first section, which is still held.
    EXPECT_TRUE(Section::createOrOpen("Global\\sync-ns", 32).existed());
}

} // namespace
