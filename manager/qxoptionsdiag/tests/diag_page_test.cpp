// The Diagnostics page as a user sees it: over the event log written by the real service and
// the emulated-board driver, its periods, header clicks, clock, selection and saved listing.
#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsdiag/diag_page.h"
#include "manager/testsupport/page_test_support.h"
#include "platform/registry/registry.h"
#include "platform/system/clock.h"
#include "platform/system/module.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>
#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

using namespace zarn::diag;
using zarn::reg::Hive;
using zarn::reg::Registry;
using zarn::reg::Value;
namespace fs = std::filesystem;

namespace {

// Called in SetUp before the resources are registered, as their icons come from the application's
// style.
zarn::ui::Application& app() {
    return pagetest::app("manager_diag_tests");
}

// Prompts the user answers with "Cancel" unless a test queues other answers.
struct Prompts : pagetest::RecordingPrompts {
    Prompts() : RecordingPrompts("Cancel") {}
};

constexpr uint32_t kNow = 1700000000; // 2023-11-14 22:13:20 UTC

// Gives each case fresh state, UTC, recorded prompts and a host window for the page. Cases write
// events first, then open the page, and read results from its controls as much as from its
// accessors.
class DiagPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        setenv("TZ", "UTC", 1);
        tzset();
        app();
        registerDiagnosticResources(ZARN_THIS_MODULE());
        prompts = std::make_shared<Prompts>();
        zarn::ui::setPromptHandler(prompts);
        host.CreateEx(0, "Zarn", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 500), nullptr, 0);
    }
    // The page goes first, while its parent window and the prompt handler still exist; host is a
    // member and is destroyed after this.
    void TearDown() override {
        page.reset();
        zarn::ui::setPromptHandler(nullptr);
        zarn::sys::Clock::inject({});
    }
    // Replaces a page already open, which lets a case check what a new page restores from the
    // registry. Creating and sizing it reads no events, so a clock can still be set before the
    // first reading.
    void openPage() {
        page = std::make_unique<CDiagnosticPage>();
        page->setResourceModule(ZARN_THIS_MODULE());
        ASSERT_TRUE(page->Create(IDD_DIAGNOSTIC_PAGE, &host));
        page->MoveWindow(0, 0, 780, 480);
    }
    // Events written at chosen times (seconds since 1970).
    static void writeAt(uint32_t seconds, const char* log, const char* source,
                        zarn::evlog::EventType type, uint32_t id,
                        std::vector<std::string> inserts = {}) {
        // The clock is replaced only around the one report and then given back, so that the event
        // gets the chosen time and later code runs on the real one.
        zarn::sys::Clock::inject([seconds] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
        });
        zarn::evlog::EventSource(log, source).report(type, 0, id, inserts);
        zarn::sys::Clock::inject({});
    }
    // Gives the page its own "now" and time since the start, apart from the clock that stamps
    // events. It needs an open page and must be called again after openPage, since each page
    // starts with the system clock.
    void useClock(uint64_t secondsSinceBoot) {
        page->setClock(
            {[] { return std::chrono::system_clock::time_point(std::chrono::seconds(kNow)); },
             [secondsSinceBoot] { return secondsSinceBoot * 1000; }});
    }
    CListCtrl* list() const { return static_cast<CListCtrl*>(page->GetDlgItem(IDC_EVENT_LIST)); }
    CComboBox* period() const {
        return static_cast<CComboBox*>(page->GetDlgItem(IDC_DISPLAY_SINCE));
    }
    // Reads the texts from the list rather than from records(), so that the rows, their order and
    // their formatting are all checked.
    std::vector<std::string> column(int c) const {
        std::vector<std::string> out;
        for (int i = 0; i < list()->GetItemCount(); ++i)
            out.push_back(list()->GetItemText(i, c));
        return out;
    }
    std::string message() const { return page->GetDlgItemText(IDC_EVENT_MESSAGE); }
    // Raises the header's signal directly instead of moving a mouse, then handles the waiting
    // messages, so the list is sorted again before the caller looks at it.
    void clickHeader(int c) {
        emit list()->view()->header()->sectionClicked(c);
        zarn::ui::ProcessPendingMessages();
    }

    CWnd host;
    std::unique_ptr<CDiagnosticPage> page;
    std::shared_ptr<Prompts> prompts;
};

// Binds to port 0 on the loopback address, which makes the system pick a free port, and reads the
// choice back with getsockname. The socket is closed so that the service can take the port; ntohs
// turns network byte order into the host's.
uint16_t privatePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST_F(DiagPageTest, ShowsTheEntriesOfTheRealServiceAndTheEmulatedDriverWithTheirTexts) {
    // Makes "QxDemo" a shown source; without this value the driver's entries would be left out of
    // the list.
    Registry::instance().setValue(Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers",
                                  Value::dword("QxDemo.dll", 1));
    setenv("ZarnDir", (zarn::test::sourceDir() / "boards/userspace/qxdemo/config").c_str(), 1);
    // A port of its own keeps the test away from a service already running on the machine.
    setenv("ZARN_RM_PORT", std::to_string(privatePort()).c_str(), 1);
    // systemd passes this variable to the services it starts; one inherited from the test's
    // surroundings could make the program believe it has a service manager.
    unsetenv("NOTIFY_SOCKET");
    // Without a service manager the service logs that and ends.
    const auto alone = zarn::test::runProgram(zarn::test::binDir() / "QxRm", {});
    EXPECT_NE(alone.exitCode, 0);
    {
        // In the console it serves the emulated systems, which the driver logs.
        zarn::test::ChildProcess service(zarn::test::binDir() / "QxRm", {"-debug"});
        bool started = false;
        // Waits up to 20 seconds for each line and stops when none comes, so a service that never
        // starts fails the check below instead of hanging the test.
        while (auto line = service.readLine(std::chrono::seconds(20))) {
            if (line->find("has started") != std::string::npos) {
                started = true;
                break;
            }
        }
        EXPECT_TRUE(started);
        // A client's first call makes the service count the emulated systems.
        zarn::sys::Module client = zarn::sys::Module::load("QxRmDLL.dll");
        auto initialize = client.entry<int32_t (*)()>("QxRmInitialize");
        ASSERT_NE(initialize, nullptr);
        EXPECT_GT(initialize(), 0);
        // Stops the service as Ctrl+C would and waits for its end, so that it writes nothing more
        // while the page reads the logs.
        service.kill(SIGINT);
        service.wait();
    }
    // An entry from a foreign source, so the check on the source names below also proves that such
    // entries are left out.
    writeAt(kNow, "Application", "SomeOtherProgram", zarn::evlog::EventType::Error, 1);

    openPage();
    // Setting the choice from code does not reread the logs, unlike userSelect, so Refresh is
    // called explicitly.
    period()->SetCurSel(4); // "All"
    page->Refresh();
    const std::vector<std::string> sources = column(3);
    ASSERT_FALSE(sources.empty());
    std::map<std::string, std::string> textBySource;
    // Selects each row in turn and joins the messages by source, with "|" between them, so the
    // checks need not know which row holds the wanted text.
    for (size_t i = 0; i < sources.size(); ++i) {
        EXPECT_TRUE(sources[i] == "ZarnResourceManager64" || sources[i] == "QxDemo") << sources[i];
        ASSERT_TRUE(list()->userSelect(int(i)));
        zarn::ui::ProcessPendingMessages();
        textBySource[sources[i]] += message() + "|";
    }
    EXPECT_NE(textBySource["ZarnResourceManager64"].find("StartServiceCtrlDispatcher failed."),
              std::string::npos)
        << textBySource["ZarnResourceManager64"];
    EXPECT_NE(textBySource["QxDemo"].find("Demo System(s) initialized"), std::string::npos)
        << textBySource["QxDemo"];
}

// The events lie 4 days, 36 hours, 3 hours and 60 seconds back, so each longer period up to five
// days adds one more. The computer started two hours ago, which leaves only the last event for
// "Boot".
TEST_F(DiagPageTest, PeriodsKeepTheirEventsAndTheChoiceIsRemembered) {
    writeAt(kNow - 4 * 86400, "System", "ZarnDiskStream", zarn::evlog::EventType::Warning, 1);
    writeAt(kNow - 36 * 3600, "Application", "QuadralynxManager", zarn::evlog::EventType::Error, 2);
    writeAt(kNow - 3 * 3600, "Application", "ZarnVersionDB", zarn::evlog::EventType::Information,
            3);
    writeAt(kNow - 60, "System", "ZarnResourceManager", zarn::evlog::EventType::AuditSuccess, 4);
    openPage();
    useClock(2 * 3600); // started two hours ago
    EXPECT_EQ(period()->GetCurSel(), 0);
    EXPECT_EQ(list()->GetItemCount(), 0); // nothing is read before the page is placed
    page->SendMessage(WM_CHILDACTIVATE);
    EXPECT_EQ(column(4), std::vector<std::string>{"4"});
    // "Boot" comes last because it is the choice at the start: in this order every step is a real
    // change of the box. Ids are listed newest first.
    const std::vector<std::pair<int, std::vector<std::string>>> periods = {
        {1, {"4", "3"}},
        {2, {"4", "3", "2"}},
        {3, {"4", "3", "2", "1"}},
        {4, {"4", "3", "2", "1"}},
        {0, {"4"}}};
    for (const auto& [index, ids] : periods) {
        ASSERT_TRUE(period()->userSelect(index));
        zarn::ui::ProcessPendingMessages();
        EXPECT_EQ(column(4), ids) << "period " << index;
    }
    EXPECT_EQ(column(0).front(), "Information"); // an audit entry reads as information
    // The choice is written at once, so the new page below starts with it without the old one
    // being closed in a special way.
    ASSERT_TRUE(period()->userSelect(3));
    zarn::ui::ProcessPendingMessages();
    auto stored = Registry::instance().getValue(
        Hive::CurrentUser, "SOFTWARE\\Zarn\\QuadralynxManager", "EventLogDisplayTime");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->asDword(), 3u);
    openPage();
    EXPECT_EQ(period()->GetCurSel(), 3);
    // The box has five entries, so 9 is no index in it.
    Registry::instance().setValue(Hive::CurrentUser, "SOFTWARE\\Zarn\\QuadralynxManager",
                                  Value::dword("EventLogDisplayTime", 9));
    openPage();
    EXPECT_EQ(period()->GetCurSel(), 0); // a value past the list falls back to "Boot"
}

// Ids 1 to 3 run from oldest to newest, so the ids in column 4 show the order the list has taken.
TEST_F(DiagPageTest, HeaderClicksSortAndMarkTheColumn) {
    writeAt(kNow - 300, "Application", "ZarnVersionDB", zarn::evlog::EventType::Error, 1);
    writeAt(kNow - 200, "Application", "QuadralynxManager", zarn::evlog::EventType::Warning, 2);
    writeAt(kNow - 100, "Application", "ZarnDiskStream", zarn::evlog::EventType::Information, 3);
    openPage();
    period()->SetCurSel(4);
    page->Refresh();
    EXPECT_EQ(column(4), (std::vector<std::string>{"3", "2", "1"}));
    EXPECT_EQ(page->headerItemData(1), 1);
    // Each click builds on the one before, so the order of the table matters. Descending by source
    // puts "ZarnVersionDB" before "ZarnDiskStream" and "QuadralynxManager", which is 1, 3, 2;
    // descending by type number puts information (4) before warning (2) and error (1), which is 3,
    // 2, 1.
    struct {
        int column;
        std::vector<std::string> ids;
        int direction;
    } clicks[] = {
        {1, {"1", "2", "3"}, 0}, // "Date" right after a refresh goes ascending
        {3, {"1", "3", "2"}, 1}, // a new column starts descending
        {3, {"2", "3", "1"}, 0},
        {0, {"3", "2", "1"}, 1},
    };
    for (const auto& c : clicks) {
        clickHeader(c.column);
        EXPECT_EQ(column(4), c.ids) << "column " << c.column;
        EXPECT_EQ(page->sortColumn(), c.column);
        EXPECT_EQ(page->headerItemData(c.column), c.direction);
        // The former sort column must have gone back to 0, or its next click would start
        // ascending.
        for (int other = 0; other < 5; ++other) {
            if (other != c.column) {
                EXPECT_EQ(page->headerItemData(other), 0);
            }
        }
        EXPECT_FALSE(list()->model()->horizontalHeaderItem(c.column)->icon().isNull());
    }
    page->Refresh(); // every refresh sorts by date, newest first
    EXPECT_EQ(column(4), (std::vector<std::string>{"3", "2", "1"}));
}

// The setting is read each time the list is filled, so it has to be in place before Refresh. Only
// the time changes; the date keeps its form.
TEST_F(DiagPageTest, TheTwelveHourClockShowsAmAndPm) {
    writeAt(kNow, "Application", "ZarnVersionDB", zarn::evlog::EventType::Error, 1);
    Registry::instance().setValue(Hive::CurrentUser, "Control Panel\\International",
                                  Value::string("iTime", "0"));
    openPage();
    period()->SetCurSel(4);
    page->Refresh();
    EXPECT_EQ(column(2), std::vector<std::string>{"10:13:20 PM"});
    EXPECT_EQ(column(1), std::vector<std::string>{"14/11/2023"});
}

TEST_F(DiagPageTest, TheListIsSavedAsTextAndAFileThatCannotBeOpenedIsReported) {
    writeAt(kNow - 100, "Application", "ZarnResourceManager64", zarn::evlog::EventType::Error, 7,
            {"port 2143"});
    // Registered after the event was written, which is enough because the text is put together
    // when the log is read: %1 becomes "port 2143" and %n a line feed.
    zarn::evlog::registerSource("Application", "ZarnResourceManager64",
                                {{7, "Cannot listen on %1.%nGiving up."}});
    writeAt(kNow, "System", "ZarnDiskStream", zarn::evlog::EventType::Warning, 0x80030005u);
    openPage();
    period()->SetCurSel(4);
    page->Refresh();
    // Newest first, so index 1 is the older error, the one that has a message text.
    ASSERT_EQ(page->records().size(), 2u);
    EXPECT_EQ(page->records()[1].messageText, "Cannot listen on port 2143.\nGiving up.");
    ASSERT_TRUE(list()->userSelect(1));
    zarn::ui::ProcessPendingMessages();
    EXPECT_EQ(message(), "Cannot listen on port 2143.\nGiving up.");

    const fs::path file = zarn::test::testRoot() / "events.txt";
    // The file chooser takes this queued answer as its path.
    prompts->answers = {QString::fromStdString(file.string())};
    // Sends the command a button click would. SendMessage returns only after the handler has
    // finished, so the file is complete when it is read below.
    page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SAVE_AS_FILE, BN_CLICKED),
                      LPARAM(page->GetDlgItem(IDC_SAVE_AS_FILE)->m_hWnd));
    ASSERT_EQ(prompts->asked.size(), 1u);
    EXPECT_EQ(prompts->asked[0].rfind("save", 0), 0u);
    EXPECT_EQ(message(), ""); // saving clears the message
    // Read as binary, so that the CR LF line ends are compared byte for byte.
    std::ifstream in(file, std::ios::binary);
    std::stringstream saved;
    saved << in.rdbuf();
    // The entries follow the list, newest first. The id 0x80030005 is saved as 5, a missing text
    // leaves "Message: " empty, and the line feed inside the other message becomes CR LF. The
    // older entry, 100 seconds back, reads 22:11:40.
    EXPECT_EQ(saved.str(), "Event Log Information\r\n\r\n\r\n"
                           "Type: Warning\r\nDate: 14/11/2023\r\nTime:  22:13:20\r\n"
                           "Source: ZarnDiskStream\r\nEvent ID: 5\r\nMessage: \r\n\r\n\r\n"
                           "Type: Error\r\nDate: 14/11/2023\r\nTime:  22:11:40\r\n"
                           "Source: ZarnResourceManager64\r\nEvent ID: 7\r\n"
                           "Message: Cannot listen on port 2143.\r\nGiving up.\r\n\r\n\r\n");

    prompts->asked.clear();
    // The directory does not exist and opening a file does not create it, so the open must fail.
    // That makes two prompts, the chooser and the error box, which names the file without its
    // path.
    prompts->answers = {
        QString::fromStdString((zarn::test::testRoot() / "no/such/out.txt").string())};
    page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SAVE_AS_FILE, BN_CLICKED),
                      LPARAM(page->GetDlgItem(IDC_SAVE_AS_FILE)->m_hWnd));
    ASSERT_EQ(prompts->asked.size(), 2u);
    EXPECT_EQ(prompts->asked[1], "message Error: Cannot open out.txt");
}

} // namespace
