// The application's help: the page of a topic or the contents, the message when there is no
// help, and the help requests of the pages, the views' dialogs and the "New" dialog reaching it.
#include "platform/testsupport/test_environment.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/dialogs/new/new_dialog_services.h"
#include "scope/app/dialogs/property_page.h"
#include "scope/app/shell/app_help.h"
#include "scope/app/views/progress_dialogs.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Answers each prompt without showing anything and keeps it as one line, in order of arrival. A
// shell request becomes "open " and its arguments joined by blanks, a request of another kind "say
// " and its text, so that one vector tells an opened page from a message.
class Recorder : public zarn::ui::PromptHandler {
public:
    std::vector<std::string> seen;
    QString ask(zarn::ui::PromptRequest& r) override {
        if (r.kind == zarn::ui::PromptKind::Shell)
            seen.push_back("open " + r.arguments.join(" ").toStdString());
        else
            seen.push_back("say " + r.text.toStdString());
        return "OK";
    }
};

class AppHelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = zarn::test::testRoot() / "help";
        fs::create_directories(folder_);
        // Only these three pages exist, so a request for another topic, such as 0x20160, has to
        // fall back to index.html.
        for (const char* page : {"index.html", "2015A.html", "18189.html"})
            std::ofstream(folder_ / page) << "<html></html>";
        recorder_ = std::make_shared<Recorder>();
        zarn::ui::setPromptHandler(recorder_);
    }
    void TearDown() override {
        // The help and the prompt handler are installed through free functions and would outlast
        // the fixture; both are taken out so that the next test starts with neither.
        VTInstallHtmlHelp(nullptr);
        zarn::ui::setPromptHandler(nullptr);
    }
    std::string page(const char* name) { return "open " + (folder_ / name).string(); }
    fs::path folder_;
    std::shared_ptr<Recorder> recorder_;
};

} // namespace

TEST_F(AppHelpTest, ATopicOpensItsPageOrTheContents) {
    const VTHtmlHelp help(folder_);
    // The topic in upper-case hexadecimal names the page: 0x2015A gives 2015A.html. Commands 15
    // and 1 look the topic up, and topic 0 or one without a page gives the contents; command 11
    // gives the contents even for 0x2015A, whose page exists.
    struct Case {
        uint32_t command, topic;
        const char* page;
    } cases[] = {{15, 0x2015A, "2015A.html"}, {15, 0x20160, "index.html"},
                 {11, 0, "index.html"},       {1, 0x18189, "18189.html"},
                 {15, 0, "index.html"},       {11, 0x2015A, "index.html"}};
    for (const Case& c : cases)
        EXPECT_EQ(help.Page(c.command, c.topic), folder_ / c.page) << c.command << " " << c.topic;
    EXPECT_TRUE(help.Open(15, 0x2015A));
    EXPECT_EQ(recorder_->seen, std::vector<std::string>{page("2015A.html")});

    recorder_->seen.clear();
    const VTHtmlHelp none(zarn::test::testRoot() / "no-help");
    // A folder without pages has no contents to fall back to either: the path is empty, and Open
    // reports the failure both by its result and by a message.
    EXPECT_TRUE(none.Page(15, 0x2015A).empty());
    EXPECT_FALSE(none.Open(15, 0x2015A));
    EXPECT_EQ(recorder_->seen, std::vector<std::string>{"say Failed to launch help."});
    EXPECT_EQ(VTHtmlHelp::InstalledFolder().filename(), "help");
    EXPECT_EQ(VTHtmlHelp::InstalledFolder().parent_path().parent_path().filename(), "share");
}

TEST_F(AppHelpTest, TheDialogsHelpRequestsReachTheInstalledHelp) {
    VTInstallHtmlHelp(std::make_shared<VTHtmlHelp>(folder_));
    VTShowNewDialogHelp(15, 0x2015A);
    VTShowNewDialogHelp(kHelpContents, 0);
    velotrace::dialogs::VTOpenHelp(15, 0x20072);
    // VTShowHelp takes the topic first and the command second, the reverse of the calls above.
    VTShowHelp(0x18189, 1);
    EXPECT_EQ(recorder_->seen, (std::vector<std::string>{page("2015A.html"), page("index.html"),
                                                         page("index.html"), page("18189.html")}));
    // With no help installed the requests do nothing at all, not even the message that a help with
    // an empty folder gives.
    VTInstallHtmlHelp(nullptr);
    recorder_->seen.clear();
    VTShowNewDialogHelp(15, 0x2015A);
    velotrace::dialogs::VTOpenHelp(15, 0x20072);
    VTShowHelp(0x18189, 1);
    EXPECT_TRUE(recorder_->seen.empty());
}
