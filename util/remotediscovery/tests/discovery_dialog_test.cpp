// The discovery dialog over the test instrument on 127.0.0.1: the rows a refresh builds from
// the replies and identifications, the exclusion list, a search that cannot start, the web
// page a double-click opens, the about box and the layout.
#include "manager/qxoptionsremote/tests/responder.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"
#include "util/remotediscovery/discovery_dialog.h"
#include "util/remotediscovery/excluded_addresses.h"
#include "util/remotediscovery/identification.h"

#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <chrono>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAre;
using testing::IsEmpty;
using zarn::reg::Hive;
using zarn::reg::Registry;
using zarn::reg::Value;
using namespace zarn::remotediscovery;
using Clock = std::chrono::steady_clock;

namespace {

// Creates the application on first use and shares it between the tests; it is not deleted. The
// offscreen platform must be chosen before construction, and argc and argv are static because
// QApplication keeps referring to them.
zarn::ui::Application& app() {
    static zarn::ui::Application* instance = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "util_remotediscovery_tests";
        static char* argv[] = {name, nullptr};
        return new zarn::ui::Application(argc, argv);
    }();
    return *instance;
}

// Answers each prompt at once so that no test waits for a user, and records the message texts for
// checking.
class Prompts : public zarn::ui::PromptHandler {
public:
    QString ask(zarn::ui::PromptRequest& request) override {
        if (request.kind == zarn::ui::PromptKind::Message)
            messages.push_back(request.text.toStdString());
        return "OK";
    }
    std::vector<std::string> messages;
};

using Rows = std::vector<std::vector<std::string>>;

// Each test starts from fresh state with discovery aimed at a port that does not reply; tests that
// want an instrument create a Responder and aim discovery at it before calling open().
class DiscoveryDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        // The application has to exist before the resources are registered, because the icon comes
        // from its style.
        app();
        registerDiscoveryResources(ZARN_THIS_MODULE());
        prompts = std::make_shared<Prompts>();
        zarn::ui::setPromptHandler(prompts);
        setenv("ZARN_DISCOVERY_TARGET", silent.target().c_str(), 1);
    }
    void TearDown() override {
        // The dialog goes first, while the prompt handler it might call is still installed.
        dialog.reset();
        zarn::ui::setPromptHandler(nullptr);
    }
    // Creates the dialog, which searches once; answers how long that took in ms.
    long open() {
        dialog = std::make_unique<CZarnRemoteDiscoveryDlg>();
        dialog->setResourceModule(ZARN_THIS_MODULE());
        // The timing must be set before Create, since Create already runs the first search.
        dialog->setDiscoveryTiming({1000, 10000}, 5);
        const auto start = Clock::now();
        EXPECT_TRUE(dialog->Create(IDD_ZARNREMOTEDISCOVERY_DIALOG));
        return long(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    }
    Rows rows() const {
        Rows out;
        CListCtrl* list = dialog->list();
        for (int r = 0; r < list->GetItemCount(); ++r) {
            std::vector<std::string> row;
            // Five is the number of columns the dialog inserts: the address and four fields.
            for (int c = 0; c < 5; ++c)
                row.push_back(list->GetItemText(r, c));
            out.push_back(row);
        }
        return out;
    }
    // Counts the links opened to the responder, by the log lines that begin with "create_link";
    // this shows whether an instrument was contacted, even if it has no row.
    static int links(const Responder& responder) {
        int n = 0;
        for (const auto& line : responder.log())
            n += line.rfind("create_link", 0) == 0 ? 1 : 0;
        return n;
    }

    SilentPort silent;
    std::shared_ptr<Prompts> prompts;
    std::unique_ptr<CZarnRemoteDiscoveryDlg> dialog;
};

TEST(IdentificationSplit, TakesTheFirstFourNonEmptyFieldsAndKeepsTheLineFeed) {
    struct Case {
        const char* text;
        std::vector<std::string> fields;
    };
    // An empty field shifts the later ones left, so "A,,B,C\n" leaves its line feed in the serial
    // and the version empty. With six fields, E and F are dropped.
    const Case cases[] = {
        {"Zarn,QxNet 1608,SN1,1.2.0\n", {"Zarn", "QxNet 1608", "SN1", "1.2.0\n"}},
        {"A,,B,C\n", {"A", "B", "C\n", ""}},
        {",A,B", {"A", "B", "", ""}},
        {"A,B,C,D,E,F", {"A", "B", "C", "D"}},
        {"", {"", "", "", ""}},
        {",,,", {"", "", "", ""}},
    };
    for (const Case& c : cases) {
        const IdentificationFields f = splitIdentification(c.text);
        EXPECT_THAT((std::vector<std::string>{f.manufacturer, f.model, f.serial, f.version}),
                    testing::ElementsAreArray(c.fields))
            << c.text;
    }
}

TEST_F(DiscoveryDialogTest, NoInstrumentGivesAnEmptyListAfterAboutASecondAndNoMessage) {
    const long ms = open();
    EXPECT_THAT(rows(), IsEmpty());
    EXPECT_THAT(prompts->messages, IsEmpty());
    // The bounds surround the 1000 given as the first timing value in open(), with a little slack
    // below for timer rounding and more above for a slow machine.
    EXPECT_GE(ms, 950);
    EXPECT_LT(ms, 2500);
    // The columns as the list shows them.
    QTreeView* view = dialog->list()->view();
    const auto* model = view->model();
    std::vector<std::string> headings;
    for (int c = 0; c < model->columnCount(); ++c)
        headings.push_back(model->headerData(c, Qt::Horizontal).toString().toStdString());
    EXPECT_THAT(headings,
                ElementsAre("IP Address", "Manufacturer", "Model", "Serial #", "Version"));
    // Column 1 is the manufacturer, the widest of the columns.
    EXPECT_EQ(view->columnWidth(1), 160);
}

TEST_F(DiscoveryDialogTest, RowsCarryTheSplitIdentificationOfEveryAcceptedReply) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        Rows rows;
    };
    // Two replies from one address give two rows, as duplicates are not merged. In the last case
    // the reply is accepted but the link is refused, so identification fails and the row is left
    // out without a message.
    const Case cases[] = {
        {"four fields",
         {"--id", "Zarn Instruments,QxNet 1608,SN0001,1.2.0\n"},
         {{"127.0.0.1", "Zarn Instruments", "QxNet 1608", "SN0001", "1.2.0\n"}}},
        {"empty second field", {"--id", "A,,B,C\n"}, {{"127.0.0.1", "A", "B", "C\n", ""}}},
        {"answers twice",
         {"--id", "M,X,1,2", "--reply", "port", "--reply", "port"},
         {{"127.0.0.1", "M", "X", "1", "2"}, {"127.0.0.1", "M", "X", "1", "2"}}},
        {"port 0, short and foreign datagrams",
         {"--reply", "port=0", "--reply", "short", "--reply", "foreign"},
         {}},
        {"link refused", {"--refuse"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Responder responder(c.options);
        responder.aimDiscovery();
        open();
        EXPECT_EQ(rows(), c.rows);
        EXPECT_THAT(prompts->messages, IsEmpty());
        // The dialog is destroyed before the loop body ends, so the next case opens a new one
        // against its own responder.
        dialog.reset();
    }
}

TEST_F(DiscoveryDialogTest, AnExcludedAddressIsNeitherContactedNorListed) {
    Responder responder;
    responder.aimDiscovery();
    Registry::instance().setValue(Hive::LocalMachine, kExcludeKey, Value::dword("127.0.0.10", 0));
    open();
    EXPECT_EQ(rows().size(), 1u) << "an address that only begins alike is not excluded";
    EXPECT_EQ(links(responder), 1);

    Registry::instance().setValue(Hive::LocalMachine, kExcludeKey, Value::string("127.0.0.1", ""));
    dialog->OnRefresh();
    EXPECT_THAT(rows(), IsEmpty());
    // The log keeps growing over both searches, so a count still at 1 means the second search
    // opened no link: the address was dropped before identification, not merely hidden.
    EXPECT_EQ(links(responder), 1);
}

TEST_F(DiscoveryDialogTest, ASearchThatCannotStartShowsOneSocketError) {
    // Replaces the target from SetUp with text that is not an address, so the search fails with
    // EINVAL, whose strerror text appears in the message.
    setenv("ZARN_DISCOVERY_TARGET", "no address", 1);
    open();
    EXPECT_THAT(rows(), IsEmpty());
    EXPECT_THAT(prompts->messages, ElementsAre("Socket Error: Invalid argument"));
}

TEST_F(DiscoveryDialogTest, DoubleClickOpensTheInstrumentsWebPageThroughTheLauncher) {
    // The scripted prompts of the environment log the launch.
    zarn::ui::setPromptHandler(nullptr);
    const auto log = zarn::test::testRoot() / "prompts.log";
    // The log path is set before the double-click, so the launch is written to a file instead of
    // opening a browser.
    setenv("ZARN_UI_PROMPT_LOG", log.c_str(), 1);
    Responder responder;
    responder.aimDiscovery();
    open();
    ASSERT_EQ(rows().size(), 1u);
    CListCtrl* list = dialog->list();
    // OnDoubleClick goes by the selected row and not by the clicked index, so the row must be
    // selected before the signal is sent.
    list->userSelect(0);
    emit list->view()->doubleClicked(list->model()->index(0, 0));
    // Pending messages are handled before the log is read, so that a notification still in the
    // queue has taken effect.
    zarn::ui::ProcessPendingMessages();
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"kind\":\"shell\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("http://127.0.0.1/"), std::string::npos) << lines[0];
    // The environment belongs to the whole process, so the variable is removed to keep it from
    // later tests.
    unsetenv("ZARN_UI_PROMPT_LOG");
}

TEST_F(DiscoveryDialogTest, ControlsFollowTheClientSize) {
    open();
    dialog->ShowWindow(SW_SHOW);
    // This resize comes after OnInitDialog has removed the template's layout, so it passes through
    // OnSize to layOut.
    dialog->widget()->resize(700, 400);
    zarn::ui::ProcessPendingMessages();
    RECT client;
    // The expected places are worked out from the client area read back, not from the requested
    // 700 by 400.
    dialog->GetClientRect(&client);
    const int width = client.right - client.left, height = client.bottom - client.top;
    const QRect listRect = dialog->list()->widget()->geometry();
    const QRect buttonRect = dialog->GetDlgItem(IDC_REFRESH)->widget()->geometry();
    EXPECT_EQ(listRect, QRect(5, 5, width - 10, height - 50));
    // QRect::right() is left plus width minus one, so one is added to get the true edge.
    EXPECT_EQ(buttonRect.right() + 1, width - 10);
    EXPECT_EQ(buttonRect.top(), height - 35);
}

TEST_F(DiscoveryDialogTest, TheWindowMenusAboutItemOpensTheAboutBox) {
    open();
    std::string name, description;
    // The about box is modal and blocks the SendMessage below, so the checks are queued beforehand
    // and run from the box's own event loop.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->windowTitle() != "About ZarnRemoteDiscovery")
                continue;
            CWnd* about = CWnd::FromWidget(w);
            char text[256] = {};
            GetDlgItemText(about->m_hWnd, IDC_ABOUT_NAME, text, sizeof text);
            // The text is copied at once because the next call reuses the buffer.
            name = text;
            GetDlgItemText(about->m_hWnd, IDC_ABOUT_DESCRIPTION, text, sizeof text);
            description = text;
            // The picture goes to the folder named by the environment variable, or to the test
            // root when it is not set.
            const char* shots = std::getenv("ZARN_REMOTEDISCOVERY_SHOTS");
            w->grab().save(QString::fromStdString(
                (shots != nullptr ? std::string(shots) : zarn::test::testRoot().string()) +
                "/remote_discovery_about.png"));
            // Closing is posted rather than sent, so the box ends after this callback has
            // finished. Without it DoModal would not return and the test would hang.
            about->PostMessage(WM_COMMAND, IDOK, 0);
        }
    });
    // Returns after the box has closed, so both strings are filled by the time they are checked.
    dialog->SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    // The test program has no version record of its own.
    EXPECT_EQ(name, "ZarnRemoteDiscovery\nVersion: Unknown");
    // With no version record the description is empty, and the full stop that the about box
    // appends is all that remains.
    EXPECT_EQ(description, ".");
    EXPECT_EQ(LoadStringResource(IDS_ABOUTBOX), "&About ZarnRemoteDiscovery...");
}

} // namespace
