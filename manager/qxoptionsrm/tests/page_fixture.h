/*
 * Opens the settings page for a case and gives the case ways to drive and read it. SetUp installs
 * the prompt recorder and creates the host window, the case scripts the system states, and
 * openPage then builds the page against them. From there tick and settle move the page's service
 * calls forward, while row, text and visible read what its controls show. Messages to the host and
 * prompts collect in vectors that a case compares with its expectations.
 */
#pragma once
// The page in an offscreen application over the scripted resource-manager client and the
// scripted acquisition API, with a host window that records the registered messages it gets
// and prompts answered and recorded.

#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsrm/rm_resources.h"
#include "manager/qxoptionsrm/rm_settings_page.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"
// Cases over the real service and API set ZARN_RM_TEST_WITH_FAKES to 0 before including.
#ifndef ZARN_RM_TEST_WITH_FAKES
#define ZARN_RM_TEST_WITH_FAKES 1
#endif
#if ZARN_RM_TEST_WITH_FAKES
#include "manager/qxoptionsrm/tests/rm_client_fake.h"
#include "standins/qxssm/fake/qxssm_fake.h"
#else
#include "standins/qxssm/qxssm.h"
#endif

#include <QApplication>
#include <QTimer>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace zarn::rmpage::test {

// The one application of the process is made on the first call and is never deleted, so later
// cases reuse it. The platform variable has to be set before the constructor runs, and argc and
// argv are static because a Qt application needs them for its whole life.
inline zarn::ui::Application& app() {
    static zarn::ui::Application* instance = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "manager_rm_tests";
        static char* argv[] = {name, nullptr};
        return new zarn::ui::Application(argc, argv);
    }();
    return *instance;
}

struct Prompt {
    std::string caption;
    std::string text;
};

class RecordingPrompts : public zarn::ui::PromptHandler {
public:
    QString ask(zarn::ui::PromptRequest& request) override {
        asked.push_back({request.caption.toStdString(), request.text.toStdString()});
        // The first offered choice is the answer, or OK when the request offers none, so no case
        // blocks on a prompt.
        return request.choices.value(0, "OK");
    }
    std::vector<Prompt> asked;
};

// Stands in for the manager's dialog: it only records the registered messages.
class RecordingHost : public CWnd {
public:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg >= kFirstRegisteredMessage)
            received.push_back({msg, w});
        return CWnd::WindowProc(msg, w, l);
    }
    size_t count(UINT msg) const {
        size_t n = 0;
        for (const auto& r : received)
            n += r.first == msg ? 1 : 0;
        return n;
    }
    std::vector<std::pair<UINT, WPARAM>> received;
};

// State and OwnerProcessId stay zero, which the page shows as Inactive. The sixteen serial numbers
// run from SN0100 to SN0115, whatever the board count is.
inline QXSYSTEMSTATE systemState(uint32_t handle, const char* name, uint32_t boards,
                                 uint32_t channels, uint32_t bits, int64_t memory = 1 << 20) {
    QXSYSTEMSTATE s{};
    s.Size = sizeof s;
    std::snprintf(s.BoardName, sizeof s.BoardName, "%s", name);
    s.BoardCount = boards;
    s.ChannelCount = channels;
    s.SampleBits = bits;
    s.MaxMemory = memory;
    s.LookupHandle = handle;
    for (uint32_t b = 0; b < 16; ++b)
        std::snprintf(s.SerialNumber[b], 32, "SN%04u", 100 + b);
    return s;
}

// Works on its own copy, so the caller's record stays unheld.
inline QXSYSTEMSTATE heldBy(QXSYSTEMSTATE s, uint32_t pid, uint8_t state = 1) {
    s.State = state;
    s.OwnerProcessId = pid;
    std::snprintf(s.OwnerText, sizeof s.OwnerText, "%s", "/opt/scope/Velotrace");
    return s;
}

class RmPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        app();
        registerRmSettingsResources();
        prompts = std::make_shared<RecordingPrompts>();
        zarn::ui::setPromptHandler(prompts);
        host.CreateEx(0, "Zarn", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 900, 500), nullptr, 0);
#if ZARN_RM_TEST_WITH_FAKES
        QxSsmFakeReset();
        QxRmFakeSetStates(nullptr, 0);
#endif
    }
    void TearDown() override {
        // The page goes first, while its host window and the prompt handler are still in place.
        page.reset();
        zarn::ui::setPromptHandler(nullptr);
    }
    void openPage(ModuleNames names = {"QxRmDLLFake.dll", "QxSsmFake.dll"}) {
        page = std::make_unique<CRmSettingsPage>();
        page->setResourceModule(ZARN_THIS_MODULE());
        // Module names and the administrator check are set before Create, so a case changes admin
        // or the scripted states before it calls openPage.
        page->setModuleNames(names);
        page->setAdminCheck([this] { return admin; });
        page->setHostWindow(&host);
        ASSERT_TRUE(page->Create(IDD_RM_SETTINGS_PAGE, &host));
        page->KillTimer(CRmSettingsPage::kTimerId); // ticks run when a case asks for one
        page->MoveWindow(0, 0, 880, 480);
    }
    void tick() {
        page->Tick();
        settle();
    }
    // Waits until the page's service calls in flight have been answered.
    void settle() {
        // A timeout fails the case but only leaves this function, as ASSERT_TRUE returns from the
        // function it stands in.
        ASSERT_TRUE(zarn::ui::RunModalLoopUntil([this] { return !page->tickInFlight(); },
                                                std::chrono::seconds(5)));
    }
    CListCtrl* list() const {
        return page->systemList().list();
    }
    std::vector<std::string> row(int r) const {
        std::vector<std::string> cells;
        // Column 8, the last of nine, holds the status.
        for (int c = 0; c < 9; ++c)
            cells.push_back(list()->GetItemText(r, c));
        return cells;
    }
    std::string text(UINT id) const {
        return page->GetDlgItemText(int(id));
    }
    bool visible(UINT id) const {
        return !page->GetDlgItem(int(id))->widget()->isHidden();
    }
#if ZARN_RM_TEST_WITH_FAKES
    static void setStates(const std::vector<QXSYSTEMSTATE>& states) {
        QxRmFakeSetStates(states.data(), uint32_t(states.size()));
    }
#endif
    static uint32_t self() {
        return uint32_t(::getpid());
    }

    std::shared_ptr<RecordingPrompts> prompts;
    RecordingHost host;
    // Declared after host, so it is also destroyed before it.
    std::unique_ptr<CRmSettingsPage> page;
    bool admin = true;
};

} // namespace zarn::rmpage::test
