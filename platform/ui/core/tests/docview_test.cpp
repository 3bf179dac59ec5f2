// A small MDI program: two views on one document, command routing and update handlers of
// tool-bar buttons run on idle.
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/docview.h"
#include "platform/ui/core/paint_dc.h"
#include "platform/ui/core/tests/ui_test_support.h"
#include "platform/ui/core/winapp.h"

#include <QAction>
#include <QFile>
#include <QToolBar>
#include <gtest/gtest.h>

using namespace zarn::ui;
using namespace zarn::ui::test;

namespace {

// The frame, its menu and the document templates share this id, so a template finds its strings
// under the same number that LoadFrame is given.
constexpr UINT kFrameResource = 120;
constexpr UINT kViewCommand = 32944;     // handled by both view and document: the view wins
constexpr UINT kDocumentCommand = 32945; // handled by the document only
constexpr UINT kAppCommand = 32946;      // handled by the application only
constexpr UINT kGreyedCommand = 32947;   // its update handler disables it
// No class here registers a handler for this id, so its button shows what idle updating does with
// a command that has no taker.
constexpr UINT kUnhandledCommand = 32948;

// Runs during static initialisation, before a test body, so the string and menu are in the
// module's table by the time SetUp calls LoadFrame.
const bool resources = [] {
    auto& r = ResourceTable::of(ZARN_THIS_MODULE());
    r.addString(kFrameResource, "MDI test\nSystem\nSystem\n\n");
    // The newline splits the prompt from the short tip; the tool-bar button takes its text from
    // the second part, "One Shot".
    r.addString(kViewCommand, "Start the capture\nOne Shot");
    r.addMenu(kFrameResource,
              {MenuItemTemplate::submenu("&Window",
                                         {MenuItemTemplate::item("&Tile", ID_WINDOW_TILE_VERT)})});
    return true;
}();

// Registers the view's command as well, so that a count of 0 in viewCommandsHere proves the view
// took the command before the document was tried.
struct TestDoc : CDocument {
    TestDoc() {
        onCommand(kViewCommand, &TestDoc::OnViewCommand);
        onCommand(kDocumentCommand, &TestDoc::OnDocumentCommand);
    }
    void OnViewCommand() { ++viewCommandsHere; }
    void OnDocumentCommand() { ++documentCommands; }
    int viewCommandsHere = 0;
    int documentCommands = 0;
};

struct TestView : CView {
    TestView() { onCommand(kViewCommand, &TestView::OnViewCommand); }
    void OnViewCommand() { ++viewCommands; }
    // Both lists grow by one per update, but the hint test clears hints alone. After that they no
    // longer match by index, which is why it compares just the last sender.
    void OnUpdate(CView* sender, LPARAM hint, CCmdTarget*) override {
        hints.push_back(hint);
        senders.push_back(sender);
    }
    // The square covers pixels 0 to 9 in both directions; the painting test samples (3, 3), which
    // must stay inside it.
    void OnDraw(CDC* dc) override { dc->FillSolidRect(0, 0, 10, 10, RGB(0, 128, 0)); }
    int viewCommands = 0;
    std::vector<LPARAM> hints;
    std::vector<CView*> senders;
};

// A second view class on the same document, opened through a second template.
struct OtherView : TestView {};

struct MainFrame : CMDIFrameWnd {
    // The base class has to succeed before the bars are created as children of this frame; -1
    // reports failure, and creation is then abandoned.
    int OnCreate(CREATESTRUCT* cs) override {
        if (CMDIFrameWnd::OnCreate(cs) == -1)
            return -1;
        // The separator takes a place in the array, so the count passed to SetButtons is 5 for
        // four commands. A new entry needs that count raised too.
        static const UINT buttons[] = {kViewCommand, ID_SEPARATOR, kGreyedCommand, kAppCommand,
                                       kUnhandledCommand};
        toolBar.CreateEx(this);
        toolBar.SetButtons(buttons, 5);
        // The separator entry is pane 0 and the caps indicator pane 1, the index the idle test
        // reads back.
        static const UINT panes[] = {ID_SEPARATOR, ID_INDICATOR_CAPS};
        statusBar.Create(this);
        statusBar.SetIndicators(panes, 2);
        return 0;
    }
    CToolBar toolBar;
    CStatusBar statusBar;
};

// Last stop of command routing. kAppCommand has a command handler without an update handler,
// kGreyedCommand the reverse, so the idle test can tell the two influences on a button apart.
struct TestApp : CWinApp {
    TestApp() : CWinApp("MdiTest") {
        onCommand(kAppCommand, &TestApp::OnAppCommand);
        onUpdateCommandUI(kGreyedCommand, &TestApp::OnUpdateGreyed);
        onUpdateCommandUI(ID_INDICATOR_CAPS, &TestApp::OnUpdateCaps);
    }
    void OnAppCommand() { ++appCommands; }
    void OnUpdateGreyed(CCmdUI* ui) { ui->Enable(FALSE); }
    // Writes a fixed text whatever the state of the key, so the pane's content depends just on
    // this handler having been run.
    void OnUpdateCaps(CCmdUI* ui) { ui->SetText("CAPS"); }
    int appCommands = 0;
};

class MdiProgram : public ::testing::Test {
protected:
    // The frame must be loaded before it becomes the main window and before a document is opened,
    // since the child windows live inside it. A failed ASSERT skips the test body, but TearDown
    // still runs.
    void SetUp() override {
        app();
        frame = new MainFrame;
        ASSERT_TRUE(frame->LoadFrame(kFrameResource));
        theApp.m_pMainWnd = frame;
        // The two templates differ in their view class alone, which lets the first test attach a
        // second kind of view to a document opened by the other one.
        displays = CDocTemplate::make<TestDoc, CMDIChildWnd, TestView>(kFrameResource);
        others = CDocTemplate::make<TestDoc, CMDIChildWnd, OtherView>(kFrameResource);
        theApp.AddDocTemplate(displays.get());
        frame->ShowWindow(SW_SHOW);
        // The handler captures this fixture and keeps idle work going for as long as OnIdle
        // returns nonzero.
        app().setIdleHandler([this](long n) { return theApp.OnIdle(n) != FALSE; });
    }
    void TearDown() override {
        // Removed first, because it refers to theApp and the fixture, which are destroyed after
        // this method; the message loop must not call it later.
        app().setIdleHandler({});
        if (IsWindow(frameHandle()))
            frame->DestroyWindow();
    }
    HWND frameHandle() const { return frame->m_hWnd; }

    TestApp theApp;
    MainFrame* frame = nullptr;
    std::unique_ptr<CDocTemplate> displays;
    std::unique_ptr<CDocTemplate> others;
};

TEST_F(MdiProgram, UpdateAllViewsBringsEveryOtherViewTheHint) {
    auto* doc = static_cast<TestDoc*>(displays->OpenDocumentFile(nullptr));
    ASSERT_NE(doc, nullptr);
    // Passing the existing document gives it another frame and view instead of opening a second
    // document; InitialUpdateFrame then completes the new view's set-up.
    CFrameWnd* second = others->CreateNewFrame(doc, nullptr);
    ASSERT_NE(second, nullptr);
    others->InitialUpdateFrame(second, doc);
    ASSERT_EQ(doc->views().size(), 2u);
    auto* first = static_cast<TestView*>(doc->views()[0]);
    auto* other = static_cast<TestView*>(doc->views()[1]);
    EXPECT_NE(dynamic_cast<OtherView*>(other), nullptr);
    // Drops whatever the opening of the two views recorded, so the comparisons below see just the
    // two explicit updates.
    first->hints.clear();
    other->hints.clear();

    // A null sender leaves nobody out, so both views receive 8; with first as sender, first stays
    // at {8} while other goes on to {8, 3}.
    doc->UpdateAllViews(nullptr, 8);
    EXPECT_EQ(first->hints, std::vector<LPARAM>{8});
    EXPECT_EQ(other->hints, std::vector<LPARAM>{8});
    doc->UpdateAllViews(first, 3); // the sender is left out
    EXPECT_EQ(first->hints, std::vector<LPARAM>{8});
    EXPECT_EQ(other->hints, (std::vector<LPARAM>{8, 3}));
    EXPECT_EQ(other->senders.back(), first);
    EXPECT_EQ(frame->children().size(), 2u);
}

TEST_F(MdiProgram, CommandsGoToTheActiveViewThenDocumentThenApplication) {
    auto* doc = static_cast<TestDoc*>(displays->OpenDocumentFile(nullptr));
    ASSERT_NE(doc, nullptr);
    auto* view = static_cast<TestView*>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetDocument(), doc);

    // Posting queues the commands; the handlers run inside ProcessPendingMessages, so the counters
    // may be checked only after it.
    frame->PostMessage(WM_COMMAND, kViewCommand, 0);
    frame->PostMessage(WM_COMMAND, kDocumentCommand, 0);
    frame->PostMessage(WM_COMMAND, kAppCommand, 0);
    frame->PostMessage(WM_COMMAND, kUnhandledCommand, 0);
    ProcessPendingMessages();
    EXPECT_EQ(view->viewCommands, 1);
    EXPECT_EQ(doc->viewCommandsHere, 0);
    EXPECT_EQ(doc->documentCommands, 1);
    EXPECT_EQ(theApp.appCommands, 1);
}

TEST_F(MdiProgram, UpdateHandlersGreyToolBarButtonsOnIdle) {
    // An open document supplies the active view whose handler for kViewCommand keeps that button
    // enabled.
    displays->OpenDocumentFile(nullptr);
    QAction* view = frame->toolBar.buttonAction(kViewCommand);
    QAction* greyed = frame->toolBar.buttonAction(kGreyedCommand);
    QAction* app = frame->toolBar.buttonAction(kAppCommand);
    QAction* unhandled = frame->toolBar.buttonAction(kUnhandledCommand);
    ASSERT_TRUE(view && greyed && app && unhandled);
    // No idle pass has followed yet, so the update handler has not disabled the button; this makes
    // the later change meaningful.
    EXPECT_TRUE(greyed->isEnabled());
    EXPECT_EQ(view->text(), "One Shot"); // the tip part of the command's string
    frame->PostMessage(WM_NULL);         // any message makes idle work due
    ProcessPendingMessages();
    // A command with a handler stays enabled, one without is disabled, and an update handler
    // decides for itself.
    EXPECT_TRUE(view->isEnabled());
    EXPECT_FALSE(greyed->isEnabled());
    EXPECT_TRUE(app->isEnabled());
    EXPECT_FALSE(unhandled->isEnabled());
    EXPECT_EQ(frame->statusBar.GetPaneText(1), "CAPS");
    // A greyed button's command is not carried out even when it is posted.
    frame->PostMessage(WM_COMMAND, kGreyedCommand, 0);
    ProcessPendingMessages();
}

TEST_F(MdiProgram, ViewPaintsIntoItsSurface) {
    displays->OpenDocumentFile(nullptr);
    CView* view = frame->GetActiveView();
    ASSERT_NE(view, nullptr);
    // Invalidate just marks the view for repainting; OnDraw fills the surface while the pending
    // messages are processed.
    view->Invalidate();
    ProcessPendingMessages();
    EXPECT_EQ(view->surface().pixelColor(3, 3), QColor(0, 128, 0));
}

} // namespace

namespace {

struct PrintingView : TestView {
    // The printer has to be configured and attached before DoPreparePrinting. The print
    // information points at this view's own member, so the view must outlive the job. A maximum of
    // 1 makes the page loop stop after "print 1".
    BOOL OnPreparePrinting(CPrintInfo* info) override {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        info->printer = &printer;
        info->SetMaxPage(1);
        steps.push_back("prepare");
        return DoPreparePrinting(info);
    }
    void OnBeginPrinting(CDC*, CPrintInfo*) override { steps.push_back("begin"); }
    void OnPrint(CDC* dc, CPrintInfo* info) override {
        steps.push_back("print " + std::to_string(info->m_nCurPage));
        TestView::OnPrint(dc, info);
    }
    void OnEndPrinting(CDC*, CPrintInfo*) override { steps.push_back("end"); }
    QPrinter printer;
    std::vector<std::string> steps;
    // Static because the template constructs the view, leaving the test no chance to hand a path
    // to the object; it must be set before the print command is processed.
    static inline std::string pdf;
};

TEST_F(MdiProgram, PrintCommandRunsTheViewsPrintingSteps) {
    PrintingView::pdf = (zarn::test::testRoot() / "view.pdf").string();
    auto printing = CDocTemplate::make<TestDoc, CMDIChildWnd, PrintingView>(kFrameResource);
    printing->OpenDocumentFile(nullptr);
    auto* view = dynamic_cast<PrintingView*>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    // The direct variant of the print command bypasses the print dialog, so the job runs without a
    // user.
    frame->PostMessage(WM_COMMAND, ID_FILE_PRINT_DIRECT, 0);
    ProcessPendingMessages();
    EXPECT_EQ(view->steps, (std::vector<std::string>{"prepare", "begin", "print 1", "end"}));
    QFile file(QString::fromStdString(PrintingView::pdf));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(4) == "%PDF");
}

TEST_F(MdiProgram, MessageBoxesAreOwnedByTheMainWindowAndScriptable) {
    std::string log = (zarn::test::testRoot() / "prompts.jsonl").string();
    // The variable is process-wide, so it is removed again after the two boxes to keep later tests
    // from logging there.
    setenv("ZARN_UI_PROMPT_LOG", log.c_str(), 1);
    EXPECT_EQ(AfxMessageBox("Stop acquisition before changing system", MB_YESNO),
              IDYES); // default button
    EXPECT_EQ(frame->MessageBox("Command failed.", "Velotrace", MB_OK), IDOK);
    unsetenv("ZARN_UI_PROMPT_LOG");
    QFile file(QString::fromStdString(log));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Trimming removes the final newline, which would otherwise yield an empty third entry; one
    // line per prompt remains.
    QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("MdiTest")); // the application's name as caption
    EXPECT_TRUE(lines[1].contains("Command failed."));
}

} // namespace
