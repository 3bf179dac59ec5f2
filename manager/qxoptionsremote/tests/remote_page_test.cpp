// The Remote Devices page over the test responder on loopback and the registry's lists: the
// rows a refresh builds, the context menu's Exclude and Remove, the web page, Attach, the
// hidden "Add ..." and a discovery that cannot start.
#include "manager/qxoptionsremote/remote_page.h"
#include "manager/qxoptionsremote/tests/responder.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAre;
using testing::IsEmpty;
using zarn::reg::Hive;
using zarn::reg::Registry;
using zarn::reg::Value;

namespace {

// Built on the first call and shared by the tests of this process; nothing here deletes it. The
// platform variable is set first because Qt reads it while the application object is being
// constructed.
zarn::ui::Application& app() {
    static zarn::ui::Application* instance = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // A Qt application goes on referring to argc and argv after construction, so they are
        // static and outlive this lambda.
        static int argc = 1;
        static char name[] = "manager_remote_tests";
        static char* argv[] = {name, nullptr};
        return new zarn::ui::Application(argc, argv);
    }();
    return *instance;
}

class Prompts : public zarn::ui::PromptHandler {
public:
    QString ask(zarn::ui::PromptRequest& request) override {
        if (request.kind == zarn::ui::PromptKind::Shell)
            shells.push_back(request.caption.toStdString() + " " +
                             request.arguments.join(' ').toStdString());
        else
            messages.push_back(request.text.toStdString());
        return "OK";
    }
    std::vector<std::string> messages;
    std::vector<std::string> shells;
};

using Rows = std::vector<std::vector<std::string>>;

// A test first fills the registry lists and aims discovery, then calls openPage(), because the
// page builds its rows while it is being created. Later changes to the registry show only after a
// refresh.
class RemotePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        app();
        registerRemoteResources(ZARN_THIS_MODULE());
        prompts = std::make_shared<Prompts>();
        zarn::ui::setPromptHandler(prompts);
        // Nothing ever goes to the network: until a test aims elsewhere, at a silent port.
        setenv("ZARN_DISCOVERY_TARGET", silent.target().c_str(), 1);
        host.CreateEx(0, "Zarn", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 500), nullptr, 0);
        QxSsmFakeReset();
    }
    void TearDown() override {
        // The page is a child of `host`, so it goes while `host` still exists. The recording
        // handler is still installed at this point and catches a prompt raised during destruction.
        page.reset();
        zarn::ui::setPromptHandler(nullptr);
    }
    // May be called again within a test: the new page replaces the earlier one. Timing and library
    // name are set before Create, because discovery already runs there. A failed ASSERT_TRUE
    // leaves only this helper, not the calling test.
    void openPage() {
        page = std::make_unique<QxRemotePage>();
        page->setResourceModule(ZARN_THIS_MODULE());
        page->setDiscoveryTiming({300, 10000}, 5);
        page->setAcquisitionApi("QxSsmFake.dll");
        ASSERT_TRUE(page->Create(IDD_REMOTE_PAGE, &host));
        page->MoveWindow(0, 0, 780, 480);
    }
    // The address is stored as the name of a registry value and the dword 0 is mere filler, which
    // is why names() collects value names and ignores their data.
    static void listAddress(const char* key, const char* address) {
        ASSERT_EQ(Registry::instance().setValue(Hive::LocalMachine, key, Value::dword(address, 0)),
                  zarn::reg::Result::Success);
    }
    static std::vector<std::string> names(const char* key) {
        std::vector<Value> values;
        Registry::instance().values(Hive::LocalMachine, key, values);
        std::vector<std::string> out;
        for (const Value& v : values)
            out.push_back(v.name);
        return out;
    }
    CListCtrl* list() const { return page->list(); }
    // Copies the three columns (address, state, model) in display order, so a test can compare the
    // whole table, including its order, in one expectation.
    Rows rows() const {
        Rows out;
        for (int r = 0; r < list()->GetItemCount(); ++r)
            out.push_back(
                {list()->GetItemText(r, 0), list()->GetItemText(r, 1), list()->GetItemText(r, 2)});
        return out;
    }
    // Right-clicks row `row`; the context menu that opens is read and `choice` chosen in it
    // (nothing chosen when empty). Answers the menu's entries.
    std::vector<std::string> rightClick(int row, const std::string& choice) {
        std::vector<std::string> entries;
        // The timer is armed before the menu is requested, since the menu is expected to run its
        // own event loop inside the emit below and the callback has to fire within it. The lambda
        // refers to locals of this call, so it must run before rightClick() returns.
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                entries.push_back("(no menu)");
                return;
            }
            QAction* chosen = nullptr;
            for (QAction* a : menu->actions()) {
                entries.push_back(a->text().toStdString());
                if (a->text().toStdString() == choice)
                    chosen = a;
            }
            if (chosen != nullptr)
                menu->setActiveAction(chosen);
            saveMenuShot(menu, row);
            // Return triggers the action made active above, Escape closes the menu without one. A
            // `choice` that matches no entry also ends in Escape, so the menu does not stay open
            // and block the test.
            QKeyEvent key(QEvent::KeyPress, chosen ? Qt::Key_Return : Qt::Key_Escape,
                          Qt::NoModifier);
            QCoreApplication::sendEvent(menu, &key);
        });
        QTreeView* view = list()->view();
        const QRect cell = view->visualRect(list()->model()->index(row, 0));
        // The cursor takes global coordinates and the signal viewport ones. Both name the middle
        // of the row's first cell, so the page arrives at the same row whichever of them it uses.
        QCursor::setPos(view->viewport()->mapToGlobal(cell.center()));
        emit view->customContextMenuRequested(cell.center());
        zarn::ui::ProcessPendingMessages();
        return entries;
    }
    // A button's click as its control reports it (the hidden "Add ..." too).
    void press(UINT id) {
        // WM_COMMAND carries the control's id in the low word, the notification in the high word
        // and the control's handle in lParam. Sending it directly also reaches the handler of a
        // button that is not visible. The control must exist, as its handle is read here.
        page->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                          LPARAM(page->GetDlgItem(int(id))->m_hWnd));
        zarn::ui::ProcessPendingMessages();
    }
    // With $ZARN_REMOTE_SHOTS set, the page with its open menu drawn where it opened.
    void saveMenuShot(QMenu* menu, int row) {
        const char* folder = std::getenv("ZARN_REMOTE_SHOTS");
        if (folder == nullptr)
            return;
        // An open menu is a window of its own and is missing from a grab of the page. It is
        // therefore grabbed separately and painted at its screen position converted to page
        // coordinates.
        QWidget* view = page->widget();
        QImage shot = view->grab().toImage();
        QPainter painter(&shot);
        painter.drawPixmap(view->mapFromGlobal(menu->pos()), menu->grab());
        painter.end();
        // Counts on across the tests of one run, so file names do not collide: the first shot, on
        // row 0, is remote-menu-1-row0.png.
        static int taken = 0;
        shot.save(QString("%1/remote-menu-%2-row%3.png").arg(folder).arg(++taken).arg(row));
    }
    // The row is selected before the signal is sent, as a real double click would do, so the
    // selection and the signal's index agree.
    void doubleClick(int row) {
        list()->userSelect(row);
        emit list()->view()->doubleClicked(list()->model()->index(row, 0));
        zarn::ui::ProcessPendingMessages();
    }
    // Writes to the machine store fail from now on (its lock cannot be taken); reads go on.
    static void refuseRegistryWrites() {
        const auto lock = std::filesystem::path(
            Registry::instance().hiveFile(Hive::LocalMachine).string() + ".lock");
        // An existing lock file has to go first, because create_directory cannot replace a file. A
        // directory at that path cannot be opened for writing even by root, which a mere change of
        // permissions would not ensure.
        std::filesystem::remove(lock);
        std::filesystem::create_directory(lock);
    }

    // Members are destroyed in reverse order, so the silent port stays bound until the page and
    // its host window are gone.
    SilentPort silent;
    CWnd host;
    std::unique_ptr<QxRemotePage> page;
    std::shared_ptr<Prompts> prompts;
};

TEST_F(RemotePageTest, ListsFoundDevicesThenTheIncludeAndExcludeAddresses) {
    Responder responder({"--reply", "port", "--reply", "port"}); // answers twice
    responder.aimDiscovery();
    listAddress(kIncludeKey, "10.0.0.5");
    listAddress(kIncludeKey, "127.0.0.1"); // also found: a row of its own
    listAddress(kIncludeKey, "10.0.0.9");
    listAddress(kExcludeKey, "10.0.0.9"); // in both lists: once, excluded
    listAddress(kExcludeKey, "10.0.0.7");
    openPage();
    EXPECT_EQ(rows(), (Rows{{"127.0.0.1", "Found", "QxNet 1608"},
                            {"127.0.0.1", "Found", "QxNet 1608"},
                            {"10.0.0.5", "Include", "Unknown"},
                            {"127.0.0.1", "Include", "Unknown"},
                            {"10.0.0.9", "Exclude", "Unknown"},
                            {"10.0.0.7", "Exclude", "Unknown"}}));
    EXPECT_THAT(prompts->messages, IsEmpty());
    auto* view = list()->view();
    EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), "IP Address");
    EXPECT_EQ(view->model()->headerData(2, Qt::Horizontal).toString(), "Model");

    // An excluded found device keeps its model; a refresh rebuilds everything from scratch.
    listAddress(kExcludeKey, "127.0.0.1");
    press(IDC_REMOTE_REFRESH);
    // Still six rows: the new exclusion is shown on the first found row instead of adding one, and
    // the second row of the same address stays Found.
    ASSERT_EQ(rows().size(), 6u);
    EXPECT_EQ(rows()[0], (std::vector<std::string>{"127.0.0.1", "Exclude", "QxNet 1608"}));
    EXPECT_EQ(rows()[1][1], "Found");
    EXPECT_EQ(page->GetDlgItem(IDC_REMOTE_ADD)->IsWindowVisible(), FALSE);
}

TEST_F(RemotePageTest, OnlyTheMakersInstrumentsAreListedWithTheSecondFieldAsModel) {
    struct Case {
        const char* identification;
        Rows expected;
    };
    // The text is split at commas: "zarn labs,QX-42,7,1" has the maker "zarn labs" and the model
    // "QX-42". Without a comma the maker still matches and the model is empty.
    const Case cases[] = {
        {"zarn labs,QX-42,7,1\n", {{"127.0.0.1", "Found", "QX-42"}}}, // compared in upper case
        {"ZARN", {{"127.0.0.1", "Found", ""}}},                       // no second field
        {"Acme,Scope 9,1,1\n", {}},                                   // another maker
    };
    for (const Case& c : cases) {
        // Each turn has its own responder process, which ends with the turn. aimDiscovery()
        // overwrites the previous target, so the page opened next talks to the new process.
        Responder responder({"--id", c.identification});
        responder.aimDiscovery();
        openPage();
        EXPECT_EQ(rows(), c.expected) << c.identification;
    }
    // A responder that refuses the link is left out silently.
    Responder refusing({"--refuse"});
    // The portmapper part still answers with a port, but connecting to that port fails, so the
    // device gets neither a row nor a message.
    refusing.aimDiscovery();
    openPage();
    EXPECT_THAT(rows(), IsEmpty());
    EXPECT_THAT(prompts->messages, IsEmpty());
}

TEST_F(RemotePageTest, ContextMenuExcludesFoundRowsAndRemovesListedOnes) {
    Responder responder;
    responder.aimDiscovery();
    listAddress(kIncludeKey, "10.0.0.5");
    listAddress(kExcludeKey, "10.0.0.7");
    openPage();
    ASSERT_EQ(rows().size(), 3u);
    if (const char* folder = std::getenv("ZARN_REMOTE_SHOTS"))
        page->widget()->grab().save(QString(folder) + "/remote-page-offscreen.png");

    // Excluding a found device stores its address behind the existing entry and changes the state
    // of the row in place; no row is added.
    EXPECT_THAT(rightClick(0, "Exclude"), ElementsAre("Exclude"));
    EXPECT_EQ(rows()[0][1], "Exclude");
    EXPECT_THAT(names(kExcludeKey), ElementsAre("10.0.0.7", "127.0.0.1"));

    EXPECT_THAT(rightClick(1, "Remove"), ElementsAre("Remove")); // the Include row
    EXPECT_THAT(names(kIncludeKey), IsEmpty());
    EXPECT_EQ(rows(),
              (Rows{{"127.0.0.1", "Exclude", "QxNet 1608"}, {"10.0.0.7", "Exclude", "Unknown"}}));

    EXPECT_THAT(rightClick(1, "Remove"), ElementsAre("Remove")); // an Exclude row
    EXPECT_THAT(names(kExcludeKey), ElementsAre("127.0.0.1"));
    EXPECT_EQ(rows().size(), 1u);

    // A menu closed without a choice changes nothing.
    EXPECT_THAT(rightClick(0, ""), ElementsAre("Remove"));
    EXPECT_EQ(rows().size(), 1u);

    // The device still answers, and its row comes back as Exclude with its model. This shows that
    // the state was read from the registry and not merely left over in the list.
    press(IDC_REMOTE_REFRESH);
    EXPECT_EQ(rows(), (Rows{{"127.0.0.1", "Exclude", "QxNet 1608"}}));
    EXPECT_THAT(prompts->messages, IsEmpty());
}

TEST_F(RemotePageTest, RefusedRegistryWritesAreReportedAndChangeNoRow) {
    Responder responder;
    responder.aimDiscovery();
    listAddress(kIncludeKey, "10.0.0.5");
    openPage();
    // Comes after the list entry and the page, because listAddress() itself needs a writable
    // store.
    refuseRegistryWrites();
    struct Case {
        bool admin;
        int row;
        const char* choice;
        const char* message;
    };
    // The same failed write gives a different message depending on the administrator check. Since
    // no case changes a row, rows 0 (Found) and 1 (Include) can be used again in each.
    const Case cases[] = {
        {true, 0, "Exclude", "Can not add IP address to registry"},
        {false, 0, "Exclude", "Requires administrator permission"},
        {true, 1, "Remove", "Can not remove IP Address from registry"},
        {false, 1, "Remove", "Requires administrator permission"},
    };
    for (const Case& c : cases) {
        prompts->messages.clear();
        // The flag is captured by value, because the page keeps the check after this loop turn has
        // ended.
        page->setAdminCheck([admin = c.admin] { return admin; });
        rightClick(c.row, c.choice);
        EXPECT_THAT(prompts->messages, ElementsAre(c.message)) << c.choice << c.admin;
    }
    EXPECT_EQ(rows(),
              (Rows{{"127.0.0.1", "Found", "QxNet 1608"}, {"10.0.0.5", "Include", "Unknown"}}));
    EXPECT_THAT(names(kIncludeKey), ElementsAre("10.0.0.5"));
}

TEST_F(RemotePageTest, DoubleClickOpensTheWebPageOfAnAddressThatIsNotExcluded) {
    Responder responder;
    responder.aimDiscovery();
    listAddress(kIncludeKey, "printer.local"); // listed, but not an address to open
    listAddress(kExcludeKey, "10.0.0.7");
    openPage();
    ASSERT_EQ(rows().size(), 3u);
    // The rows that must not open anything, the excluded one and the host name, come first. The
    // empty list of shells then proves this before row 0 adds its own entry.
    doubleClick(2);
    doubleClick(1);
    EXPECT_THAT(prompts->shells, IsEmpty());
    doubleClick(0);
    EXPECT_THAT(prompts->shells, ElementsAre("xdg-open http://127.0.0.1/"));
}

TEST_F(RemotePageTest, AttachReinitialisesTheApiOnlyWithARowSelected) {
    listAddress(kIncludeKey, "10.0.0.5");
    openPage();
    // No row is selected yet, so the click must not reach the library. SetUp reset the fake's
    // record, so what is counted here comes from this test.
    press(IDC_REMOTE_ATTACH);
    EXPECT_THAT(qxSsmFakeOperations(), IsEmpty());
    list()->userSelect(0);
    press(IDC_REMOTE_ATTACH);
    const auto calls = qxSsmFakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_STREQ(calls[0].Operation, "QxReInitialize");
    EXPECT_EQ(calls[0].Args[0], -1);
    // Without the library nothing happens.
    page->setAcquisitionApi("QxMissing.dll");
    press(IDC_REMOTE_ATTACH);
    EXPECT_EQ(qxSsmFakeCalls().size(), 1u);
}

TEST_F(RemotePageTest, AddAppendsAnIncludedAddressAndStoresIt) {
    openPage();
    struct Case {
        const char* typed;
        bool ok;
        const char* address;
    };
    const Case cases[] = {{"192.168.1.20", true, "192.168.1.20"},
                          {"", true, "0.0.0.0"},
                          {"10.1.1.1", false, nullptr}};
    size_t expectedRows = 0;
    for (const Case& c : cases) {
        // Runs inside the modal loop of the dialog that press() opens, so it is armed beforehand.
        // It finds the dialog by its title, types the address and clicks OK or Cancel; `c` stays
        // valid because press() returns only after the dialog has closed.
        QTimer::singleShot(50, [&] {
            for (HWND window : TopLevelWindows()) {
                CWnd* dialog = CWnd::FromHandle(window);
                if (dialog == nullptr || dialog->GetWindowText() != "Add IP Address")
                    continue;
                static_cast<CControl*>(dialog->GetDlgItem(IDC_ADDRESS))->userSetText(c.typed);
                static_cast<CControl*>(dialog->GetDlgItem(c.ok ? IDOK : IDCANCEL))->userClick();
            }
        });
        press(IDC_REMOTE_ADD);
        if (c.ok) {
            ++expectedRows;
            // An ASSERT, since back() on an empty table would be undefined.
            ASSERT_EQ(rows().size(), expectedRows) << c.typed;
            EXPECT_EQ(rows().back(), (std::vector<std::string>{c.address, "Include", "Unknown"}));
        }
        EXPECT_EQ(rows().size(), expectedRows) << c.typed;
    }
    EXPECT_THAT(names(kIncludeKey), ElementsAre("192.168.1.20", "0.0.0.0"));
}

TEST_F(RemotePageTest, ASocketFailureIsShownOnceAndTheRegistryRowsStillShow) {
    // Replaces the silent port chosen in SetUp, and has to do so before openPage(), where
    // discovery runs.
    setenv("ZARN_DISCOVERY_TARGET", "no target", 1); // cannot be used: the socket layer's EINVAL
    listAddress(kIncludeKey, "10.0.0.5");
    openPage();
    EXPECT_THAT(prompts->messages, ElementsAre("Socket Error: Invalid argument"));
    EXPECT_EQ(rows(), (Rows{{"10.0.0.5", "Include", "Unknown"}}));
}

TEST_F(RemotePageTest, NoAnswerAndEmptyListsLeaveTheListEmptyAndSilent) {
    // Discovery goes to the silent port, which takes the call without answering. The search thus
    // ends by running out of time, which is not reported as an error.
    openPage();
    EXPECT_THAT(rows(), IsEmpty());
    EXPECT_THAT(prompts->messages, IsEmpty());
}

} // namespace
