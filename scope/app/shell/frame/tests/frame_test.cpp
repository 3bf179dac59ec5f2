// The main frame over real systems: Velotrace's application object started in this
// process over the resource-manager service (a child of the test) with its emulated
// systems, offscreen (or on the X server of on_desktop.sh), prompts answered by a script.
#include "middle/qxrm/testsupport/service_under_test.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/automation_client.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/preview_view.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/dialogs/channel_prprt_bar.h"
#include "scope/app/dialogs/composite_channel_prprt_bar.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/pages/card_general_page.h"
#include "scope/app/dialogs/pages/display_pages_link.h"
#include "scope/app/dialogs/pages/fft_pages_link.h"
#include "scope/app/dialogs/pages/fft_trace_page.h"
#include "scope/app/dialogs/property_page.h"
#include "scope/app/dialogs/trigger_depth_page.h"
#include "scope/app/dialogs/trigger_source_page.h"
#include "scope/app/model/avg_info.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/capture_configuration.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/model_links.h"
#include "scope/app/model/system_document.h"
#include "scope/app/model/trace.h"
#include "scope/app/shell/frame/frame_bars.h"
#include "scope/app/shell/frame/systems_bar.h"
#include "scope/app/shell/frame/vt_main_frame.h"
#include "scope/app/shell/frame/watch_bar.h"
#include "scope/app/shell/vt_application.h"
#include "scope/app/util/version_texts.h"
#include "scope/app/views/fft_view.h"
#include "scope/app/views/vt_display.h"
#include "scope/stdzarn/stdzarn.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QStyleOptionDockWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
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

// Pumps until `done` holds or `ms` pass; whether it holds.
template <typename Done> bool pumpUntil(Done done, int ms = 15000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        pump(20);
    }
    return true;
}

// Runs `open`, which opens a context menu; answers the menu's item texts ("" for a
// separator) and chooses the item `choice` in it (closes it when there is none).
QStringList contextMenu(const std::function<void()>& open, const QString& choice) {
    QStringList items;
    QTimer poll;
    int tries = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr && ++tries < 500)
            return;
        poll.stop();
        if (menu == nullptr)
            return;
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            items << a->text();
            if (!a->isSeparator() && a->text() == choice)
                chosen = a;
        }
        if (chosen != nullptr)
            menu->setActiveAction(chosen);
        QKeyEvent key(QEvent::KeyPress, chosen ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &key);
    });
    poll.start(20);
    open();
    return items;
}

// The mean column of the blue pixels (as the info view's title, RGB(0, 0, 192), smoothed)
// in the top `rows` of `image`; -1 when none.
double meanColumnOfBlue(const QImage& image, int rows) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < std::min(rows, image.height()); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c(image.pixel(x, y));
                c.blue() > 120 && c.red() < 60 && c.green() < 60) {
                sum += x;
                ++count;
            }
    return count == 0 ? -1 : sum / count;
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
    // The caption adds the active document while its window is not maximized; a maximized
    // one is named by the MDI area.
    CMDIChildWnd* child = frame_->MDIGetActive();
    ASSERT_NE(child, nullptr);
    const std::string document = child->GetActiveDocument()->GetTitle();
    child->widget()->showNormal();
    pump(100);
    EXPECT_EQ(frame_->GetWindowText(), "Velotrace - " + document);
    child->widget()->showMaximized();
    pump(100);
    EXPECT_EQ(frame_->GetWindowText().rfind("Velotrace", 0), 0u) << frame_->GetWindowText();
    EXPECT_EQ(frame_->GetWindowText().find(" - " + document), std::string::npos)
        << frame_->GetWindowText();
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
    // The active display's system has the selected tab.
    auto active = std::find(systems.begin(), systems.end(), frame_->GetActiveSystem());
    ASSERT_NE(active, systems.end());
    EXPECT_EQ(tabs.GetCurSel(), int(active - systems.begin()));
    // A click on another system's tab activates that system's display.
    const int other = tabs.GetCurSel() == 1 ? 0 : 1;
    ASSERT_TRUE(tabs.userSelect(other));
    pump(100);
    EXPECT_EQ(frame_->GetActiveSystem(), systems[size_t(other)]);
    EXPECT_EQ(tabs.GetCurSel(), other);
    auto* second = reinterpret_cast<VTSystemPrprtBar*>(tabs.GetItemData(other));
    EXPECT_TRUE(second->IsWindowVisible());
    EXPECT_EQ(second->Tabs().GetItemText(1), "Trigger");
    EXPECT_EQ(second->Tabs().GetItemText(2), "Depth");
    // The card page is the card's own, its mode list filled from the card.
    auto* card = dynamic_cast<velotrace::pages::VTCardGeneralPrprtDlg*>(second->CardPage());
    ASSERT_NE(card, nullptr);
    auto* modes = dynamic_cast<CComboBox*>(card->GetDlgItem(1009));
    ASSERT_NE(modes, nullptr);
    EXPECT_GT(modes->GetCount(), 0);
    EXPECT_GE(modes->GetCurSel(), 0);
    // The trigger page edits the card's first trigger, the depth page shows the card's depth.
    VTCard* systemCard = systems[size_t(other)]->Card();
    auto* trigger =
        dynamic_cast<velotrace::dialogs::VTTriggerSourcePrprtDlg*>(second->TriggerPage());
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(systemCard->TriggerPage, trigger);
    auto* depth = dynamic_cast<velotrace::dialogs::VTTriggerDepthPrprtDlg*>(second->DepthPage());
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->GetDlgItemText(velotrace::dialogs::IDC_POSTTRIG_EDIT),
              std::to_string(systemCard->GetDepthSamples()));
}

TEST_F(FrameOverSystems, ASystemWithoutACardGetsTheNoCardTabWithoutPages) {
    VTMainTabCtrl& tabs = frame_->SystemsBar()->Tabs();
    const int before = tabs.GetItemCount();
    // Every card is taken: the next system document has none.
    ASSERT_FALSE(app_->docTemplates().empty());
    ASSERT_NE(app_->docTemplates().front()->OpenDocumentFile(nullptr), nullptr);
    pump(100);
    ASSERT_EQ(tabs.GetItemCount(), before + 1);
    EXPECT_EQ(tabs.GetItemText(before), "NoCard");
    EXPECT_EQ(tabs.GetItemImage(before), 8);
    auto* bar = reinterpret_cast<VTSystemPrprtBar*>(tabs.GetItemData(before));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Tabs().GetItemCount(), 0);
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

TEST_F(FrameOverSystems, CtrlRightPagesTheDisplayWhileAnotherWindowHasTheFocus) {
    auto* display = dynamic_cast<VTDisplay*>(frame_->FindActiveDisplay());
    ASSERT_NE(display, nullptr);
    // Held, so that no acquisition moves the window; it starts at the left end of its range.
    frame_->GetActiveSystem()->AbortAndHold();
    // The capture that was running when the hold came still ends and its data move the
    // window once; place the window only after that has been shown.
    double start = 0;
    for (int attempt = 0; attempt < 40; ++attempt) {
        pump(100);
        display->SetWindowStart(display->GetDataStart() - 2 * display->GetWindowLength());
        start = display->GetWindowStart();
        pump(250);
        if (display->GetWindowStart() == start)
            break;
    }
    ASSERT_EQ(display->GetWindowStart(), start) << "the held system's window stays where it is";
    QWidget* tree = frame_->InfoViewBar()->Tree().tree();
    tree->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier);
    QCoreApplication::sendEvent(tree, &press);
    pump(50);
    const double paged = display->GetWindowStart();
    EXPECT_GT(paged, start);
    // A page right moves the window by a tenth of its length.
    EXPECT_NEAR(paged - start, display->GetWindowLength() / 10, display->GetWindowLength() / 1e6);
    // Shift+Alt+End acts only while the display has the focus.
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ShiftModifier | Qt::AltModifier);
    QCoreApplication::sendEvent(tree, &end);
    pump(50);
    EXPECT_EQ(display->GetWindowStart(), paged);
}

TEST_F(FrameOverSystems, InfoViewMenuOpensTheParameterPageAndPausesTheCapture) {
    VTSystem* system = frame_->GetActiveSystem();
    ASSERT_NE(system, nullptr);
    ASSERT_NE(system->Card(), nullptr);
    // The continuous capture the program started may take a moment on a loaded machine.
    ASSERT_TRUE(pumpUntil([&] { return system->Card()->IsCaptureRunning(); }));
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    bool runningMeanwhile = true;
    frame_->FrameHooks.RunNewDialog = [&](uint32_t kind, uint32_t pages) {
        runs.emplace_back(kind, pages);
        runningMeanwhile = system->Card()->Control().Direct().IsContinuous();
        return true;
    };
    VTWatchControlBar* bar = frame_->InfoViewBar();
    VTWatchWnd& tree = bar->Tree();
    // The tree's menu with a scope display active: its one item opens the parameter page.
    EXPECT_EQ(contextMenu([&] { tree.SendMessage(WM_CONTEXTMENU, WPARAM(tree.m_hWnd), 0); },
                          "Edit waveform parameters"),
              (QStringList{"", "Edit waveform parameters"}));
    pump(100);
    EXPECT_EQ(runs, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 4}}));
    EXPECT_FALSE(runningMeanwhile);
    EXPECT_TRUE(system->CaptureMode());
    // The bar's menu is the kit's with the tree's items; the frame's command reaches the bar.
    EXPECT_EQ(contextMenu([&] { bar->SendMessage(WM_CONTEXTMENU, WPARAM(bar->m_hWnd), 0); }, ""),
              (QStringList{"Hide", "", "Edit waveform parameters"}));
    frame_->SendMessage(WM_COMMAND, ID_WAVEFORM_PARAMS, 0);
    EXPECT_EQ(runs.size(), 2u);

    // Help on the tree: the info view's topic unless the request names one.
    std::vector<UINT> contexts;
    velotrace::dialogs::VTSetHelpHandler([&](UINT, UINT context) { contexts.push_back(context); });
    tree.SendMessage(velotrace::dialogs::WM_COMMANDHELP, 0, 0);
    tree.SendMessage(velotrace::dialogs::WM_COMMANDHELP, 0, 0x123);
    velotrace::dialogs::VTSetHelpHandler(nullptr);
    EXPECT_EQ(contexts, (std::vector<UINT>{0x20072, 0x123}));
}

TEST_F(FrameOverSystems, TheDockedInfoViewWritesItsTitleCentredInBlue) {
    VTWatchControlBar* bar = frame_->InfoViewBar();
    QDockWidget* dock = bar->dock();
    ASSERT_NE(frame_->barArea(bar), "");
    auto titleArea = [&] {
        QStyleOptionDockWidget option;
        option.initFrom(dock);
        return dock->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, dock) + 4;
    };
    const double centre = meanColumnOfBlue(dock->grab().toImage(), titleArea());
    ASSERT_GE(centre, 0);
    EXPECT_NEAR(centre, dock->width() / 2.0, 8);
    // Floating, the kit's caption is left as it is.
    frame_->FloatControlBar(bar, {100, 100});
    pump(50);
    EXPECT_EQ(meanColumnOfBlue(dock->grab().toImage(), titleArea()), -1);
}

TEST_F(FrameOverSystems, TheLogoShowsOnlyWhereItLeavesTheTitleFree) {
    auto* logo = frame_->widget()->findChild<QLabel*>("captionLogo");
    ASSERT_NE(logo, nullptr);
    // The rule is weighed again after each size change and title update.
    const std::string longTitle(60, 'W');
    for (auto [width, title, shown] : {std::tuple{1200, longTitle, true},
                                       {600, longTitle, false},
                                       {600, std::string("Velotrace"), true}}) {
        frame_->widget()->resize(width, 800);
        frame_->FrameTitle = title;
        frame_->OnUpdateFrameTitle();
        pump(50);
        EXPECT_EQ(logo->isVisibleTo(frame_->widget()), shown) << width << " " << title;
    }
}

TEST_F(FrameOverSystems, TheSessionsEndSavesTheStateAndALateCloseSavesNoEmptySetup) {
    HWND window = frame_->m_hWnd;
    // A close on its way (a retry) arrives after the systems went, before the window goes.
    frame_->EndSession();
    frame_->SendMessage(WM_CLOSE, 0, 0);
    for (int i = 0; i < 200 && IsWindow(window); ++i)
        pump(20);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(app_->m_pMainWnd, nullptr);
    EXPECT_TRUE(app_->SystemDocuments().empty());
    const std::string key = "Software\\Zarn\\Velotrace";
    auto value = [&](const std::string& sub, const char* name) {
        auto v =
            zarn::reg::Registry::instance().getValue(zarn::reg::Hive::CurrentUser, key + sub, name);
        return v ? v->asString() : std::nullopt;
    };
    EXPECT_EQ(value("\\Application", "AutoRestore"), "false");
    EXPECT_EQ(value("\\Last configuration\\Application", "SystemCount"), std::nullopt);
}

TEST_F(FrameOverSystems, AClosePostedDuringAPrintPreviewClosesThePreviewOnly) {
    CView* display = frame_->FindActiveDisplay();
    ASSERT_NE(display, nullptr);
    HWND frameWindow = frame_->m_hWnd;
    bool previewSeen = false;
    QTimer poll;
    int tries = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (HWND h : TopLevelWindows())
            if (dynamic_cast<CPreviewView*>(CWnd::FromHandle(h)) != nullptr)
                previewSeen = true;
        if (previewSeen || ++tries > 1000) {
            poll.stop();
            frame_->PostMessage(WM_CLOSE);
        }
    });
    poll.start(10);
    display->SendMessage(WM_COMMAND, ID_FILE_PRINT_PREVIEW, 0);
    pump(100);
    EXPECT_TRUE(previewSeen);
    EXPECT_TRUE(IsWindow(frameWindow));
    EXPECT_EQ(frame_->CloseAttempts, 0);
    EXPECT_NE(frame_->FindActiveDisplay(), nullptr);
    for (HWND h : TopLevelWindows())
        EXPECT_EQ(dynamic_cast<CPreviewView*>(CWnd::FromHandle(h)), nullptr);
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

// ---- The channels and displays bars over the systems' displays

using velotrace::dialogs::VTBarTabCtrl;

std::vector<std::string> tabTexts(VTBarTabCtrl& tabs) {
    std::vector<std::string> t;
    for (int i = 0; i < tabs.GetItemCount(); ++i)
        t.push_back(tabs.GetItemText(i));
    return t;
}

// A one-record signal file of a sawtooth, written by the waveform server's buffer object.
fs::path writeSignal(const std::string& name) {
    zarn::com::ComPtr<IZarnBuffer> b;
    EXPECT_EQ(CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER,
                               __uuidof(IZarnBuffer), b.outVoid()),
              S_OK);
    if (!b)
        return {};
    const LONG size = 1000;
    b->put_Records(1);
    EXPECT_EQ(b->CreateEmpty(dtInt16, size), S_OK);
    LONG_PTR base = 0;
    EXPECT_EQ(b->get_BaseData(&base), S_OK);
    auto* samples = reinterpret_cast<int16_t*>(base);
    for (LONG i = 0; i < size; ++i)
        samples[i] = int16_t((i % 200) * 5 - 500);
    b->put_Start(-100e-6);
    b->put_Finish((size - 100) * 1e-6);
    b->put_Min(-1);
    b->put_Max(1);
    b->put_Resolution(1000);
    b->put_Polarity(0);
    b->put_SampleBits(12);
    b->BufferChanged();
    const fs::path path = zarn::test::testRoot() / name;
    EXPECT_TRUE(SUCCEEDED(b->SaveAs(zarn::com::Bstr(path.string()).get()))) << path;
    return path;
}

VTDisplay* displayOf(VTSystem* system) {
    for (CView* v : system->views())
        if (auto* d = dynamic_cast<VTDisplay*>(v))
            return d;
    return nullptr;
}

TEST_F(FrameOverSystems, AParameterChosenOnADisplaysChannelIsWatchedLive) {
    VTSystem* system = frame_->GetActiveSystem();
    ASSERT_NE(system, nullptr);
    VTDisplay* display = displayOf(system);
    ASSERT_NE(display, nullptr);
    ASSERT_FALSE(system->Channels().empty());
    IZarnBuffer* buffer = system->Channels().front()->GetBufferObject();
    ASSERT_NE(buffer, nullptr);
    zarn::com::ComPtr<IRange> range;
    zarn::com::ComPtr<IZarnParameters> parameters;
    VTTrace* trace = display->FindTrace(system->Channels().front());
    ASSERT_NE(trace, nullptr);
    ASSERT_TRUE(SUCCEEDED(buffer->get_Range(trace->View()->Cookie(), range.out())));
    ASSERT_TRUE(SUCCEEDED(range->get_Parameters(parameters.out())));
    zarn::com::ComPtr<IZarnParameter> first;
    ASSERT_TRUE(SUCCEEDED(parameters->get_Item(zarn::com::Variant::i4(1), first.out())));
    first->put_Checked(1);
    frame_->RefreshInfoView();
    VTWatchWnd& tree = frame_->InfoViewBar()->Tree();
    ASSERT_FALSE(tree.IsEmpty());
    // System, display, channel and the parameter, each with its picture.
    std::vector<CTreeCtrl::HTREEITEM> all = tree.allItems();
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0]->text(0).toStdString(), system->GetCardName());
    EXPECT_EQ(tree.depth(all[3]), 4);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_FALSE(all[i]->icon(0).isNull()) << i;
    char text[64];
    tree.ValueText(all[3], text, sizeof text);
    EXPECT_NE(std::string(text), "");
    // Full screen leaves an info view with entries on screen.
    frame_->SendMessage(WM_COMMAND, ID_FULL_SCREEN, 0);
    EXPECT_TRUE(frame_->InfoViewBar()->IsVisible());
    frame_->SendMessage(WM_COMMAND, ID_FULL_SCREEN, 0);
    first->put_Checked(0);
}

// What the two bars show for the active display: the channels bar a tab per visible trace
// (its channel's own bar with the real pages) behind " All ", the displays bar the
// display's own bar with its two pages.
void expectBarsShow(VTMainFrame& frame, VTDisplay& display, const std::string& what) {
    VTBarTabCtrl& channels = frame.ChannelsBar()->Tabs();
    std::vector<std::string> expected{" All "};
    std::vector<CWnd*> bars{frame.ChannelsBar()->CompositeBar()};
    for (const auto& trace : display.Traces())
        if (trace->IsVisible()) {
            expected.push_back(trace->Channel()->GetName());
            bars.push_back(dynamic_cast<CWnd*>(trace->Channel()->PropertyBar));
        }
    ASSERT_GT(expected.size(), 1u) << what;
    EXPECT_EQ(tabTexts(channels), expected) << what;
    for (size_t i = 0; i < bars.size(); ++i) {
        ASSERT_NE(bars[i], nullptr) << what << " tab " << i;
        EXPECT_EQ(channels.PageAt(int(i)), bars[i]) << what << " tab " << i;
    }
    auto* first = dynamic_cast<velotrace::dialogs::VTChannelPrprtBar*>(bars[1]);
    ASSERT_NE(first, nullptr) << what;
    EXPECT_EQ(tabTexts(first->Tabs()), (std::vector<std::string>{"QX Input", "Trace", "Drawing"}))
        << what;
    EXPECT_EQ(tabTexts(frame.ChannelsBar()->CompositeBar()->Tabs()),
              (std::vector<std::string>{"QX Input", "Trace"}))
        << what;
    // The shown tab's bar is on screen, the others are not.
    CWnd* shown = channels.PageAt(channels.CurrentOrFirst());
    ASSERT_NE(shown, nullptr) << what;
    EXPECT_TRUE(shown->widget()->isVisible()) << what;

    VTBarTabCtrl& views = frame.DisplaysBar()->Tabs();
    velotrace::dialogs::VTDisplayPrprtBar* own = frame.DisplaysBar()->BarOf(&display);
    ASSERT_NE(own, nullptr) << what;
    EXPECT_EQ(views.GetCurSel(), views.IndexOf(own)) << what;
    EXPECT_EQ(views.GetCurSel(), display.tabIndex) << what;
    EXPECT_TRUE(own->widget()->isVisible()) << what;
    // The tab is titled as the display's window: card name and "YT" number.
    const std::string card = dynamic_cast<VTSystem*>(display.GetDocument())->GetCardName();
    EXPECT_EQ(display.GetTitle(), card + ":YT1") << what;
    EXPECT_EQ(views.GetItemText(views.GetCurSel()), display.GetTitle()) << what;
    EXPECT_EQ(tabTexts(own->Tabs()), (std::vector<std::string>{"General", "Settings"})) << what;
}

TEST_F(FrameOverSystems, PropertyBarsShowTheActiveDisplaysChannelsAndPages) {
    std::vector<VTSystem*> systems = app_->SystemDocuments();
    ASSERT_GE(systems.size(), 2u);
    VTDisplay* first = displayOf(systems[0]);
    VTDisplay* second = displayOf(systems[1]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(systems[0]->Card(), nullptr);
    ASSERT_NE(systems[1]->Card(), nullptr);
    // One displays-bar tab per view.
    EXPECT_EQ(frame_->DisplaysBar()->Tabs().GetItemCount(), int(systems.size()));

    frame_->MDIActivate(first->GetParentFrame());
    pump(100);
    ASSERT_EQ(frame_->GetActiveView(), first);
    expectBarsShow(*frame_, *first, "first display active");
    CWnd* firstChannelBar = frame_->ChannelsBar()->Tabs().PageAt(1);

    frame_->MDIActivate(second->GetParentFrame());
    pump(100);
    ASSERT_EQ(frame_->GetActiveView(), second);
    expectBarsShow(*frame_, *second, "second display active");
    EXPECT_NE(frame_->ChannelsBar()->Tabs().PageAt(1), firstChannelBar)
        << "the second system's channels have bars of their own";

    // A click on the first display's tab in the displays bar activates its window, and the
    // channels bar follows.
    VTBarTabCtrl& views = frame_->DisplaysBar()->Tabs();
    ASSERT_TRUE(views.userSelect(views.IndexOf(frame_->DisplaysBar()->BarOf(first))));
    pump(100);
    EXPECT_EQ(frame_->GetActiveView(), first);
    expectBarsShow(*frame_, *first, "first display's tab clicked");

    // Hiding a trace takes its tab away.
    VTTrace* hidden = first->Traces().front().get();
    first->HideTrace(hidden);
    pump(50);
    expectBarsShow(*frame_, *first, "a trace hidden");
    first->ShowTrace(hidden);
    pump(50);

    // Ctrl+F4 and Ctrl+F3 press the " All " tab's scale buttons: every visible trace steps.
    std::vector<double> before;
    for (const auto& t : first->Traces())
        before.push_back(t->GetVerticalScale());
    frame_->SendMessage(WM_COMMAND, ID_VSCALE_DOWN, 0);
    pump(50);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_NE(first->Traces()[i]->GetVerticalScale(), before[i]) << "trace " << i;
    frame_->SendMessage(WM_COMMAND, ID_VSCALE_UP, 0);
    pump(50);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(first->Traces()[i]->GetVerticalScale(), before[i]) << "trace " << i;

    QImage shot = frame_->widget()->grab().toImage();
    fs::path out = zarn::test::testRoot() / "frame_bars.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(out.string())));
    if (const char* keep = getenv("VT_FRAME_BARS_SCREENSHOT"))
        shot.save(keep);
    // The input page of the shown channel bar is drawn inside the channels bar's dock.
    frame_->ChannelsBar()->SelectChannelTab(dynamic_cast<velotrace::dialogs::VTChannelPrprtBar*>(
        frame_->ChannelsBar()->Tabs().PageAt(1)));
    pump(50);
    auto* bar = dynamic_cast<velotrace::dialogs::VTChannelPrprtBar*>(
        frame_->ChannelsBar()->Tabs().PageAt(frame_->ChannelsBar()->Tabs().GetCurSel()));
    ASSERT_NE(bar, nullptr);
    QWidget* page = bar->Tabs().PageAt(bar->Tabs().GetCurSel())->widget();
    EXPECT_TRUE(page->isVisible());
    QRect onFrame(page->mapTo(frame_->widget(), QPoint(0, 0)), page->size());
    EXPECT_TRUE(frame_->ChannelsBar()->dock()->geometry().intersects(onFrame));
}

TEST_F(FrameOverSystems, ChannelBarsComeAndGoWithTheirChannels) {
    std::vector<VTSystem*> systems = app_->SystemDocuments();
    ASSERT_FALSE(systems.empty());
    VTSystem* system = systems[0];
    VTDisplay* display = displayOf(system);
    ASSERT_NE(display, nullptr);
    frame_->MDIActivate(display->GetParentFrame());
    pump(100);
    VTBarTabCtrl& tabs = frame_->ChannelsBar()->Tabs();
    auto barOf = [](VTChannel* c) {
        return dynamic_cast<velotrace::dialogs::VTChannelPrprtBar*>(c->PropertyBar);
    };

    // A file channel added to the display gets its bar and its tab; an averaged channel of it
    // gets the "Averaging" page in front of the other two.
    auto* file = new VTChannel(system, writeSignal("saw.sig").string(), nullptr);
    ASSERT_TRUE(file->HasData());
    ASSERT_TRUE(system->AddChannel(file, display, true));
    VTControlVertAvgInfo settings;
    settings.NumAcq = 4;
    auto* averaged = new VTChannel(file, system, &settings);
    ASSERT_TRUE(system->AddChannel(averaged, display, true));
    pump(50);
    for (auto [channel, pages] :
         {std::pair{file, std::vector<std::string>{"Trace", "Drawing"}},
          std::pair{averaged, std::vector<std::string>{"Averaging", "Trace", "Drawing"}}}) {
        ASSERT_NE(barOf(channel), nullptr) << channel->GetName();
        EXPECT_GE(tabs.IndexOf(barOf(channel)), 0) << channel->GetName();
        EXPECT_EQ(tabTexts(barOf(channel)->Tabs()), pages) << channel->GetName();
    }

    // A channel that leaves its system takes its bar along, whether the bar is a tab or, its
    // trace hidden, not.
    HWND shown = barOf(averaged)->m_hWnd;
    system->RemoveChannel(averaged);
    pump(50);
    EXPECT_FALSE(IsWindow(shown));
    display->HideTrace(display->FindTrace(file));
    pump(50);
    ASSERT_LT(tabs.IndexOf(barOf(file)), 0);
    HWND hidden = barOf(file)->m_hWnd;
    ASSERT_TRUE(IsWindow(hidden));
    system->RemoveChannel(file);
    pump(50);
    EXPECT_FALSE(IsWindow(hidden));

    // The card's inputs outlive their system: closing it leaves them without a bar.
    VTCard* card = system->Card();
    ASSERT_NE(card, nullptr);
    ASSERT_NE(card->Channels.front()->PropertyBar, nullptr);
    closeFrame();
    for (auto& c : card->Channels)
        EXPECT_EQ(c->PropertyBar, nullptr);
}

TEST_F(FrameOverSystems, AnFftViewHasItsPageAndItsTracesTabs) {
    // The FFT view shows its spectra in the display control, registered into this case's
    // registry.
    auto registered =
        zarn::test::runProgram(zarn::test::binDir() / "zarncom",
                               {"register", (zarn::test::libDir() / "libZarnView.so").string()});
    ASSERT_EQ(registered.exitCode, 0) << registered.output;
    VTSystem* system = frame_->GetActiveSystem();
    ASSERT_NE(system, nullptr);
    ASSERT_NE(system->Card(), nullptr);
    auto* view = dynamic_cast<VTAxView*>(frame_->NewFftViewFor(system->GetCardName()));
    ASSERT_NE(view, nullptr);
    pump(100);
    CAxTrace* trace =
        view->AddTrace(system->Channels().front()->GetBuffer(), 0, 0, 1024, 0, 1, false);
    ASSERT_NE(trace, nullptr);
    pump(100);
    ASSERT_EQ(frame_->GetActiveView(), view);

    // The displays bar: the FFT view's tab, selected, with its "General" page.
    velotrace::pages::VTDisplaysBarPagesLink& pages = frame_->BarLinks()->DisplayPages();
    VTBarTabCtrl& views = frame_->DisplaysBar()->Tabs();
    const int index = pages.TabIndexOf(view);
    ASSERT_GE(index, 0);
    EXPECT_EQ(views.GetCurSel(), index);
    EXPECT_EQ(views.GetItemText(index), view->GetName());
    EXPECT_EQ(tabTexts(pages.BarOf(view)->Tabs()), std::vector<std::string>{"General"});

    // The channels bar: the trace's tab (image 20) with its "Trace" page.
    VTBarTabCtrl& channels = frame_->ChannelsBar()->Tabs();
    velotrace::pages::VTFftTraceBar* bar = frame_->BarLinks()->FftPages().BarOf(trace);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(channels.GetItemCount(), 1);
    EXPECT_EQ(channels.PageAt(0), bar);
    EXPECT_EQ(channels.PageImage(0), 20);
    EXPECT_EQ(tabTexts(bar->Tabs()), std::vector<std::string>{"Trace"});

    // WM_APP+3 with the page's id resets it; an id no page has changes nothing.
    velotrace::pages::VTFFTTracePrprtDlg* page = bar->Page();
    page->ShowUpdateControls();
    ASSERT_TRUE(page->IsPending());
    frame_->SendMessage(WM_FFT_PAGE_RESET, page->Id() + 1000, 0);
    EXPECT_TRUE(page->IsPending());
    frame_->SendMessage(WM_FFT_PAGE_RESET, page->Id(), 0);
    EXPECT_FALSE(page->IsPending());

    // Back on a display, the channels bar shows its channels again.
    VTDisplay* display = displayOf(system);
    frame_->MDIActivate(display->GetParentFrame());
    pump(100);
    EXPECT_EQ(channels.GetItemText(0), " All ");
    EXPECT_EQ(views.GetCurSel(), display->tabIndex);
}

} // namespace
