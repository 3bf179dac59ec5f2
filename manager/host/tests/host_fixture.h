/*
 * Runs a real manager dialog inside the test process, with its surroundings replaced by fakes.
 * SetUp points the page search at a new system folder, resets the fake acquisition API and the
 * page log, and installs the scripted prompts. A test then adds pages, systems and registry
 * values, and only afterwards calls openDialog, because the dialog chooses its pages while it
 * starts. The test pages write what happens to them into one shared log, which pagesThat filters
 * by event. TearDown closes a dialog that the test left open.
 */
#pragma once
// A manager dialog over chosen test page libraries, the scripted acquisition API and a
// scripted resource-manager client, in an offscreen application; prompts answered from a list.

#include "manager/host/manager_dialog.h"
#include "manager/host/tests/page_test_log.h"
#include "platform/registry/registry.h"
#include "platform/system/module.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"
#include "platform/ui/prompts/prompts.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <QTabBar>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace zarn::manager::test {

// One application serves all tests of the process; it is made on first use and not deleted. The
// platform variable has to be set before construction, and argc and argv are static because a Qt
// application goes on using them.
inline zarn::ui::Application& app() {
    static zarn::ui::Application* instance = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "manager_host_tests";
        static char* argv[] = {name, nullptr};
        return new zarn::ui::Application(argc, argv);
    }();
    return *instance;
}

struct Prompt {
    std::string caption;
    std::string text;
};

class ScriptedPrompts : public zarn::ui::PromptHandler {
public:
    // Records the question, then takes the next scripted answer. With none left it picks the first
    // choice offered, or "OK" if there are no choices, so an unscripted prompt cannot block a
    // test.
    QString ask(zarn::ui::PromptRequest& request) override {
        asked.push_back({request.caption.toStdString(), request.text.toStdString()});
        if (answers.empty())
            return request.choices.value(0, "OK");
        QString a = answers.front();
        answers.pop_front();
        return a;
    }
    std::vector<Prompt> asked;
    std::deque<QString> answers;
};

class ManagerHostTest : public ::testing::Test {
protected:
    // Table tests call this again at the start of each round, so it must work when repeated,
    // provided the previous dialog has been closed.
    void SetUp() override {
        zarn::test::freshCaseState();
        app();
        systemDir = zarn::test::testRoot() / "system";
        std::filesystem::create_directories(systemDir);
        setenv("ZARN_SYSTEM_DIR", systemDir.c_str(), 1);
        unsetenv("GardelWDF");
        QxSsmFakeReset();
        pageTestLogClear();
        prompts = std::make_shared<ScriptedPrompts>();
        zarn::ui::setPromptHandler(prompts);
        registerManagerResources(ZARN_THIS_MODULE());
        AfxSetInstanceHandle(ZARN_THIS_MODULE());
    }
    void TearDown() override {
        // The dialog goes first, so a prompt raised while it closes still reaches the scripted
        // handler.
        if (dialog)
            closeDialog();
        zarn::ui::setPromptHandler(nullptr);
    }

    static std::filesystem::path testFolder() {
        // The address of a function finds the module that contains it; a module at /b/lib/x.so
        // gives /b/tests/manager_host.
        return zarn::sys::modulePathOf(reinterpret_cast<const void*>(&pageTestLogClear))
                   .parent_path()
                   .parent_path() /
               "tests" / "manager_host";
    }
    // Puts test page libraries (by base name) into `folder` (the system folder by default).
    void usePages(const std::vector<std::string>& names, std::filesystem::path folder = {}) {
        // A default argument cannot name the member systemDir, so an empty path stands for it.
        if (folder.empty())
            folder = systemDir;
        std::filesystem::create_directories(folder);
        for (const std::string& n : names)
            std::filesystem::create_symlink(testFolder() / ("lib" + n + ".so"),
                                            folder / ("lib" + n + ".so"));
    }
    // Systems the acquisition API counts, and the states the resource manager reports.
    void useSystems(int count, const char* states) {
        // The API reports board type 0x801 for each system whatever `states` says. The two sources
        // are independent, and nothing here checks that their counts agree.
        for (int i = 0; i < count; ++i) {
            QXSYSTEMINFO info{};
            info.Size = sizeof info;
            info.BoardType = 0x801;
            info.ChannelCount = 2;
            info.BoardCount = 1;
            QxSsmFakeAddSystem(0x40000u | uint32_t(0x2000B + i), &info);
        }
        setenv("ZARN_TEST_RM_STATES", states, 1);
    }
    void setRemoteValue(const char* name, const zarn::reg::Value& value) {
        // Callers pass a value with an empty name; the copy receives the real one.
        zarn::reg::Value v = value;
        v.name = name;
        zarn::reg::Registry::instance().setValue(zarn::reg::Hive::LocalMachine,
                                                 "SOFTWARE\\Zarn\\RemoteSystems", v);
    }

    void openDialog(std::string api = "QxSsm.dll") {
        dialog = std::make_unique<CQuadralynxManagerDlg>(std::move(api));
        // A failed assertion here returns from this function only, not from the calling test.
        ASSERT_TRUE(dialog->Create(IDD_QUADRALYNXMANAGER_DIALOG));
        AfxGetApp()->m_pMainWnd = dialog.get();
        dialog->ShowWindow(SW_SHOW);
        zarn::ui::ProcessPendingMessages();
    }
    void closeDialog() {
        // Cleared first, or the application would hold a pointer to a destroyed window.
        AfxGetApp()->m_pMainWnd = nullptr;
        dialog.reset();
        zarn::ui::ProcessPendingMessages();
    }

    std::vector<std::string> tabTitles() const {
        std::vector<std::string> out;
        CTabCtrl* tabs = dialog->tabControl();
        for (int i = 0; i < tabs->GetItemCount(); ++i)
            out.push_back(tabs->GetItemText(i));
        return out;
    }
    std::vector<std::string> recordNames() const {
        std::vector<std::string> out;
        // A record without a page appears as its file name in parentheses, e.g.
        // "(QxOptionsRm.dll)".
        for (const QxOptionsPageRecord& r : dialog->pages())
            out.push_back(r.page != nullptr ? r.pageName.toStdString() : "(" + r.fileName + ")");
        return out;
    }
    std::string startupError() const { return dialog->GetDlgItemText(IDC_STARTUP_ERROR); }
    // The titles of the pages whose windows are visible.
    std::vector<std::string> visiblePages() const {
        std::vector<std::string> out;
        // Visibility is judged relative to the dialog, so a page still counts while the dialog
        // itself is hidden.
        for (const QxOptionsPageRecord& r : dialog->pages())
            if (r.page != nullptr && r.page->widget()->isVisibleTo(dialog->widget()))
                out.push_back(r.pageName.toStdString());
        return out;
    }
    // The log entries that end with `what`, as the page titles in order.
    static std::vector<std::string> pagesThat(const std::string& what) {
        std::vector<std::string> out;
        for (const std::string& e : pageTestLog()) {
            // "Diagnostics: placed" with `what` = "placed" yields "Diagnostics".
            const std::string suffix = ": " + what;
            if (e.size() > suffix.size() &&
                e.compare(e.size() - suffix.size(), suffix.size(), suffix) == 0)
                out.push_back(e.substr(0, e.size() - suffix.size()));
        }
        return out;
    }

    // The application object the pages reach the host through.
    CWinApp application{"QuadralynxManager"};
    std::filesystem::path systemDir;
    std::shared_ptr<ScriptedPrompts> prompts;
    std::unique_ptr<CQuadralynxManagerDlg> dialog;
};

// Seven known names and two unknown ones; "qxoptionsrm" differs from the first only in case and
// counts as unknown.
inline const std::vector<std::string> kAllPages = {
    "QxOptionsRm",   "QxOptionsDiag",   "QxOptionsBootFw", "QxOptionsExpert", "QxOptionsFirmware",
    "QxOptionsInfo", "QxOptionsRemote", "qxoptionsrm",     "QxOptionsZeta"};

} // namespace zarn::manager::test
