// Dialogs from templates driven by control id over the automation channel while they run
// modally, a dialog procedure, and a page placed inside another window.
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/automation.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/tests/ui_test_support.h"
#include "platform/ui/core/winapp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTabBar>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace zarn::ui;
using namespace zarn::ui::test;
using namespace std::chrono_literals;

namespace {

// Runs dialogs built from registered templates and checks what their handlers saw. In the
// automation tests a second thread connects to the server's socket and sends JSON requests one at
// a time while the main thread runs a modal loop. That thread starts before the dialog is open, so
// it first waits for the window by title, and it ends a dialog by clicking OK. Its answers go into
// plain variables that the main thread reads only after joining it. The remaining tests act on
// dialogs directly, through a dialog procedure or with the X server's pointer.
constexpr UINT kAcquisitionDialog = 1225;
constexpr UINT kModeCombo = 1165;
constexpr UINT kHistogram = 1149;
constexpr UINT kPostTrigger = 1039;
constexpr UINT kHostDialog = 102;
constexpr UINT kTabs = 1000;
constexpr UINT kPageDialog = 17000;
constexpr UINT kPageLabel = 17001;
constexpr UINT kProgressDialog = 3002;
// IDOK is 1 and IDCANCEL is 2 in Win32, so 3 and 4 do not collide with the OK button of the same
// template.
constexpr UINT kSaveAs = 3;
constexpr UINT kRun = 4;
constexpr UINT kLines = 3014;
constexpr UINT kCloseOnSuccess = 3017;

// The lambda runs once during static initialisation, before gtest starts a test, so the tests find
// these templates by id without registering them. The bool only gives the lambda a place to run.
const bool resources = [] {
    auto& r = ResourceTable::of(ZARN_THIS_MODULE());
    DialogTemplate acquisition{
        "Acquisition Config", WS_POPUP | WS_CAPTION | WS_SYSMENU, {}, 320, 0};
    // The order matters: each label stands directly before the control it names, which is how the
    // combo box comes to be called "Mode" and the edit "Posttrigger". The check box is named by
    // its own text. Both labels share one id, so they cannot be told apart by a lookup.
    acquisition.controls = {ControlTemplate::label(0xFFFF, "Mode"),
                            ControlTemplate::comboBox(kModeCombo),
                            ControlTemplate::checkBox(kHistogram, "Histogram"),
                            ControlTemplate::label(0xFFFF, "Posttrigger"),
                            ControlTemplate::edit(kPostTrigger),
                            ControlTemplate::pushButton(IDOK, "OK", true),
                            ControlTemplate::pushButton(IDCANCEL, "Cancel")};
    r.addDialog(kAcquisitionDialog, acquisition);
    r.addDialog(kHostDialog, DialogTemplate{"Quadralynx Manager",
                                            WS_POPUP | WS_CAPTION,
                                            {ControlTemplate::tabControl(kTabs),
                                             ControlTemplate::pushButton(IDOK, "Exit")},
                                            400,
                                            300});
    r.addDialog(kProgressDialog,
                DialogTemplate{"Progress",
                               WS_POPUP | WS_CAPTION | WS_SYSMENU,
                               {ControlTemplate::listBox(kLines),
                                ControlTemplate::pushButton(IDOK, "OK", true),
                                ControlTemplate::pushButton(kSaveAs, "Save As ..."),
                                ControlTemplate::pushButton(kRun, "Run"),
                                ControlTemplate::checkBox(kCloseOnSuccess, "Close On Success")},
                               320,
                               0});
    // WS_CHILD makes this a page for the inside of another window: one test puts it in a tab
    // control, another in the main window.
    r.addDialog(
        kPageDialog,
        DialogTemplate{"", WS_CHILD, {ControlTemplate::label(kPageLabel, "Refresh period")}, 0, 0});
    return true;
}();

// Counts the notifications of three controls, and copies their values into members when OK is
// pressed, so that a test can check them after DoModal has returned.
class AcquisitionDialog : public CDialog {
public:
    AcquisitionDialog() : CDialog(kAcquisitionDialog) {
        onControl(BN_CLICKED, kHistogram, &AcquisitionDialog::OnHistogram);
        onControl(CBN_SELCHANGE, kModeCombo, &AcquisitionDialog::OnModeChange);
        onControl(EN_CHANGE, kPostTrigger, &AcquisitionDialog::OnPostChange);
    }
    BOOL OnInitDialog() override {
        auto* mode = static_cast<CComboBox*>(GetDlgItem(kModeCombo));
        // AddString returns the index of the new item, and SetItemData ties a value to that index.
        // "Dual" sits at index 1 but carries 2, so OnOK reading 2 proves that the item's data was
        // read and not its position.
        mode->SetItemData(mode->AddString("Single"), 1);
        mode->SetItemData(mode->AddString("Dual"), 2);
        mode->SetCurSel(0); // set by message: no notification
        SetDlgItemInt(kPostTrigger, 8192);
        postChanges = 0; // the initial text counts as a change, as with the original edit
        return TRUE;
    }
    // The values are taken before CDialog::OnOK ends the dialog, while the controls can still be
    // asked.
    void OnOK() override {
        BOOL ok = FALSE;
        post = GetDlgItemInt(kPostTrigger, &ok, FALSE);
        auto* mode = static_cast<CComboBox*>(GetDlgItem(kModeCombo));
        modeData = mode->GetItemData(mode->GetCurSel());
        histogram = IsDlgButtonChecked(kHistogram);
        CDialog::OnOK();
    }
    void OnHistogram() { ++histogramClicks; }
    void OnModeChange() { ++modeChanges; }
    void OnPostChange() { ++postChanges; }

    UINT post = 0;
    uintptr_t modeData = 0;
    UINT histogram = 0;
    int histogramClicks = 0;
    int modeChanges = 0;
    int postChanges = 0;
};

// A client of the automation channel, as a test tool or a screen reader bridge would be.
class Client {
public:
    // Connects once and does not retry, so the server must already be listening when a client is
    // made; the tests call listen before they start the thread. A path longer than sun_path is cut
    // by snprintf, and connect then tries the shortened name.
    explicit Client(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(fd_); }
    // Sends one request as a line and blocks until the line of its answer is complete or the
    // socket ends. Compact JSON has no raw line breaks, so a newline can mark the end. A failed or
    // short write gives an empty object, as does an answer that is not JSON; "ok" then reads as
    // false, just as for a refused request.
    QJsonObject ask(const QJsonObject& request) {
        QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n";
        if (::write(fd_, line.constData(), size_t(line.size())) != line.size())
            return {};
        std::string answer;
        char c = 0;
        // Reading one byte at a time stops exactly at the newline, so nothing beyond this answer
        // is consumed.
        while (::read(fd_, &c, 1) == 1 && c != '\n')
            answer.push_back(c);
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
    }
    bool connected = false;

private:
    int fd_ = -1;
};

TEST(Dialogs, AModalDialogIsDrivenByControlIdOverTheAutomationChannel) {
    app();
    std::string path = (zarn::test::testRoot() / "automation.sock").string();
    AutomationServer server;
    ASSERT_TRUE(server.listen(QString::fromStdString(path)));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits. Only the owner may read or write the socket file, because
    // whoever can connect can drive the program's windows.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    AutomationServer second;
    EXPECT_FALSE(second.listen(QString::fromStdString(path))); // an existing file is never replaced

    std::string shot = (zarn::test::testRoot() / "acquisition.png").string();
    std::vector<QJsonObject> answers;
    // The client blocks on each answer and the main thread blocks in DoModal, so the two need
    // separate threads. The dialog does not exist yet when this one starts; the wait request
    // covers that gap for up to 5000 ms.
    std::thread user([&] {
        Client c(path);
        ASSERT_TRUE(c.connected);
        QJsonObject found = c.ask({{"op", "wait"}, {"title", "Acquisition"}, {"ms", 5000}});
        answers.push_back(found);
        double id = found.value("id").toDouble();
        answers.push_back(c.ask({{"op", "windows"}}));
        answers.push_back(c.ask({{"op", "control"}, {"window", id}, {"control", int(kModeCombo)}}));
        answers.push_back(c.ask(
            {{"op", "set"}, {"window", id}, {"control", int(kModeCombo)}, {"select", "Dual"}}));
        answers.push_back(
            c.ask({{"op", "set"}, {"window", id}, {"control", int(kHistogram)}, {"check", true}}));
        answers.push_back(c.ask(
            {{"op", "set"}, {"window", id}, {"control", int(kPostTrigger)}, {"text", "4096"}}));
        answers.push_back(c.ask({{"op", "control"}, {"window", id}, {"control", int(kHistogram)}}));
        answers.push_back(c.ask({{"op", "control"}, {"window", id}, {"control", 4242}}));
        answers.push_back(c.ask({{"op", "idle"}}));
        answers.push_back(
            c.ask({{"op", "grab"}, {"window", id}, {"path", QString::fromStdString(shot)}}));
        // This must be the last request: the click ends the modal loop, and the requests before it
        // need the dialog open.
        answers.push_back(c.ask({{"op", "click"}, {"window", id}, {"control", IDOK}}));
    });
    AcquisitionDialog dialog;
    intptr_t result = dialog.DoModal();
    user.join();

    EXPECT_EQ(result, IDOK);
    // The edit started at 8192, so 4096 shows that the set request reached it before OnOK read it.
    EXPECT_EQ(dialog.post, 4096u);
    EXPECT_EQ(dialog.modeData, 2u);
    EXPECT_EQ(dialog.histogram, UINT(BST_CHECKED));
    // One set request for each control gives one notification for each. The text going from 8192
    // to 4096 counts as a single change, not one per character, and the program's own SetCurSel(0)
    // in OnInitDialog adds nothing to modeChanges.
    EXPECT_EQ(dialog.histogramClicks, 1);
    EXPECT_EQ(dialog.modeChanges, 1);
    EXPECT_EQ(dialog.postChanges, 1);
    ASSERT_EQ(answers.size(), 11u);
    // Answer 7 is left out because it asks for control 4242, which the template does not have, and
    // it must fail. Answer 1 is the window list, which is examined by its content.
    for (size_t i : {0u, 2u, 3u, 4u, 5u, 6u, 8u, 9u, 10u})
        EXPECT_TRUE(answers[i].value("ok").toBool()) << i;
    // Stays false when the dialog is missing from the list as well as when it is listed but not
    // both modal and visible.
    bool listedModal = false;
    for (const QJsonValue& w : answers[1].value("windows").toArray()) {
        if (w.toObject().value("title") == "Acquisition Config")
            listedModal =
                w.toObject().value("modal").toBool() && w.toObject().value("visible").toBool();
    }
    EXPECT_TRUE(listedModal);
    EXPECT_EQ(answers[2].value("items").toArray(), QJsonArray({"Single", "Dual"}));
    EXPECT_EQ(answers[2].value("selected").toInt(), 0);
    EXPECT_EQ(answers[6].value("checked").toBool(), true);
    EXPECT_EQ(answers[6].value("text").toString(), "Histogram");
    EXPECT_FALSE(answers[7].value("ok").toBool());
    EXPECT_TRUE(std::filesystem::exists(shot));
    // Loading the picture shows that the file holds a readable image and does not merely exist.
    QImage image(QString::fromStdString(shot));
    EXPECT_FALSE(image.isNull());
}

// Buttons wired by command id, as menu items are: a click reaches the command handler of its
// id unless a control handler takes it, and other notifications never do.
class ProgressDialog : public CDialog {
public:
    // kRun gets both a control handler and a command handler, so the record shows which one takes
    // the click. kLines is wired as a command although it is a list box, to reveal a selection
    // change wrongly taken for a command. The template id is a parameter so that the same class
    // can also serve as the larger main window.
    explicit ProgressDialog(UINT templateId = kProgressDialog) : CDialog(templateId) {
        onCommand(kSaveAs, &ProgressDialog::OnSaveAs);
        onCommand(kRun, &ProgressDialog::OnRunCommand);
        onControl(BN_CLICKED, kRun, &ProgressDialog::OnRunClicked);
        onCommand(kCloseOnSuccess, &ProgressDialog::OnCloseOnSuccess);
        onCommand(kLines, &ProgressDialog::OnLinesCommand);
    }
    void OnSaveAs() { seen.push_back("save as"); }
    void OnRunCommand() { seen.push_back("run command"); }
    void OnRunClicked() {
        seen.push_back("run clicked");
        if (onRun)
            onRun();
    }
    // Optional work done inside the Run handler; it is empty by default and therefore tested
    // before the call. One test uses it to open a second modal dialog on top of this one.
    std::function<void()> onRun;
    void OnCloseOnSuccess() { seen.push_back("close on success"); }
    void OnLinesCommand() { seen.push_back("lines"); }
    // The handlers append their names as they run, so a test can check the order and the number of
    // calls together.
    std::vector<std::string> seen;
};

TEST(Dialogs, AButtonClickReachesTheCommandHandlerOfItsId) {
    app();
    std::string path = (zarn::test::testRoot() / "clicks.sock").string();
    AutomationServer server;
    ASSERT_TRUE(server.listen(QString::fromStdString(path)));
    std::vector<QJsonObject> answers;
    std::thread user([&] {
        Client c(path);
        double id =
            c.ask({{"op", "wait"}, {"title", "Progress"}, {"ms", 5000}}).value("id").toDouble();
        for (UINT control : {kSaveAs, kRun, kCloseOnSuccess})
            answers.push_back(c.ask({{"op", "click"}, {"window", id}, {"control", int(control)}}));
        // The click before has checked the box, so setting it to false is a real change and must
        // reach the handler as a click would.
        answers.push_back(c.ask(
            {{"op", "set"}, {"window", id}, {"control", int(kCloseOnSuccess)}, {"check", false}}));
        // This request names a command id and no control, yet it must end in the same OnSaveAs as
        // the button.
        answers.push_back(c.ask({{"op", "command"}, {"window", id}, {"id", int(kSaveAs)}}));
        answers.push_back(c.ask({{"op", "idle"}}));
        answers.push_back(c.ask({{"op", "click"}, {"window", id}, {"control", IDOK}}));
    });
    ProgressDialog modeless; // the list's selection change is no command
    ASSERT_TRUE(modeless.Create(kProgressDialog));
    static_cast<CListBox*>(modeless.GetDlgItem(kLines))->AddString("Loading QxSsm.dll");
    // userSelect acts as the user does, so the list notifies its parent. LBN_SELCHANGE is 1 where
    // BN_CLICKED is 0, so the dispatch has to look at the notification code and not only at the
    // id; otherwise OnLinesCommand would add "lines" here.
    EXPECT_TRUE(static_cast<CControl*>(modeless.GetDlgItem(kLines))->userSelect(0));
    EXPECT_TRUE(modeless.seen.empty());
    modeless.DestroyWindow();
    ProgressDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    user.join();
    for (const QJsonObject& a : answers)
        EXPECT_TRUE(a.value("ok").toBool());
    // In order these are the three clicks, the set that unchecks the box and the command request.
    // "run command" is absent because the control handler of kRun took that click, and the final
    // OK has no recording handler.
    EXPECT_EQ(dialog.seen, (std::vector<std::string>{"save as", "run clicked", "close on success",
                                                     "close on success", "save as"}));
}

TEST(Dialogs, APointerClickOnAnXServerReachesTheCommandHandler) {
    app();
    if (QString why = whyNoXServer(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ProgressDialog dialog;
    ASSERT_TRUE(dialog.Create(kProgressDialog));
    dialog.MoveWindow(100, 100, 360, 240);
    dialog.ShowWindow(SW_SHOW);
    // pointerClick works in screen coordinates, so the window has to be placed and really on the
    // server before the first click; otherwise the pointer would press on something else.
    ASSERT_TRUE(waitUntilExposed(dialog.widget()));
    for (UINT id : {kSaveAs, kCloseOnSuccess}) {
        const size_t before = dialog.seen.size();
        ASSERT_TRUE(pointerClick(dialog.GetDlgItem(int(id))->widget()));
        // xdotool finishes before the program has handled the click, so the loop dispatches until
        // the record grows, for at most 5 seconds. Comparing with the size taken before the click
        // makes each round wait for its own entry.
        EXPECT_TRUE(RunModalLoopUntil([&] { return dialog.seen.size() > before; }, 5s)) << id;
    }
    EXPECT_EQ(dialog.seen, (std::vector<std::string>{"save as", "close on success"}));
    // The click must also have toggled the box itself, not only run the handler.
    EXPECT_EQ(dialog.IsDlgButtonChecked(kCloseOnSuccess), UINT(BST_CHECKED));
    dialog.DestroyWindow();
}

// A modal dialog made without a parent window belongs to the main window, itself a modal
// dialog: opened from it, with a page inside it, the dialog's face and controls are on the
// screen (the server's own pixels) as soon as it shows.
TEST(Dialogs, ADialogWithoutAParentPaintsWhenFirstShownOnAnXServer) {
    app();
    if (QString why = whyNoXServer(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    CWinApp program("zarn_ui_test");
    ProgressDialog outer(kHostDialog); // the program's main window, larger than the dialog
    program.m_pMainWnd = &outer;
    ProgressDialog inner;
    QImage shown;
    QImage held;
    QTimer poll;
    poll.setInterval(5);
    // The check has to run from a timer because inner.DoModal does not return until the dialog
    // ends. Each tick gives up until the dialog has a handle, is visible and is exposed; the
    // handle is tested first, so the widget is not asked for anything before the window exists.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (inner.m_hWnd == nullptr || !inner.IsWindowVisible())
            return;
        QWindow* window = inner.widget()->windowHandle();
        if (window == nullptr || !window->isExposed())
            return;
        // The loop below dispatches timer events too, so a running poll would enter this handler
        // again from within itself.
        poll.stop();
        // What the server shows a moment after the first exposure, against what the window
        // holds.
        RunModalLoopUntil([] { return false; }, 300ms);
        // One image comes from the server's screen and the other from the widget drawing itself.
        // Comparing them finds a window whose content is right in the program but has not reached
        // the screen. Both are in RGB32, so pixels compare directly.
        shown =
            screenPixels(QRect(inner.widget()->mapToGlobal(QPoint(0, 0)), inner.widget()->size()));
        held = inner.widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Without this inner.DoModal would not return; the value is the one that onRun expects
        // from it.
        inner.EndDialog(IDCANCEL);
    });
    CDialog page;
    // Runs inside the modal loop of outer. The page is created, shown and has its messages handled
    // first, so that it is in place when inner opens, and the poll starts just before DoModal
    // blocks.
    outer.onRun = [&] {
        ASSERT_TRUE(page.Create(kPageDialog, &outer));
        page.ShowWindow(SW_SHOW);
        ProcessPendingMessages();
        poll.start();
        EXPECT_EQ(inner.DoModal(), IDCANCEL);
        outer.EndDialog(IDOK);
    };
    // Armed before outer.DoModal, since that call blocks: the timer fires once its loop is running
    // and calls onRun directly, without a click on a Run button, which this template does not
    // have.
    QTimer::singleShot(300, [&] { outer.onRun(); });
    EXPECT_EQ(outer.DoModal(), IDOK);
    ASSERT_FALSE(shown.isNull());
    shown.save(QString::fromStdString((zarn::test::testRoot() / "unowned.png").string()));
    // An unpainted face would show as black; less than a fifth may be black, which leaves room for
    // text and lines. shareOf returns 0 for a null image and would pass this limit, so the null
    // check has to come first.
    EXPECT_LT(shareOf(shown, qRgb(0, 0, 0)), 0.2);
    // More than nine tenths of the pixels must agree. sameShare returns 0 when the sizes differ,
    // so a wrong size fails here as well.
    EXPECT_GT(sameShare(shown, held), 0.9);
}

TEST(Automation, KeysAndCharactersArriveAsTyped) {
    app();
    std::string path = (zarn::test::testRoot() / "keys.sock").string();
    AutomationServer server;
    ASSERT_TRUE(server.listen(QString::fromStdString(path)));
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, "Keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                             rectOf(0, 0, 120, 90), nullptr, 0));
    // FVIRTKEY makes the entry match a virtual key code: Ctrl+S becomes command 148 and F1 without
    // modifiers becomes command 1050.
    ACCEL table[] = {{FVIRTKEY | FCONTROL, WORD('S'), 148}, {FVIRTKEY, WORD(VK_F1), 1050}};
    wnd.setAccelerators(CreateAcceleratorTable(table, 2));
    wnd.watched = {WM_CHAR, WM_COMMAND};
    // Emptied after creation, so that the log compared below holds only what the requests caused.
    wnd.log.clear();
    // The handle's value serves as the window id and travels as a JSON number. A double holds
    // whole numbers exactly up to 2^53.
    double id = double(reinterpret_cast<uintptr_t>(wnd.m_hWnd));
    std::vector<QJsonObject> answers;
    // Set by the client thread and read by the main thread's loop, hence atomic. It turns true
    // only after the last answer has arrived, so the loop keeps dispatching while requests are
    // pending.
    std::atomic<bool> done{false};
    std::thread user([&] {
        Client c(path);
        answers.push_back(c.ask({{"op", "key"}, {"window", id}, {"keys", "Ctrl+S"}}));
        answers.push_back(c.ask({{"op", "key"}, {"window", id}, {"keys", "F1"}}));
        // In "Ctrl+S" the plus joins two keys, but as typed text it must arrive as a character of
        // its own.
        answers.push_back(c.ask({{"op", "char"}, {"window", id}, {"text", "a+"}}));
        answers.push_back(c.ask({{"op", "idle"}}));
        done = true;
    });
    EXPECT_TRUE(RunModalLoopUntil([&] { return done.load(); }, 10s));
    user.join();
    for (const QJsonObject& a : answers)
        EXPECT_TRUE(a.value("ok").toBool());
    std::vector<std::pair<UINT, WPARAM>> seen;
    // Only the low word of a WM_COMMAND is the command id. In Win32 a command from an accelerator
    // has 1 in the high word, so 148 would come as 65684, and LOWORD brings it back to 148.
    for (const auto& e : wnd.log)
        seen.push_back({e.msg, e.msg == WM_COMMAND ? WPARAM(LOWORD(e.wParam)) : e.wParam});
    std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_COMMAND, 148}, {WM_COMMAND, 1050}, {WM_CHAR, 'a'}, {WM_CHAR, '+'}};
    EXPECT_EQ(seen, expected);
    wnd.DestroyWindow();
}

TEST(Dialogs, ControlsAreNamedByTheirTextOrTheirLabel) {
    app();
    CDialog dialog(kAcquisitionDialog);
    ASSERT_TRUE(dialog.Create(kAcquisitionDialog));
    EXPECT_EQ(dialog.GetDlgItem(kHistogram)->widget()->accessibleName(), "Histogram");
    EXPECT_EQ(dialog.GetDlgItem(kPostTrigger)->widget()->accessibleName(), "Posttrigger");
    EXPECT_EQ(dialog.GetDlgItem(kModeCombo)->widget()->accessibleName(), "Mode");
    // Starts as TRUE so that the FALSE expected below must have been written by the call.
    BOOL ok = TRUE;
    // One stray letter spoils the whole number: the result is 0 and not the leading 12.
    dialog.SetDlgItemText(kPostTrigger, "12x");
    EXPECT_EQ(dialog.GetDlgItemInt(kPostTrigger, &ok), 0u);
    EXPECT_FALSE(ok);
    dialog.SetDlgItemText(kPostTrigger, "-100");
    // The result is unsigned, so -100 comes back as 4294967196 in 32 bits and needs the cast to
    // compare as a signed number.
    EXPECT_EQ(int(dialog.GetDlgItemInt(kPostTrigger, &ok, TRUE)), -100);
    EXPECT_TRUE(ok);
    dialog.GetDlgItemInt(kPostTrigger, &ok, FALSE);
    EXPECT_FALSE(ok); // a sign is no unsigned number
    dialog.DestroyWindow();
}

// A dialog procedure that closes its own dialog: WM_INITDIALOG puts the init parameter into the
// edit and queues a cancel, and the cancel then ends the dialog. TRUE tells that a message was
// handled, FALSE leaves it to the default handling.
intptr_t cancelOnlyProc(HWND dialog, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_INITDIALOG) {
        SetDlgItemInt(dialog, kPostTrigger, UINT(l), FALSE);
        // Posted and not sent, so it waits in the queue until the modal loop takes it. Sent, it
        // would call EndDialog while the dialog is still being initialised.
        PostMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return TRUE;
    }
    if (msg == WM_COMMAND && LOWORD(w) == IDCANCEL) {
        // 77 is neither IDOK nor IDCANCEL, so DialogBoxParam returning it shows that this call
        // ended the loop.
        EndDialog(dialog, 77);
        return TRUE;
    }
    return FALSE;
}

TEST(Dialogs, DialogProcedureGetsInitParameterAndEndsTheModalLoop) {
    app();
    EXPECT_EQ(
        DialogBoxParam(nullptr, MAKEINTRESOURCE(kAcquisitionDialog), nullptr, cancelOnlyProc, 512),
        77);
    EXPECT_EQ(DialogBoxParam(nullptr, MAKEINTRESOURCE(4711), nullptr, cancelOnlyProc, 0),
              -1); // no template
}

// Notes the sizes and the showings it is told about, then passes each message on to CDialog so
// that the page still behaves as usual.
class Page : public CDialog {
public:
    Page() { watched = true; }
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        // WM_SIZE packs the width into the low word and the height into the high word: 300 by 120
        // arrives as 0x0078012C.
        if (msg == WM_SIZE)
            sizes.push_back({LOWORD(uintptr_t(l)), HIWORD(uintptr_t(l))});
        // A nonzero w means that the window is being shown; hiding sends the same message with 0
        // and is not counted.
        if (msg == WM_SHOWWINDOW && w)
            ++shown;
        return CDialog::WindowProc(msg, w, l);
    }
    bool watched;
    std::vector<std::pair<int, int>> sizes;
    int shown = 0;
};

// Records both tab notifications together with the tab selected at that moment. The first comes
// while the old tab is still current and can refuse the change, the second once the new one is.
class Host : public CDialog {
public:
    Host() : CDialog(kHostDialog) {
        onNotify(TCN_SELCHANGING, kTabs, &Host::OnChanging);
        onNotify(TCN_SELCHANGE, kTabs, &Host::OnChange);
    }
    void OnChanging(NMHDR*, LRESULT* result) {
        events.push_back("changing from " + std::to_string(tabs()->GetCurSel()));
        *result = refuse ? 1 : 0;
    }
    void OnChange(NMHDR*, LRESULT*) {
        events.push_back("change to " + std::to_string(tabs()->GetCurSel()));
    }
    // Valid only after Create has made the controls. The cast is unchecked, so kTabs must remain a
    // tab control in the template.
    CTabCtrl* tabs() { return static_cast<CTabCtrl*>(GetDlgItem(kTabs)); }
    std::vector<std::string> events;
    bool refuse = false;
};

TEST(Dialogs, APageIsPlacedInsideAnotherWindowAndTold) {
    app();
    Host host;
    ASSERT_TRUE(host.Create(kHostDialog));
    host.ShowWindow(SW_SHOW);
    CTabCtrl* tabs = host.tabs();
    tabs->InsertItem(0, "Resource Manager");
    tabs->InsertItem(1, "Diagnostics");
    // Leaves room for the page placed below: at 4, 30 with a size of 300 by 120 it ends at 304,
    // 150, within 380 by 200.
    tabs->widget()->setMinimumSize(380, 200);
    ProcessPendingMessages();

    Page page;
    ASSERT_TRUE(page.Create(kPageDialog, tabs)); // a child template: hidden until shown
    EXPECT_FALSE(page.IsWindowVisible());
    EXPECT_EQ(page.GetParent(), tabs);
    page.MoveWindow(4, 30, 300, 120);
    page.ShowWindow(SW_SHOW);
    ProcessPendingMessages();
    // Stops the test here when no size was reported, because back() on an empty vector is
    // undefined.
    ASSERT_FALSE(page.sizes.empty());
    EXPECT_EQ(page.sizes.back(), std::make_pair(300, 120));
    EXPECT_GE(page.shown, 1);
    EXPECT_TRUE(page.IsWindowVisible());
    EXPECT_EQ(page.widget()->parentWidget(), tabs->widget());
    // Qt's mapTo needs the host to be an ancestor of the page, so this also relies on the page
    // really sitting inside the tab control.
    QPoint inHost = page.widget()->mapTo(host.widget(), QPoint(0, 0));
    EXPECT_GT(inHost.y(), 0);

    // Starts from a known tab, and adds no event because the change comes from the program.
    tabs->SetCurSel(0);
    EXPECT_TRUE(tabs->userSelect(1));
    EXPECT_EQ(host.events, (std::vector<std::string>{"changing from 0", "change to 1"}));
    tabs->SetCurSel(0); // by message: no notifications
    EXPECT_EQ(host.events.size(), 2u);
    host.refuse = true;               // a page with pending work keeps its tab
    // Goes to the Qt tab bar directly, past userSelect, so the refusal has to bring the bar back
    // to tab 0. The last event must be the question alone, with no "change to" after it.
    tabs->tabs()->setCurrentIndex(1); // as a click does
    EXPECT_EQ(tabs->GetCurSel(), 0);
    EXPECT_EQ(host.events.back(), "changing from 0");
    page.DestroyWindow();
    host.DestroyWindow();
}

} // namespace

namespace {

constexpr UINT kOffsetDialog = 3100, kOffsetEdit = 3101, kOffsetSpin = 3102, kUnitsButton = 3103,
               kUnitsDialog = 3110;

// A page-like dialog: an edit typed into after a focus, an up-down stepped by its arrows and
// a button that opens a modal dialog of its own.
class OffsetDialog : public CDialog {
public:
    // Keeps what the test checks later: the steps of the up-down, the result of the nested dialog
    // and the text that was typed.
    OffsetDialog() : CDialog(kOffsetDialog) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // The control can be looked up only once the template's controls exist, so the range is
        // set here and not in the constructor. Counted from 0, it leaves room for one step up and
        // two down.
        static_cast<CSpinButtonCtrl*>(GetDlgItem(kOffsetSpin))->SetRange32(-10, 10);
        return TRUE;
    }
    BOOL OnNotify(WPARAM w, LPARAM l, LRESULT* result) override {
        auto* header = reinterpret_cast<NMHDR*>(l);
        // The code is tested before the cast, since it is UDN_DELTAPOS that comes with an
        // NMUPDOWN, whose first member is the NMHDR. iDelta is the step about to be made; passing
        // the message on leaves the decision to CDialog.
        if (header->idFrom == kOffsetSpin && header->code == UDN_DELTAPOS)
            deltas.push_back(reinterpret_cast<NMUPDOWN*>(l)->iDelta);
        return CDialog::OnNotify(w, l, result);
    }
    BOOL OnCommand(WPARAM w, LPARAM l) override {
        if (LOWORD(w) == kUnitsButton && HIWORD(w) == BN_CLICKED) {
            // DoModal runs its own loop inside this handler, so the command does not return until
            // the units dialog is closed. Returning TRUE afterwards marks it as handled, so
            // CDialog does not treat it again.
            CDialog units(kUnitsDialog, this);
            unitsResult = units.DoModal();
            return TRUE;
        }
        return CDialog::OnCommand(w, l);
    }
    void OnOK() override {
        // Copied before the base class ends the dialog, because the test reads the text after
        // DoModal.
        typed = GetDlgItemText(kOffsetEdit);
        CDialog::OnOK();
    }
    std::vector<int> deltas;
    intptr_t unitsResult = 0;
    std::string typed;
};

const bool offsetResources = [] {
    auto& r = ResourceTable::of(ZARN_THIS_MODULE());
    // The up-down directly follows the edit, which is what places its arrows at that edit's right
    // side.
    r.addDialog(
        kOffsetDialog,
        DialogTemplate{"Offset",
                       WS_POPUP | WS_CAPTION | WS_SYSMENU,
                       {ControlTemplate::edit(kOffsetEdit), ControlTemplate::upDown(kOffsetSpin),
                        ControlTemplate::pushButton(kUnitsButton, "Units ..."),
                        ControlTemplate::pushButton(IDOK, "OK", true)},
                       240,
                       0});
    r.addDialog(kUnitsDialog, DialogTemplate{"Engineering units",
                                             WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                             {ControlTemplate::pushButton(IDOK, "OK", true)},
                                             160,
                                             0});
    return true;
}();

TEST(Dialogs, FocusSpinAndPressDriveAPageAsAUserWould) {
    app();
    (void)offsetResources;
    std::string path = (zarn::test::testRoot() / "press.sock").string();
    AutomationServer server;
    ASSERT_TRUE(server.listen(QString::fromStdString(path)));
    std::vector<QJsonObject> answers, refused;
    std::thread user([&] {
        Client c(path);
        double id =
            c.ask({{"op", "wait"}, {"title", "Offset"}, {"ms", 5000}}).value("id").toDouble();
        // Builds the part that the requests for one control share; callers add further fields such
        // as the arrow.
        auto on = [id](const char* op, UINT control) {
            return QJsonObject{{"op", op}, {"window", id}, {"control", int(control)}};
        };
        answers.push_back(c.ask(on("focus", kOffsetEdit)));
        // This request names only the window, so the text goes to whichever control has the focus.
        // That is why the focus request for the edit comes first.
        answers.push_back(c.ask({{"op", "char"}, {"window", id}, {"text", "12.3"}}));
        QJsonObject up = on("spin", kOffsetSpin);
        up["arrow"] = "up";
        QJsonObject down = on("spin", kOffsetSpin);
        down["arrow"] = "down";
        answers.push_back(c.ask(up));
        answers.push_back(c.ask(down));
        answers.push_back(c.ask(down));
        // Two requests that must fail: a direction that an up-down does not have, and a spin of
        // the OK button, which is no up-down. They must leave no trace in deltas either.
        QJsonObject sideways = on("spin", kOffsetSpin);
        sideways["arrow"] = "left";
        refused.push_back(c.ask(sideways));
        refused.push_back(c.ask([&] {
            QJsonObject o = on("spin", IDOK);
            o["arrow"] = "up";
            return o;
        }()));
        // The button opens its modal dialog after the answer came back.
        answers.push_back(c.ask(on("press", kUnitsButton)));
        // The handler of the button is still inside its own DoModal here. An answer to the press
        // that came only after that handler returned would leave both sides waiting, since it is
        // this thread that closes the units dialog.
        double units = c.ask({{"op", "wait"}, {"title", "Engineering units"}, {"ms", 5000}})
                           .value("id")
                           .toDouble();
        answers.push_back(c.ask({{"op", "click"}, {"window", units}, {"control", IDOK}}));
        answers.push_back(c.ask({{"op", "idle"}}));
        answers.push_back(c.ask(on("click", IDOK)));
    });
    OffsetDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    user.join();
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_TRUE(answers[i].value("ok").toBool()) << i;
    for (const QJsonObject& a : refused)
        EXPECT_FALSE(a.value("ok").toBool());
    EXPECT_EQ(dialog.typed, "12.3");
    // One step up and two down, in the order they were asked for.
    EXPECT_EQ(dialog.deltas, (std::vector<int>{1, -1, -1}));
    EXPECT_EQ(dialog.unitsResult, IDOK);
}

} // namespace

namespace {

// kPageEdit is one id used on both pages, so the control id alone does not say which edit is
// meant.
constexpr UINT kPagesHost = 3200, kFirstPage = 3201, kSecondPage = 3202, kPageEdit = 3210;

// Two pages of one window that repeat a control id, only one shown at a time as the pages of
// a property bar are.
class PagesHost : public CDialog {
public:
    PagesHost() : CDialog(kPagesHost) {}
    // The pages are made children of this window after the base class has set it up. They get
    // different texts, so an answer shows which page it came from.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        first.Create(kFirstPage, this);
        second.Create(kSecondPage, this);
        first.SetDlgItemText(kPageEdit, "first");
        second.SetDlgItemText(kPageEdit, "second");
        first.ShowWindow(SW_HIDE); // a page made in a window not yet shown shows with it
        second.ShowWindow(SW_SHOW);
        return TRUE;
    }
    // The texts are read first, because the edits go away with their pages, and the pages are
    // destroyed before the base class ends the window that holds them.
    void OnOK() override {
        firstText = first.GetDlgItemText(kPageEdit);
        secondText = second.GetDlgItemText(kPageEdit);
        first.DestroyWindow();
        second.DestroyWindow();
        CDialog::OnOK();
    }
    CDialog first{kFirstPage}, second{kSecondPage};
    std::string firstText, secondText;
};

const bool pagesResources = [] {
    auto& r = ResourceTable::of(ZARN_THIS_MODULE());
    r.addDialog(kPagesHost, DialogTemplate{"Pages",
                                           WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                           {ControlTemplate::pushButton(IDOK, "OK", true)},
                                           240,
                                           0});
    // Both pages get the same content, an edit with the same id, and differ only in their template
    // id.
    for (UINT page : {kFirstPage, kSecondPage})
        r.addDialog(page, DialogTemplate{"", WS_CHILD, {ControlTemplate::edit(kPageEdit)}, 0, 0});
    return true;
}();

TEST(Dialogs, APageScopedRequestReachesTheShownPagesControl) {
    app();
    (void)pagesResources;
    std::string path = (zarn::test::testRoot() / "pages.sock").string();
    AutomationServer server;
    ASSERT_TRUE(server.listen(QString::fromStdString(path)));
    // Written by the client thread and read only after the join, so they need no lock.
    QJsonObject shown, hidden, unknownBar, typed;
    std::thread user([&] {
        Client c(path);
        double id =
            c.ask({{"op", "wait"}, {"title", "Pages"}, {"ms", 5000}}).value("id").toDouble();
        // "page" carries the template id of the page, which narrows the search for the control to
        // that page.
        auto in = [id](const char* op, int page) {
            return QJsonObject{
                {"op", op}, {"window", id}, {"control", int(kPageEdit)}, {"page", page}};
        };
        shown = c.ask(in("control", kSecondPage));
        hidden = c.ask(in("control", kFirstPage));
        // The page and the control are right here, so only the bar name, which matches nothing,
        // can be the cause of the refusal.
        QJsonObject bar = in("control", kSecondPage);
        bar["bar"] = "No such pane";
        unknownBar = c.ask(bar);
        QJsonObject set = in("set", kSecondPage);
        set["text"] = "typed";
        typed = c.ask(set);
        c.ask({{"op", "click"}, {"window", id}, {"control", IDOK}});
    });
    PagesHost host;
    EXPECT_EQ(host.DoModal(), IDOK);
    user.join();
    EXPECT_TRUE(shown.value("ok").toBool());
    EXPECT_EQ(shown.value("text").toString(), "second");
    EXPECT_FALSE(hidden.value("ok").toBool()); // its page is not shown
    EXPECT_FALSE(unknownBar.value("ok").toBool());
    EXPECT_TRUE(typed.value("ok").toBool());
    EXPECT_EQ(host.secondText, "typed");
    // The first page's edit has the same id, so its unchanged text shows that the set request did
    // not land there.
    EXPECT_EQ(host.firstText, "first");
}

} // namespace

namespace {

constexpr UINT kBuddiesDialog = 3300, kLabelledEdit = 3301, kLabelledSpin = 3302, kBareEdit = 3303,
               kBareSpin = 3304;

// The template is registered in the test itself, before the dialog is created from it. One edit
// follows a label and the other a check box, and in both cases the arrows must stand beside the
// edit in the same row.
TEST(Dialogs, AnUpDownSitsAtTheRightOfTheEditBeforeIt) {
    app();
    auto& r = ResourceTable::of(ZARN_THIS_MODULE());
    r.addDialog(
        kBuddiesDialog,
        DialogTemplate{
            "Buddies",
            WS_POPUP | WS_CAPTION,
            {ControlTemplate::label(0xFFFF, "Records"), ControlTemplate::edit(kLabelledEdit),
             ControlTemplate::upDown(kLabelledSpin), ControlTemplate::checkBox(0xFFFE, "PreTrig"),
             ControlTemplate::edit(kBareEdit), ControlTemplate::upDown(kBareSpin),
             ControlTemplate::pushButton(IDOK, "OK", true)},
            240,
            0});
    CDialog dialog(kBuddiesDialog);
    ASSERT_TRUE(dialog.Create(kBuddiesDialog));
    dialog.ShowWindow(SW_SHOW);
    // Positions are read only after the window is shown and its pending messages are handled, so
    // that the layout has been applied.
    ProcessPendingMessages();
    for (auto [edit, spin] :
         {std::pair{kLabelledEdit, kLabelledSpin}, std::pair{kBareEdit, kBareSpin}}) {
        const QRect e = dialog.GetDlgItem(int(edit))->widget()->geometry();
        const QRect s = dialog.GetDlgItem(int(spin))->widget()->geometry();
        // QRect::right() is left plus width minus 1, so an edit at 10 with a width of 50 ends at
        // 59, and arrows starting at 59 or later pass.
        EXPECT_GE(s.left(), e.right()) << edit;
        // Together with the next check this asks that the two overlap in height, which is true for
        // one row and fails when the arrows are placed below the edit.
        EXPECT_LT(s.top(), e.bottom()) << edit;
        EXPECT_GT(s.bottom(), e.top()) << edit;
    }
    EXPECT_EQ(dialog.GetDlgItem(int(kLabelledEdit))->widget()->accessibleName(), "Records");
    dialog.DestroyWindow();
}

} // namespace
