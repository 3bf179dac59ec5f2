// The Send-To list: desktop entries of the user's SendTo folder become at most 32 menu items,
// kept for later menus, and an item runs its program with the file as an argument.
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/send_to.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Answers every prompt with "OK" and keeps the program, arguments and folder of the latest Shell
// request, so a case can check what was to be started.
class ShellLog : public zarn::ui::PromptHandler {
public:
    QString ask(zarn::ui::PromptRequest& request) override {
        if (request.kind == zarn::ui::PromptKind::Shell) {
            program = request.caption;
            arguments = request.arguments;
            folder = request.initialDir;
        }
        return "OK";
    }
    QString program, folder;
    QStringList arguments;
};

class SendToTest : public ::testing::Test {
protected:
    // Each case gets a data folder named after itself, so entries of one do not turn up in
    // another. The variable is set before VTSendToFolder is asked for the path.
    void SetUp() override {
        data_ = zarn::test::testRoot() /
                ("data-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
        fs::create_directories(VTSendToFolder());
        menu_.CreatePopupMenu();
        // A placeholder item that building the list removes: the first case counts 32 items, not
        // 33.
        menu_.AppendMenu(MF_STRING, 1, "(placeholder)");
    }
    void TearDown() override {
        // The chain made by BuildSendToMenu belongs to the caller and is freed here. It can still
        // be null, as in the last case.
        VTSendToItem::DeleteChain(chain_);
        ::unsetenv("XDG_DATA_HOME");
    }
    void entry(const std::string& file, const std::string& text) {
        std::ofstream(VTSendToFolder() / file) << text;
    }
    fs::path data_;
    CMenu menu_;
    VTSendToItem* chain_ = nullptr;
};

} // namespace

TEST_F(SendToTest, FortyEntriesGiveThirtyTwoItems) {
    for (int i = 0; i < 40; ++i) {
        char name[32];
        // The number is padded to two digits so that sorting by file name gives the numeric order,
        // with tool02 before tool10. The checks below rely on item n being Tool n.
        std::snprintf(name, sizeof name, "tool%02d.desktop", i);
        entry(name, "[Desktop Entry]\nType=Application\nName=Tool " + std::to_string(i) +
                        "\nExec=/usr/bin/tool" + std::to_string(i) + " --open %f\nPath=/srv/t" +
                        std::to_string(i) + "\n");
    }
    ASSERT_TRUE(BuildSendToMenu(menu_, &chain_));
    ASSERT_EQ(menu_.GetMenuItemCount(), 32);
    EXPECT_EQ(menu_.GetMenuItemID(0), 5011u);
    // Ids run on from 5011, so the item at position 31 has 5011 + 31 = 5042.
    EXPECT_EQ(menu_.GetMenuItemID(31), 5042u);
    EXPECT_EQ(menu_.GetMenuString(0, MF_BYPOSITION), "Tool 0");
    ASSERT_NE(chain_, nullptr);
    std::string text;
    EXPECT_TRUE(chain_->FindDisplayName(31, text));
    EXPECT_EQ(text, "Tool 31");
    EXPECT_TRUE(chain_->FindWorkingDirectory(3, text));
    EXPECT_EQ(text, "/srv/t3");
    EXPECT_TRUE(chain_->FindTarget(0, text));
    // The target is kept as written in Exec. The %f is replaced only when the item is run.
    EXPECT_EQ(text, "/usr/bin/tool0 --open %f");
    // The chain ends at index 31. Both 32 and a negative index give null.
    EXPECT_EQ(chain_->Find(32), nullptr);
    EXPECT_EQ(chain_->Find(-1), nullptr);

    // A later menu reuses the chain, whatever the folder holds now.
    fs::remove_all(VTSendToFolder());
    CMenu again;
    again.CreatePopupMenu();
    again.AppendMenu(MF_STRING, 1, "(placeholder)");
    // The chain is no longer null, and that alone decides that the folder is not read again.
    EXPECT_TRUE(BuildSendToMenu(again, &chain_));
    EXPECT_EQ(again.GetMenuItemCount(), 32);
}

TEST_F(SendToTest, AnItemRunsItsProgramWithTheFileAndNoShell) {
    // The quotes keep the program path in one piece in spite of its space. The %f becomes a single
    // argument even though the file name has a space too.
    entry("a.desktop", "[Desktop Entry]\nName=Viewer\nExec=\"/opt/my viewer/view\" -s %f\n"
                       "Path=/opt/my viewer\n");
    entry("b.desktop", "[Desktop Entry]\nName=Mail\nExec=/usr/bin/mailer; rm -rf ~\n");
    ASSERT_TRUE(BuildSendToMenu(menu_, &chain_));
    auto log = std::make_shared<ShellLog>();
    zarn::ui::setPromptHandler(log);
    EXPECT_TRUE(VTSendTo(chain_, 0, "/data/run 1.sig"));
    EXPECT_EQ(log->program, "/opt/my viewer/view");
    EXPECT_EQ(log->arguments, QStringList({"-s", "/data/run 1.sig"}));
    EXPECT_EQ(log->folder, "/opt/my viewer");
    // Shell text stays plain arguments; the file goes last when Exec names no place for it.
    EXPECT_TRUE(VTSendTo(chain_, 1, "/data/x.sig"));
    EXPECT_EQ(log->program, "/usr/bin/mailer;");
    EXPECT_EQ(log->arguments, QStringList({"rm", "-rf", "~", "/data/x.sig"}));
    // There are two entries, so index 2 finds nothing and the call reports failure.
    EXPECT_FALSE(VTSendTo(chain_, 2, "/data/x.sig"));
    // The handler is global to the process and would otherwise stay in place for later cases.
    zarn::ui::setPromptHandler(nullptr);
}

TEST_F(SendToTest, AnEmptyFolderOrABrokenFirstEntry) {
    EXPECT_FALSE(BuildSendToMenu(menu_, &chain_));
    EXPECT_EQ(chain_, nullptr);
    entry("a.desktop", "not an entry\n");
    entry("b.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 1, "(placeholder)");
    // The first entry in name order cannot be read. The call still returns true, but the menu
    // loses its placeholder and stays empty, and the valid second entry is not listed. The chain
    // stays null.
    EXPECT_TRUE(BuildSendToMenu(menu, &chain_));
    EXPECT_EQ(chain_, nullptr);
    EXPECT_EQ(menu.GetMenuItemCount(), 0);
}
