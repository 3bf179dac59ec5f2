// The start-up in this process over the recording fake of the acquisition API: each check
// that ends it with its message and status, the automatic restore against Ctrl and
// "default", configurations saved and restored by card name, and the load-setup flow.
#include "platform/com/com_ptr.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/system_services.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/dialogs/new/vt_dialog_new.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/system_document.h"
#include "scope/app/model/system_links.h"
#include "scope/app/model/trace.h"
#include "scope/app/shell/main_frame.h"
#include "scope/app/shell/shell_strings.h"
#include "scope/app/shell/system_tree.h"
#include "scope/app/shell/tests/fake_systems.h"
#include "scope/app/shell/vt_application.h"
#include "scope/app/views/send_to.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"
#include "scope/stdzarn/stdzarn.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QTreeWidget>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {

namespace fs = std::filesystem;
using vtshell::test::addFakeSystem;

// Prompts answered from a queue per kind; every prompt is kept as "kind: text".
class ScriptedPrompts : public zarn::ui::PromptHandler {
public:
    // The prompt is logged before an answer is looked up, so prompts without a scripted answer can
    // be checked as well.
    QString ask(zarn::ui::PromptRequest& request) override {
        const QString kind = zarn::ui::promptKindName(request.kind);
        log.push_back(kind.toStdString() + ": " + request.text.toStdString());
        // Looking up a kind for the first time adds an empty queue, which then leads to the
        // default answer.
        auto& queue = answers[kind.toStdString()];
        // A used-up queue is no error: with {"Cancel"} queued for "open", the first such prompt
        // gets Cancel and the second gets the request's default, or OK if it has none.
        if (queue.empty())
            return request.defaultAnswer.isEmpty() ? "OK" : request.defaultAnswer;
        // Copied before the pop, which destroys the front element.
        const QString next = QString::fromStdString(queue.front());
        queue.pop_front();
        return next;
    }
    // The search covers the "kind: " prefix too, so a fragment may include it.
    bool shown(const std::string& fragment) const {
        for (const std::string& line : log)
            if (line.find(fragment) != std::string::npos)
                return true;
        return false;
    }
    int count(const std::string& fragment) const {
        int n = 0;
        // Adds one per prompt that holds the fragment, however often it occurs in that prompt's
        // text.
        for (const std::string& line : log)
            n += line.find(fragment) != std::string::npos;
        return n;
    }
    // Prompts in the order they were shown; cases that start the application several times clear
    // it or replace the whole handler in between.
    std::vector<std::string> log;
    // Keyed by the kind's name, with the next answer at the front. Filled before the prompt comes
    // up.
    std::map<std::string, std::deque<std::string>> answers;
};

// Each start() builds and ends a whole application in this process. Registry, fake systems, prompt
// handler and overrides belong to the process and outlive it, so they are set before a start and
// undone after the case. The members are public because the table rows reach them through a
// Startup&, which protected access would not allow.
class Startup : public ::testing::Test {
public:
    void SetUp() override {
        // Must come before importClasses(), as it also drops the classes already in the registry.
        zarn::test::freshCaseState();
        root_ = zarn::test::testRoot();
        importClasses(true, true);
        QxSsmFakeReset();
        // Shared between the fixture and the prompt code, so a case can still read the log after
        // the application has ended.
        prompts_ = std::make_shared<ScriptedPrompts>();
        zarn::ui::setPromptHandler(prompts_);
    }
    // Also called between the rows of a table, so it must bear being run more than once in a case.
    // It removes the prompt handler, and a caller that goes on has to set one again.
    void TearDown() override {
        zarn::ui::setPromptHandler(nullptr);
        // An empty optional takes the override away, as opposed to setting some value.
        zarn::ui::overrideSystemMetric(SM_CXSCREEN, std::nullopt);
        zarn::ui::overrideKeyState(VK_CONTROL, std::nullopt);
        zarn::ui::overrideSystemLibraryVersion("Comctl32.dll", std::nullopt);
        zarn::ui::overrideFontFamilyAvailable({});
        QxSsmFakeReset();
    }
    // The two flags let a case leave one component out. A failed ASSERT ends this function but not
    // its caller, so the case goes on with the failure recorded.
    void importClasses(bool waveforms, bool fft) {
        std::string why;
        if (waveforms) {
            ASSERT_EQ(zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why),
                      zarn::reg::Result::Success)
                << why;
        }
        if (fft) {
            ASSERT_EQ(zarn::reg::Registry::instance().importFile(FFT_CLASSES, why),
                      zarn::reg::Result::Success)
                << why;
        }
    }

    // One start-up with these arguments; the status ExitInstance answers, or -1 while the
    // application runs (then `running` is called with it before it ends).
    int start(const std::vector<std::string>& arguments,
              const std::function<void(VTApplication&)>& prepare = {},
              const std::function<void(VTApplication&)>& running = {}) {
        // Lives for this one call. Pointers into it that `running` gets hold must not be kept
        // after start() returns; results are copied out instead.
        VTApplication app;
        // Set before `prepare` runs, so that a row can put a failing loader in its place.
        app.StartupHooks.LoadAcquisitionApi = [](std::string*) {
            return VTBindAcquisitionApi(&QxSsmEntryByOrdinal);
        };
        app.arguments = arguments;
        if (prepare)
            prepare(app);
        // `prepare` has run by now, as hooks and arguments set later would come too late for the
        // checks made here.
        const BOOL started = app.InitInstance();
        if (started && running)
            running(app);
        // Called after a refused start as well as after a completed one, but its status is handed
        // on just for the refused one.
        const int status = app.ExitInstance();
        if (app.m_pMainWnd != nullptr) {
            // The frame goes after ExitInstance() and while `app` still exists. The pointer is
            // cleared so that nothing reaches the destroyed window through it.
            app.m_pMainWnd->DestroyWindow();
            app.m_pMainWnd = nullptr;
        }
        // Delivers what the closing windows have posted before `app` is destroyed.
        QCoreApplication::processEvents();
        // -1 stands for a completed start and cannot be mistaken for the status 1 of a refused
        // one.
        return started ? -1 : status;
    }
    // Has to follow freshCaseState() and precede start(), which reads the value. It is stored as
    // the text "true" or "false".
    void setAutoRestore(const char* value) {
        zarn::reg::Registry::instance().setValue(zarn::reg::Hive::CurrentUser,
                                                 "Software\\Zarn\\Velotrace\\Application",
                                                 zarn::reg::Value::string("AutoRestore", value));
    }

    fs::path root_;
    std::shared_ptr<ScriptedPrompts> prompts_;
};

} // namespace

TEST_F(Startup, EachCheckEndsTheStartWithItsMessage) {
    struct Row {
        const char* what;
        std::function<void(Startup&, VTApplication&)> prepare;
        std::string message; // empty: the start-up completes
    } rows[] = {
        {"no acquisition API",
         [](Startup&, VTApplication& app) {
             // Replaces the loader that start() installed just before.
             app.StartupHooks.LoadAcquisitionApi = [](std::string*) { return false; };
         },
         kVTDriverNotFound},
        {"no private font",
         [](Startup& t, VTApplication&) {
             // Hiding the installed font is not enough, as it could still be found as a file. The
             // system folder and the current folder are therefore both pointed at an empty one.
             zarn::ui::overrideFontFamilyAvailable([](std::string_view) { return false; });
             fs::create_directories(t.root_ / "empty");
             setenv("ZARN_SYSTEM_DIR", (t.root_ / "empty").c_str(), 1);
             fs::current_path(t.root_ / "empty");
         },
         kVTComponentsMissing},
        {"OLE",
         [](Startup&, VTApplication& app) { app.StartupHooks.OleInitialize = [] { return 1; }; },
         kVTOleInitFailed},
        {"Comctl32 4.70",
         [](Startup&, VTApplication&) {
             // The major number is in the upper 16 bits and the minor in the lower: (4 << 16) | 70
             // is 262214 and is shown as 4:70.
             zarn::ui::overrideSystemLibraryVersion("Comctl32.dll", (4u << 16) | 70);
         },
         "Comctl32.dll\tversion found 4:70,\t required 4:71\n"},
        {"Comctl32 4.71",
         [](Startup&, VTApplication&) {
             zarn::ui::overrideSystemLibraryVersion("Comctl32.dll", (4u << 16) | 71);
         },
         ""},
        {"799 pixels wide",
         [](Startup&, VTApplication&) { zarn::ui::overrideSystemMetric(SM_CXSCREEN, 799); },
         kVTResolutionTooLow},
        {"800 pixels wide",
         [](Startup&, VTApplication&) { zarn::ui::overrideSystemMetric(SM_CXSCREEN, 800); }, ""},
        {"no waveform buffer class", [](Startup&, VTApplication&) { zarn::test::freshCaseState(); },
         kVTComponentsMissing},
        {"no FFT component",
         [](Startup& t, VTApplication&) {
             // Both components were imported for this row already, so the state is emptied and the
             // waveform classes alone are put back.
             zarn::test::freshCaseState();
             t.importClasses(true, false);
         },
         kVTComponentsMissing},
    };
    // The font row changes the current folder of the whole process; it is kept here to be put back
    // after each row.
    const fs::path folder = fs::current_path();
    for (const Row& r : rows) {
        zarn::test::freshCaseState();
        importClasses(true, true);
        QxSsmFakeReset();
        // With a system present, a row without a message can start completely.
        addFakeSystem(0x40001, "QxFendra");
        prompts_->log.clear();
        const int status = start({}, [&](VTApplication& app) { r.prepare(*this, app); });
        fs::current_path(folder);
        unsetenv("ZARN_SYSTEM_DIR");
        if (r.message.empty()) {
            EXPECT_EQ(status, -1) << r.what;
            // log.front() is evaluated only if the check fails, and then the log has at least one
            // entry.
            EXPECT_TRUE(prompts_->log.empty()) << r.what << ": " << prompts_->log.front();
        } else {
            EXPECT_EQ(status, 1) << r.what;
            EXPECT_TRUE(prompts_->shown(r.message)) << r.what;
            // Exactly one message: the first check that fails ends the start, and no later one
            // adds its own.
            EXPECT_EQ(prompts_->log.size(), 1u) << r.what;
        }
        // Takes back this row's overrides, which would otherwise reach the next row. It also
        // removes the prompt handler, so a new one with an empty log follows.
        TearDown();
        prompts_ = std::make_shared<ScriptedPrompts>();
        zarn::ui::setPromptHandler(prompts_);
    }
}

// A restore needs all three at once: "true" stored, Ctrl up and no "/default". Among the rows this
// holds for the first alone.
TEST_F(Startup, AutoRestoreAgainstCtrlAndDefault) {
    struct Row {
        const char* autoRestore;
        bool ctrl;
        bool defaultGiven;
        bool restored;
    } rows[] = {
        {"true", false, false, true},   {"true", true, false, false},
        {"true", false, true, false},   {"true", true, true, false},
        {"false", false, false, false}, {"false", true, false, false},
        {"false", false, true, false},
    };
    for (const Row& r : rows) {
        // Emptied per row, since the exit of the previous row wrote its AutoRestore value to the
        // registry.
        zarn::test::freshCaseState();
        importClasses(true, true);
        QxSsmFakeReset();
        addFakeSystem(0x40001, "QxFendra");
        addFakeSystem(0x40002, "QxUlmo");
        setAutoRestore(r.autoRestore);
        // Overridden for "not pressed" too, so that the real keyboard has no influence.
        zarn::ui::overrideKeyState(VK_CONTROL, r.ctrl);
        bool restored = false, continuous = false;
        int captures = 0;
        const int status = start(r.defaultGiven ? std::vector<std::string>{"/default"}
                                                : std::vector<std::string>{},
                                 {}, [&](VTApplication& app) {
                                     // Copied out while the application runs, as `app` is gone
                                     // when start() returns.
                                     restored = app.LastConfigurationRestored;
                                     continuous = app.StartedContinuous;
                                     for (VTSystem* s : app.SystemDocuments())
                                         captures += s->Card()->Control().Direct().IsContinuous();
                                 });
        EXPECT_EQ(status, -1);
        EXPECT_EQ(restored, r.restored) << r.autoRestore << r.ctrl << r.defaultGiven;
        // The two flags exclude each other: a start either restores or sets the systems capturing
        // itself.
        EXPECT_EQ(continuous, !r.restored) << r.autoRestore << r.ctrl << r.defaultGiven;
        // Both systems capture either way: restored ones resume their saved mode.
        EXPECT_EQ(captures, 2) << r.autoRestore << r.ctrl << r.defaultGiven;
        // The value is written back at exit as it was.
        const auto stored = zarn::reg::Registry::instance().getValue(
            zarn::reg::Hive::CurrentUser, "Software\\Zarn\\Velotrace\\Application", "AutoRestore");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->asString(), r.autoRestore);
    }
}

// Three starts share one registry, which is not emptied in between; only the fake systems are
// replaced. The handles differ from run to run, so a match by handle would find nothing.
TEST_F(Startup, SystemsAreRestoredByTheirCardNames) {
    addFakeSystem(0x40001, "QxFendra");
    addFakeSystem(0x40002, "QxUlmo");
    // The first run saves its last configuration when its frame closes.
    EXPECT_EQ(start({}, {}, [](VTApplication& app) { app.SaveLastConfiguration(); }), -1);
    EXPECT_FALSE(prompts_->shown("does not contain settings"));
    // Set after the first run has ended, because the exit writes AutoRestore and would replace a
    // value stored from outside during that run.
    setAutoRestore("true");

    // The same cards in another order: each finds its own group.
    QxSsmFakeReset();
    addFakeSystem(0x40003, "QxUlmo");
    addFakeSystem(0x40004, "QxFendra");
    EXPECT_EQ(start({}, {}, [](VTApplication& app) { EXPECT_TRUE(app.LastConfigurationRestored); }),
              -1);
    EXPECT_FALSE(prompts_->shown("does not contain settings")) << prompts_->log.front();

    // Saved as X, now: neither has settings.
    QxSsmFakeReset();
    // Two cards of the same kind are told apart as QxFendra-1 and QxFendra-2, and no group was
    // saved under either name.
    addFakeSystem(0x40005, "QxFendra");
    addFakeSystem(0x40006, "QxFendra");
    EXPECT_EQ(start({}), -1);
    // One message per system is expected; a count of 2 would mean that a system was reported
    // twice.
    EXPECT_EQ(prompts_->count("does not contain settings for the QxFendra-1 system"), 1);
    EXPECT_EQ(prompts_->count("does not contain settings for the QxFendra-2 system"), 1);
}

// Cancelling the file prompt still resets the options, while the systems keep running.
TEST_F(Startup, LoadSetupCancelledResetsTheOptionsOnly) {
    addFakeSystem(0x40001, "QxFendra");
    prompts_->answers["open"] = {"Cancel"};
    EXPECT_EQ(
        start({}, {},
              [](VTApplication& app) {
                  // The three values are moved away from the reset ones first, so that the checks
                  // can tell a reset from no change: 300 against 200, false against true, and 32
                  // << 20 against 128 << 20.
                  app.Options.PlayBackDelay = 300;
                  app.Options.SmartTab = false;
                  app.Systems.SetBufferSize(32 << 20);
                  app.OnLoadSetup();
                  EXPECT_EQ(app.Options.PlayBackDelay, 200u); // the reset column
                  EXPECT_TRUE(app.Options.SmartTab);
                  EXPECT_EQ(app.Systems.BufferSize(), 128 << 20);
                  // The system was not touched: it still captures.
                  EXPECT_TRUE(
                      app.SystemDocuments().front()->Card()->Control().Direct().IsContinuous());
              }),
        -1);
}

TEST_F(Startup, ASaveThatCannotBeWrittenIsReported) {
    addFakeSystem(0x40001, "QxFendra");
    fs::create_directories(root_ / "setups");
    const fs::path kept = root_ / "setups" / "kept.ini";
    std::ofstream(kept) << "[Zarn Applied]\nSignature=Velotrace\n";
    // Neither folder on the way to the file exists, so the file cannot be created there.
    prompts_->answers["save"] = {(root_ / "missing" / "folder" / "new.ini").string()};
    EXPECT_EQ(start({}, {}, [](VTApplication& app) { app.OnSaveSetup(); }), -1);
    EXPECT_TRUE(prompts_->shown(kVTSaveSetupFailed));
    // The save must not make the missing folders to get its file written.
    EXPECT_FALSE(fs::exists(root_ / "missing" / "folder" / "new.ini"));
}

// The second call is given a changed option, so that any further write would show in the registry.
TEST_F(Startup, SaveStateOnExitRunsOnce) {
    addFakeSystem(0x40001, "QxFendra");
    EXPECT_EQ(start({}, {},
                    [](VTApplication& app) {
                        app.SaveStateOnExit();
                        // The first call has let go of the systems already, while the application
                        // is still running.
                        EXPECT_EQ(app.Systems.CardCount(), 0u);
                        app.AutoRestore = true; // a later call writes nothing more
                        app.SaveStateOnExit();
                    }),
              -1);
    int frees = 0;
    // The fake's log covers the whole run including the exit, so a second free at any point would
    // make this 2.
    for (const QxSsmFakeCall& c : qxSsmFakeCalls())
        frees += std::strcmp(c.Operation, "QxFreeSystem") == 0;
    EXPECT_EQ(frees, 1);
    const auto stored = zarn::reg::Registry::instance().getValue(
        zarn::reg::Hive::CurrentUser, "Software\\Zarn\\Velotrace\\Application", "AutoRestore");
    ASSERT_TRUE(stored.has_value());
    // The first call wrote "false"; "true" here would come from the second call or from the exit.
    EXPECT_EQ(stored->asString(), "false");
}

TEST_F(Startup, ImageListsHoldTheParameterIconsAfterTheirOwnPictures) {
    addFakeSystem(0x40001, "QxFendra");
    EXPECT_EQ(start({}, {},
                    [](VTApplication& app) {
                        // Without parameters the size check of list 1 would come down to its own
                        // sixteen pictures and say nothing about the icons. With three parameters
                        // the list holds 22, and the last pair is 20 and 21.
                        EXPECT_GT(app.ParameterCount, 0);
                        EXPECT_EQ(app.Images.Lists[0].Images.size(), 30u);
                        // Sixteen pictures of its own, then two per waveform parameter: the first
                        // parameter's icons are 16 and 17.
                        EXPECT_EQ(app.Images.Lists[1].Images.size(),
                                  16u + 2u * static_cast<size_t>(app.ParameterCount));
                        EXPECT_EQ(app.Images.Lists[2].Images.size(), 8u);
                        EXPECT_EQ(app.Images.Lists[3].Images.size(), 3u);
                        EXPECT_EQ(app.Images.Lists[3].Images.front().width(), 13);
                        EXPECT_EQ(app.Font.family(), "VTArial");
                        EXPECT_EQ(app.Font.pixelSize(), 15);
                    }),
              -1);
}

TEST_F(Startup, ThePrivateFontDrawsMicroAndPlusMinusForItsAngleBrackets) {
    addFakeSystem(0x40001, "QxFendra");
    // Draws the text centred on a white square. Two such images are equal if their pixels are,
    // which compares the glyphs without knowing how the font is built.
    const auto draw = [](const QFont& font, const QString& text) {
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, 40, 40), Qt::AlignCenter, text);
        return image;
    };
    EXPECT_EQ(start({}, {},
                    [&](VTApplication& app) {
                        QFont reference("DejaVu Sans");
                        // The same pixel size is needed, as glyphs of another size would differ in
                        // any case.
                        reference.setPixelSize(app.Font.pixelSize());
                        EXPECT_EQ(draw(app.Font, "<"), draw(reference, QString(QChar(0xB5))));
                        EXPECT_EQ(draw(app.Font, ">"), draw(reference, QString(QChar(0xB1))));
                        // Shows that the two glyphs can be told apart at all; if nothing were
                        // drawn, the two checks above would pass on blank images.
                        EXPECT_NE(draw(app.Font, "<"), draw(reference, "<"));
                    }),
              -1);
}

// The system tree over a running application: each system with its display and the display's
// visible traces; the watch window's tree keeps only what leads to a chosen parameter.
TEST_F(Startup, TheSystemTreeShowsSystemsDisplaysTracesAndChosenParameters) {
    addFakeSystem(0x40001, "QxFendra");
    const int status = start({}, {}, [](VTApplication& app) {
        // Created without a parent, so the unique_ptr owns it; `tree` and `widget` are views into
        // it and end with this function.
        std::unique_ptr<CControl> control = zarn::ui::createControl(
            ControlTemplate::make(kTreeViewClass, 1125, "", 0), nullptr, nullptr);
        auto* tree = dynamic_cast<CTreeCtrl*>(control.get());
        // A failed ASSERT leaves this function, after which start() still ends the application in
        // order.
        ASSERT_NE(tree, nullptr);
        ASSERT_EQ(app.SystemDocuments().size(), 1u);
        VTSystem* system = app.SystemDocuments().front();
        auto* display = dynamic_cast<VTDisplay*>(system->views().front());
        ASSERT_NE(display, nullptr);
        ASSERT_EQ(display->Traces().size(), 2u);
        // Hiding one of the two traces leaves one shown and one hidden for the fills below.
        display->HideTrace(display->Traces()[1].get());

        FillSystemTree(*tree, app, false);
        QTreeWidget* widget = tree->tree();
        ASSERT_EQ(widget->topLevelItemCount(), 1);
        QTreeWidgetItem* systemItem = widget->topLevelItem(0);
        EXPECT_EQ(systemItem->text(0).toStdString(), system->GetCardName());
        // The item data tells the levels apart: 0 for a system, the display's pointer, the buffer
        // object for a trace and the parameter's pointer.
        EXPECT_EQ(tree->GetItemData(systemItem), 0u);
        ASSERT_EQ(systemItem->childCount(), 1);
        QTreeWidgetItem* displayItem = systemItem->child(0);
        EXPECT_EQ(tree->GetItemData(displayItem), reinterpret_cast<uintptr_t>(display));
        ASSERT_EQ(displayItem->childCount(), 1) << "the hidden trace is left out";
        VTChannel* channel = display->Traces()[0]->Channel();
        EXPECT_EQ(displayItem->child(0)->text(0).toStdString(), channel->GetName());
        EXPECT_EQ(tree->GetItemData(displayItem->child(0)),
                  reinterpret_cast<uintptr_t>(channel->GetBufferObject()));
        EXPECT_TRUE(systemItem->isExpanded());

        // No parameter chosen: the watch window's tree stays empty.
        tree->DeleteAllItems();
        FillSystemTree(*tree, app, true);
        // Not even the system is listed, so a branch without a chosen parameter is left out from
        // its top.
        EXPECT_EQ(widget->topLevelItemCount(), 0);

        // The first parameter of the shown trace chosen: it appears under the trace.
        zarn::com::ComPtr<IRange> range;
        zarn::com::ComPtr<IZarnParameters> parameters;
        zarn::com::ComPtr<IZarnParameter> parameter;
        ASSERT_TRUE(SUCCEEDED(channel->GetBufferObject()->get_Range(
            display->Traces()[0]->View()->Cookie(), range.out())));
        ASSERT_TRUE(SUCCEEDED(range->get_Parameters(parameters.out())));
        ASSERT_TRUE(SUCCEEDED(parameters->get_Item(zarn::com::Variant::i4(1), parameter.out())));
        // Checking the parameter on the range that belongs to this display's view is what makes
        // the next fill list it.
        parameter->put_Checked(1);
        zarn::com::Bstr name;
        parameter->get_Name(name.out());
        // No clearing is needed before this fill, as the previous one left the tree empty.
        FillSystemTree(*tree, app, true);
        ASSERT_EQ(widget->topLevelItemCount(), 1);
        // The path down is system, display, trace, with one entry on each level.
        QTreeWidgetItem* traceItem = widget->topLevelItem(0)->child(0)->child(0);
        ASSERT_NE(traceItem, nullptr);
        ASSERT_EQ(traceItem->childCount(), 1);
        EXPECT_EQ(traceItem->child(0)->text(0).toStdString(), name.utf8());
        EXPECT_EQ(tree->GetItemData(traceItem->child(0)),
                  reinterpret_cast<uintptr_t>(parameter.get()));
        LONG average = 0;
        parameter->get_IsAverage(&average);
        // An averaged parameter has two entries below it, any other none.
        EXPECT_EQ(traceItem->child(0)->childCount(), average != 0 ? 2 : 0);

        // The "New" dialog's measurement tree lists the same system, display and trace,
        // the trace with its buffer and the display's range cookie.
        struct Recorder : VTParameterTree {
            std::vector<std::string> rows;
            std::vector<std::pair<IZarnBuffer*, int32_t>> traces;
            Item AddSystem(const std::string& name) override {
                rows.push_back("system " + name);
                // The address serves as a token for the system entry. It differs from the one
                // given for displays, so the calls below can check which parent they were handed.
                return &rows;
            }
            Item AddDisplay(Item system, const std::string& name) override {
                EXPECT_EQ(system, &rows);
                rows.push_back("display " + name);
                return &traces;
            }
            Item AddTrace(Item display, const std::string& name, IZarnBuffer* buffer,
                          int32_t cookie) override {
                EXPECT_EQ(display, &traces);
                rows.push_back("trace " + name);
                traces.emplace_back(buffer, cookie);
                // Nothing is added below a trace here, so no token is needed.
                return nullptr;
            }
        } recorder;
        FillSystemTree(recorder, app);
        // The order counts too: a parent is added before what hangs below it.
        EXPECT_EQ(recorder.rows, (std::vector<std::string>{"system " + system->GetCardName(),
                                                           "display " + display->GetFrameTitle(),
                                                           "trace " + channel->GetName()}));
        ASSERT_EQ(recorder.traces.size(), 1u);
        EXPECT_EQ(recorder.traces[0].first, channel->GetBufferObject());
        // The cookie picks the range of this display's view, so a parameter chosen in the dialog
        // belongs to that view.
        EXPECT_EQ(recorder.traces[0].second, display->Traces()[0]->View()->Cookie());
        // Nothing shown: no entry at all.
        display->HideTrace(display->Traces()[0].get());
        // A new recorder, as the first still holds its three rows. With the last trace hidden, the
        // system and the display must not be announced either.
        Recorder none;
        FillSystemTree(none, app);
        EXPECT_TRUE(none.rows.empty());
    });
    EXPECT_EQ(status, -1);
}

// A file larger than the buffer: the partial-load dialog offers the records that fit, and
// its one-based first record reaches the file stage counted from 0.
TEST_F(Startup, APartialLoadHandsOnTheDialogsSelection) {
    addFakeSystem(0x40001, "QxFendra");
    const int status = start({}, {}, [](VTApplication& app) {
        VTDialogsLink* dialogs = VTGetSystemLinks().Dialogs;
        ASSERT_NE(dialogs, nullptr);
        VTSignalFileInfo info;
        // A record has 96 + 4000 = 4096 samples, so the file holds far more than the buffer can
        // take.
        info.Records = 100000;
        info.PreTrigger = 96;
        info.PostTrigger = 4000;
        // A quarter of the buffer size, divided by the samples of a record: with 128 << 20 that is
        // 33554432 / 4096 = 8192 records out of 100000.
        const int64_t fitting = (app.Systems.BufferSize() >> 2) / (96 + 4000);
        // Presses `button` once the dialog is there (looked for every 50 ms, at most 30 s).
        std::function<void(UINT, int)> answer = [&answer](UINT button, int tries) {
            // The timer fires inside the dialog's own loop. `answer` is captured by reference and
            // starts itself again, so it must outlive both dialogs.
            QTimer::singleShot(50, [&answer, button, tries] {
                for (HWND h : TopLevelWindows()) {
                    CWnd* w = CWnd::FromHandle(h);
                    if (w != nullptr && w->GetWindowText() == "Partial file load") {
                        // Posted, not sent, so this timer call is over before the dialog handles
                        // the button.
                        w->PostMessage(WM_COMMAND, button, 0);
                        return;
                    }
                }
                if (tries > 0)
                    answer(button, tries - 1);
            });
        };
        VTPartialLoadChoice choice;
        // Has to be started first, because ChoosePartialLoad() does not return until the dialog is
        // closed.
        answer(IDOK, 600);
        ASSERT_TRUE(dialogs->ChoosePartialLoad("/data/big.sig", info, choice));
        EXPECT_EQ(choice.FirstRecord, 0);
        // As many records as fit are offered, not the 100000 of the file.
        EXPECT_EQ(choice.RecordCount, fitting);
        EXPECT_EQ(choice.Pre, 96);
        EXPECT_EQ(choice.Post, 4000);
        answer(IDCANCEL, 600);
        // A cancelled dialog answers false, so the caller can tell it from a selection.
        EXPECT_FALSE(dialogs->ChoosePartialLoad("/data/big.sig", info, choice));
    });
    EXPECT_EQ(status, -1);
}

// The display menus' Send-To targets are the user's SendTo entries, as argument vectors.
TEST_F(Startup, SendToTargetsComeFromTheUsersSendToEntries) {
    addFakeSystem(0x40001, "QxFendra");
    // The entries are looked for in zarn/SendTo below XDG_DATA_HOME, which is set further down and
    // before the start.
    const fs::path folder = root_ / "data" / "zarn" / "SendTo";
    fs::create_directories(folder);
    std::ofstream(folder / "a-viewer.desktop")
        << "[Desktop Entry]\nName=Viewer\nExec=\"/opt/my viewer/view\" --open %F %i\n"
           "Path=/tmp\n";
    std::ofstream(folder / "b-mail.desktop") << "[Desktop Entry]\nExec=mailer\n";
    std::ofstream(folder / "c-notes.txt") << "not an entry";
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    const int status = start({}, {}, [](VTApplication&) {
        const std::vector<VTSendToEntry> targets = VTSendToEntries();
        // Two of the three files count; the .txt file is passed over.
        ASSERT_EQ(targets.size(), 2u);
        EXPECT_EQ(targets[0].label, "Viewer");
        EXPECT_EQ(targets[0].target, "/opt/my viewer/view");
        EXPECT_EQ(targets[0].workingDir, "/tmp");
        // The quoted program path stays one argument despite its space, and so does the file's. %F
        // is replaced by the file and %i, without an icon in the entry, leaves nothing behind.
        EXPECT_EQ(VTSendToArguments(targets[0], "/tmp/VTW a.sig"),
                  (std::vector<std::string>{"/opt/my viewer/view", "--open", "/tmp/VTW a.sig"}));
        // An entry without a Name is labelled with its file name, less the extension.
        EXPECT_EQ(targets[1].label, "b-mail");
        // Exec has no place for the file in this entry, so the file is added at the end.
        EXPECT_EQ(VTSendToArguments(targets[1], "/tmp/f.sig"),
                  (std::vector<std::string>{"mailer", "/tmp/f.sig"}));
    });
    EXPECT_EQ(status, -1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_TRUE(VTSendToEntries().empty()); // gone with the application
}

// The options the views read follow the application's, and switching tooltips reaches the
// open displays both ways.
TEST_F(Startup, TheViewsFollowTheToolTipAndPlayerOptions) {
    addFakeSystem(0x40001, "QxFendra");
    const int status = start({}, {}, [](VTApplication& app) {
        auto* display = dynamic_cast<VTDisplay*>(app.SystemDocuments().front()->views().front());
        ASSERT_NE(display, nullptr);
        // Both sides are checked, the settings the views read and the open display itself, since a
        // switch has to reach both.
        EXPECT_TRUE(VTGetViewSettings().ShowToolTip);
        EXPECT_TRUE(display->ToolTipsEnabled());
        app.SetShowToolTips(false);
        EXPECT_FALSE(VTGetViewSettings().ShowToolTip);
        EXPECT_FALSE(display->ToolTipsEnabled());
        app.SetShowToolTips(true);
        EXPECT_TRUE(display->ToolTipsEnabled());
        app.Options.PlayBackDelay = 750;
        // Writing to Options alone does not reach the views; this call copies the values over.
        app.PublishViewSettings();
        EXPECT_EQ(VTGetViewSettings().PlayBackDelay, 750u);
        // No publishing call follows, so the reset has to pass its values on to the views itself.
        app.ResetToDefaults();
        EXPECT_EQ(VTGetViewSettings().PlayBackDelay, app.Options.PlayBackDelay);
        // Without this, a reset that did nothing would pass the comparison above with 750 on both
        // sides.
        EXPECT_NE(app.Options.PlayBackDelay, 750u);
    });
    EXPECT_EQ(status, -1);
}
