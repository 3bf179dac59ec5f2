/*
 * Checks listing one folder by pattern and searching a whole tree. The single-folder tests drive a
 * FileSearch through first and then next until it answers an error, with drive T mapped to the
 * test tree; they cover order, entry details, error codes and changes made on disk in mid-search.
 * The tree tests call searchTree with real paths and look at which matches come back, in what
 * order, and what a stop flag or an unreadable folder does to the answer.
 */
#include "platform/paths/paths.h"
#include "platform/paths/tests/paths_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zarn::paths {
namespace {

class SearchTest : public test::TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        file("Folder/b.txt", "bb");
        file("Folder/A.TXT", "a");
        file("Folder/noext");
        file("Folder/c.Sig");
        folder("Folder/Sub");
        drive_.emplace("ZARN_DRIVE_T", root_.string());
    }
    // Every name a search gives, or the error of its first call.
    std::vector<std::string> names(const std::string& pattern, Error* firstError = nullptr) {
        std::vector<std::string> out;
        FileSearch search;
        FindData found;
        Error e = search.first(pattern, found);
        // Copied before the loop, which reuses e for the results of next.
        if (firstError != nullptr)
            *firstError = e;
        for (; e == Error::Success; e = search.next(found))
            out.push_back(found.name);
        // A search that gave at least one name must end in NoMoreFiles. An empty result may carry
        // another error, which the caller can check through firstError.
        EXPECT_TRUE(out.empty() || e == Error::NoMoreFiles) << pattern;
        return out;
    }
    std::optional<test::ScopedEnv> drive_;
};

using Names = std::vector<std::string>;

TEST_F(SearchTest, MatchesPatternsInNameOrderWithDotEntriesFirst) {
    // Names sort without regard to case: byte order would put "Sub" before "b.txt", but here it
    // comes last, after "noext".
    const Names all{".", "..", "A.TXT", "b.txt", "c.Sig", "noext", "Sub"};
    struct Case {
        std::string pattern;
        Names names;
    } cases[] = {
        {"T:\\Folder\\*", all},
        {"T:\\Folder\\*.*", all}, // names without a dot too
        {"T:\\FOLDER\\*.txt", {"A.TXT", "b.txt"}},
        {"T:\\folder\\?.TXT", {"A.TXT", "b.txt"}},
        {"T:\\Folder\\*.sig", {"c.Sig"}},
        {"T:\\Folder\\sub", {"Sub"}},
        {"T:\\Folder\\.*", {".", ".."}},
        {(root_ / "Folder/B.TXT").string(), {"b.txt"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(c.pattern), c.names) << c.pattern;
}

TEST_F(SearchTest, EntriesCarryTheirKindSizeAndPath) {
    FileSearch search;
    FindData found;
    ASSERT_EQ(search.first("T:\\Folder\\s*", found), Error::Success);
    EXPECT_TRUE(found.folder);
    EXPECT_EQ(found.diskPath, root_ / "Folder/Sub");
    // Calling first again on the same object starts a new search and drops the old one.
    ASSERT_EQ(search.first("T:\\Folder\\b*", found), Error::Success);
    EXPECT_FALSE(found.folder);
    // The fixture wrote "bb" into this file, hence two bytes.
    EXPECT_EQ(found.size, 2u);
    EXPECT_EQ(found.diskName, "b.txt");
    EXPECT_GT(found.lastWrite.tv_sec, 0);
    EXPECT_EQ(search.next(found), Error::NoMoreFiles);
    // Asking again after the end gives the same answer, so a caller may repeat the call.
    EXPECT_EQ(search.next(found), Error::NoMoreFiles);
}

TEST_F(SearchTest, AnswersTheWindowsErrors) {
    struct Case {
        const char* pattern;
        Error error;
    } cases[] = {
        {"T:\\Folder\\nothing*", Error::FileNotFound},
        {"T:\\Missing\\*", Error::PathNotFound},
        {"T:\\Folder\\b.txt\\*", Error::PathNotFound},
        {"Q:\\*", Error::PathNotFound}, // an unmapped drive
        {"\\\\server\\share\\*", Error::BadNetName},
        {"T:\\Folder\\", Error::FileNotFound},
    };
    // Unsets the variable for this test, so the Q: row does not depend on the environment.
    test::ScopedEnv q("ZARN_DRIVE_Q", std::nullopt);
    for (const Case& c : cases) {
        Error e = Error::Success;
        EXPECT_TRUE(names(c.pattern, &e).empty()) << c.pattern;
        EXPECT_EQ(e, c.error) << c.pattern;
    }
}

TEST_F(SearchTest, RootHasNoDotEntries) {
    FileSearch search;
    FindData found;
    // With ZARN_DRIVE_C unset this lists the machine's real root, which needs at least two
    // entries. Dot entries would sort first, so looking at the first two names is enough.
    ASSERT_EQ(search.first("C:\\*", found), Error::Success);
    EXPECT_NE(found.name, ".");
    ASSERT_EQ(search.next(found), Error::Success);
    EXPECT_NE(found.name, "..");
}

TEST_F(SearchTest, AFolderRemovedDuringTheSearchAnswersItsOwnError) {
    file("Gone/one");
    file("Gone/two");
    FileSearch search;
    FindData found;
    ASSERT_EQ(search.first("T:\\Gone\\*", found), Error::Success);
    EXPECT_EQ(found.name, ".");
    // The folder goes while "one" and "two" are still to come. The next call must answer
    // PathNotFound, since NoMoreFiles would look like a complete listing.
    std::filesystem::remove_all(root_ / "Gone");
    EXPECT_EQ(search.next(found), Error::PathNotFound);

    file("Gone/one");
    file("Gone/other");
    // This pattern leaves out the dot entries, so the search now stands on a real file, with
    // "other" still to come, when the folder goes.
    ASSERT_EQ(search.first("T:\\Gone\\o*", found), Error::Success);
    EXPECT_EQ(found.name, "one");
    std::filesystem::remove_all(root_ / "Gone");
    EXPECT_EQ(search.next(found), Error::PathNotFound);
}

TEST_F(SearchTest, AFileRemovedDuringTheSearchIsPassedOver) {
    FileSearch search;
    FindData found;
    ASSERT_EQ(search.first("T:\\Folder\\*.txt", found), Error::Success);
    EXPECT_EQ(found.name, "A.TXT");
    // b.txt was the one match left. As its folder still exists, its loss is no error and the
    // search simply ends.
    std::filesystem::remove(root_ / "Folder/b.txt");
    EXPECT_EQ(search.next(found), Error::NoMoreFiles);
}

class TreeSearchTest : public test::TreeTest {};

TEST_F(TreeSearchTest, FindsIncludedFilesBelowTheRootIgnoringCase) {
    file("top.lnk");
    file("a/CONFIG.LNK");
    file("a/b/c/qx_test.lnk");
    file("a/b/keep.lnk");
    file("a/b/readme.txt");
    file("skipme/qx_test.lnk");
    folder("empty");
    // The link points back at a; if the search followed it, the files below a would be found a
    // second time under z-link.
    std::filesystem::create_directory_symlink(root_ / "a", root_ / "z-link");

    TreeSearchOptions options;
    options.root = root_.string();
    // keep.lnk passes "keep*" here but is taken out again by the exclude list, and readme.txt fits
    // no pattern. The copy of qx_test.lnk in skipme is missed because that folder is never
    // entered.
    options.include = "config.lnk;QX_TEST.lnk;top.*;keep*";
    options.exclude = "KEEP*";
    options.excludeFolders = "skip*";
    std::vector<TreeMatch> found;
    ASSERT_EQ(searchTree(options, found), Error::Success);
    std::vector<std::string> where;
    for (const TreeMatch& m : found)
        where.push_back((m.folder / m.data.name).lexically_relative(root_).string());
    // Entries come in name order and a folder is searched as soon as it is reached: b sorts before
    // CONFIG.LNK, so the file deep below a/b comes first.
    EXPECT_EQ(where, (Names{"a/b/c/qx_test.lnk", "a/CONFIG.LNK", "top.lnk"}));

    // An empty include list matches no file, which leaves the folders. Without recursion these are
    // the top-level ones, less skipme, which excludeFolders still holds back; the link is listed
    // although it would not be entered.
    options.include = "";
    options.listFolders = true;
    options.recurse = false;
    ASSERT_EQ(searchTree(options, found), Error::Success);
    where.clear();
    for (const TreeMatch& m : found)
        where.push_back(m.data.name);
    EXPECT_EQ(where, (Names{"a", "empty", "z-link"}));

    // A stop set beforehand ends the search at its first entry and still counts as success. The
    // empty result also shows that matches of the previous call were cleared.
    std::atomic<bool> stop{true};
    options.stop = &stop;
    ASSERT_EQ(searchTree(options, found), Error::Success);
    EXPECT_TRUE(found.empty());

    options.root = (root_ / "nowhere").string();
    EXPECT_EQ(searchTree(options, found), Error::PathNotFound);
}

TEST_F(TreeSearchTest, AnUnreadableFolderIsSkippedAndAnswered) {
    // Root passes permission checks, so mode 0 would not keep it out of the folder.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    file("locked/hidden.lnk");
    file("open/seen.lnk");
    ASSERT_EQ(::chmod((root_ / "locked").c_str(), 0), 0);
    TreeSearchOptions options;
    options.root = root_.string();
    options.include = "*.lnk";
    std::vector<TreeMatch> found;
    // "locked" is reached before "open", so finding seen.lnk proves that the search went on after
    // the error it returns.
    EXPECT_EQ(searchTree(options, found), Error::AccessDenied);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].data.name, "seen.lnk");
    ::chmod((root_ / "locked").c_str(), 0755);
}

} // namespace
} // namespace zarn::paths
