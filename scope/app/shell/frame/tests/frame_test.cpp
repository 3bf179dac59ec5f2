// The main frame over real systems: Velotrace's application object started in this
// process over the resource-manager service (a child of the test) with its emulated
// systems, offscreen (or on the X server of on_desktop.sh), prompts answered by a script.
#include "middle/qxrm/testsupport/service_under_test.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/automation_client.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/capture_configuration.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/system_document.h"
#include "scope/app/shell/frame/systems_bar.h"
#include "scope/app/shell/frame/vt_main_frame.h"
#include "scope/app/shell/frame/watch_bar.h"
#include "scope/app/shell/vt_application.h"
#include "scope/app/util/version_texts.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QTabBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace vtframe;

class RecordingPrompts : public zarn::ui::PromptHandler {
public:
    QString ask(zarn::ui::PromptRequest& request) override {
        log.push_back(request.text.toStdString());
        return request.defaultAnswer.isEmpty() ? "OK" : request.defaultAnswer;
    }
    int count(const std::string& text) const {
        int n = 0;
        for (const std::string& l : log)
            n += l == text;
        return n;
    }
    std::vector<std::string> log;
};

void pump(int ms = 50) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        zarn::ui::ProcessPendingMessages();
    } while (std::chrono::steady_clock::now() < until);
}

class FrameOverSystems : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "velotrace_frame_test";
        static char* argv[] = {name, nullptr};
        socketPath() = "/tmp/vt_frame_test." + std::to_string(getpid()) + ".sock";
        unlink(socketPath().c_str());
        setenv("ZARN_UI_AUTOMATION", socketPath().c_str(), 1);
        // The window layer's application: accelerators act at window scope.
        static QApplication* qt = new zarn::ui::Application(argc, argv);
        (void)qt;
    }
    void SetUp() override {
        zarn::test::freshCaseState();
        std::string why;
        for (const char* classes : {STDZARN_CLASSES, FFT_CLASSES})
            ASSERT_EQ(zarn::reg::Registry::instance().importFile(classes, why),
                      zarn::reg::Result::Success)
                << why;
        ASSERT_TRUE(
            zarn::test::ServiceUnderTest::configure(fs::path(VT_SHELL_TEST_DATA) / "Zarn_VS.xml",
                                                    fs::path(VT_SHELL_DEMO_CONFIG) / "qxdemo.reg"));
        ASSERT_TRUE(service_.start(
            zarn::test::ServiceProgram::debugService(zarn::test::binDir() / "QxRm")));
        prompts_ = std::make_shared<RecordingPrompts>();
        zarn::ui::setPromptHandler(prompts_);
        app_ = std::make_unique<VTApplication>();
        ASSERT_TRUE(app_->InitInstance()) << app_->StartupError;
        frame_ = app_->MainFrame();
        ASSERT_NE(frame_, nullptr);
        frame_->widget()->resize(1200, 800);
        pump(200);
    }
    void TearDown() override {
        if (app_) {
            closeFrame();
            app_->ExitInstance();
            app_.reset();
        }
        zarn::ui::setPromptHandler(nullptr);
        service_.stop();
    }
    void closeFrame() {
        if (app_->m_pMainWnd == nullptr)
            return;
        HWND h = app_->m_pMainWnd->m_hWnd;
        app_->m_pMainWnd->PostMessage(WM_CLOSE);
        for (int i = 0; i < 400 && IsWindow(h); ++i)
            pump(20);
        if (IsWindow(h))
            app_->m_pMainWnd->DestroyWindow();
        app_->m_pMainWnd = nullptr;
        pump(20);
    }
    int topOf(SECControlBar* bar) { return bar->dock()->geometry().top(); }
    static std::string& socketPath() {
        static std::string path;
        return path;
    }
    // A request through the automation socket, answered by this process's UI thread.
    static std::string ask(const std::string& request) {
        auto answer = std::async(std::launch::async,
                                 [&] { return zarn::test::askAutomation(socketPath(), request); });
        while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            pump(5);
        return answer.get();
    }

    zarn::test::ServiceUnderTest service_;
    std::shared_ptr<RecordingPrompts> prompts_;
    std::unique_ptr<VTApplication> app_;
    VTMainFrame* frame_ = nullptr;
};

TEST_F(FrameOverSystems, ToolBarEntriesAndTheFourBarsLeftInOrder) {
    SECCustomToolBar* bar = frame_->FindToolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->title(), "MAINFRAME");
    EXPECT_EQ(bar->buttonIds(), std::vector<UINT>(kToolBarButtons.begin(), kToolBarButtons.end()));
    // The SuperRes combo takes the place of its button, 70 wide.
    ASSERT_NE(frame_->SuperResCombo(), nullptr);
    EXPECT_EQ(frame_->SuperResCombo()->widget()->width(), 70);
    EXPECT_EQ(bar->toolBar()->actions().size(), 46);

    SECControlBar* bars[] = {frame_->SystemsBar(), frame_->DisplaysBar(), frame_->ChannelsBar(),
                             frame_->InfoViewBar()};
    const char* titles[] = {"System Properties", "Display Properties", "Channel Properties",
                            "Info View"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bars[i]->title(), titles[i]);
        EXPECT_EQ(frame_->barArea(bars[i]), "left") << titles[i];
        if (i > 0) {
            EXPECT_LT(topOf(bars[i - 1]), topOf(bars[i])) << titles[i];
        }
    }
    // The title is the program's short version text (none for a test program).
    EXPECT_EQ(frame_->FrameTitle, GetFileVersionText(true));
}

TEST_F(FrameOverSystems, SystemsBarHasATabPerSystemAndTabClicksActivateItsDisplay) {
    std::vector<VTSystem*> systems = app_->SystemDocuments();
    ASSERT_GE(systems.size(), 2u);
    VTMainTabCtrl& tabs = frame_->SystemsBar()->Tabs();
    ASSERT_EQ(tabs.GetItemCount(), int(systems.size()));
    for (size_t i = 0; i < systems.size(); ++i) {
        EXPECT_EQ(tabs.GetItemText(int(i)), systems[i]->GetCardName());
        EXPECT_EQ(tabs.GetItemImage(int(i)), systems[i]->GetImageIndex());
        auto* page = reinterpret_cast<VTSystemPrprtBar*>(tabs.GetItemData(int(i)));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->Tabs().GetItemCount(), systems[i]->Card() != nullptr ? 3 : 0);
    }
    // Adding systems kept the first tab selected.
    EXPECT_EQ(tabs.GetCurSel(), 0);
    // A click on the second system's tab activates that system's display.
    ASSERT_TRUE(tabs.userSelect(1));
    pump(100);
    EXPECT_EQ(frame_->GetActiveSystem(), systems[1]);
    auto* second = reinterpret_cast<VTSystemPrprtBar*>(tabs.GetItemData(1));
    EXPECT_TRUE(second->IsWindowVisible());
    EXPECT_EQ(second->Tabs().GetItemText(1), "Trigger");
    EXPECT_EQ(second->Tabs().GetItemText(2), "Depth");
}

TEST_F(FrameOverSystems, DeepMemoryModeWithoutASystemFailsAndCaptureDoneFromAWorker) {
    frame_->SendMessage(WM_DEEP_MEMORY_MODE, 0, 0);
    EXPECT_EQ(prompts_->count("Command failed."), 1);
    // The capture-control thread posts its message; it is handled on the UI thread.
    HWND h = frame_->m_hWnd;
    std::thread worker([h] { PostMessage(h, WM_CAPTURE_DONE, 0, 0); });
    worker.join();
    pump(100);
    EXPECT_TRUE(IsWindow(h));
}

TEST_F(FrameOverSystems, SuperResToggleSetsTheCardsDecimation) {
    VTSystem* system = frame_->GetActiveSystem();
    ASSERT_NE(system, nullptr);
    ASSERT_NE(system->Card(), nullptr);
    CComboBox* combo = frame_->SuperResCombo();
    ASSERT_GT(combo->GetCount(), 1);
    int bits = int(system->Card()->Control().Edited().Info().SampleBits);
    EXPECT_EQ(combo->GetLBText(0), (bits < 10 ? " " : "") + std::to_string(bits) + " bits");
    EXPECT_FALSE(combo->IsWindowEnabled());

    frame_->SendMessage(WM_COMMAND, ID_SUPERRES, 0);
    EXPECT_TRUE(system->Card()->SuperResMode);
    EXPECT_TRUE(combo->IsWindowEnabled());
    ASSERT_TRUE(combo->userSelect(2)); // CBN_SELCHANGE
    pump(50);
    EXPECT_EQ(frame_->GetSuperResFactor(), 4);
    EXPECT_EQ(system->Card()->Control().Edited().Decimation(), 4u);

    frame_->SendMessage(WM_COMMAND, ID_SUPERRES, 0);
    EXPECT_FALSE(system->Card()->SuperResMode);
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_EQ(system->Card()->Control().Edited().Decimation(), 1u);
}

TEST_F(FrameOverSystems, FullScreenGivesBackExactlyTheVisibleBars) {
    frame_->SendMessage(WM_COMMAND, ID_VIEW_DISPLAYS, 0); // the user hid the displays bar
    EXPECT_FALSE(frame_->DisplaysBar()->IsVisible());
    frame_->SendMessage(WM_COMMAND, ID_FULL_SCREEN, 0);
    EXPECT_TRUE(frame_->IsFullScreen());
    SECControlBar* all[] = {frame_->SystemsBar(), frame_->DisplaysBar(), frame_->ChannelsBar(),
                            frame_->InfoViewBar()};
    for (SECControlBar* b : all)
        EXPECT_FALSE(b->IsVisible()) << b->title(); // the info view lists nothing
    frame_->SendMessage(WM_COMMAND, ID_FULL_SCREEN, 0);
    EXPECT_FALSE(frame_->IsFullScreen());
    EXPECT_TRUE(frame_->SystemsBar()->IsVisible());
    EXPECT_FALSE(frame_->DisplaysBar()->IsVisible());
    EXPECT_TRUE(frame_->ChannelsBar()->IsVisible());
    EXPECT_TRUE(frame_->InfoViewBar()->IsVisible());
}

TEST_F(FrameOverSystems, NewObjectCommandsAndTheirPreconditions) {
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    frame_->FrameHooks.RunNewDialog = [&](uint32_t kind, uint32_t pages) {
        runs.emplace_back(kind, pages);
        return true;
    };
    for (UINT id : {ID_MATH, ID_MATH_AVG_SUB, ID_SUBCHANNEL, ID_AVERAGED, ID_FFT, ID_EXT_MATH,
                    ID_AUTOSAVE_PLAY, ID_SPLIT_PLAY})
        frame_->SendMessage(WM_COMMAND, id, 0);
    std::vector<std::pair<uint32_t, uint32_t>> expected = {{1, 1}, {0x51, 1}, {0x10, 1}, {0x40, 1},
                                                           {1, 8}, {1, 0x10}, {1, 2},    {1, 0x40}};
    EXPECT_EQ(runs, expected);
}

TEST_F(FrameOverSystems, CloseIsRetriedPastASlowThreadAndTheLayoutComesBack) {
    frame_->dockByName(frame_->ChannelsBar(), "right");
    pump(50);
    frame_->FrameHooks.ThreadWaitMs = 0; // every thread is slower than the limit
    closeFrame();
    EXPECT_EQ(app_->m_pMainWnd, nullptr);
    auto layout = zarn::reg::Registry::instance().getValue(
        zarn::reg::Hive::CurrentUser, "Software\\Zarn\\Velotrace\\Bar State", "Layout");
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->type, zarn::reg::ValueType::Binary);
}

TEST_F(FrameOverSystems, DroppedFilesAreEachCheckedAndTakenWhole) {
    // A long folder name: the paths are longer than 260 characters and are taken whole.
    fs::path folder = zarn::test::testRoot() / std::string(250, 'd');
    fs::create_directories(folder);
    const fs::path first = folder / "first.sig", second = folder / "second.txt",
                   third = folder / "third.sig";
    std::ofstream(first) << "VT V.3.00" << std::string(5, '\0') << "broken";
    std::ofstream(second) << "no signal file here";
    std::ofstream(third) << "VT V.3.00" << std::string(5, '\0') << "broken";
    ASSERT_NE(frame_->FindActiveDisplay(), nullptr);
    const size_t channels = frame_->GetActiveSystem()->GetChannelCount();
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(first.string())),
                   QUrl::fromLocalFile(QString::fromStdString(second.string())),
                   QUrl::fromLocalFile(QString::fromStdString(third.string()))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame_->widget(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame_->widget(), &drop);
    delete mime;
    pump(50);
    // The broken signal files cannot be loaded; the second is named as no signal file.
    EXPECT_EQ(prompts_->count("Cannot load channel."), 2);
    EXPECT_EQ(prompts_->count("<" + second.string() + "> is not a Velotrace signal file."), 1);
    EXPECT_EQ(frame_->GetActiveSystem()->GetChannelCount(), channels);
}

std::vector<std::pair<UINT, WPARAM>> g_scrolls;
LRESULT recordScrolls(HWND, UINT msg, WPARAM w, LPARAM) {
    if (msg == WM_HSCROLL)
        g_scrolls.emplace_back(msg, w);
    return 0;
}

TEST_F(FrameOverSystems, CtrlRightPagesTheDisplayWhileAnotherWindowHasTheFocus) {
    CView* display = frame_->FindActiveDisplay();
    ASSERT_NE(display, nullptr);
    g_scrolls.clear();
    display->setWindowProcedure(&recordScrolls);
    QWidget* tree = frame_->InfoViewBar()->Tree().tree();
    tree->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier);
    QCoreApplication::sendEvent(tree, &press);
    pump(50);
    // Shift+Alt+End acts only while the display has the focus.
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ShiftModifier | Qt::AltModifier);
    QCoreApplication::sendEvent(tree, &end);
    pump(50);
    display->setWindowProcedure(nullptr);
    ASSERT_EQ(g_scrolls.size(), 1u);
    EXPECT_EQ(g_scrolls[0].second, WPARAM(3)); // SB_PAGERIGHT
}

TEST_F(FrameOverSystems, AutomationListsAndDocksTheBars) {
    HWND h = frame_->m_hWnd;
    const std::string window = std::to_string(reinterpret_cast<uintptr_t>(h));
    std::string bars = ask(R"({"op":"bars","window":)" + window + "}");
    EXPECT_NE(bars.find(R"("ok":true)"), std::string::npos) << bars;
    EXPECT_NE(bars.find(R"("title":"Info View")"), std::string::npos) << bars;
    EXPECT_NE(bars.find(R"("kind":"toolbar")"), std::string::npos);
    EXPECT_NE(bars.find(R"("buttons":[32922,32927,0,57607)"), std::string::npos) << bars;
    std::string moved =
        ask(R"({"op":"dock","window":)" + window + R"(,"bar":"Info View","area":"right"})");
    EXPECT_NE(moved.find(R"("ok":true)"), std::string::npos) << moved;
    EXPECT_EQ(frame_->barArea(frame_->InfoViewBar()), "right");
    moved = ask(R"({"op":"dock","window":)" + window + R"(,"bar":"Nothing","area":"left"})");
    EXPECT_NE(moved.find(R"("ok":false)"), std::string::npos);
}

TEST_F(FrameOverSystems, ScreenshotShowsTheBars) {
    pump(100);
    QImage shot = frame_->widget()->grab().toImage();
    fs::path out = zarn::test::testRoot() / "frame.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(out.string())));
    if (const char* keep = getenv("VT_FRAME_SCREENSHOT"))
        shot.save(keep);
    // The info view's tree background and the systems bar's tabs are on screen.
    QWidget* tree = frame_->InfoViewBar()->Tree().tree()->viewport();
    QPoint at = tree->mapTo(frame_->widget(), QPoint(tree->width() / 2, tree->height() - 3));
    EXPECT_EQ(QColor(shot.pixel(at)), QColor(206, 234, 234));
    QWidget* tabs = frame_->SystemsBar()->Tabs().widget();
    EXPECT_TRUE(tabs->isVisible());
    QRect toolbar = frame_->FindToolBar()->toolBar()->geometry();
    EXPECT_GT(toolbar.width(), 300);
}

TEST_F(FrameOverSystems, BarsOnAnXServer) {
    if (getenv("ZARN_TEST_ON_X") == nullptr)
        GTEST_SKIP() << "runs under on_desktop.sh";
    EXPECT_TRUE(frame_->widget()->isVisible());
    EXPECT_EQ(frame_->barArea(frame_->InfoViewBar()), "left");
    frame_->FloatControlBar(frame_->InfoViewBar(), {100, 100});
    pump(100);
    EXPECT_TRUE(frame_->InfoViewBar()->IsFloating());
    frame_->DockControlBarEx(frame_->InfoViewBar(), AFX_IDW_DOCKBAR_LEFT, 0, 3, 1.0f, 150);
    pump(100);
    EXPECT_EQ(frame_->barArea(frame_->InfoViewBar()), "left");
}

} // namespace
